// Loading and saving: what reaches the disk, what a failed load leaves, and
// the work copy that a save writes.
#include <array>

#include "IniEngineTestFixture.h"

namespace {

// Drives the engine from disk to memory and back: a load turns CR LF into LF and fills both the
// tool text and the work copy, a set changes both, and a save writes the work copy with CR LF
// again. The tests compare whole files or whole texts, so a stray byte shows up. The texts are
// program-wide, so what a test finds depends on the loads and sets made earlier in that same test.
const std::filesystem::path kFixture = std::filesystem::path(PELTRIX_TEST_DATA) / "ini" / "ZARODU.ini";

// Changes the first match. A missing `from` fails the test but returns the text unchanged, because
// replace() at npos would throw and hide the message naming the string.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(IniEngineTest, SaveAfterLoadKeepsEveryByte) {
  ASSERT_EQ(IniLoadFile(kFixture), IniLoadResult::Loaded);
  EXPECT_EQ(IniGetInt("Setting", "DevicePortNum_1", 0), 3);
  EXPECT_EQ(IniGetHex("Setting", "DisableMptLog", 0), 0x1Eu);
  // The literal is split after \xB0 because a hex escape takes each hex digit that follows, and
  // "C" is one. The lone 0xB0 is not valid UTF-8 while the last three bytes are, so the value has
  // to pass through as raw bytes.
  EXPECT_EQ(GetString("Setting", "ModelName"), "SSD \xB0" "C \xE4\xB8\xAD");
  EXPECT_EQ(IniGetInt("RDSetting", "CrCrLf", 0), 1);
  EXPECT_EQ(GetString("Tail", "LastKey"), "no line end");

  const auto saved = tmp / "saved.ini";
  ASSERT_TRUE(IniSaveFile(saved));
  EXPECT_EQ(ReadFile(saved), ReadFile(kFixture));
}

TEST_F(IniEngineTest, SetsChangeOnlyTheirLinesOnDisk) {
  ASSERT_EQ(IniLoadFile(kFixture), IniLoadResult::Loaded);
  ASSERT_TRUE(IniSetInt("Setting", "DevicePortNum_1", 4));
  ASSERT_TRUE(IniSetInt("RDSetting", "Read_Disturb", 250));
  ASSERT_TRUE(IniSetInt("TestItems", "EnNew", 1));
  const auto saved = tmp / "saved.ini";
  ASSERT_TRUE(IniSaveFile(saved));

  std::string expected = ReadFile(kFixture);
  expected = Replaced(expected, "DevicePortNum_1=3\r\n", "DevicePortNum_1=4\r\n");
  expected = Replaced(expected, "Read_Disturb=100\r\n", "Read_Disturb=250\r\n");
  // EnNew is a new key, so it goes in front of the empty line that ends its section, not behind
  // it.
  expected = Replaced(expected, "inside\r\n\r\n[RDSetting]", "inside\r\nEnNew=1\r\n\r\n[RDSetting]");
  EXPECT_EQ(ReadFile(saved), expected);
  // DevicePortNum_1 is a prefix of this key; setting it to 4 must leave this line at 12.
  EXPECT_EQ(IniGetInt("Setting", "DevicePortNum_10", 0), 12);
}

TEST_F(IniEngineTest, ToolTextLoadResults) {
  const std::string fits(kIniToolTextLimit, 'x');
  // Writing a file inside it makes "folder.ini" a folder, so that case opens a path that exists
  // but is no file.
  WriteFile("folder.ini/inside", "");
  const struct {
    const char* name;
    std::string bytes;  // nothing is written when empty
    IniLoadResult result;
    bool keepsPrevious;
  } cases[] = {
      {"missing.ini", "", IniLoadResult::Missing, false},
      {"folder.ini", "", IniLoadResult::Unreadable, true},
      {"nul.ini", std::string("[S]\r\nK=1\0\r\n", 11), IniLoadResult::Unreadable, true},
      {"long.ini", fits + "x", IniLoadResult::TooLong, true},
      {"huge.ini", std::string(3 * kIniToolTextSize, '\n'), IniLoadResult::TooLong, true},
  };
  for (const auto& c : cases) {
    // Each case starts from the same known text, so a text that was kept can be told from one that
    // was emptied.
    LoadTool("[Previous]\nK=1\n");
    notices.clear();
    const auto path = c.bytes.empty() ? tmp / c.name : WriteFile(c.name, c.bytes);
    EXPECT_EQ(IniLoadFile(path), c.result) << c.name;
    const std::string expected = c.keepsPrevious ? "[Previous]\nK=1\n" : "";
    EXPECT_EQ(Tool(), expected) << c.name;
    EXPECT_EQ(IniTextOf(IniText::Work), expected) << c.name;
    // A missing file empties the texts without a notice; the failures that keep the previous text
    // log one each.
    EXPECT_EQ(notices.size(), c.keepsPrevious ? 1u : 0u) << c.name;
  }
}

TEST_F(IniEngineTest, TheLimitCountsCharactersInMemoryNotBytesOnDisk) {
  // 16,383 characters with LF line ends are more than 16,384 bytes on disk.
  std::string text;
  while (text.size() + 4 <= kIniToolTextLimit) text += "ab=\n";
  // The loop stops at 4,095 lines, 16,380 characters, and three 'z' fill the text to 16,383. With
  // a CR added to each line the file has 20,478 bytes and must still load.
  text.append(kIniToolTextLimit - text.size(), 'z');
  LoadTool(text);
  EXPECT_EQ(IniTextOf(IniText::Tool).size(), kIniToolTextLimit);
}

TEST_F(IniEngineTest, AuxiliaryLoadsReplaceOrEmptyTheirText) {
  const struct {
    bool (*load)(const std::filesystem::path&);
    IniText text;
  } loaders[] = {{IniLoadTMCFile, IniText::Tmc},
                 {IniLoadMemFile, IniText::Mem},
                 {IniLoadParaFile, IniText::Para},
                 {IniLoadDramFile, IniText::Dram}};
  const std::string fits(kIniAuxTextLimit, 'y');
  for (const auto& l : loaders) {
    ASSERT_TRUE(l.load(WriteFile("aux.ini", fits)));
    EXPECT_EQ(IniTextOf(l.text).size(), kIniAuxTextLimit);
    notices.clear();
    // Unlike the tool text, an auxiliary text is emptied when its file is too long.
    EXPECT_FALSE(l.load(WriteFile("aux.ini", fits + "y")));
    EXPECT_EQ(IniTextOf(l.text), "");
    EXPECT_EQ(notices.size(), 1u);
    // Filled again first, so that the empty text after the missing file below is that load's
    // doing.
    ASSERT_TRUE(l.load(WriteFile("aux.ini", "[A]\r\nK=1\r\n")));
    EXPECT_EQ(IniTextOf(l.text), "[A]\nK=1\n");
    EXPECT_FALSE(l.load(tmp / "none.ini"));
    EXPECT_EQ(IniTextOf(l.text), "");
  }
  EXPECT_EQ(IniLoadAuxFile(IniText::Tmc, tmp / "none.ini"), IniLoadResult::Missing);
  // The file exists, so the refusal comes from naming the work copy, which is no auxiliary text.
  EXPECT_EQ(IniLoadAuxFile(IniText::Work, WriteFile("aux.ini", "[A]\n")), IniLoadResult::Unreadable);
  EXPECT_EQ(Tool(), "");
}

TEST_F(IniEngineTest, SaveRightAfterALoadWritesTheLoadedText) {
  LoadTool("[A]\nx=1\n");
  // Leaves x=2 in the work copy; the next load must replace it, or the save would write the old
  // text.
  ASSERT_TRUE(IniSetInt("A", "x", 2));
  const auto other = WriteFile("other.ini", "[B]\r\ny=1\r\n");
  ASSERT_EQ(IniLoadFile(other), IniLoadResult::Loaded);
  const auto saved = tmp / "saved.ini";
  ASSERT_TRUE(IniSaveFile(saved));
  EXPECT_EQ(ReadFile(saved), "[B]\r\ny=1\r\n");
}

TEST_F(IniEngineTest, AWholeTextPlacedInTheWorkCopyIsSavedAsItIs) {
  LoadTool("[Tool]\nx=1\n");
  const auto saved = tmp / "saved.ini";
  // One character more than a tool text may have when loaded: the work copy may fill the whole
  // page with no NUL.
  const std::string fullPage(kIniToolTextSize, 'a');
  const std::string nulInside = std::string("[S]\nK=1\n\0junk", 13);
  const struct {
    const char* name;
    std::string text;
    const char* onDisk;  // nullptr: the page of 16,384 'a'
  } cases[] = {
      {"text with LF line ends", "[S]\nK=1\n", "[S]\r\nK=1\r\n"},
      {"text ends at its first NUL", nulInside, "[S]\r\nK=1\r\n"},
      {"full page with no NUL", fullPage, nullptr},
      {"full page and a NUL behind it", fullPage + '\0' + "more", nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(IniSetWorkText(c.text)) << c.name;
    ASSERT_TRUE(IniSaveFile(saved)) << c.name;
    EXPECT_EQ(ReadFile(saved), c.onDisk ? c.onDisk : fullPage) << c.name;
  }
  // The last case left the page of 'a' in the work copy, so the [S] of the earlier cases is gone.
  EXPECT_FALSE(IniSectionExists("S", IniText::Work));
  EXPECT_EQ(Tool(), "[Tool]\nx=1\n");

  notices.clear();
  // 16,385 characters with no NUL among them do not fit the page.
  EXPECT_FALSE(IniSetWorkText(fullPage + "a"));
  EXPECT_EQ(notices.size(), 1u);
  const std::array<uint8_t, 4> page = {'[', 'P', ']', 0};
  ASSERT_TRUE(IniSetWorkText(std::span<const uint8_t>(page)));
  EXPECT_EQ(IniTextOf(IniText::Work), "[P]");
}

TEST_F(IniEngineTest, AFailedSaveIsReported) {
  LoadTool("[S]\nK=1\n");
  // A save does not create the folder, so this one fails.
  const auto result = IniSaveFile(tmp / "no-such-folder" / "ZARODU.ini");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("no-such-folder"), std::string::npos);
}

TEST_F(IniEngineTest, TheToolTextCopyHasEveryByteOfTheBuffer) {
  std::array<uint8_t, kIniToolTextSize> page;
  // A filler other than zero shows up any byte the copy leaves unwritten.
  page.fill(0xEE);
  IniCopyToolText(page);
  EXPECT_EQ(page, (std::array<uint8_t, kIniToolTextSize>{}));
  LoadTool("[S]\nK=1\n");
  IniCopyToolText(page);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()), 9), std::string("[S]\nK=1\n\0", 9));
}

}  // namespace
