// The device information window's reads: IDENTIFY texts, the scan's
// failure pairs and the walk over 8 CEs x 4 channels, against simulated
// drives in their loader, GDP and system firmware.
#include <gtest/gtest.h>

#include "../sim/DiagFixture.h"
#include "run/engineering/DeviceInfo.h"

namespace {

TEST(DeviceInfoRules, IdentifyTextsAreSwappedToTheirNul) {
  uint8_t id[512] = {};
  const char serial[] = "BASN1234  ";  // stored with each word's bytes swapped
  // The bound leaves out the literal's closing NUL, so ten characters make five swapped words:
  // 'B','A' is stored as 'A','B' in bytes 20 and 21.
  for (size_t i = 0; i + 1 < sizeof serial - 1; i += 2) {
    id[20 + i] = static_cast<uint8_t>(serial[i + 1]);
    id[20 + i + 1] = static_cast<uint8_t>(serial[i]);
  }
  EXPECT_EQ(IdentifyField(id, 20, 20), "BASN1234  ");  // trailing blanks kept
  id[46] = 'V';
  id[47] = '1';
  EXPECT_EQ(IdentifyField(id, 46, 8), "1V");
  EXPECT_EQ(IdentifyField(id, 54, 40), "");
  std::memset(id + 54, 'x', 40);
  EXPECT_EQ(IdentifyField(id, 54, 40), std::string(40, 'x'));  // no NUL: the whole field, no more
}

TEST(DeviceInfoRules, FailurePairs) {
  struct Case {
    std::vector<uint8_t> pairs;
    std::vector<std::pair<int, int>> failed;
    size_t ignored;
  };
  // Each pair is CE, then channel, and 0xFF in the CE place ends the list. In the third case CE 9
  // is past the last CE (7) and channel 7 past the last channel (3), so those two count as ignored
  // and only CE 2, channel 1 is marked.
  const Case cases[] = {
      {{0xFF, 0}, {}, 0},
      {{2, 1, 0xFF, 0}, {{2, 1}}, 0},
      {{9, 0, 2, 1, 3, 7, 0xFF, 0}, {{2, 1}}, 2},  // outside 8 x 4: left out
      {{0, 0, 0xFF, 0, 5, 3}, {{0, 0}}, 0},          // nothing after the end mark
  };
  for (const Case& c : cases) {
    uint8_t reply[512];
    // Zeros read as the pair CE 0, channel 0, so a walk that ran past the end mark would mark one
    // entry too many and the count below would show it.
    std::memset(reply, 0, sizeof reply);
    std::copy(c.pairs.begin(), c.pairs.end(), reply + kModulePairsAt);
    const FailureMap map = ParseFailurePairs(reply, sizeof reply);
    int marked = 0;
    for (auto& row : map.failed)
      for (bool f : row) marked += f;
    EXPECT_EQ(marked, static_cast<int>(c.failed.size()));
    for (auto [ce, ch] : c.failed) EXPECT_TRUE(map.failed[ce][ch]);
    EXPECT_EQ(map.listed, !c.failed.empty());
    EXPECT_EQ(map.ignored.size(), c.ignored);
  }
  uint8_t full[512];
  // Filled with ones, every pair reads as CE 1, channel 1, which is why that is the entry to look
  // at.
  std::memset(full, 1, sizeof full);  // no end mark: the walk stops at the reply's end
  EXPECT_TRUE(ParseFailurePairs(full, sizeof full).failed[1][1]);
}

class DeviceInfoDriveTest : public DiagPortTest {};

TEST_F(DeviceInfoDriveTest, SpecialModesShowCapacityButNoFirmwareText) {
  for (sim::Mode mode : {sim::Mode::Loader, sim::Mode::Gdp}) {
    PlugIn(mode);
    const DeviceIdentity identity = ReadDeviceIdentity(kPort);
    // Being identified and being in a special mode are separate answers: the loader and GDP still
    // reply to IDENTIFY, and only the firmware information is absent.
    EXPECT_TRUE(identity.identified);
    EXPECT_TRUE(identity.specialMode);
    EXPECT_FALSE(identity.hasFwInfo);
  }
  PlugIn(sim::Mode::System);
  const DeviceIdentity system = ReadDeviceIdentity(kPort);
  EXPECT_TRUE(system.identified);
  EXPECT_FALSE(system.specialMode);
  EXPECT_EQ(system.model.substr(0, 17), "Quarn RQ47V0x SSD");
}

TEST_F(DeviceInfoDriveTest, UsbCommandPathSendsNoIdentify) {
  PlugDiag({}, {}, UsbDrive());
  EXPECT_FALSE(ReadDeviceIdentity(kPort).identified);
}

TEST_F(DeviceInfoDriveTest, WalkMarksListedPairsAndReadsTheRest) {
  auto diag = PlugDiag();
  // Only the middle pair can mark a row; the first has a CE outside the eight and the last a
  // channel outside the four.
  diag->SetModuleFailurePairs({{9, 0}, {2, 1}, {1, 7}});
  const FlashIdScan scan = ReadDeviceFlashIds(kPort, 0);
  ASSERT_TRUE(scan.moduleRead);
  // Eight CEs times four channels. It is an ASSERT because the fixed indexes below would read past
  // a shorter list.
  ASSERT_EQ(scan.rows.size(), 32u);
  for (const CeRow& row : scan.rows) {
    SCOPED_TRACE(row.number);
    const bool listed = row.ce == 2 && row.channel == 1;
    EXPECT_EQ(row.status, listed ? CeStatus::Fail : CeStatus::Pass);
    // A pair the scan lists as failed is not asked for its flash ID.
    EXPECT_EQ(row.idRead, !listed);
  }
  EXPECT_EQ(scan.rows[9].status, CeStatus::Fail);  // row 10: CE 2, channel 1
  // A row's index is CE x 4 + channel, so CE 1, channel 0 is index 4 and CE 2, channel 1 is index
  // 9; the row number is one more.
  EXPECT_EQ(scan.rows[4].ce, 1);                   // CE-major order
  EXPECT_EQ(scan.rows[4].channel, 0);
  // The memo is kept per channel with a line for each ID read: channel 1 has eight CEs less the
  // listed CE 2, which leaves seven.
  ASSERT_EQ(scan.memoLines[1].size(), 7u);
  EXPECT_EQ(scan.memoLines[1][0], "CE0: 0x2C,0x84,0x64,0x54,0xA9,0x00");
  EXPECT_NE(Log().find("CE 9, channel 0 lies outside"), std::string::npos);
}

TEST_F(DeviceInfoDriveTest, AFailedIdReadEndsItsRowAfterTheBank) {
  auto diag = PlugDiag();
  diag->SetModuleFailurePairs({});
  // The channel comes first here, then the CE: channel 3 of CE 0 is row index 0 x 4 + 3 = 3.
  diag->FailFlashId(3, 0);
  const FlashIdScan scan = ReadDeviceFlashIds(kPort, 0);
  ASSERT_EQ(scan.rows.size(), 32u);
  EXPECT_FALSE(scan.rows[3].idRead);
  // The status follows the scan's failure pairs alone, so a failed ID read shows in idRead and the
  // log but does not turn the row to Fail.
  EXPECT_EQ(scan.rows[3].status, CeStatus::Pass);
  EXPECT_EQ(scan.memoLines[3].size(), 7u);
  EXPECT_NE(Log().find("ERROR"), std::string::npos);
}

TEST_F(DeviceInfoDriveTest, FailedScanLeavesTheStatusUnknown) {
  auto diag = PlugDiag();
  diag->RefuseOpcode(0x05);
  const FlashIdScan scan = ReadDeviceFlashIds(kPort, 0);
  EXPECT_FALSE(scan.moduleRead);
  ASSERT_EQ(scan.rows.size(), 32u);
  // Without the scan's pairs there is nothing to judge by, so the rows are still listed but are
  // neither Pass nor Fail.
  EXPECT_EQ(scan.rows[0].status, CeStatus::Unknown);
}

TEST_F(DeviceInfoDriveTest, SpiStrapsAndAFailedJumpListNothing) {
  auto diag = PlugDiag();
  // Each register carries eight straps, so bit b of the n-th register, counted from 0, is strap 8n
  // + b: bit 7 of the second is 8 + 7 = 15 and bit 0 of the third is 16.
  diag->SetRegister(0xF0000004, 0xC0);  // straps 6 and 7
  diag->SetRegister(0xF0000005, 0x80);  // 15
  diag->SetRegister(0xF0000006, 0x01);  // 16
  diag->RefuseOpcode(0x83);
  const FlashIdScan scan = ReadDeviceFlashIds(kPort, 0);
  EXPECT_TRUE(scan.jumpFailed);
  // A failed jump gives no rows at all, unlike a failed scan, which still gives all 32. The SPI
  // straps are logged even so.
  EXPECT_TRUE(scan.rows.empty());
  EXPECT_NE(Log().find("SPI mode"), std::string::npos);
}

}  // namespace
