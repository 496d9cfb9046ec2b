// The colour texts of the settings: names, decimal and $hex numbers.
#include <gtest/gtest.h>

#include "run/production/VclColour.h"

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
      {"$-177", std::nullopt},  // one sign, before the number's prefix
      {"--5", std::nullopt},
      {"0x-5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColourText(c.text), c.colour) << c.text;
}

TEST(VclColourTest, BadTextTakesTheDefault) {
  EXPECT_EQ(ColourTextOr("clGreen", clWindow, "test"), 0x008000);
  EXPECT_EQ(ColourTextOr("greenish", clWindow, "test"), clWindow);
}

// Every identifier reads back as itself; a colour without one is written
// as "$" and eight hex digits and reads back as the same bits.
TEST(VclColourTest, TextRoundTrip) {
  for (const ColourIdent& ident : ColourIdents()) {
    EXPECT_EQ(ColourToText(ident.value), ident.name);
    EXPECT_EQ(ParseColourText(ColourToText(ident.value)), ident.value) << ident.name;
  }
  struct Case { TColor colour; const char* text; };
  const Case numbers[] = {{0x123456, "$00123456"}, {0x00ABCDEF, "$00ABCDEF"}, {static_cast<TColor>(0xFF000019), "$FF000019"}};
  for (const Case& c : numbers) {
    EXPECT_EQ(ColourToText(c.colour), c.text);
    EXPECT_EQ(ParseColourText(c.text), c.colour);
  }
  EXPECT_EQ(ColourToText(0xC0C0C0), "clSilver") << "clLtGray is read, never written";
  EXPECT_EQ(ParseColourText("clLtGray"), 0xC0C0C0);
}

TEST(VclColourTest, EmptyTextIsTheDefaultsNumber) {
  struct Case { const char* stored; TColor def; const char* text; TColor colour; };
  const Case cases[] = {
      {"", clWindowText, "-16777208", clWindowText},
      {"", clWindow, "-16777211", clWindow},
      {"clRed", clWindow, "clRed", clRed},
      {"255", clWindowText, "255", clRed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourTextOrDefault(c.stored, c.def), c.text);
    EXPECT_EQ(ParseColourText(ColourTextOrDefault(c.stored, c.def)), c.colour) << c.stored;
  }
  EXPECT_EQ(ColourConversionError("bluish"), "'bluish' is not a valid integer value");
}
