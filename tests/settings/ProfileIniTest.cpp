/*
 * Checks TIniFile as an editor of INI text that keeps what it does not understand. Most tests work
 * on text in memory: they set it, look values up or write them, and compare the whole text
 * afterwards. Writes change only the object and mark it modified; UpdateFile brings them to disk
 * and clears that mark when it succeeds.
 */
#include "settings/ProfileIni.h"

#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

// The empty path leaves the object without a file, so SetText is its only source.
TIniFile FromText(const std::string& text) {
  TIniFile ini("");
  ini.SetText(text);
  return ini;
}

}  // namespace

TEST(TIniFile, LookupsIgnoreCaseAndTrimLikeProfileFiles) {
  const TIniFile ini = FromText(
      "\xEF\xBB\xBF[Setting]\r\n"
      "  LogPath = D:\\logs  \r\n"
      "BackGroundColor=\r\n"
      "Title=\"  quoted  \"\r\n"
      "Pair=a=b\r\n"
      "; comment=not a key\r\n"
      "junk line\r\n"
      "Count=0x1F\r\n"
      "Dup=first\r\n"
      "dup=second\r\n"
      "[setting]\r\n"
      "Late=hidden\r\n"
      "[Other]\r\n"
      "Neg=-12\r\n"
      "Bad=12abc\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"SETTING", "logpath", "D:\\logs"},  // BOM before the first header is ignored
      {"Setting", "BackGroundColor", ""},  // empty value, not the default
      {"Setting", "Missing", "<def>"},
      {"Setting", "Title", "  quoted  "},
      {"Setting", "Pair", "a=b"},          // splits at the first "="
      {"Setting", "; comment", "<def>"},
      {"Setting", "dup", "first"},
      {"Setting", "Late", "<def>"},        // only the first section of a name answers
      {"Nowhere", "LogPath", "<def>"},
  };
  // "<def>" occurs nowhere in the text, so getting it back proves that the key was not found.
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected) << c.key;

  EXPECT_EQ(ini.ReadInteger("Setting", "Count", 5), 31);
  EXPECT_EQ(ini.ReadInteger("Other", "Neg", 5), -12);
  // The whole value must be a number: 12abc gives the default 5, not 12.
  EXPECT_EQ(ini.ReadInteger("Other", "Bad", 5), 5);
  // An empty value is found as a string but is no number, so the integer read falls back to 5.
  EXPECT_EQ(ini.ReadInteger("Setting", "BackGroundColor", 5), 5);
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_TRUE(ini.ValueExists("OTHER", "neg"));
  EXPECT_FALSE(ini.ValueExists("Other", "Count"));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Setting", "Other"}));
  // Dup is listed once, in its first spelling. Late is absent because it belongs to the repeated
  // section.
  EXPECT_EQ(ini.ReadSection("setting"),
            (std::vector<std::string>{"LogPath", "BackGroundColor", "Title", "Pair", "Count", "Dup"}));
}

TEST(TIniFile, WritesChangeOnlyTheirLineAndKeepEverythingElse) {
  TIniFile ini = FromText(
      "; header comment\r\n"
      "[A]\r\n"
      "Key=1\r\n"
      "odd line\r\n"
      "\r\n"
      "[B]\r\n"
      "X=2\r\n");
  ini.WriteString("a", "KEY", "10");      // existing key keeps its spelling
  ini.WriteInteger("A", "New", -3);       // lands before the blank separator
  ini.WriteString("C", "Y", "text");      // new section at the end
  // Removing the last key leaves the [B] header in place; only EraseSection takes that away.
  ini.DeleteKey("b", "x");
  EXPECT_TRUE(ini.Modified());
  EXPECT_EQ(ini.Text(),
            "; header comment\r\n"
            "[A]\r\n"
            "Key=10\r\n"
            "odd line\r\n"
            "New=-3\r\n"
            "\r\n"
            "[B]\r\n"
            "[C]\r\n"
            "Y=text\r\n");
  ini.EraseSection("B");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.ReadString("C", "Y", ""), "text");
}

// A line break would start a line of its own, a "]" would end the header early, and a "=" in a key
// would move the split. Empty sections and blank keys are refused as well.
TEST(TIniFile, WritesThatWouldBreakALineAreRefused) {
  TIniFile ini = FromText("[S]\r\nK=1\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"S", "K", "2\r\nInjected=1"}, {"S", "K\n", "2"}, {"S\r", "K", "2"}, {"S]x", "K", "2"},
      {"S", "A=B", "2"},           {"", "K", "2"},    {"S", " ", "2"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.key << c.value;
  // A refused write must not mark the object, or an unchanged file would look as if it needed
  // saving.
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ini.Text(), "[S]\r\nK=1\r\n");
}

// A new line follows the ends already in the text, and a missing final line end stays missing.
// Empty text has no ends to follow, so CRLF is used.
TEST(TIniFile, LineEndsOfTheFileAreKept) {
  TIniFile lf = FromText("[S]\nK=1");
  lf.WriteString("S", "K", "2");
  EXPECT_EQ(lf.Text(), "[S]\nK=2");
  TIniFile empty = FromText("");
  empty.WriteBool("S", "On", true);
  EXPECT_EQ(empty.Text(), "[S]\r\nOn=1\r\n");
}

// A file whose line ends were converted twice (CR CR LF): the CRs left at a
// line's end belong to no value, name or header, and the file keeps them.
TEST(TIniFile, CarriageReturnsAtALinesEndAreNoPartOfIt) {
  const std::string text = "[Setting]\r\r\nLogPath=log\r\r\nTitle = a b \r\r\r\nEmpty=\r\r\n";
  const TIniFile ini = FromText(text);
  EXPECT_TRUE(ini.SectionExists("Setting"));
  EXPECT_EQ(ini.ReadString("Setting", "LogPath", ""), "log");
  // The CRs go, and so does the blank in front of them, but the blank inside the value stays.
  EXPECT_EQ(ini.ReadString("Setting", "Title", ""), "a b");
  EXPECT_EQ(ini.ReadString("Setting", "Empty", "x"), "");
  EXPECT_EQ(ini.Text(), text);
}

TEST(TIniFile, SavesAtomicallyAndReportsFailure) {
  TempFolder tmp;
  const auto path = tmp / "ORVSSD.log";
  {
    TIniFile ini(path);
    // A missing file is a normal start: the object is empty and can be written and saved.
    EXPECT_EQ(ini.LoadStatus(), platform::ReadStatus::Missing);
    ini.WriteInteger("TestRecord", "Pass", 7);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(ini.Modified());
  }
  // A second object reads from disk, so the value cannot come from the first one's memory.
  TIniFile again(path);
  EXPECT_EQ(again.LoadStatus(), platform::ReadStatus::Ok);
  EXPECT_EQ(again.ReadInteger("testrecord", "PASS", 0), 7);

  TIniFile nowhere(tmp / "no-such-folder" / "Style.cs");
  nowhere.WriteString("S", "K", "V");
  const platform::WriteResult result = nowhere.UpdateFile();
  EXPECT_FALSE(result);
  EXPECT_FALSE(result.error.empty());
  // After a failed save the changes still count as unsaved.
  EXPECT_TRUE(nowhere.Modified());
}
