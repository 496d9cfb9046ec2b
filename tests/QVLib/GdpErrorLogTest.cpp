// The error-log report: lines and codes of the record kinds, the walk over
// the longer kinds, and logs whose drive-supplied values point outside the
// slot or the per-port tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QVLib/procedures/GdpErrorLog.h"
#include "QVLib/channel/PortInstance.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

namespace {

class GdpErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedState_ = std::make_unique<AP_INIState_t>(AP_INIState);
    savedFlash_ = std::make_unique<AP_Flash_t>(AP_Flash);
    AP_INIState.bEnPartialGood = 0;
    AP_INIState.DefRatio = 30;
    AP_Flash.wBlocks = 2048;
    AP_Flash.ucPlanes = 2;
    AP_Flash.ucDiePerCE = 1;
    AP_Flash.bMPChannel = 4;
    AP_Flash.bMPBank = 2;
    AP_RDT_Param.tProgThreshold = 200;
  }
  void TearDown() override {
    AP_INIState = *savedState_;
    AP_Flash = *savedFlash_;
    PortDieCheckList(kPort) = {};
  }

  // A record of `kind` at `at` of the log, with channel and bank.
  uint8_t* Put(size_t at, uint8_t kind, uint8_t ch = 0, uint8_t bank = 0) {
    if (log_.size() < at + 32) log_.resize(at + 32);
    log_[at] = kind;
    log_[at + 1] = ch;
    log_[at + 2] = bank;
    return log_.data() + at;
  }
  std::string Parse(uint8_t count, int* code = nullptr) {
    std::string text;
    ParseGDPErrorLog(count, log_.data(), log_.size(), kPort, text, code);
    return text;
  }

  static constexpr uint8_t kPort = 5;
  std::vector<uint8_t> log_;
  std::unique_ptr<AP_INIState_t> savedState_;
  std::unique_ptr<AP_Flash_t> savedFlash_;
};

TEST_F(GdpErrorLogTest, OverDefectRatioHeaderOnceThenOneLinePerRecord) {
  Put(0, 0x03, 1, 0)[4] = 21;  // 21 bad of 1,024 blocks: 2.05 rounds up to 3
  Put(32, 0x03, 2, 1)[4] = 10;
  int code = -1;
  EXPECT_EQ(Parse(2, &code),
            "Over Defect Ratio!\r\n"
            "C:1 B:0 Bad SBU Count:21, Ratio:3.00% > Threshold: 3.00%\r\n"
            "C:2 B:1 Bad SBU Count:10, Ratio:1.00% > Threshold: 3.00%\r\n");
  EXPECT_EQ(code, ERR_CODE_OVER_DEFECT_RATIO);
}

TEST_F(GdpErrorLogTest, DefectRatioVariants) {
  Put(0, 0x03, 4, 2);  // the whole drive
  EXPECT_EQ(Parse(1), "Over Defect Ratio!\r\n4CH 2BANK SSD\r\n");

  AP_Flash.ucPlanes = 0;  // no block count: the ratio can't be divided out
  Put(0, 0x03, 1, 0)[4] = 5;
  EXPECT_EQ(Parse(1), "Over Defect Ratio!\r\nC:1 B:0 Bad SBU Count:5, Ratio:100.00% > Threshold: 3.00%\r\n");

  AP_INIState.bEnPartialGood = 1;
  uint8_t* rec = Put(0, 0x03, 1, 0);
  rec[4] = 0x01, rec[5] = 0, rec[6] = 0x02, rec[7] = 0;  // usable 0x10002
  rec[8] = 0, rec[9] = 0x01, rec[10] = 0, rec[11] = 0x05;  // required 0x10005, big-endian
  EXPECT_EQ(Parse(1), "Good Block Not Enough!\r\nTotal 1CH 0BANK\r\nUsable Block(65538) < Required Block(65541)\r\n");
}

TEST_F(GdpErrorLogTest, KindsAndTheirCodes) {
  struct Case {
    uint8_t kind;
    const char* text;
    int code;  // -1: the kind leaves no code
  };
  const Case cases[] = {
      {0x10, "Flash RESET fail. Ch#01, Bank#02\r\n", 60},
      {0x11, "Read Flash ID Fail. Ch#01, Bank#02\r\n", 61},
      {0x13, "LDPC Engine Test Fail\r\n", 97},
      {0x14, "Test SRAM Memory Fail\r\n", 69},
      {0x15, "Data Path Fail. Ch#01, Bank#02\r\n", 97},
      {0x1D, "FC CMD Ststus Fail\r\nProgram type Fail. Ch#01, Bank#02, BlockNo#0034, Page#0000\r\n", 97},
      {0x88, "Ch#01, Bank#02 ,[Sorting DA] Switch mode Fail\r\n", -1},
      {0x8D, "Check UNIC Fail. Ch#01, Bank#02\r\n", -1},
      {0x85, "", -1},
  };
  for (const Case& c : cases) {
    log_.clear();
    Put(0, c.kind, 1, 2)[4] = 0x34;
    int code = -1;
    EXPECT_EQ(Parse(1, &code), c.text) << std::hex << int(c.kind);
    EXPECT_EQ(code, c.code) << std::hex << int(c.kind);
  }
}

TEST_F(GdpErrorLogTest, LongerKindsMoveTheNextRecord) {
  Put(0, 0x80);
  Put(33, 0x11, 3, 1);
  EXPECT_EQ(Parse(2), "Flash Setting - Ch:04 , Bank:02\r\nRead Flash ID Fail. Ch#03, Bank#01\r\n");

  log_.clear();
  Put(0, 0x84);
  Put(33, 0x00, 2, 3);  // the record whose channel and bank the pair-page record reports
  Put(65, 0x10, 1, 1);
  const uint8_t rows[2][10] = {{0x55, 1, 0, 7}, {0x66, 2, 0}};
  std::memcpy(PortDieCheckList(kPort).rows, rows, sizeof rows);
  int code = -1;
  EXPECT_EQ(Parse(2, &code),
            "Scan Result - C:2 B:3 Pair Page Mismatched!\r\nScan Result - CH1 BK0 mismatched! #7\r\n"
            "Flash RESET fail. Ch#01, Bank#01\r\n");
  EXPECT_EQ(code, ERR_CODE_FLASH_RESET) << "a later record's code wins";

  log_.clear();
  Put(0, 0x85);
  Put(32, 0x14);
  EXPECT_EQ(Parse(2), "Test SRAM Memory Fail\r\n");
}

TEST_F(GdpErrorLogTest, CeMapResetCells) {
  uint8_t* rec = Put(0, 0x87);
  log_.resize(72 + 64, 0);
  rec = log_.data();
  rec[72] = 0xFF, rec[73] = 0xFF;  // the list is empty
  const std::string all1 = "1,1,1,1,1,1,1,1\r\n";
  EXPECT_EQ(Parse(1), "CE/CH ResetFail CH 0 : " + all1 + "CE/CH ResetFail CH 1 : " + all1 +
                          "CE/CH ResetFail CH 2 : " + all1 + "CE/CH ResetFail CH 3 : " + all1 +
                          "CE MAP Scan Result -  CE/CH Missmatch\r\n");
  // (bank 1, channel 2) listed, then the end mark: only that cell clears.
  rec[72] = 1, rec[73] = 2, rec[74] = 0xFF, rec[75] = 0xFF;
  EXPECT_NE(Parse(1).find("CE/CH ResetFail CH 2 : 1,0,1,1,1,1,1,1\r\n"), std::string::npos);
  // A list cut off by the end of the log reads on as (0, 0) pairs: cell 0 clears.
  log_.resize(74);
  EXPECT_NE(Parse(1).find("CE/CH ResetFail CH 0 : 0,1,1,1,1,1,1,1\r\n"), std::string::npos);
}

TEST_F(GdpErrorLogTest, ProgramTimeFromThePortTables) {
  AP_Instance[kPort].adwProgTime[1][2][3] = 260;
  AP_Instance[kPort].adwEraseTime[1][2][3] = 3100;
  AP_Instance[kPort].adwReadTime[1][2][3] = 70;
  uint8_t* rec = Put(0, 0x89, 1, 2);
  rec[3] = kPort, rec[4] = 0x12, rec[8] = 3;
  EXPECT_EQ(Parse(1),
            "Check tProgram Fail - (Ch#01, Bank#02, BLK#0x0012,  Prog-time 260 > ProgThreshold 200 , Erase-time 3100 "
            ", Read-time 70)\r\n");
  // Values from the drive that name no entry of the tables show no time.
  struct Bad {
    uint8_t port, ch, bank, index;
  };
  for (const Bad& b : {Bad{200, 1, 2, 3}, Bad{kPort, 4, 2, 3}, Bad{kPort, 1, 8, 3}, Bad{kPort, 1, 2, 10}}) {
    rec = Put(0, 0x89, b.ch, b.bank);
    rec[3] = b.port, rec[8] = b.index;
    EXPECT_NE(Parse(1).find("Prog-time 0 > ProgThreshold 200 , Erase-time 0 , Read-time 0"), std::string::npos);
  }
  AP_Instance[kPort].adwProgTime[1][2][3] = AP_Instance[kPort].adwEraseTime[1][2][3] = 0;
  AP_Instance[kPort].adwReadTime[1][2][3] = 0;
}

TEST_F(GdpErrorLogTest, CountPastTheEndOfTheSlotStopsTheWalk) {
  Put(0, 0x10, 1, 1);
  EXPECT_EQ(Parse(3), "Flash RESET fail. Ch#01, Bank#01\r\nError log ends after 1 of 3 records\r\n");
  log_.resize(40);
  log_[32] = 0x84;  // needs 36 bytes, 8 remain
  EXPECT_EQ(Parse(2), "Flash RESET fail. Ch#01, Bank#01\r\nError log ends after 1 of 2 records\r\n");

  // A full 2 KB slot with the largest count.
  std::vector<uint8_t> slot(ITEM_LOG_SLOT_SIZE, 0x84);
  slot[0] = 0xFF;
  std::string text;
  ParseGDPErrorLogSlot(slot.data(), slot.size(), kPort, text, nullptr);
  EXPECT_NE(text.find("Error log ends after 31 of 255 records"), std::string::npos);
}

TEST_F(GdpErrorLogTest, SlcAndVidListsEndAtTheFirstOtherMark) {
  const uint8_t rows[3][10] = {{0x55, 1, 0}, {0x66, 2, 1, 0, 1, 2, 3, 4, 5}, {0x00, 3, 3}};
  std::memcpy(PortDieCheckList(kPort).rows, rows, sizeof rows);
  Put(0, 0x8A);
  EXPECT_EQ(Parse(1),
            "[Sorting Flash SLC] Fail\r\nScan Result - CH1 BK0 Flash SLC Fail! \r\n"
            "# Scan Result - CH2 BK1 Flash SLC Fail!  \r\n");
  Put(0, 0x8B);
  EXPECT_EQ(Parse(1), "[CHECK VID] Fail\r\n") << "the list starts with another mark";
  EXPECT_EQ(PortDieCheckList(kPort + 1).rows[0][0], 0) << "another port's list is its own";
}

}  // namespace

namespace {

// The run's form: the bad CH/CE list after the records and the three outputs
// the failed caption reads.
TEST_F(GdpErrorLogTest, BadChCeListAndOutputs) {
  struct Case {
    const char* name;
    std::vector<std::array<uint8_t, 3>> records;  // channel, bank, bad count of 03h records
    int32_t count, index;                         // outputs; index -1: left as it was
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"none over the ratio", {}, 0, -1, ""},
      {"one die", {{1, 1, 5}}, 1, 5, "\r\nBad CH/CE:\r\nCh#1, CE#1, BadBlockNum: 5\r\n"},
      {"two dies, the last indexed", {{1, 0, 5}, {3, 1, 7}}, 2, 7,
       "\r\nBad CH/CE:\r\nCh#1, CE#0, BadBlockNum: 5\r\nCh#3, CE#1, BadBlockNum: 7\r\n"},
      {"one die twice adds up", {{2, 0, 5}, {2, 0, 6}}, 1, 2, "\r\nBad CH/CE:\r\nCh#2, CE#0, BadBlockNum: 11\r\n"},
      {"whole-drive line lists nothing", {{4, 2, 9}}, 0, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    for (size_t i = 0; i < c.records.size(); ++i) Put(32 * i, 0x03, c.records[i][0], c.records[i][1])[4] = c.records[i][2];
    if (c.records.empty()) Put(0, 0x10, 1, 2);  // a reset failure: a row, no die over its ratio
    int32_t item = -1, count = -1, index = -1;
    std::string text;
    ParseGDPErrorLog(static_cast<uint8_t>(std::max<size_t>(c.records.size(), 1)), log_.data(), log_.size(), kPort, text,
                     &item, &count, &index);
    EXPECT_EQ(item, c.records.empty() ? ERR_CODE_FLASH_RESET : ERR_CODE_OVER_DEFECT_RATIO);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(index, c.index);
    ASSERT_GE(text.size(), c.tail.size());
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
    if (c.tail.empty()) {
      EXPECT_EQ(text.find("Bad CH/CE"), std::string::npos);
    }
  }
}

TEST_F(GdpErrorLogTest, OutputsAreWrittenOnlyWhenGiven) {
  Put(0, 0x85);  // a kind without a row
  int32_t item = 42, count = 9, index = 9;
  std::string text;
  ParseGDPErrorLog(1, log_.data(), log_.size(), kPort, text, &item, &count, nullptr);
  EXPECT_EQ(item, 42) << "no record names a row: the failed item stays";
  EXPECT_EQ(count, 9) << "the count goes out only together with the index";
  ParseGDPErrorLog(1, log_.data(), log_.size(), kPort, text, nullptr, nullptr, nullptr);
  EXPECT_EQ(text, "");

  // From a kept slot, with the channel count of the chosen part.
  AP_Flash.bMPChannel = 2;
  std::vector<uint8_t> slot(1 + 32, 0);
  slot[0] = 1;
  slot[1] = 0x03, slot[2] = 1, slot[3] = 3, slot[5] = 4;
  ParseGDPErrorLogSlot(slot.data(), slot.size(), kPort, text, &item, &count, &index);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(index, 1 + 3 * 2);
  EXPECT_EQ(item, ERR_CODE_OVER_DEFECT_RATIO);
}

}  // namespace
