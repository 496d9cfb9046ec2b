// Style.cs's places checked before the window applies them: a damaged or
// hand-edited file can neither overflow the places' arithmetic, nor hide a
// panel, nor ask for a window larger than the screen; what was not used as
// read is said.
#include <optional>

#include <gtest/gtest.h>

#include "run/settings/StyleLayout.h"
#include "settings/ProfileIni.h"

namespace {

constexpr PanelPlace kInitial{-100, -50, 1000, 700};  // centred on an 800 x 600 screen
constexpr PanelPlace kScreen{0, 0, 1920, 1040};

// A panel's place is used as read or, out of range, not at all: the panel
// keeps its default place and size, never a size of 0 that would hide it.
TEST(StyleLayout, PanelPlacesOutOfRangeFallBackToTheDefaultPlace) {
  const struct {
    const char* place;
    std::optional<PanelPlace> used;  // nothing: the default place
  } cases[] = {
      {"Left 20 Top 4000 Width 300 Height 30", PanelPlace{20, 4000, 300, 30}},
      {"Left -12 Top 40 Width 349 Height 26", PanelPlace{-12, 40, 349, 26}},
      {"Left 16383 Top -16384 Width 1 Height 16384", PanelPlace{16383, -16384, 1, 16384}},
      {"Left 2147483647 Top -2147483648 Width 99999 Height 100000", std::nullopt},
      {"Left 2147483647 Top 2147483647 Width 2147483647 Height 2147483647", std::nullopt},
      {"Left -2147483648 Top 0 Width 100000 Height -5", std::nullopt},
      {"Left 0 Top 100 Width 100000 Height 26", std::nullopt},
      {"Left 16384 Top 0 Width 1 Height 26", std::nullopt},
      {"Left 0 Top 0 Width 0 Height 26", std::nullopt},
      {"Left 0 Top 26 Width 1000 Height 0", std::nullopt},
      {"Left -16385 Top 0 Width 1000 Height 26", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    TIniFile style("unused.cs");
    style.SetText(std::string("[Style]\r\nPortPanel3=") + c.place + "\r\n");
    const StyleLayout layout = ReadStyleLayout(style, kInitial, kScreen);
    EXPECT_EQ(layout.panels[3], c.used);
    EXPECT_FALSE(layout.panels[4].has_value());
    EXPECT_EQ(layout.window, kInitial);
    if (c.used) {
      EXPECT_TRUE(layout.clamped.empty());
    } else {
      ASSERT_EQ(layout.clamped.size(), 1u);
      EXPECT_EQ(layout.clamped[0],
                std::string("Style.cs: PortPanel3 ") + c.place + " is out of range; the panel's default place is used");
    }
  }
}

TEST(StyleLayout, WindowBoxesOutOfRangeAreClampedAndSaid) {
  const struct {
    const char* text;
    PanelPlace window;
    size_t notes;
  } cases[] = {
      {"Left=10\r\nTop=20\r\nWidth=900\r\nHeight=650\r\n", {10, 20, 900, 650}, 0},
      {"Left=2147483647\r\nTop=2147483647\r\nWidth=2147483647\r\nHeight=2147483647\r\n", {-100, -50, 2020, 1090}, 1},
      {"Left=-2147483648\r\nTop=-2147483648\r\nWidth=100000\r\nHeight=100000\r\n", {-100, -50, 2020, 1090}, 1},
      {"Left=1500\r\nTop=900\r\nWidth=0\r\nHeight=-1\r\n", {1500, 900, 1, 1}, 1},
      {"Left=1500\r\nTop=900\r\nWidth=1000\r\nHeight=700\r\n", {920, 340, 1000, 700}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TIniFile style("unused.cs");
    style.SetText(std::string("[Main]\r\n") + c.text);
    const StyleLayout layout = ReadStyleLayout(style, kInitial, kScreen);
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
