// The failure report of a port: the lines of each code and sub-code from
// small log fixtures, the bad-block check and the page dump in full, and
// logs or parts larger than the tables the report walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/engineering/ErrorReport.h"
#include "run/production/TestItems.h"

namespace {

using Lines = std::vector<std::string>;

// The report prints this index as it is, counted from 0: the bad-block lines begin with
// BadInfo[3].
constexpr int kPort = 3;

// The members are the complete input of a report. A test changes only the fields it is about, and
// since the framework builds a new fixture for each test, nothing carries over to the next one.
class ErrorReportTest : public ::testing::Test {
 protected:
  ErrorReport Report(int32_t code, int32_t subCode = 0) {
    return BuildErrorReport(code, subCode, log_, kPort, geometry_, tables_, values_);
  }
  Lines Memo(int32_t code, int32_t subCode = 0) { return Report(code, subCode).memo; }
  // A "Flash RESET" record at `at`: its decoded line.
  void PutResetRecord(size_t at) {
    // A record starts with its kind, then channel and bank. The values 1 and 2 here are the Ch#01
    // and Bank#02 of kResetLine, so the two must be changed together.
    log_[at] = 0x10;
    log_[at + 1] = 1;
    log_[at + 2] = 2;
  }
  // Stores the low byte first, whatever the host's byte order: 0x1234 becomes 34 12 00 00. The
  // offset need not be a multiple of four, which the packed log fields rely on.
  void Put32(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) log_[at + i] = static_cast<uint8_t>(value >> 8 * i);
  }

  static constexpr const char* kResetLine = "Flash RESET fail. Ch#01, Bank#02\r\n";
  ItemLog log_{};
  // The order is channels, banks, a factor that multiplies the banks, planes, and sectors per
  // page. For example {6, 12, 2, 8, 16} is reported as 6 x 24 x 8.
  ErrorReportGeometry geometry_{2, 2, 1, 2, 16};
  ErrorReportTables tables_;
  ErrorReportPortValues values_;
};

TEST_F(ErrorReportTest, LinesByCodeAndSubCode) {
  struct Case {
    int32_t code, subCode;
    uint8_t byte0, byte1;
    Lines memo;
  };
  const std::string reset = kResetLine;
  // For codes 12, 13, 42, 49 and 98 the first log byte picks the text, while codes 4 and 9 go by
  // the sub-code. An empty list means no line at all, which differs from the list with one empty
  // line expected for 9/247.
  const Case cases[] = {
      {47, 0, 0, 0, {"Timeout"}},
      {4, 64, 0, 0, {"#FlashInterfaceTest - Check control sram fail"}},
      {4, 69, 0, 0, {"#FlashInterfaceTest - Command fail"}},
      {4, 0, 0, 0, {}},
      {9, 241, 0, 0, {"#Preformat - Inherit FW Fail!", "Please choose [Erase Search] or [Factory Default BB]", ""}},
      {9, 247, 0, 0, {""}},
      {12, 0, 4, 0, {"RWTest Jump to system fail"}},
      {12, 0, 0, 0, {"RW test Fail at step 7"}},
      {42, 0, 4, 0, {"Clear Smart Jump to system fail"}},
      {42, 0, 0, 0, {"Clear smart fail !!!"}},
      {13, 0, 0, 0, {}},
      {13, 0, 7, 0, {"Table compare fail", "Page #7 is error"}},
      {49, 0, 46, 0, {"Table compare fail", "Page #46 is error, NAND MEM"}},
      {13, 0, 13, 0, {"CheckTables Jump to system fail"}},
      {49, 0, 225, 0, {"Write SPI fail"}},
      {98, 0, 224, 3, {"Check Sorting Result", "CH3, BK0 : Not find sorting result"}},
      {98, 0, 0, 0, {}},
      {104, 0, 0, 0, {"Unknown Fail"}},
      {-5, 0, 0, 0, {"Unknown Fail"}},
  };
  // Code 12 takes its step number from the port's values and not from the log, so this 7 appears
  // in "Fail at step 7".
  values_.rwTestStep = 7;
  for (const Case& c : cases) {
    log_ = {};
    log_[0] = c.byte0;
    log_[1] = c.byte1;
    EXPECT_EQ(Memo(c.code, c.subCode), c.memo) << c.code << "/" << c.subCode << "/" << int(c.byte0);
  }
}

TEST_F(ErrorReportTest, RecordsDecodedFromEachCodesStart) {
  struct Case {
    int32_t code, subCode;
    // Byte offset of the first record. It depends on the code: 34, 33 or 32 for the interface
    // tests, but 1 for the bad block scan, directly after the count byte.
    size_t start;
    Lines head;  // the lines before the decoded text
  };
  const Case cases[] = {
      {1, 0, 34, {"#FlashModule fail(1)"}},
      {3, 0, 33, {"#BusInterfaceTest fail"}},
      {4, 67, 32, {"#FlashInterfaceTest - Check data path fail"}},
      {9, 243, 1, {"#Preformat - Scan bad block fail"}},
  };
  for (const Case& c : cases) {
    log_ = {};
    // Byte 0 is the record count. With one record claimed, the reset line can appear only if
    // decoding begins exactly at the row's start.
    log_[0] = 1;
    PutResetRecord(c.start);
    Lines expected = c.head;
    expected.push_back(kResetLine);
    EXPECT_EQ(Memo(c.code, c.subCode), expected) << c.code;
  }
}

TEST_F(ErrorReportTest, RecordCountCutToTheLog) {
  // 255 records claimed: only 62 fit from byte 34; all zero kinds add nothing.
  log_[0] = 255;
  // Records are 32 bytes long, and (2048 - 34) / 32 leaves room for 62 whole ones. Index 61 is the
  // last and occupies bytes 1986 to 2017, so finding its line shows that the cut does not drop a
  // record that fits.
  PutResetRecord(34 + 61 * 32);
  const ErrorReport report = Report(1);
  // The heading keeps the claimed count of 255; the cut is told only in the debug log.
  EXPECT_EQ(report.memo, (Lines{"#FlashModule fail(255)", kResetLine}));
  EXPECT_EQ(report.debugLog, Lines{"record count 255 cut to the 62 records the log holds\n"});
}

TEST_F(ErrorReportTest, PreformatLaterBadBlocksUseThePortsCount) {
  tables_.fwLaterBBTh = 20;
  values_.laterBadBlocks = 31;
  EXPECT_EQ(Memo(9, 248),
            (Lines{"#Preformat - Inherit FW Fail!", "#FW later BB Threshold is 20. This disk have 31 later BB !", ""}));
}

TEST_F(ErrorReportTest, NandSweepLines) {
  Put32(0, 100);                  // MaxLoop
  // The log is read as 32-bit words: word 0 is MaxLoop, words 1 to 32 hold error bits and 33 to 64
  // error counts. A channel takes 8 words even when the part has fewer banks, so CH1 BK0 is word
  // 9, byte 36.
  Put32(4 * (1 + 1 * 8 + 0), 9);  // error bits of CH1 BK0
  Put32(4 * (33 + 1 * 8 + 0), 3);  // error count of CH1 BK0
  Put32(4 * 65, 12);
  Put32(4 * 66, 4);
  // From byte 268 the fields are packed without padding: a 16-bit page (0x1234 is 4660), a 32-bit
  // error count at 270, then one byte each for channel and bank.
  log_[268] = 0x34, log_[269] = 0x12;
  Put32(270, 9);
  log_[274] = 1, log_[275] = 0;
  geometry_.banks = 4;
  const Lines memo = Memo(4, 68);
  // Two heading lines, 2 channels x 4 banks, and four closing lines. Bank lines run through all
  // banks of a channel first, so CH1 BK0 comes fifth among them, at index 6.
  ASSERT_EQ(memo.size(), 14u);
  EXPECT_EQ(memo[0], "#FlashInterfaceTest - Check Nand Sweep fail");
  EXPECT_EQ(memo[1], "MaxLoop = 100 \n");
  EXPECT_EQ(memo[2], "ErrorBitCnt[0][0] = (0/100)|(0) \n");
  EXPECT_EQ(memo[6], "ErrorBitCnt[1][0] = (3/100)|(9) \n");
  EXPECT_EQ(memo[10], "TotalErrorBit = 12 \n");
  EXPECT_EQ(memo[11], "TotalErrorCnt = 4 \n");
  EXPECT_EQ(memo[12], "TotalErrorBit = 12 \n");
  EXPECT_EQ(memo[13], "Max error bit at CH1/BK0 page4660 = 9 \n");
}

TEST_F(ErrorReportTest, CheckPowerReadsThisPortsCounts) {
  tables_.cpProgramTh = 5, tables_.cpReadTh = 6, tables_.cpEraseTh = 7, tables_.cpAssignBlock = 8;
  // One bank with a factor of 2 is listed as BK 0 and BK 1, and the second index of the power
  // table counts these combined slots.
  geometry_ = {1, 1, 2, 1, 16};
  values_.power[0][1] = {1, 22, 333};
  EXPECT_EQ(Memo(6), (Lines{"#Check Power -  fail", "Program[5],Read[6],Erase[7],Block[8]\n",
                            "Check Power CH 0,BK 0 : Program 0000, Read 0000, Erase 0000\n",
                            "Check Power CH 0,BK 1 : Program 0001, Read 0022, Erase 0333\n"}));
}

TEST_F(ErrorReportTest, BadBlockCheckPerPlaneGolden) {
  geometry_ = {1, 1, 2, 2, 16};  // 2 bank-die slots x 2 planes
  tables_.perPlaneBad = 10;
  // Indexes are channel, bank slot and plane. A count of 10 against a limit of 10 is already
  // reported, as the comparison includes the limit; the 3 below is not.
  tables_.badInfo[0][0][1] = 10;
  tables_.badInfo[0][1][0] = 3;
  const ErrorReport report = Report(8);
  EXPECT_EQ(report.memo, (Lines{"#Erase All Check Bad fail", "#AP_INIState.BadInfo[3][0][0][1](10) >= PerPlaneBad (10)"}));
  EXPECT_EQ(report.debugLog, (Lines{"AP_INIState.wPerPlaneBad =10\n", "BadInfo[0][0][0] = 0 \n",
                                    "BadInfo[0][0][1] = 10 \n", "BadInfo[0][1][0] = 3 \n",
                                    "BadInfo[0][1][1] = 0 \n"}));
  tables_.perPlaneBad = 0;  // every walked plane is at the limit
  EXPECT_EQ(Memo(8).size(), 5u);
}

TEST_F(ErrorReportTest, BadBlockCheckPartialGoodTotalWrapsAt16Bits) {
  geometry_ = {1, 1, 1, 2, 16};
  tables_.enPartialGood = 1;
  tables_.rdtBadPerDrive = 100;
  tables_.badInfo[0][0][0] = 60000;
  tables_.badInfo[0][0][1] = 5537;  // 65,537 wraps to 1
  ErrorReport report = Report(8);
  // The wrapped total of 1 lies under the limit of 100, so the memo has only its heading although
  // both planes hold thousands of bad blocks.
  EXPECT_EQ(report.memo, Lines{"#Erase All Check Bad fail"});
  EXPECT_EQ(report.debugLog, (Lines{"BadInfo[3][0][0][0] = 60000 \n", "BadInfo[3][0][0][1] = 5537 \n",
                                    "wtotalbad =1\n", "AP_RDT_Param.wRDTBadperDrive =100\n"}));
  // Without the second plane the total stays at 60000, fits in 16 bits and exceeds the limit.
  tables_.badInfo[0][0][1] = 0;
  EXPECT_EQ(Memo(8), (Lines{"#Erase All Check Bad fail", "totalbad(60000) >= RDTBadperDrive(100)"}));
  // For the earlier edition the memo is only the fail text of the item table, with no check of the
  // counts.
  tables_.earlierEdition = true;
  EXPECT_EQ(Memo(8), Lines{TestItemRow(8).szFailText});
}

TEST_F(ErrorReportTest, DownloadCompareGolden) {
  // Byte 0 selects the message, byte 1 is its channel, and the page's bytes follow from byte 2.
  log_[0] = 208;
  log_[1] = 2;
  for (int i = 0; i < 16; ++i) log_[2 + i] = static_cast<uint8_t>(0xA0 + i);
  geometry_.sectorsPerPage = 1;  // 512 bytes: 64 dump lines
  const Lines memo = Memo(10);
  // One heading plus 512 / 8 dump lines. The last of them starts at 63 x 8 = 504, which is 01F8.
  ASSERT_EQ(memo.size(), 65u);
  EXPECT_EQ(memo[0], "ch 2 defect table compare fail");
  EXPECT_EQ(memo[1], "0000 : A0, A1, A2, A3, A4, A5, A6, A7\n");
  EXPECT_EQ(memo[2], "0008 : A8, A9, AA, AB, AC, AD, AE, AF\n");
  EXPECT_EQ(memo[64], "01F8 : 00, 00, 00, 00, 00, 00, 00, 00\n");

  log_[0] = 217;
  // Under 217, byte 1 can add a second line: 166 does, which moves the dump down by one. With 172
  // the dump follows the heading directly.
  log_[1] = 166;
  EXPECT_EQ(Memo(10)[1], "Download Code To Flash fail");
  log_[1] = 172;  // no second line
  EXPECT_EQ(Memo(10)[1], "0000 : A0, A1, A2, A3, A4, A5, A6, A7\n");
}

TEST_F(ErrorReportTest, DownloadDumpStopsAtTheLogsEnd) {
  log_[0] = 210;
  // The log's last byte is byte 2045 of the dump. Since 2046 = 255 x 8 + 6, the last line has six
  // bytes and ends with this one.
  log_[ITEM_LOG_SLOT_SIZE - 1] = 0x5A;
  geometry_.sectorsPerPage = 32;  // a 16 KB page: the log holds 2,046 of its bytes
  const Lines memo = Memo(10);
  ASSERT_EQ(memo.size(), 1u + 256u + 1u);
  EXPECT_EQ(memo[256], "07F8 : 00, 00, 00, 00, 00, 5A\n");
  EXPECT_EQ(memo[257], "The page has 16384 bytes; the log holds its first 2046, the rest is not shown\n");
}

TEST_F(ErrorReportTest, CheckTablesLaterBadCounts) {
  log_[0] = 187;
  // The log's order is erase, program, uncorrectable ECC, read, while the memo prints read first.
  // Four different values make a swapped pair visible.
  Put32(5, 1), Put32(9, 2), Put32(13, 3), Put32(17, 4);
  EXPECT_EQ(Memo(13), (Lines{"The Later Bad Counts are too large", "Read fail count is (4)\n",
                             "Program fail count is (2)\n", "Erase fail count is (1)\n",
                             "Uncorrectable ECC fail count is (3)\n"}));
}

TEST_F(ErrorReportTest, CodeBlockMap) {
  geometry_ = {1, 2, 1, 1, 16};
  // Each bank has one byte, with bit 0 for Block0. 0x0B is binary 1011, printed from Block3 down
  // as 1, 0, 1, 1; 0x06 gives 0, 1, 1, 0.
  log_[0] = 0x0B;  // CH0 BK0, also the record count
  log_[1] = 0x06;
  EXPECT_EQ(Memo(46), (Lines{"", "Get Code Block info page Fail , MAP:\n",
                             "Code Block Status[1][2] = Block3, Block2, Block1, Block0\n",
                             "Code Block Status[0][0] =     1,     0,     1,     1\n",
                             "Code Block Status[0][1] =     0,     1,     1,     0\n", ""}));
  tables_.eraseSearch = true;
  EXPECT_EQ(Memo(46)[0], "Erase Search Fail, code block incomplete !!!\n");
  // eraseSearch is still set here, so this also checks that the inherit text wins when both are
  // on.
  tables_.inheritFw = true;
  EXPECT_EQ(Memo(46)[0], "Inherit FW Fail, code block incomplete !!!\n");
}

TEST_F(ErrorReportTest, PartLargerThanTheTablesIsCutWithOneLine) {
  // The part exceeds the tables in each dimension: 6 channels against 4, 12 x 2 banks against 16,
  // 8 planes against 4. The walks must stop at the table's size.
  geometry_ = {6, 12, 2, 8, 16};
  tables_.perPlaneBad = 1;
  const Lines power = Memo(6);
  ASSERT_EQ(power.size(), 2u + 4u * 16u + 1u);
  EXPECT_EQ(power.back(), "The power table holds 4 channels x 16 banks; the part's 6 x 24 is shown only that far");
  const Lines map = Memo(46);
  // The block map stops at 8 banks per channel, not 16. Around its 32 lines are three heading
  // lines, the line about the cut and the closing empty one.
  EXPECT_EQ(map.size(), 3u + 4u * 8u + 1u + 1u);
  const ErrorReport bad = Report(8);
  // With zero counts and a limit of 1 no plane is reported, so the line about the cut comes
  // directly after the heading.
  EXPECT_EQ(bad.memo[1], "BadInfo holds 4 channels x 16 banks x 4 planes; the part's 6 x 24 x 8 is checked only that far");
  EXPECT_EQ(bad.debugLog.size(), 1u + 4u * 16u * 4u);
}

}  // namespace
