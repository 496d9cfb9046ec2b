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
#include "settings/RdtParam.h"
#include "sim/SortResultBlocks.h"
#include "tables/FileChecks.h"

namespace {

class DieBBInfoTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    AP_Flash.ucPlanes = 2;
    AP_RDT_Param.BinClassBy = 0;
    AP_RDT_Param.MaxPlane = 0;
    for (uint8_t* t : {&AP_RDT_Param.Bin3ClassType, &AP_RDT_Param.Bin4ClassType, &AP_RDT_Param.Bin5ClassType,
                       &AP_RDT_Param.Bin6ClassType, &AP_RDT_Param.Bin7ClassType, &AP_RDT_Param.Bin8ClassType,
                       &AP_RDT_Param.Bin9ClassType, &AP_RDT_Param.Bin10ClassType})
      *t = 0;
    AP_RDT_Param.Bin1ClassType = AP_RDT_Param.Bin2ClassType = 1;
    AP_RDT_Param.Level1_Value = 5;
    AP_RDT_Param.Level2_Value = 50;
  }

  // A GDP image checked as the forced reload sends it; an untagged one
  // fails its checks and leaves nothing to send.
  void CheckGdpImage(bool tagged) {
    std::vector<uint8_t> image(0x1000, 0x11);
    if (tagged) std::memcpy(&image[768], "GDP_", 4);
    std::memcpy(&image[772], "123456", 6);
    std::ofstream(folder_.path() / "GDP.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    uint8_t noBlocks[kLoaderBlockMapSize] = {};
    CheckGDPBin(true, noBlocks);
    ASSERT_EQ(GdpImageLoaded(), tagged);
  }

  static std::array<uint8_t, 48> Record(uint16_t p0, uint16_t p1, uint8_t result = 0, bool valid = true) {
    std::array<uint8_t, 48> r{};
    r[0] = valid ? 0x80 : 0x00;
    auto put = [&](size_t at, uint16_t v) { r[at] = static_cast<uint8_t>(v), r[at + 1] = static_cast<uint8_t>(v >> 8); };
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
    r.dieInfo = std::move(list);
    ASSERT_TRUE(sim::WriteSortResultBlock(nand, r));
  }

  static DieSummaryFields Summary(int ch, int slot = 0) {
    return ReadDieSummary(AP_Instance[kPort].RdtDieSummary[ch][slot].bytes);
  }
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
  g.banks = 2;
  auto controller = PlugPreformat(g);
  auto& nand = controller->Nand();
  WriteResult(nand, 0, 0, {Record(1, 2)});
  WriteResult(nand, 1, 2, {Record(0, 0), Record(0, 0), Record(10, 3)});
  WriteResult(nand, 2, 5, {Record(0, 0)});  // tag die past the list
  WriteResult(nand, 3, 0, {Record(1, 1, 0x04)});  // the die failed its sorting test
  WriteResult(nand, 0, 0, {Record(0, 0, 0, false)}, 1);  // record not marked valid
  AP_INIState.b_die_2_cech_GDP[4] = 0;  // slot 1, channel 0
  AP_INIState.b_die_2_cech_GDP[5] = 1;  // slot 1, channel 1: no result block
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
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][ch][0], kResultBlock) << ch;
  EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][0][1], kResultBlock);
  EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][1][1], 0);

  struct Expect {
    int ch, slot;
    uint8_t bin;
  };
  for (const Expect e : {Expect{0, 0, 1}, {1, 0, 2}, {2, 0, kBinFailedDie}, {3, 0, kBinFailedDie},
                         {0, 1, kBinFailedDie}, {1, 1, kBinFailedDie}})
    EXPECT_EQ(GetDieBinClass(kPort, e.ch, e.slot), e.bin) << e.ch << "," << e.slot;
}

TEST_F(DieBBInfoTest, FailedReloadLeavesEveryDieUnfilled) {
  CheckGdpImage(false);
  auto controller = PlugPreformat();
  WriteResult(controller->Nand(), 0, 0, {Record(1, 2)});
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  EXPECT_TRUE(Unfilled(0, 0));
  EXPECT_EQ(GetDieBinClass(kPort, 0, 0), kBinFailedDie);
}

TEST_F(DieBBInfoTest, DriveInNeitherGdpNorSortingReadsNoDie) {
  auto controller = PlugPreformat();
  WriteResult(controller->Nand(), 0, 0, {Record(1, 2)});
  controller->SetMode(sim::Mode::System);
  std::memset(AP_Instance[kPort].RdtDieSummary, 0, sizeof AP_Instance[kPort].RdtDieSummary);
  EXPECT_EQ(GetDieBBInfo(kPort), 1);
  for (int ch = 0; ch < 4; ++ch)
    for (int slot = 0; slot < 8; ++slot) EXPECT_TRUE(Unfilled(ch, slot)) << ch << "," << slot;
}

}  // namespace
