// The check of a settings page read back from a drive.
#include <gtest/gtest.h>

#include "settings/IniEngine.h"
#include "settings/PresetText.h"

// A page is accepted only with a [Setting] header and no broken header anywhere, even after a good
// one. A refusal leaves the text empty and gives a message.
TEST(PresetTextTest, TextUpToItsFirstNulMustBeASettingsText) {
  std::string padded = "[Setting]\r\nToolMode=1\r\n";
  // Fills the page with NULs to its full size; the text handed back must end before them.
  padded.resize(kIniToolTextSize, '\0');
  const struct {
    std::string page;
    bool ok;
    const char* text;
  } cases[] = {
      {padded, true, "[Setting]\r\nToolMode=1\r\n"},
      {"[Setting]", true, "[Setting]"},
      {"x=1\n[RDT]\n[Setting]\n", true, "x=1\n[RDT]\n[Setting]\n"},
      {"", false, ""},
      {std::string("\0[Setting]\n", 11), false, ""},
      {"[setting]\n", false, ""},  // the engine's match is case-sensitive
      {"[Setting]\n[]\n", false, ""},
      {"[Setting]\n[RDT\n", false, ""},
      {"[Setting]\n" + std::string(kIniToolTextSize, 'a'), false, ""},
  };
  for (const auto& c : cases) {
    const PresetTextCheck check = CheckPresetSettingsText(c.page);
    // Shortened because the last page is longer than kIniToolTextSize.
    EXPECT_EQ(check.ok, c.ok) << c.page.substr(0, 40);
    EXPECT_EQ(check.text, c.text);
    EXPECT_EQ(check.message.empty(), c.ok);
  }
}
