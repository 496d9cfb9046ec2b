// One die's bin class: the level checks per plane and per die, and the
// summaries a die class is read from.
#include <gtest/gtest.h>

#include <memory>

#include "QVLib/channel/PortInstance.h"
#include "results/BinClass.h"
#include "results/DieBinClass.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

namespace {

TEST(DieBinClassTest, LevelChecks) {
  struct Case {
    const char* name;
    uint8_t type, by;
    // The level is an exclusive limit: a count equal to it fails. A maxPlane of 0 switches the
    // extra per-plane limit of the per-die check off.
    uint16_t level, maxPlane;
    uint8_t planes;
    uint16_t p[4];
    bool passes;
  };
  // Type 2 adds planes two apart: {10, 0, 10, 0} gives P0 + P2 = 20, which fails level 20 and
  // passes 21. The sum wraps at 16 bits, so 0xFFFF + 2 becomes 1 and passes level 20. Per die all
  // four planes add up: 4 + 3 + 2 + 1 = 10 fails level 10.
  const Case cases[] = {
      {"type NA never passes", 0, 0, 100, 0, 4, {0, 0, 0, 0}, false},
      {"per plane, a count equal to the level fails", 1, 0, 4, 0, 4, {3, 3, 3, 4}, false},
      {"per plane, all below", 1, 0, 5, 0, 4, {3, 3, 3, 4}, true},
      {"per plane, 2 planes read P0 and P1 only", 1, 0, 5, 0, 2, {3, 4, 90, 90}, true},
      {"per plane on a 1-plane part", 1, 0, 100, 0, 1, {0, 0, 0, 0}, false},
      {"per plane on a 3-plane part", 1, 0, 100, 0, 3, {0, 0, 0, 0}, false},
      {"plane pairs reach the level", 2, 0, 20, 0, 4, {10, 0, 10, 0}, false},
      {"plane pairs below", 2, 0, 21, 0, 4, {10, 0, 10, 0}, true},
      {"plane pair sums are 16-bit", 2, 0, 20, 0, 4, {0xFFFF, 0, 2, 0}, true},
      {"plane pairs on a 1-plane part", 2, 0, 21, 0, 1, {10, 0, 10, 0}, true},
      {"per plane with the Die type", 3, 0, 100, 0, 4, {0, 0, 0, 0}, false},
      {"per die, a plane at MaxPlane", 1, 1, 100, 5, 4, {5, 0, 0, 0}, false},
      {"per die without MaxPlane", 1, 1, 100, 0, 4, {5, 0, 0, 0}, true},
      {"per die, MaxPlane on a 3-plane part", 3, 1, 100, 5, 3, {0, 0, 0, 0}, false},
      {"per die, the sum reaches the level", 3, 1, 10, 0, 4, {4, 3, 2, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckBinLevel(c.type, c.level, c.p, c.by, c.maxPlane, c.planes), c.passes);
  }
}

// Gives each test a known set of levels and empty summaries on kPort, and puts the global
// parameters back afterwards. The tests write summaries directly through Die, so no drive is
// involved.
class DieClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole parameter struct is copied, so SetUp may change further fields without adding a
    // matching restore.
    savedRdt_ = std::make_unique<AP_RDT_Param_t>(AP_RDT_Param);
    savedPlanes_ = AP_Flash.ucPlanes;
    AP_Flash.ucPlanes = 4;
    AP_RDT_Param.BinClassBy = 0;
    AP_RDT_Param.MaxPlane = 0;
    AP_RDT_Param.Bin1ClassType = 0;  // "NA": level 1 never passes
    AP_RDT_Param.Level1_Value = 100;
    AP_RDT_Param.Bin2ClassType = 1;
    AP_RDT_Param.Level2_Value = 10;
    AP_RDT_Param.Bin3ClassType = 1;
    AP_RDT_Param.Level3_Value = 50;
    for (uint8_t* t : {&AP_RDT_Param.Bin4ClassType, &AP_RDT_Param.Bin5ClassType, &AP_RDT_Param.Bin6ClassType,
                       &AP_RDT_Param.Bin7ClassType, &AP_RDT_Param.Bin8ClassType, &AP_RDT_Param.Bin9ClassType,
                       &AP_RDT_Param.Bin10ClassType})
      *t = 0;
    PresetDieSummaries(kPort);
  }
  // gtest runs this after a failed assertion too, so neither the levels nor the summaries leak
  // into other tests.
  void TearDown() override {
    AP_RDT_Param = *savedRdt_;
    AP_Flash.ucPlanes = savedPlanes_;
    PresetDieSummaries(kPort);
  }
  // All four planes get the same count, so the per-plane levels depend on one number.
  void Die(int ch, int bank, uint8_t result, uint16_t planeBad) {
    DieSummaryFields f;
    f.result = result;
    for (uint16_t& p : f.planeBad) p = planeBad;
    WriteDieSummary(f, AP_Instance[kPort].RdtDieSummary[ch][bank].bytes);
  }
  static constexpr int kPort = 3;
  std::unique_ptr<AP_RDT_Param_t> savedRdt_;
  uint8_t savedPlanes_ = 0;
};

TEST_F(DieClassTest, ClassOfADieFromItsSummary) {
  EXPECT_EQ(GetDieBinClass(kPort, 0, 0), kBinFailedDie) << "a summary no refresh filled";
  Die(0, 0, 0, 0);
  EXPECT_EQ(GetDieBinClass(kPort, 0, 0), 2) << "level 1 is NA: the first later level that passes";
  // 20 reaches level 2's limit of 10 but stays below level 3's 50, so the class is 3; the 60 below
  // reaches both and no level is left.
  Die(1, 2, 0, 20);
  EXPECT_EQ(GetDieBinClass(kPort, 1, 2), 3);
  Die(1, 3, 0, 60);
  EXPECT_EQ(GetDieBinClass(kPort, 1, 3), 0) << "no level passes";
  // The plane counts of 0 would pass level 2, but a non-zero result is decisive before any level
  // counts.
  Die(3, 7, 1, 0);
  EXPECT_EQ(GetDieBinClass(kPort, 3, 7), kBinFailedDie) << "the die failed its sorting test";
  // An index outside the 4 x 8 summaries or the ports gives the failed class instead of a read
  // past the arrays.
  EXPECT_EQ(GetDieBinClass(kPort, 4, 0), kBinFailedDie) << "no fifth channel";
  EXPECT_EQ(GetDieBinClass(kPort, 0, 8), kBinFailedDie);
  EXPECT_EQ(GetDieBinClass(MAX_PORT_NUM, 0, 0), kBinFailedDie);
  // The panel's port class over these dies: the highest, 0 as 11.
  EXPECT_EQ(GetPortBinClass(kPort, {2, 4}, GetDieBinClass), kBinFailedDie);
  // Clears the failed die and the die without a class, so only classes 2 and 3 remain and the port
  // takes the higher one.
  PresetDieSummaries(kPort);
  Die(0, 0, 0, 0);
  Die(1, 0, 0, 20);
  EXPECT_EQ(GetPortBinClass(kPort, {2, 1}, GetDieBinClass), 3);
}

TEST(DieSummaryTest, FieldsRoundTripThroughTheBytes) {
  DieSummaryFields f;
  f.uiChannel = 1, f.uiBank = 2, f.uiDie = 3, f.tagDie = 4, f.result = 0;
  f.badBlocks = 0x1234, f.eccFails = 5, f.programFails = 6, f.eraseFails = 7, f.factoryBad = 0x0102;
  f.planeBad[0] = 8, f.planeBad[1] = 9, f.planeBad[2] = 10, f.planeBad[3] = 0xABCD;
  uint8_t bytes[24];
  WriteDieSummary(f, bytes);
  // A round trip alone would also pass if writer and reader shared a wrong layout, so single bytes
  // are checked too: the result at 4, 16-bit values low byte first, and the last plane at 22.
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[6], 0x34);
  EXPECT_EQ(bytes[7], 0x12);
  EXPECT_EQ(bytes[22], 0xCD);
  const DieSummaryFields back = ReadDieSummary(bytes);
  EXPECT_EQ(back.badBlocks, 0x1234);
  EXPECT_EQ(back.factoryBad, 0x0102);
  EXPECT_EQ(back.planeBad[3], 0xABCD);
  EXPECT_EQ(back.tagDie, 4);
}

}  // namespace
