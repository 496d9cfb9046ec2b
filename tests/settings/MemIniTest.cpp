/*
 * Checks how ReadSortIni fills the read retry table in AP_RDT_Param from the scrambled rows of
 * mem.ini. The global state chooses the section: flash name, command type, retry type, table index
 * and the cell mode flags. A test sets these, often writes its own mem.ini with WriteMem, reads it
 * through ReadSortAndShow and then looks at the row count and the bytes. On each refusal where the
 * table is checked, it must be left cleared, so those tests call Dirty first to plant old values.
 */
#include "settings/MemIni.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlashFolderFixture.h"
#include "ScriptedDialogs.h"

namespace {

// Reads the file and shows its notices, as the window does.
int ReadSortAndShow(const std::filesystem::path& path) {
  platform::Notices notices;
  const auto read = ReadSortIni(path, notices);
  platform::ShowNotices(notices);
  return read;
}

class MemIniTest : public FlashFolderTest {
 protected:
  void SetUp() override {
    FlashFolderTest::SetUp();
    mem_ = folder() / "DAT" / "mem.ini";
    SetText(AP_INIState.FlashUniName, "B27A8T");
    // Appears in the section names as three digits: 7 gives the "007" of B27A_007_2.
    AP_Flash.bOPCmdType = 7;
  }
  struct Section {
    std::string name;
    std::vector<std::string> rows;  // plain rows, scrambled when written
  };
  // Replaces the whole file, so only the sections given here exist afterwards. Section names and
  // row keys are written plain; just the row values are scrambled. Binary mode keeps the line ends
  // as written.
  void WriteMem(const std::vector<Section>& sections, std::string_view key = kDefaultMemIniKey) {
    std::ofstream out(mem_, std::ios::binary);
    for (const auto& s : sections) {
      out << "[" << s.name << "]\r\n";
      for (size_t k = 0; k < s.rows.size(); ++k) {
        char rowKey[32];  // room for any size_t
        std::snprintf(rowKey, sizeof rowKey, "RR_%03zu", k);
        out << rowKey << "=" << ScrambleMemRow(s.rows[k], key) << "\r\n";
      }
      out << "\r\n";
    }
  }
  std::vector<uint8_t> Table(size_t n) const {
    return std::vector<uint8_t>(AP_RDT_Param.ReadRetryTable, AP_RDT_Param.ReadRetryTable + n);
  }
  // Counts up to the last byte that is not zero, so a table ending in zero bytes would measure
  // short. Test rows therefore end in other values.
  size_t UsedBytes() const {
    size_t n = kRetryTableBytes;
    while (n > 0 && AP_RDT_Param.ReadRetryTable[n - 1] == 0) --n;
    return n;
  }
  void Dirty() {
    AP_RDT_Param.bTLCShiftReadCnt = 9;
    AP_RDT_Param.bSLCShiftReadCnt = 9;
    AP_RDT_Param.ReadRetryTable[0] = 0x55;
  }
  void ExpectCleared(const char* what) {
    EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 0) << what;
    EXPECT_EQ(AP_RDT_Param.bSLCShiftReadCnt, 0) << what;
    EXPECT_EQ(UsedBytes(), 0u) << what;
  }
  std::filesystem::path mem_;
};

std::vector<std::string> Rows(int count, int bytesPerRow, const char* byte = "5A") {
  std::vector<std::string> rows;
  for (int k = 0; k < count; ++k) {
    std::string row;
    for (int b = 0; b < bytesPerRow; ++b) row += std::string(b ? "," : "") + byte;
    rows.push_back(row);
  }
  return rows;
}

// Adds the row that marks the end of a table; without it the reader refuses the table.
std::vector<std::string> Ended(std::vector<std::string> rows) {
  rows.push_back("X");
  return rows;
}

}  // namespace

TEST(MemIniScramble, RoundTripsAndLeavesSingleCharacters) {
  const std::string plain = "0A,1B,2C,X";
  const std::string stored = ScrambleMemRow(plain, kDefaultMemIniKey);
  EXPECT_NE(stored, plain);
  // Scrambling adds a key character to the plain one. Both sides are compared as unsigned bytes
  // because such a sum can pass 127: 'X' is 88, and a digit adds at least 48.
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), uint8_t('0' + kDefaultMemIniKey[0]));
  EXPECT_EQ(static_cast<uint8_t>(stored[10 % plain.size()]), static_cast<uint8_t>(plain[0] + kDefaultMemIniKey[0]));
  EXPECT_EQ(UnscrambleMemRow(stored, kDefaultMemIniKey), plain);
  // A single character is returned as it is, so an end mark alone in its row is legible in the
  // file.
  EXPECT_EQ(UnscrambleMemRow("X", kDefaultMemIniKey), "X");
}

TEST_F(MemIniTest, NoRetryChoiceNeedsNoFile) {
  Dirty();
  AP_RDT_Param.Retrytype = 0;
  // With no retry type chosen the missing file doesn't matter: the call succeeds and still clears
  // the old table.
  EXPECT_EQ(ReadSortAndShow(folder() / "none.ini"), 1);
  ExpectCleared("Retrytype 0");
}

TEST_F(MemIniTest, ReadsTheFixtureTables) {
  struct Case {
    uint8_t retryType, tableIndex;
    uint8_t count;
    std::vector<uint8_t> head;
    size_t bytes;
  };
  // Type 1 reads the section ending in _1, type 2 the one ending in _2, and type 3 both, one
  // behind the other: 3 + 4 rows and 21 + 20 bytes give the 7 and 41 of the third case. In the
  // last, DAZ_1 gives four bytes and _2 follows directly with 80.
  const Case cases[] = {
      {2, 0, 4, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85}, 20},                        // B27A_007_2
      {1, 0, 3, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 21},            // B27A_007_1
      {3, 0, 7, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 41},            // easy first, then full
      {3, 2, 6, {0x0A, 0x0B, 0x0C, 0x0D, 0x80, 0x81}, 24},                        // DAZ_1, then _2
  };
  for (const auto& c : cases) {
    AP_RDT_Param.Retrytype = c.retryType;
    AP_RDT_Param.RetryTableIndex = c.tableIndex;
    ASSERT_EQ(ReadSortAndShow(mem_), 1) << int(c.retryType) << "/" << int(c.tableIndex);
    EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, c.count);
    EXPECT_EQ(AP_RDT_Param.bSLCShiftReadCnt, 0);
    EXPECT_EQ(Table(c.head.size()), c.head);
    EXPECT_EQ(UsedBytes(), c.bytes);
  }
  // The unscrambled rows never reach the log.
  EXPECT_EQ(log().find("80,81,82"), std::string::npos);
  EXPECT_EQ(log().find("DieLocation"), std::string::npos);
  EXPECT_NE(log().find("ReadSORT INI B27A_007_DAZ_1  (O) \n"), std::string::npos);
}

TEST_F(MemIniTest, AnEndMarkAfterBytesEndsTheTableAtItsRow) {
  AP_RDT_Param.Retrytype = 2;
  AP_INIState.bIseTLC = 1;
  ASSERT_EQ(ReadSortAndShow(mem_), 1);
  // The mark stands in the same row as the five bytes. They are kept and the row counts, unlike a
  // row holding only the mark.
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 1);
  EXPECT_EQ(Table(6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0}));
}

// A table whose first row is its end mark is read as empty: no rows, no bytes.
TEST_F(MemIniTest, ATableEndedAtItsFirstRowIsReadEmpty) {
  AP_RDT_Param.Retrytype = 1;
  WriteMem({{"B27A_007_1", {"X"}}});
  Dirty();
  ASSERT_EQ(ReadSortAndShow(mem_), 1);
  ExpectCleared("an empty table");
}

TEST_F(MemIniTest, SectionChoice) {
  struct Case {
    const char* uniName;
    uint8_t retryType, tableIndex;
    uint8_t iseTLC, pureMLC, isiTLC, suffixed;
    const char* section;
  };
  // The name is built from the first four characters of the flash name, the command type, an
  // optional part and the table number. Index 1 gives OG and 2 gives DAZ, for _1 tables only. eTLC
  // wins over pMLC, and pMLC over iTLC, but the N18A rows ignore the eTLC flag. With the suffix
  // flag the rest of the flash name goes in, so plain BIC3 leaves an empty part and two
  // underscores.
  const Case cases[] = {
      {"B27A8T", 2, 0, 0, 0, 0, 0, "B27A_007_2"},
      {"N18A4T", 1, 1, 0, 0, 0, 0, "N18A_007_OG_1"},
      {"N18A4T", 1, 2, 1, 0, 0, 0, "N18A_007_DAZ_1"},
      {"N18A4T", 2, 3, 1, 0, 0, 0, "N18A_007_2"},
      {"B27A8T", 2, 1, 1, 1, 1, 0, "B27A_007_eTLC_2"},
      {"B27A8T", 2, 0, 0, 1, 1, 0, "B27A_007_pMLC_2"},
      {"B27A8T", 2, 0, 0, 0, 1, 0, "B27A_007_iTLC_2"},
      {"BIC3T2X", 2, 0, 0, 0, 0, 1, "BIC3_007_T2X_2"},
      {"BIC3T2X", 2, 0, 0, 0, 0, 0, "BIC3_007_2"},
      {"BIC3", 1, 0, 0, 0, 0, 1, "BIC3_007__1"},
      {"B27A8T", 3, 1, 0, 0, 0, 0, "B27A_007_OG_1"},
  };
  // None of the wanted sections exists, so each read fails and its notice reveals the name that
  // was looked up.
  WriteMem({{"Other", {"X"}}});
  for (const auto& c : cases) {
    SetText(AP_INIState.FlashUniName, c.uniName);
    AP_RDT_Param.Retrytype = c.retryType;
    AP_RDT_Param.RetryTableIndex = c.tableIndex;
    AP_INIState.bIseTLC = c.iseTLC;
    AP_INIState.bEnPureMLC = c.pureMLC;
    AP_INIState.bIsiTLC = c.isiTLC;
    AP_RDT_Param.FRetryindERetry = c.suffixed;
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          std::string("[") + c.section + "] is not exist! Please check retry table");
    EXPECT_EQ(ReadSortAndShow(mem_), 0) << c.section;
    EXPECT_EQ(AP_RDT_Param.RetryTableIndex, c.tableIndex);
  }
}

TEST_F(MemIniTest, LimitsAndMalformedRowsRefuseTheTable) {
  // 50 + 1 + 50 makes 101 characters, past the limit of 99.
  std::vector<std::string> longRow = {std::string(50, '1') + "," + std::string(50, '2'), "X"};
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::string notice;
  };
  // Each table is meant to meet a single limit. At 20 bytes a row, 102 rows fill 2040 bytes and
  // the 103rd, RR_102, would reach 2060, past 2048. The 500 rows of one byte stay well below that
  // and fail only for want of an end mark.
  const std::vector<Case> cases = {
      {"byte not hexadecimal", {"01,ZZ", "X"}, "[B27A_007_2] RR_000 holds a byte that is not hexadecimal!"},
      {"empty byte", {"01,,02", "X"}, "[B27A_007_2] RR_000 holds a byte that is not hexadecimal!"},
      {"empty row", {"01", "", "X"}, "[B27A_007_2] RR_001 holds a byte that is not hexadecimal!"},
      {"21 bytes in a row", Ended(Rows(1, 21)), "[B27A_007_2] RR_000 holds more than 20 bytes!"},
      {"more than 2048 bytes", Ended(Rows(103, 20)), "[B27A_007_2] RR_102 goes past the 2048 bytes of the retry table!"},
      {"row over 99 characters", longRow, "[B27A_007_2] RR_000 is longer than 99 characters!"},
      {"no end mark in 500 rows", Rows(500, 1), "[B27A_007_2] has no end mark in RR_000 to RR_499!"},
  };
  AP_RDT_Param.Retrytype = 2;
  for (const auto& c : cases) {
    WriteMem({{"B27A_007_2", c.rows}});
    Dirty();
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", c.notice + " Please check retry table");
    EXPECT_EQ(ReadSortAndShow(mem_), 0) << c.what;
    ExpectCleared(c.what);
  }
}

TEST_F(MemIniTest, FullTablesAtTheLimitsAreRead) {
  AP_RDT_Param.Retrytype = 2;
  WriteMem({{"B27A_007_2", Ended(Rows(40, 7))}});
  ASSERT_EQ(ReadSortAndShow(mem_), 1);
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 40);
  EXPECT_EQ(UsedBytes(), 280u);

  // Each row has 20 tokens of three characters and 19 commas, 79 characters in all, so the longer
  // tokens stay within the row limit.
  WriteMem({{"B27A_007_2", Ended(Rows(102, 20, "0FF"))}});  // 2040 bytes; a long token keeps its low byte
  ASSERT_EQ(ReadSortAndShow(mem_), 1);
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 102);
  EXPECT_EQ(UsedBytes(), 2040u);
  EXPECT_EQ(AP_RDT_Param.ReadRetryTable[2039], 0xFF);
}

TEST_F(MemIniTest, AFailedSecondTableLeavesNothingHalfLoaded) {
  AP_RDT_Param.Retrytype = 3;
  // Only the first of the two tables exists. Its 3 rows of 4 bytes are good, yet they must be gone
  // once the second is found missing.
  WriteMem({{"B27A_007_1", Ended(Rows(3, 4))}});
  Dirty();
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "[B27A_007_2] is not exist! Please check retry table");
  EXPECT_EQ(ReadSortAndShow(mem_), 0);
  ExpectCleared("second table missing");
}

TEST_F(MemIniTest, LoadFailuresAreLoggedWithoutABox) {
  AP_RDT_Param.Retrytype = 1;
  Dirty();
  // An empty path and a missing file both give 0; the reason goes to the log, and nothing is
  // scripted for a box.
  EXPECT_EQ(ReadSortAndShow(""), 0);
  ExpectCleared("empty path");
  EXPECT_EQ(ReadSortAndShow(folder() / "DAT" / "none.ini"), 0);
  EXPECT_NE(log().find("Read Sort ini Fail \n"), std::string::npos);
}

TEST_F(MemIniTest, TheScrambleKeyIsASetting) {
  AP_RDT_Param.Retrytype = 2;
  const std::string key = "1111111111";
  // Written with the same key that is then stored as the setting, so the rows come out right only
  // if the reader uses the setting.
  WriteMem({{"B27A_007_2", {"AB,CD", "X"}}}, key);
  ASSERT_TRUE(IniSetString("RDSetting", "MemIniKey", key));
  ASSERT_EQ(ReadSortAndShow(mem_), 1);
  EXPECT_EQ(Table(2), (std::vector<uint8_t>{0xAB, 0xCD}));

  // A key that is not ten digits falls back to the default.
  ASSERT_TRUE(IniSetString("RDSetting", "MemIniKey", "12ab"));
  EXPECT_EQ(MemIniKey(), kDefaultMemIniKey);
  EXPECT_EQ(log().find(key), std::string::npos) << "the key itself is never logged";
}
