// The erase procedures against the simulated controller: which blocks go
// out with which address and options, the error-log clears between them,
// and what a failed erase does to each procedure.
#include <vector>

#include "DiagFixture.h"
#include "QVLib/procedures/Erase.h"
#include "QVLib/procedures/GdpErrorLog.h"
#include "QVLib/procedures/GdpExec.h"

namespace {

// One erase as the drive received it, unpacked by Erases() from the parameters of a vendor call.
// The fields stay raw, so ch and bank may hold counts such as 4 channels rather than the index of
// one die.
struct Erase {
  uint8_t ch, bank;
  uint16_t block;
  uint8_t option7, option8;
};

class EraseTest : public DiagPortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  // The settings are globals shared with other tests, so they are set again after the base set-up.
  // Clearing wSortRsltBlk matters because a non-zero entry names a block to erase, and one left
  // behind would add an erase to the sort-result test.
  void SetUp() override {
    DiagPortTest::SetUp();
    AP_INIState.bMaxChNum = 4;
    AP_INIState.bMaxCENum = 1;
    AP_INIState.werasedelaySec = 20;
    AP_INIState.bLunNumCount = 0;
    AP_INIState.EnAutoTestMode = 0;
    std::memset(AP_INIState.wSortRsltBlk, 0, sizeof AP_INIState.wSortRsltBlk);
  }

  // Picks the 0x8B calls out of the current drive's history, in the order they arrived. The block
  // number travels high byte first: parameters 0x01 and 0x02 give block 258. A call whose erase
  // fails is listed too, which the tests of failures count on.
  std::vector<Erase> Erases() {
    std::vector<Erase> erases;
    for (const auto& call : drive_->VendorCalls()) {
      if (call.opcode != 0x8B) continue;
      erases.push_back({call.Param(3), call.Param(4), static_cast<uint16_t>(call.Param(5) << 8 | call.Param(6)),
                        call.Param(7), call.Param(8)});
    }
    return erases;
  }
  // Positions (0-based erase numbers) before which the error log was read.
  std::vector<int> LogReadsBeforeErases() {
    // An entry is the number of erases seen before that log read, so 10 means the read fell
    // between the tenth and eleventh erase, and a value equal to the total means it came after the
    // last one.
    std::vector<int> at;
    int erases = 0;
    for (const auto& call : drive_->VendorCalls()) {
      if (call.opcode == 0x8B) ++erases;
      if (call.opcode == 0x06) at.push_back(erases);
    }
    return at;
  }
};

TEST_F(EraseTest, EraseAllBlocksStepsByThePlaneCount) {
  // With 1002 blocks and 2 planes the pass visits 0, 2, 4 and so on up to 1000, which makes 501
  // erases.
  AP_Flash.wICBlock = 1002;
  AP_Flash.ucPlanes = 2;
  auto diag = PlugDiag({}, {4, 1, 1002, 4, 16, 2}, UsbDrive());
  // Block 40 is even, so the two-block step does reach it. The failure is counted in failed and
  // logged, yet the procedure still returns success.
  diag->Nand().FailErase(0, 0, 40);  // logged, and the pass goes on
  uint32_t failed = 0;
  EXPECT_TRUE(VP_EraseAllBlocks(kPort, &failed));
  EXPECT_EQ(failed, 1u);
  const auto erases = Erases();
  ASSERT_EQ(erases.size(), 501u);
  EXPECT_EQ(erases.front().block, 0);
  EXPECT_EQ(erases.back().block, 1000);
  EXPECT_EQ(erases[1].block, 2);
  EXPECT_EQ(erases[0].ch, 4);
  EXPECT_EQ(erases[0].bank, 1);
  EXPECT_EQ(erases[0].option8, 2) << "the plane count";
  EXPECT_EQ(erases[0].option7, 0);
  const auto reads = LogReadsBeforeErases();
  // Reads before erases 0, 10, 20 up to 500 make 51, and the one after the final erase makes 52.
  ASSERT_EQ(reads.size(), 52u);
  EXPECT_EQ(reads[0], 0);
  EXPECT_EQ(reads[1], 10);
  EXPECT_EQ(reads[50], 500);
  EXPECT_EQ(reads[51], 501) << "one last clear after the pass";
  EXPECT_NE(Log().find("Erase Fail Block wBlockNo=40 "), std::string::npos);
}

TEST_F(EraseTest, ClearCodeBlockErasesTheFourLoaderBlocks) {
  // One chip enable from SetUp times 2 dies gives the bank value 2 expected below.
  AP_Flash.ucDiePerCE = 2;
  PlugDiag();
  EXPECT_TRUE(VP_PROC_ClearCodeBlock(kPort));
  const auto erases = Erases();
  ASSERT_EQ(erases.size(), 4u);
  for (uint16_t b = 0; b < 4; ++b) {
    EXPECT_EQ(erases[b].block, b);
    EXPECT_EQ(erases[b].ch, 4);
    EXPECT_EQ(erases[b].bank, 2) << "MaxCENum x dies";
    EXPECT_EQ(erases[b].option8, 0);
    EXPECT_EQ(erases[b].option7, 1);
  }

  auto diag = PlugDiag({}, {}, UsbDrive());
  // One bad die is enough to fail the erase sent with channel 4 and bank 2. Blocks 0 and 1 pass,
  // block 2 fails, and block 3 is not sent, hence three calls.
  diag->Nand().FailErase(1, 1, 2);
  EXPECT_FALSE(VP_PROC_ClearCodeBlock(kPort));
  EXPECT_EQ(Erases().size(), 3u) << "the first failure ends it";

  PlugDiag();
  // In auto test mode the procedure reports success without sending an erase. The drive is plugged
  // anew first so that its history starts empty.
  AP_INIState.EnAutoTestMode = 1;
  EXPECT_TRUE(VP_PROC_ClearCodeBlock(kPort));
  EXPECT_TRUE(Erases().empty());
}

TEST_F(EraseTest, SortResultBlocksOfEachDie) {
  AP_Flash.bMPChannel = 2;
  // One bank times two dies gives banks 0 and 1 on channels 0 and 1. That is why entry [1][1] is
  // reached, while [3][0] lies outside the part.
  AP_Flash.bMPBank = 1;
  AP_Flash.ucDiePerCE = 2;
  AP_INIState.wSortRsltBlk[0][0] = 0x21;
  AP_INIState.wSortRsltBlk[1][1] = 0x22;
  AP_INIState.wSortRsltBlk[3][0] = 0x23;  // channel beyond the part: not erased
  auto diag = PlugDiag();
  EXPECT_TRUE(VP_EraseSortResultBlocks(kPort));
  const auto erases = Erases();
  ASSERT_EQ(erases.size(), 2u);
  EXPECT_EQ(erases[0].ch, 0);
  EXPECT_EQ(erases[0].bank, 0);
  EXPECT_EQ(erases[0].block, 0x21);
  EXPECT_EQ(erases[1].ch, 1);
  EXPECT_EQ(erases[1].bank, 1);
  EXPECT_EQ(erases[1].block, 0x22);
  // A zero entry means no block is recorded for that die: it is logged and skipped, and the
  // procedure still succeeds.
  EXPECT_NE(Log().find("CH0 BK1 no Sort result block !"), std::string::npos);

  diag = PlugDiag({}, {}, UsbDrive());
  diag->Nand().FailErase(0, 0, 0x21);
  EXPECT_FALSE(VP_EraseSortResultBlocks(kPort));
  // The failure on the first die ends the procedure, so block 0x22 on channel 1 is not tried.
  EXPECT_EQ(Erases().size(), 1u);
}

// The division drops the remainder before the scaling to milliseconds: 228881 / 200 is 1144,
// giving 1144000 ms, and anything below 200 gives no wait.
TEST(EraseAllDataWait, OneSecondPer200MB) {
  EXPECT_EQ(EraseAllDataWaitMs(199), 0u);
  EXPECT_EQ(EraseAllDataWaitMs(200), 1000u);
  EXPECT_EQ(EraseAllDataWaitMs(228881), 1144000u);
}

TEST_F(EraseTest, EraseAllDataWaitsForTheRunningMark) {
  // The three cases are an erase that ends after 4.5 s, one that outlasts the tries, and one whose
  // command is refused. Their order in the loop does not matter because a new drive is plugged for
  // each.
  struct Case {
    uint32_t busyMs;
    bool refused;
    int result;
    bool allTries;  // gave up after every try, a second apart
  };
  // The drive (128 MiB) waits 0 s before the first try, then one try a second.
  for (const Case& c : {Case{4500, false, 1, false}, Case{UINT32_MAX, false, 0, true}, Case{0, true, 0, false}}) {
    auto diag = PlugDiag();
    diag->SetMode(sim::Mode::System);
    diag->SetChannelOpen(true);
    diag->SetEraseAllMs(c.busyMs);
    // busyMs is 0 in this case, so the result 0 can come only from the refused command and not
    // from a long erase.
    if (c.refused) diag->RefuseOpcode(0x02);
    const uint64_t started = platform::TickCountMs();
    EXPECT_EQ(VP_FW_EraseAllData(kPort), c.result) << c.busyMs;
    const uint64_t taken = platform::TickCountMs() - started;
    if (c.allTries) {
      EXPECT_GE(taken, ERASE_ALL_MARK_TRIES * 1000u) << c.busyMs;
    }
  }
}

TEST_F(EraseTest, ClearingTheErrorLogEmptiesTheControllersLog) {
  auto diag = PlugDiag();
  // Byte 0 is the error count, and the two entries start at bytes 1 and 33, so 1 + 2 x 32 bytes
  // make 65.
  std::vector<uint8_t> log(65, 0);
  log[0] = 2;
  log[1] = 0x10;
  log[33] = 0x11;
  diag->SetErrorLog(log);
  EXPECT_TRUE(ClearGDPErrorLog(kPort));
  EXPECT_NE(Log().find("Clear Error Count=2"), std::string::npos);
  // The 0xEE fill makes sure that a zero in byte 0 was delivered by the read and was not there
  // beforehand.
  std::vector<uint8_t> again(GDP_ERROR_LOG_SECTORS * 512, 0xEE);
  ASSERT_TRUE(VA_GetErrorLog(kPort, again.data()));
  EXPECT_EQ(again[0], 0) << "the read emptied it";
}

}  // namespace
