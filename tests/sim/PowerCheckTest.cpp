// The power check with a simulated power-meter board whose readings follow
// the drive's flash operations.
#include <fstream>
#include <sstream>
#include <thread>

#include "../TempFolder.h"
#include "DiagFixture.h"
#include "QVLib/procedures/PowerCheck.h"
#include "platform/ProgramFolder.h"
#include "sim/PowerBoard.h"

namespace {

// Covers the path from a board reply to a verdict: a reply becomes a value, the board is picked
// from the disk list, and readings above their threshold are counted by channel, CE and step and
// written to CheckPower.txt. Disk list and opening go through the functions given to
// SetPowerBoardAccess, so no real device is touched. A measurement is an arm followed by its read,
// and since ports share one board, that pair must not be split by another port.
TEST(PowerValue, ConversionOfTheBoardsCounts) {
  struct Case {
    uint16_t a, b, c;
    uint32_t value;
  };
  // Counts become millivolts at 3,300 / 4,095 first. The rows with B at 0 work out as (A - C) x
  // 1.2, so (3,299 - 499) x 1.2 = 3,360; the other two start from 727 and subtract two terms.
  // Either way the result stops at 0 instead of wrapping around as an unsigned number.
  const Case cases[] = {
      {4095, 0, 620, 3360},  // 3,299 mV and 499 mV
      {600, 1000, 100, 563},  // 483, 805 and 80 mV: 727 - 96 - 68
      {620, 0, 4095, 0},      // C above A: no negative value
      {100, 4095, 4095, 0},   // the subtracted terms pass 727
  };
  for (const Case& c : cases) {
    // The signature fills the first four bytes; the counts are 16-bit, low byte first, at offsets
    // 4, 8 and 12.
    uint8_t reply[64] = {'P', 'W', 'R', 'M'};
    reply[4] = c.a & 0xFF, reply[5] = c.a >> 8;
    reply[8] = c.b & 0xFF, reply[9] = c.b >> 8;
    reply[12] = c.c & 0xFF, reply[13] = c.c >> 8;
    EXPECT_EQ(PowerValueOfReply(reply, sizeof reply), c.value) << c.a << " " << c.b << " " << c.c;
    reply[0] = 'X';
    EXPECT_EQ(PowerValueOfReply(reply, sizeof reply), 0u) << "no signature";
  }
}

class PowerCheckTest : public DiagPortTest {
 protected:
  void SetUp() override {
    DiagPortTest::SetUp();
    platform::SetProgramFolder(folder_.path());
    board_ = std::make_shared<sim::PowerBoard>(std::array<uint8_t, 4>{'P', 'W', 'R', 'M'});
    // A disk with another identity comes first, so taking the first entry of the list would not
    // find the meter.
    disks_ = {{"sim:alientek-disk", 0x1234, 0x0001}, {"sim:meter", POWER_BOARD_VENDOR_ID, POWER_BOARD_PRODUCT_ID}};
    // The list is read from disks_ at each call, which lets a test unplug the board by clearing
    // it. Both functions hold this fixture's address, so TearDown has to replace them before the
    // object goes away.
    SetPowerBoardAccess({[this] { return disks_; },
                         [this](std::string_view path) -> platform::OpenResult {
                           if (path == "sim:meter") return {board_->Open(), 0, {}};
                           return {nullptr, ENOENT, "no such disk"};
                         }});
    // Both ends belong to the range, so 5 to 5 tests one block.
    AP_INIState.wCP_AssignBLK = AP_INIState.wCP_AssignEndBLK = 5;
    AP_INIState.wCP_Pro_TH = 2000;
    AP_INIState.wCP_Read_TH = 1000;
    // With the readings set below, erase is the one step over its limit: 3,360 against 3,000,
    // while program (1,786 of 2,000) and read (894 of 1,000) stay under.
    AP_INIState.wCP_Erase_TH = 3000;
    board_->SetReading(sim::PowerOp::Program, {2048, 0, 200});  // (1,650 - 161) x 1.2 = 1,786
    board_->SetReading(sim::PowerOp::Read, {1024, 0, 100});     // (825 - 80) x 1.2 = 894
    board_->SetReading(sim::PowerOp::Erase, {4095, 0, 620});    // 3,360: above 3,000
  }
  void TearDown() override {
    SetPowerBoardAccess({});
    platform::SetProgramFolder({});
    DiagPortTest::TearDown();
  }
  std::string Report() {
    std::ifstream in(folder_ / "CheckPower.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempFolder folder_;
  std::shared_ptr<sim::PowerBoard> board_;
  std::vector<UsbDiskInfo> disks_;
};

TEST_F(PowerCheckTest, BoardIsFoundByIdentityAndSignature) {
  std::string path;
  EXPECT_EQ(FindCurrentMeter(path), 1);
  EXPECT_EQ(path, "sim:meter");
  // The identity still matches here, so the search must also check the reply, and it empties the
  // path left by the earlier success.
  board_->BreakSignature();
  EXPECT_EQ(FindCurrentMeter(path), 0) << "the identity alone is not enough";
  EXPECT_TRUE(path.empty());
}

TEST_F(PowerCheckTest, ReadingsAboveTheirThresholdsAreCountedPerStep) {
  board_->Watch(PlugDiag());
  // 0 means at least one reading was too high and 1 means none was. The last index of the counts
  // is the step, with erase at 2.
  EXPECT_EQ(VP_CheckPower(kPort), 0);
  const PowerCounts counts = PortPowerResult(kPort);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(counts[ch][0][0], 0u) << ch;
    EXPECT_EQ(counts[ch][0][1], 0u) << ch;
    EXPECT_EQ(counts[ch][0][2], 1u) << ch;
  }
  const std::string report = Report();
  // Searching backwards from position 0 can match only at the start, so this tests the report's
  // opening lines. Blocks are printed in hex, thresholds in decimal.
  EXPECT_EQ(report.rfind("Start BLK:0x5, End BLK:0x5, Erase Th:3000, Program Th:2000, Read Th:1000 \n" +
                             std::string(63, '=') + "\n",
                         0),
            0u);
  EXPECT_NE(report.find("CH2,Bank0  Block 0x5, Program Value : 1786 \n"), std::string::npos);
  EXPECT_NE(report.find("CH2,Bank0  Block 0x5, Read Value : 894 \n"), std::string::npos);
  EXPECT_NE(report.find("CH3,Bank0  Block 0x5, Erase Value : 3360 \n"), std::string::npos);

  AP_INIState.wCP_Erase_TH = 3360;  // equal to the reading: not above
  EXPECT_EQ(VP_CheckPower(kPort), 1);
}

TEST_F(PowerCheckTest, EmptyRangeAndMissingBoard) {
  PlugDiag();
  AP_INIState.wCP_AssignBLK = 6;
  AP_INIState.wCP_AssignEndBLK = 5;
  EXPECT_EQ(VP_CheckPower(kPort), 1) << "an end below the start tests nothing";
  // An 'A' event is an arm, so its absence shows that no measurement was begun.
  EXPECT_EQ(board_->Events().find('A'), std::string::npos);

  disks_.clear();
  AP_INIState.wCP_AssignBLK = 5;
  // Even limits of 60,000 are below 65,535, so a missing board fails the check instead of passing
  // unnoticed.
  AP_INIState.wCP_Erase_TH = AP_INIState.wCP_Pro_TH = AP_INIState.wCP_Read_TH = 60000;
  EXPECT_EQ(VP_CheckPower(kPort), 0) << "without a board every reading is 65,535";
  EXPECT_NE(Report().find("Program Value : 65535"), std::string::npos);
}

TEST_F(PowerCheckTest, TwoPortsNeverInterleaveTheirArmAndRead) {
  board_->Watch(PlugDiag());
  constexpr uint8_t kOther = kPort + 1;
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  auto other = std::make_shared<sim::DiagController>(config);
  sim::AddModeDrive("sim:other", {}, other);
  AttachPortDevice(kOther, "sim:other");
  AP_Instance[kOther].bUSBCmdPath = 0;
  AP_Instance[kOther].bSATACmdMode = 2;
  other->SetChannelOpen(true);
  // Blocks 5 to 8 make four a CE, enough measurements for the two threads to get in each other's
  // way.
  AP_INIState.wCP_AssignEndBLK = 8;
  std::thread a([] { VP_CheckPower(kPort); });
  std::thread b([] { VP_CheckPower(kOther); });
  // Both threads must have ended before the events are read. Their results are ignored, as only
  // the order of board accesses is judged.
  a.join();
  b.join();
  // Each port: 4 CEs x 4 blocks x 3 steps, an arm and its read each; the
  // search for the board reads once more.
  const std::string events = board_->Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), 'A'), 2 * 4 * 4 * 3);
  EXPECT_EQ(std::count(events.begin(), events.end(), 'R'), 2 * 4 * 4 * 3 + 2);
  // An arm as the very last event is compared as '-' and fails too, since its read is missing.
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i] == 'A') {
      EXPECT_EQ(i + 1 < events.size() ? events[i + 1] : '-', 'R') << "arm at " << i;
    }
  SetPortStop(kOther, {});
}

}  // namespace
