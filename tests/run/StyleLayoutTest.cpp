// Style.cs's places brought into range before the window applies them: a
// damaged or hand-edited file can neither overflow the places' arithmetic
// nor ask for a window larger than the screen; what was changed is said.
#include <gtest/gtest.h>

#include "run/settings/StyleLayout.h"
#include "settings/ProfileIni.h"

namespace {

constexpr PanelPlace kInitial{-100, -50, 1000, 700};  // centred on an 800 x 600 screen
constexpr PanelPlace kScreen{0, 0, 1920, 1040};

TEST(StyleLayout, PlacesOutOfRangeAreClampedAndSaid) {
  const struct {
    const char* text;
    PanelPlace panel, window;  // panel 3 (unread: all 0), the window
    size_t notes;
  } cases[] = {
      {"PortPanel3=Left 20 Top 4000 Width 300 Height 30\r\n[Main]\r\nLeft=10\r\nTop=20\r\nWidth=900\r\nHeight=650\r\n",
       {20, 4000, 300, 30}, {10, 20, 900, 650}, 0},
      {"PortPanel3=Left -12 Top 40 Width 349 Height 26\r\n", {-12, 40, 349, 26}, kInitial, 0},
      {"PortPanel3=Left 2147483647 Top 2147483647 Width 2147483647 Height 2147483647\r\n[Main]\r\nLeft=2147483647\r\n"
       "Top=2147483647\r\nWidth=2147483647\r\nHeight=2147483647\r\n",
       {kPanelReach, kPanelReach, 0, 0}, {-100, -50, 2020, 1090}, 2},
      {"PortPanel3=Left -2147483648 Top 0 Width 100000 Height -5\r\n[Main]\r\nLeft=-2147483648\r\nTop=-2147483648\r\n"
       "Width=100000\r\nHeight=100000\r\n",
       {-kPanelReach, 0, kPanelReach, 0}, {-100, -50, 2020, 1090}, 2},
      {"[Main]\r\nLeft=1500\r\nTop=900\r\nWidth=0\r\nHeight=-1\r\n", {0, 0, 0, 0}, {1500, 900, 1, 1}, 1},
      {"[Main]\r\nLeft=1500\r\nTop=900\r\nWidth=1000\r\nHeight=700\r\n", {0, 0, 0, 0}, {920, 340, 1000, 700}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TIniFile style("unused.cs");
    style.SetText(std::string("[Style]\r\n") + c.text);
    const StyleLayout layout = ReadStyleLayout(style, kInitial, kScreen);
    const bool panelRead = style.ValueExists("Style", "PortPanel3");
    ASSERT_EQ(layout.panels[3].has_value(), panelRead);
    if (panelRead) EXPECT_EQ(*layout.panels[3], c.panel);
    EXPECT_FALSE(layout.panels[4].has_value());
    EXPECT_EQ(layout.window, c.window);
    EXPECT_EQ(layout.clamped.size(), c.notes);
  }
}

TEST(StyleLayout, AClampIsSaidWithWhatWasReadAndWhatIsUsed) {
  TIniFile style("unused.cs");
  style.SetText("[Main]\r\nLeft=0\r\nTop=0\r\nWidth=100000\r\nHeight=600\r\n");
  const StyleLayout layout = ReadStyleLayout(style, kInitial, kScreen);
  ASSERT_EQ(layout.clamped.size(), 1u);
  EXPECT_EQ(layout.clamped[0],
            "Style.cs: [Main] Left 0 Top 0 Width 100000 Height 600 is out of range; Left -100 Top 0 Width 2020 Height 600 is used");
}

}  // namespace
