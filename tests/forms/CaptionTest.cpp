// The caption, the About texts and the background look.
#include <gtest/gtest.h>

#include "forms/widgets/Caption.h"
#include "settings/Edition.h"

TEST(CaptionTest, CustomTitleIsAppendedUnlessEmptyOrNotAvailable) {
  struct Case { const char* title; const char* caption; };
  const Case cases[] = {
      {"", "Quarn RQ47V02/RQ47V01 MP/SORT Tool V9"},
      {"N/A", "Quarn RQ47V02/RQ47V01 MP/SORT Tool V9"},
      {"N/A line 3", "Quarn RQ47V02/RQ47V01 MP/SORT Tool V9"},
      {"n/a", "Quarn RQ47V02/RQ47V01 MP/SORT Tool V9 - n/a"},
      {"Line 7", "Quarn RQ47V02/RQ47V01 MP/SORT Tool V9 - Line 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildCaption("V9", c.title), c.caption);
}

TEST(CaptionTest, AboutTexts) {
  struct Case { const char* gdp; const char* shown; };
  // The version is cut after the first and third characters and ends at the sixth: "ABCDEFGH"
  // loses G and H. Short input keeps both dots, so "ABC" ends in one and "" gives "..".
  for (const Case& c : {Case{"ABCDEF", "A.BC.DEF"}, Case{"", ".."}, Case{"ABC", "A.BC."}, Case{"ABCDEFGH", "A.BC.DEF"}})
    EXPECT_EQ(FormatGdpVersion(c.gdp), c.shown);
  const AboutTexts t = BuildAboutTexts("123456", "F1");
  EXPECT_EQ(t.product, "Quarn RQ47V02/RQ47V01 MP/Sorting Tool");
  EXPECT_EQ(t.gdpVersion, "1.23.456");
  EXPECT_EQ(t.flashIniVersion, "F1");
  EXPECT_TRUE(t.releaseTo.empty());
}

TEST(CaptionTest, AboutShowsTheRunningEditionsVersionAndItsProgramsBuildStamp) {
  const struct {
    settings::Edition edition;
    const char* version;
  } cases[] = {{settings::Edition::Current, "V1.0.0"}, {settings::Edition::Earlier, "V0.9.12 R2101"}};
  // Set once ahead of the loop: changing the edition must change the version but leave this stamp
  // alone.
  SetBuildStamp("Jan  2 2031", "04:05:06");
  for (const auto& c : cases) {
    settings::SetEdition(c.edition);
    const AboutTexts t = BuildAboutTexts("123456", "F1");
    EXPECT_EQ(t.version, c.version);
    EXPECT_EQ(t.buildDate, "Jan  2 2031");
    EXPECT_EQ(t.buildTime, "04:05:06");
  }
  // Edition and stamp outlive the test, so both go back for whichever test runs next in this
  // process.
  settings::SetEdition(settings::Edition::Current);
  SetBuildStamp(kBuildDate, kBuildTime);
}

// Colour numbers hold blue in the high byte, so clBlue is 0xFF0000. Text and panel each fall back
// to their own default.
TEST(CaptionTest, BadBackgroundColourTakesItsDefault) {
  const BackgroundLook look = BuildBackgroundLook("LINE A", "clBlue", "no colour");
  EXPECT_EQ(look.text, "LINE A");
  EXPECT_EQ(look.textColour, 0xFF0000);
  EXPECT_EQ(look.panelColour, clWindow);
  EXPECT_EQ(BuildBackgroundLook("", "???", "$00FF00").textColour, clWindowText);
}
