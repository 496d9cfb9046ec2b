// The die summaries read from a simulated drive's sorting result blocks and
// the die classes they give.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

#include "../sim/ProcedureFixture.h"
#include "QVLib/procedures/ImageLoad.h"
#include "results/BinClass.h"
#include "results/DieBinClass.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"
#include "sim/SortResultBlocks.h"
#include "tables/FileChecks.h"

namespace {

// Each test writes sorting result blocks into the simulated NAND, runs GetDieBBInfo on kPort and
// then reads the summaries it left in AP_Instance. AP_INIState, AP_RDT_Param and AP_Instance are
// globals, so a test sets the entries it depends on before the refresh.
class DieBBInfoTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    AP_Flash.ucPlanes = 2;
    AP_RDT_Param.BinClassBy = 0;
    AP_RDT_Param.MaxPlane = 0;
    // Type 0 never passes a level check, so bins 3 to 10 drop out and a die here can reach only
    // class 1, class 2 or a failure.
    for (uint8_t* t : {&AP_RDT_Param.Bin3ClassType, &AP_RDT_Param.Bin4ClassType, &AP_RDT_Param.Bin5ClassType,
                       &AP_RDT_Param.Bin6ClassType, &AP_RDT_Param.Bin7ClassType, &AP_RDT_Param.Bin8ClassType,
                       &AP_RDT_Param.Bin9ClassType, &AP_RDT_Param.Bin10ClassType})
      *t = 0;
    // Both levels compare per plane, and a count must stay below the level. Planes {1, 2} are
    // below 5 and give class 1; {10, 3} reaches 5 but stays below 50 and gives class 2.
    AP_RDT_Param.Bin1ClassType = AP_RDT_Param.Bin2ClassType = 1;
    AP_RDT_Param.Level1_Value = 5;
    AP_RDT_Param.Level2_Value = 50;
  }

  // A GDP image checked as the forced reload sends it; an untagged one
  // fails its checks and leaves nothing to send.
  void CheckGdpImage(bool tagged) {
    std::vector<uint8_t> image(0x1000, 0x11);
    if (tagged) std::memcpy(&image[768], "GDP_", 4);
    // The digits follow the four tag bytes directly (768 + 4 = 772) and are written in both cases,
    // so the tag is the only difference between the two images.
    std::memcpy(&image[772], "123456", 6);
    // The temporary stream closes at the end of this statement, so the whole image is on disk
    // before CheckGDPBin runs.
    std::ofstream(folder_.path() / "GDP.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    uint8_t noBlocks[kLoaderBlockMapSize] = {};
    CheckGDPBin(true, noBlocks);
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(GdpImageLoaded(), tagged);
  }

  // Builds one 48-byte die-info record. The distinct numbers 7, 8, 9 and 300 let a test tell the
  // ECC, program, erase and factory-bad fields apart, so a read from a wrong offset shows up.
  static std::array<uint8_t, 48> Record(uint16_t p0, uint16_t p1, uint8_t result = 0, bool valid = true) {
    std::array<uint8_t, 48> r{};
    r[0] = valid ? 0x80 : 0x00;
    // Stores the low byte first, whatever the host's byte order: 300 is 0x012C and becomes 0x2C,
    // then 0x01. Going byte by byte also allows the odd offset 27.
    auto put = [&](size_t at, uint16_t v) { r[at] = static_cast<uint8_t>(v), r[at + 1] = static_cast<uint8_t>(v >> 8); };
    // The die's total is the sum of its planes, so Record(10, 3) must come back as 13 bad blocks.
    put(8, static_cast<uint16_t>(p0 + p1));
    put(12, p0), put(14, p1);
    put(20, 7), put(22, 8), put(24, 9);
    r[26] = result;
    put(27, 300);
    return r;
  }

  // Channel ch's result block with its tag die and the die-info list.
  static void WriteResult(sim::NandStore& nand, uint8_t ch, uint8_t tagDie, std::vector<std::array<uint8_t, 48>> list,
                          uint8_t bank = 0) {
    sim::SortResultBlock r;
    r.ch = ch;
    r.bank = bank;
    r.block = kResultBlock;
    r.tagCh = ch;
    r.tagDie = tagDie;
    // The tag die is an index into this list: with tag die 2 the third record is the one that
    // reaches the summary.
    r.dieInfo = std::move(list);
    ASSERT_TRUE(sim::WriteSortResultBlock(nand, r));
  }

  static DieSummaryFields Summary(int ch, int slot = 0) {
    return ReadDieSummary(AP_Instance[kPort].RdtDieSummary[ch][slot].bytes);
  }
  // A summary counts as unfilled only when all its bytes are 0xFF; a single other byte means
  // something was written.
  static bool Unfilled(int ch, int slot) {
    for (uint8_t b : AP_Instance[kPort].RdtDieSummary[ch][slot].bytes)
      if (b != 0xFF) return false;
    return true;
  }

  static constexpr uint16_t kResultBlock = 60;
};

TEST_F(DieBBInfoTest, SummariesOfDiesWithResultBlocksGiveTheirClasses) {
  CheckGdpImage(true);
  sim::NandGeometry g = Geometry();
  // Slot 1 needs a second bank; its dies sit at bank 1 of channels 0 and 1.
  g.banks = 2;
  auto controller = PlugPreformat(g);
  auto& nand = controller->Nand();
  WriteResult(nand, 0, 0, {Record(1, 2)});
  // The first two records hold zeros, so planes {10, 3} in the summary prove that record 2 was
  // picked.
  WriteResult(nand, 1, 2, {Record(0, 0), Record(0, 0), Record(10, 3)});
  WriteResult(nand, 2, 5, {Record(0, 0)});  // tag die past the list
  WriteResult(nand, 3, 0, {Record(1, 1, 0x04)});  // the die failed its sorting test
  WriteResult(nand, 0, 0, {Record(0, 0, 0, false)}, 1);  // record not marked valid
  AP_INIState.b_die_2_cech_GDP[4] = 0;  // slot 1, channel 0
  AP_INIState.b_die_2_cech_GDP[5] = 1;  // slot 1, channel 1: no result block
  // A non-zero pattern goes in first, so the 0 expected at [1][1] can only come from the refresh
  // itself.
  std::memset(AP_RDT_Param.wRsltBlk[kPort], 0x55, sizeof AP_RDT_Param.wRsltBlk[kPort]);

  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  EXPECT_EQ(controller->CurrentMode(), sim::Mode::Gdp);

  const DieSummaryFields die0 = Summary(0);
  EXPECT_EQ(die0.result, 0);
  EXPECT_EQ(die0.tagDie, 0);
  EXPECT_EQ(die0.uiChannel, 0xFF) << "the GDP mapping leaves the die-map fields";
  EXPECT_EQ(die0.planeBad[0], 1);
  EXPECT_EQ(die0.planeBad[1], 2);
  const DieSummaryFields die1 = Summary(1);
  EXPECT_EQ(die1.tagDie, 2);
  EXPECT_EQ(die1.badBlocks, 13);
  EXPECT_EQ(die1.eccFails, 7);
  EXPECT_EQ(die1.programFails, 8);
  EXPECT_EQ(die1.eraseFails, 9);
  EXPECT_EQ(die1.factoryBad, 300);
  EXPECT_EQ(die1.planeBad[0], 10);
  EXPECT_TRUE(Unfilled(2, 0));
  EXPECT_EQ(Summary(3).result, 0x04);
  EXPECT_TRUE(Unfilled(0, 1));
  EXPECT_TRUE(Unfilled(1, 1));
  // The block number is kept for channel 2 too, although its summary stays unfilled: finding the
  // block and accepting its record are separate results.
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][ch][0], kResultBlock) << ch;
  EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][0][1], kResultBlock);
  EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][1][1], 0);

  struct Expect {
    int ch, slot;
    uint8_t bin;
  };
  // Die (3, 0) has planes {1, 1}, which would pass level 1; its non-zero result byte alone makes
  // it a failed die.
  for (const Expect e : {Expect{0, 0, 1}, {1, 0, 2}, {2, 0, kBinFailedDie}, {3, 0, kBinFailedDie},
                         {0, 1, kBinFailedDie}, {1, 1, kBinFailedDie}})
    EXPECT_EQ(GetDieBinClass(kPort, e.ch, e.slot), e.bin) << e.ch << "," << e.slot;
}

TEST_F(DieBBInfoTest, FailedReloadLeavesEveryDieUnfilled) {
  CheckGdpImage(false);
  auto controller = PlugPreformat();
  // The drive holds a good result block, so the empty summary below comes from the failed reload
  // and not from missing data.
  WriteResult(controller->Nand(), 0, 0, {Record(1, 2)});
  // The return value is 1 here just as after a full read; the summaries show whether a die was
  // read.
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  EXPECT_TRUE(Unfilled(0, 0));
  EXPECT_EQ(GetDieBinClass(kPort, 0, 0), kBinFailedDie);
}

TEST_F(DieBBInfoTest, DriveInNeitherGdpNorSortingReadsNoDie) {
  auto controller = PlugPreformat();
  WriteResult(controller->Nand(), 0, 0, {Record(1, 2)});
  controller->SetMode(sim::Mode::System);
  // Zeros go in first, so the 0xFF bytes checked below prove that the refresh resets all 4 x 8
  // summaries even when it reads no die.
  std::memset(AP_Instance[kPort].RdtDieSummary, 0, sizeof AP_Instance[kPort].RdtDieSummary);
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  for (int ch = 0; ch < 4; ++ch)
    for (int slot = 0; slot < 8; ++slot) EXPECT_TRUE(Unfilled(ch, slot)) << ch << "," << slot;
}

// The fresh load is the refresh's own: the flag a run holds stays set.
TEST_F(DieBBInfoTest, ForcedLoadLeavesTheRunsFlag) {
  CheckGdpImage(true);
  auto controller = PlugPreformat();
  WriteResult(controller->Nand(), 0, 0, {Record(1, 2)});
  // Taken before the refresh, so a higher count afterwards shows that it loaded the GDP image
  // itself.
  const unsigned inits = controller->GdpInits();
  bForceReloadGDP = 1;
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  EXPECT_EQ(bForceReloadGDP.load(), 1);
  bForceReloadGDP = 0;
  EXPECT_GT(controller->GdpInits(), inits);
  EXPECT_EQ(Summary(0).planeBad[1], 2);
  bForceReloadGDP = 0;
}

// Under the sorting firmware a LUN-1 die reads at bank + highest bank + 1,
// and the summary keeps the die map's channel, bank and LUN.
TEST_F(DieBBInfoTest, SortingFirmwareMapsLunsPastTheHighestBank) {
  sim::NandGeometry g = Geometry();
  g.banks = 4;
  auto controller = PlugPreformat(g);
  // 0xFF marks an entry without a die, which leaves only the two entries set below.
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  AP_INIState.b_die_2_cech_GDP[0] = 0x01;      // slot 0, channel 0: CH 1, bank 0, LUN 0
  // The byte holds the channel in bits 0 and 1, the bank from bit 2 and the LUN from bit 5: 0x25 =
  // 1 + (1 << 2) + (1 << 5).
  AP_INIState.b_die_2_cech_GDP[4] = 0x25;      // slot 1, channel 0: CH 1, bank 1, LUN 1 -> bank 1 + 1 + 1
  WriteResult(controller->Nand(), 1, 0, {Record(1, 1)}, 0);
  // Bank 3 is the physical bank of the LUN-1 die. Planes of 4 here against 1 at bank 0 show which
  // block a summary came from.
  WriteResult(controller->Nand(), 1, 0, {Record(4, 4)}, 3);
  controller->SetMode(sim::Mode::Rdt);
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  const DieSummaryFields lun1 = Summary(0, 1);
  EXPECT_EQ(lun1.uiChannel, 1);
  EXPECT_EQ(lun1.uiBank, 1);
  EXPECT_EQ(lun1.uiDie, 1);
  EXPECT_EQ(lun1.planeBad[0], 4);
  EXPECT_EQ(Summary(0, 0).planeBad[0], 1);
  // The block table goes by physical channel and bank, [1][3], while the summary of the same die
  // sits at channel 0, slot 1.
  EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][1][3], kResultBlock);
}

TEST_F(DieBBInfoTest, FailedPageReadsLeaveTheDieUnfilled) {
  CheckGdpImage(true);
  auto controller = PlugPreformat();
  for (uint8_t ch = 0; ch < 4; ++ch) WriteResult(controller->Nand(), ch, 0, {Record(1, 2)});
  using Fault = sim::ControllerModes::PageFault;
  // Channels 0 to 2 each fail at a different step of a page read. Channel 3 has no fault and shows
  // that a failed die does not stop the ones after it.
  controller->SetPageFault(0, 0, 2, Fault::ReadCommandFails);
  controller->SetPageFault(1, 0, 16, Fault::StatusCommandFails);
  controller->SetPageFault(2, 0, 16, Fault::StatusZero);
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(Unfilled(ch, 0)) << ch;
  EXPECT_EQ(Summary(3).planeBad[1], 2);
  EXPECT_NE(Log().find("Read command fail (01)\n"), std::string::npos);
  EXPECT_NE(Log().find("Sts Command Fail(SORTING_DIE_INFO_PAGE_NO\n"), std::string::npos);
  EXPECT_NE(Log().find("Status Fail(SORTING_DIE_INFO_PAGE_NO\n"), std::string::npos);
}

TEST_F(DieBBInfoTest, EarlierEditionHasNoDieSummaries) {
  auto controller = PlugPreformat();
  WriteResult(controller->Nand(), 0, 0, {Record(1, 2)});
  // Zeros are neither the 0xFF of a reset summary nor a read one, so a byte still 0 afterwards
  // shows that even the reset was skipped.
  std::memset(AP_Instance[kPort].RdtDieSummary, 0, sizeof AP_Instance[kPort].RdtDieSummary);
  settings::SetEdition(settings::Edition::Earlier);
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  // The edition is global state, so it goes back before the test ends and later tests run under
  // the current one.
  settings::SetEdition(settings::Edition::Current);
  EXPECT_EQ(AP_Instance[kPort].RdtDieSummary[0][0].bytes[0], 0) << "nothing read, nothing written";
}

}  // namespace
