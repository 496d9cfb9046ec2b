// The colour texts of the settings: names, decimal and $hex numbers.
#include <gtest/gtest.h>

#include "run/VclColour.h"

TEST(VclColourTest, NamesAndNumbersParse) {
  struct Case { const char* text; std::optional<TColor> colour; };
  const Case cases[] = {
      {"clRed", 0x0000FF},
      {"clred", 0x0000FF},  // names match in any letter case
      {"clWindow", clWindow},
      {"clWindowText", clWindowText},
      {"clMenuHighlight", clMenuHighlight},
      {"clSkyBlue", 0xF0CAA6},
      {"255", 0x0000FF},
      {"$FF0000", 0xFF0000},  // blue: 0x00BBGGRR
      {"$ff", 0xFF},
      {"0x00FF00", 0x00FF00},
      {"-16777211", clWindow},
      {"$FF000008", clWindowText},
      {"", std::nullopt},
      {"$", std::nullopt},
      {"clReddish", std::nullopt},
      {"12abc", std::nullopt},
      {" 12", std::nullopt},
      {"99999999999", std::nullopt},
      {"$1FFFFFFFF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColourText(c.text), c.colour) << c.text;
}

TEST(VclColourTest, BadTextTakesTheDefault) {
  EXPECT_EQ(ColourTextOr("clGreen", clWindow, "test"), 0x008000);
  EXPECT_EQ(ColourTextOr("greenish", clWindow, "test"), clWindow);
}
