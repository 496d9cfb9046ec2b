// The quick verdict on simulated drives: codes 0-4, the faults each page
// read can meet, the counters and the limits it takes from the drive.
#include <gtest/gtest.h>

#include <cstring>

#include "ProcedureFixture.h"
#include "QVLib/channel/VendorEncoders.h"
#include "QVLib/procedures/EasySortResult.h"
#include "settings/RDTParam.h"
#include "sim/SortResultBlocks.h"

namespace {

using ResultPageFault = sim::ControllerModes::PageFault;

// Puts up to four dies, one per channel, on a simulated drive and asks for the verdict. Tests
// change a die's description, a page's answer or a global threshold and then look at the code, the
// log and the global results.
class EasySortResultTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    // 0xFF marks a slot without a die, so only the four slots set below are judged.
    std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
    for (uint8_t ch = 0; ch < 4; ++ch) AP_INIState.b_die_2_cech_GDP[ch] = ch;  // CH ch, bank 0, LUN 0
    // With every advance threshold at 0, the warning code 4 appears only where a test asks for it.
    AP_RDT_Param.Advance_TH = 0;
    AP_RDT_Param.Advance_PF = AP_RDT_Param.Advance_ES = AP_RDT_Param.Advance_ECC = 0;
    AP_RDT_Param.Advance_BBP = AP_RDT_Param.Advance_BBD = AP_RDT_Param.Advance_BBDr = 0;
    AP_RDT_Param.Advance_Thremal = 0;
    // 1111 and 2222 appear in no result page, so a test can see whether the verdict replaced these
    // limits with the drive's own.
    AP_RDT_Param.wRdtMaxBadBlockPerPlane = 1111;
    AP_RDT_Param.wRDTBadperDrive = 2222;
    controller_ = PlugPreformat();
  }

  // A die that passes against the limits its whole-info page carries.
  static sim::SortDieDescription GoodDie(uint8_t ch, uint8_t bank = 0) {
    sim::SortDieDescription d;
    d.ch = ch, d.bank = bank, d.block = kResultBlock;
    // Each pair is a unit and a mask of its bad planes. Mask 0x01 adds one to plane 0 and mask
    // 0x03 one each to planes 0 and 1, giving P0 2, P1 1 and a die sum of 3.
    d.badUnits = {{4, 0x01}, {6, 0x03}};
    d.totals = {20, 1, 2, 3, 10};
    d.tagCh = ch, d.tagDie = ch;
    // Limits of 10 per plane and 20 per die lie well above the counts 2 and 3. The limit per drive
    // is left alone here, which keeps the verdict at plane and die level.
    d.whole.maxBadPerPlane = 10, d.whole.maxBadPerDie = 20, d.whole.maxReadFailPerPlane = 3;
    d.whole.maxProgramFailPerPlane = 4, d.whole.maxEraseFailPerPlane = 5;
    d.whole.maxProgramFailPerDrive = 6, d.whole.maxEraseFailPerDrive = 7;
    d.whole.thermal = 65, d.whole.nonSlcErrBitTh = 70, d.whole.slcErrBitTh = 40;
    d.whole.nandTestLoops = 12, d.whole.slcTestLoops = 4;
    return d;
  }
  // ASSERT_TRUE can only be used in a function that returns void, so this helper reports a failed
  // write itself.
  void Write(const sim::SortDieDescription& d) { ASSERT_TRUE(sim::WriteSortDie(controller_->Nand(), d)); }
  void WriteAllGood() {
    for (uint8_t ch = 0; ch < 4; ++ch) Write(GoodDie(ch));
  }
  // The answers are 0 for a pass, 1 for a fail, 2 when some dies have no result, 3 when there is
  // no usable result at all and 4 for a pass with a warning.
  int Verdict() { return GetEasySortResult(kPort); }
  bool Logged(const std::string& line) { return Log().find(line) != std::string::npos; }

  static constexpr uint16_t kResultBlock = 50;
  std::shared_ptr<sim::PreformatController> controller_;
};

TEST_F(EasySortResultTest, PassingDrive) {
  WriteAllGood();
  EXPECT_EQ(Verdict(), 0);
  EXPECT_TRUE(Logged("return 0\n"));
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][ch][0], kResultBlock) << ch;
  const AP_Instance_t& in = AP_Instance[kPort];
  // Each of the four dies carries the total 20 and the summary is 20 too, so the value is not
  // added up over the dies.
  EXPECT_EQ(in.dwRdtSummary[0], 20u);
  EXPECT_EQ(in.dwRdtSummary[4], 10u);
  // Index 0 holds the SLC threshold and index 1 the non-SLC one.
  EXPECT_EQ(in.bErrBitTh[0], 40);
  EXPECT_EQ(in.bErrBitTh[1], 70);
  EXPECT_EQ(in.wTestLoop[0], 4);
  // The page gives 12 loops in all, 4 of them SLC. Index 0 takes the 4 and index 1 the remaining
  // 8.
  EXPECT_EQ(in.wTestLoop[1], 8);
  EXPECT_EQ(in.wRdtMaxTemp, 65);
  EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, 10);
  EXPECT_EQ(AP_RDT_Param.wRdtMaxReadFailBlock, 3);
  // A drive limit of 0 means that the plane and die limits decide.
  EXPECT_EQ(AP_RDT_Param.wRDTBadperDrive, 0);
  EXPECT_EQ(AP_RDT_Param.wEraseBadperDrive, 7);
  EXPECT_TRUE(Logged("Read All BB, C:1 B:0 BLK:50 BaddieCount:3, P0:2 P1:1 P2:0 P3:0\n"));
  EXPECT_TRUE(Logged("This disk (Port 8) is 1.x \n"));
}

// Every failure of one die's pages, and every limit reached, fails the drive.
TEST_F(EasySortResultTest, FailuresOfOneDie) {
  struct Case {
    const char* name;
    // The change gets both the description and the controller, as some failures lie in the page
    // contents and others in how the drive answers a read.
    std::function<void(sim::SortDieDescription&, sim::PreformatController&)> change;
    const char* line;
  };
  // Faults are set on channel 2, bank 0, and the third number is the page: 0 for the bad-block
  // table, 2 for the mark, 15 for the whole info. A count that equals its limit already fails:
  // plane 2 against 2, die sum 3 against 3, drive 20 against 20. A plane limit of 0 therefore
  // fails any die, except in the last case, where the drive limit takes over.
  const Case cases[] = {
      {"BB read command", [](auto&, auto& c) { c.SetPageFault(2, 0, 0, ResultPageFault::ReadCommandFails); },
       "RDT BB Page read Command: fail. Block:50\n"},
      {"BB status command", [](auto&, auto& c) { c.SetPageFault(2, 0, 0, ResultPageFault::StatusCommandFails); },
       "Sts Command Fail(SORTING BBTABLE_PAGE_NO) SN\n"},
      {"BB status 0", [](auto&, auto& c) { c.SetPageFault(2, 0, 0, ResultPageFault::StatusZero); }, "Get BB table Fail !!\n"},
      {"mark read command", [](auto&, auto& c) { c.SetPageFault(2, 0, 2, ResultPageFault::ReadCommandFails); },
       "RDT Mark Page read command: fail. Block:50\n"},
      {"mark status 0", [](auto&, auto& c) { c.SetPageFault(2, 0, 2, ResultPageFault::StatusZero); },
       "Status Fail(SORTING_MARK_PAGE_NO) SN\n"},
      {"whole-info status command", [](auto&, auto& c) { c.SetPageFault(2, 0, 15, ResultPageFault::StatusCommandFails); },
       "Sts Command Fail(SORTING_WHOLE_INFO_PAGE_NO) SN\n"},
      {"whole-info read command", [](auto&, auto& c) { c.SetPageFault(2, 0, 15, ResultPageFault::ReadCommandFails); },
       "RDT WHOLE info Page read command: fail. Block:50\n"},
      {"BB count over its bound", [](auto& d, auto&) { d.bbCount = 64; }, "====== > BB num overflow Block\n"},
      {"BB count changed past the bound", [](auto&, auto& c) { c.ChangePageByte(2, 0, 0, 3, 0x01); },
       "====== > BB num overflow Block\n"},
      {"die result", [](auto& d, auto&) { d.whole.dieResult[2] = 0x08; }, "This die RDT Test Fail(0x8) \n"},
      {"plane at its limit", [](auto& d, auto&) { d.whole.maxBadPerPlane = 2; }, "FailCount 1\n"},
      {"plane limit 0", [](auto& d, auto&) { d.whole.maxBadPerPlane = 0; }, "FailCount 1\n"},
      {"die sum at its limit", [](auto& d, auto&) { d.whole.maxBadPerDie = 3; }, "FailCount 2\n"},
      {"drive count at its limit", [](auto& d, auto&) { d.whole.maxBadPerDrive = 20, d.whole.maxBadPerPlane = 0; },
       "FailCount 3(AP_RDT_Param.wRDTBadperDrive = 20)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller per case keeps the pages and faults of the previous case out of this one.
    controller_ = PlugPreformat();
    for (uint8_t ch = 0; ch < 4; ++ch) {
      sim::SortDieDescription d = GoodDie(ch);
      // The change has to come before Write, or an edited description would not reach the pages.
      // The other three dies stay good, so one bad die is enough to fail the drive.
      if (ch == 2) c.change(d, *controller_);
      Write(d);
    }
    // Lines logged by an earlier case could otherwise satisfy the checks below.
    ClearLog();
    EXPECT_EQ(Verdict(), 1);
    EXPECT_TRUE(Logged(c.line)) << Log();
    EXPECT_TRUE(Logged("return 1\n"));
  }
}

TEST_F(EasySortResultTest, LimitsOneBelowPass) {
  for (uint8_t ch = 0; ch < 4; ++ch) {
    sim::SortDieDescription d = GoodDie(ch);
    d.whole.maxBadPerPlane = 3, d.whole.maxBadPerDie = 4;  // counts 2 and 1, sum 3
    Write(d);
  }
  EXPECT_EQ(Verdict(), 0);
  controller_ = PlugPreformat();
  for (uint8_t ch = 0; ch < 4; ++ch) {
    sim::SortDieDescription d = GoodDie(ch);
    // The drive count of 20 is one below 21. Plane and die limits of 0 would fail every die if
    // they were applied.
    d.whole.maxBadPerDrive = 21, d.whole.maxBadPerPlane = 0, d.whole.maxBadPerDie = 0;
    d.bbCount = 63;  // the bound itself is accepted
    Write(d);
  }
  EXPECT_EQ(Verdict(), 0) << "drive level: the plane and die limits are not applied";
  EXPECT_TRUE(Logged("This disk (Port 8) is BBB \n"));
}

TEST_F(EasySortResultTest, ResultlessAndNoResult) {
  // Channel 3 is listed in the die table but has no pages, so its result block stays 0 and the
  // verdict is 2, not a pass.
  for (uint8_t ch = 0; ch < 3; ++ch) Write(GoodDie(ch));
  EXPECT_EQ(Verdict(), 2);
  EXPECT_TRUE(Logged("[8] Resultless   wRsltBlk[3][0]=0 \n"));

  controller_ = PlugPreformat();
  Write(GoodDie(0));
  sim::SortDieDescription failing = GoodDie(1);
  failing.whole.dieResult[1] = 1;
  Write(failing);
  EXPECT_EQ(Verdict(), 1) << "a fail outweighs a result-less die";

  controller_ = PlugPreformat();
  // The verdicts above replaced these limits with values from the drive, so the marks are set
  // again.
  AP_RDT_Param.wRdtMaxBadBlockPerPlane = 1111;
  AP_RDT_Param.wRDTBadperDrive = 2222;
  // With no die holding a result the answer is 3, while a single good die among empty ones would
  // give 2.
  EXPECT_EQ(Verdict(), 3);
  EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, 1111) << "answer 3 leaves the limits";
  EXPECT_EQ(AP_RDT_Param.wRDTBadperDrive, 2222);
  EXPECT_TRUE(Logged("return 3\n"));
}

TEST_F(EasySortResultTest, FailedScanOrNeitherFirmwareGivesNoResult) {
  WriteAllGood();
  // The pages are all in place, but with this opcode refused the scan fails. The result blocks
  // then read 0 and no die is judged.
  controller_->RefuseOpcode(0x47);
  EXPECT_EQ(Verdict(), 3);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][ch][0], 0) << ch;

  controller_ = PlugPreformat();
  WriteAllGood();
  controller_->SetMode(sim::Mode::System);
  EXPECT_EQ(Verdict(), 3);
}

TEST_F(EasySortResultTest, AdvanceThresholdsWarn) {
  WriteAllGood();
  // The thermal check runs opposite to the others and warns when the recorded value is below the
  // threshold: 65 is below 66, but not below 65.
  AP_RDT_Param.Advance_Thremal = 66;  // warns below it
  EXPECT_EQ(Verdict(), 0) << "Advance_TH off never warns";
  AP_RDT_Param.Advance_TH = 1;
  EXPECT_EQ(Verdict(), 4);
  EXPECT_TRUE(Logged("Advance_TH 6\n"));
  AP_RDT_Param.Advance_Thremal = 65;
  EXPECT_EQ(Verdict(), 0);
  struct Case {
    // Points at the global threshold, so the loop can set it, raise it by one and clear it again
    // before the next case.
    uint16_t* threshold;
    uint16_t value;
    const char* line;
  };
  // Each value equals the matching count of a good die, such as 2 bad blocks in plane 0 or a die
  // sum of 3. Reaching the threshold warns, and one more than the count does not.
  const Case cases[] = {{&AP_RDT_Param.Advance_PF, 2, "Advance_TH 1\n"},  {&AP_RDT_Param.Advance_ES, 3, "Advance_TH 2\n"},
                        {&AP_RDT_Param.Advance_BBP, 2, "Advance_TH 3\n"}, {&AP_RDT_Param.Advance_BBD, 3, "Advance_TH 4\n"},
                        {&AP_RDT_Param.Advance_ECC, 1, "Advance_TH 7\n"}};
  for (const Case& c : cases) {
    ClearLog();
    // Switches the thermal warning off, so that only the threshold under test can bring code 4.
    AP_RDT_Param.Advance_Thremal = 0;
    *c.threshold = c.value;
    EXPECT_EQ(Verdict(), 4) << c.line;
    EXPECT_TRUE(Logged(c.line)) << c.line;
    *c.threshold = static_cast<uint16_t>(c.value + 1);
    EXPECT_EQ(Verdict(), 0) << c.line;
    *c.threshold = 0;
  }
}

TEST_F(EasySortResultTest, DriveLevelAdvanceUsesTheDriveCount) {
  for (uint8_t ch = 0; ch < 4; ++ch) {
    sim::SortDieDescription d = GoodDie(ch);
    // Any drive limit other than 0 moves the verdict to drive level; 500 is far above the count of
    // 20, so nothing fails.
    d.whole.maxBadPerDrive = 500;
    Write(d);
  }
  AP_RDT_Param.Advance_TH = 1;
  // The plane count of 2 would reach this threshold if it were used here.
  AP_RDT_Param.Advance_BBP = 1;  // not applied at drive level
  EXPECT_EQ(Verdict(), 0);
  // The drive threshold is compared with the total of 20 and warns on equality.
  AP_RDT_Param.Advance_BBDr = 20;
  EXPECT_EQ(Verdict(), 4);
  EXPECT_TRUE(Logged("Advance_TH 5\n"));
}

// Under the sorting firmware a die on LUN 1 sits past the highest bank; the
// drive answers page reads and the scan as the GDP image does.
TEST_F(EasySortResultTest, SortingFirmwareNumbersLunsPastTheHighestBank) {
  AP_Flash.ucDiePerCE = 2;
  sim::NandGeometry g = Geometry();
  g.banks = 2;
  controller_ = PlugPreformat(g);
  // Clears the four-channel layout from SetUp, leaving just the three dies listed below to be
  // judged.
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  AP_INIState.b_die_2_cech_GDP[0] = 0x00;      // slot 0: CH 0, bank 0, LUN 0
  AP_INIState.b_die_2_cech_GDP[4] = 0x20;      // slot 1: CH 0, bank 0, LUN 1 -> table bank 1
  AP_INIState.b_die_2_cech_GDP[1] = 0x01;      // CH 1, bank 0, LUN 0
  Write(GoodDie(0, 0));
  // This is the die on LUN 1. With bank 0 as the highest bank in use, LUN 1 is numbered as bank 1,
  // so its pages are written there.
  Write(GoodDie(0, 1));
  Write(GoodDie(1, 0));
  controller_->SetMode(sim::Mode::Rdt);
  EXPECT_EQ(Verdict(), 0) << Log();
  EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][0][1], kResultBlock);
  // The log shows the reverse step: table bank 1 is turned back into bank 0 and die 1.
  EXPECT_TRUE(Logged("Set ucUICH 0,ucUIBK 0 ,ucUIDie 1\n"));
}

// The verdict does not test the mark page's tag (a test table stands in for
// the scan, which finds blocks by that tag).
TEST_F(EasySortResultTest, MarkWithoutTagIsStillJudged) {
  for (uint8_t ch = 0; ch < 4; ++ch) {
    sim::SortDieDescription d = GoodDie(ch);
    d.markTag = false;
    Write(d);
  }
  std::vector<uint8_t> table(512, 0);
  // Entries are two bytes, 16 to a channel, so channel 1 starts at byte 32. The low byte comes
  // first, and block 50 fits in it.
  for (int ch = 0; ch < 4; ++ch) table[2 * 16 * ch] = kResultBlock;
  controller_->SetReply(0x48, table);
  EXPECT_EQ(Verdict(), 0);
}

TEST_F(EasySortResultTest, GeometryThatCannotHoldThePagesIsRefused) {
  WriteAllGood();
  AP_Flash.bPageSectors = 8;  // 4 KB pages: no room for the mark page
  // The refusal answers 3, no result, so a drive is not counted as failed because of its geometry
  // settings.
  EXPECT_EQ(Verdict(), 3);
  EXPECT_TRUE(Logged("cannot hold the sorting result pages"));
}

// The sorting firmware's sort-status read answers by its selector: 0 the
// queued status, 1-5 the pages of the die-info records and factory bitmap.
TEST_F(EasySortResultTest, SortStatusReadAnswersBySelector) {
  controller_->SetMode(sim::Mode::Rdt);
  controller_->SetReply(0x4D, {0x51, 0x52});
  controller_->SetSortStatusPage(1, {0x80, 0x11});
  controller_->SetSortStatusPage(5, {0x0F});
  std::vector<uint8_t> buffer(32 * 512, 0xCC);
  struct Case {
    uint8_t selector;
    uint8_t first;
  };
  for (const Case& c : {Case{0, 0x51}, {1, 0x80}, {5, 0x0F}}) {
    // Cleared before each read, so a byte left by the previous selector cannot pass for an answer.
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_EQ(VC_RDT_SortStatus(kPort, c.selector, buffer.data()), 1) << int(c.selector);
    EXPECT_EQ(buffer[0], c.first) << int(c.selector);
  }
  std::fill(buffer.begin(), buffer.end(), 0);
  // The command still reports success for a selector without a page, so the return value does not
  // tell a caller that there was no data.
  ASSERT_EQ(VC_RDT_SortStatus(kPort, 3, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 0) << "a selector with no page answers nothing";
}

}  // namespace
