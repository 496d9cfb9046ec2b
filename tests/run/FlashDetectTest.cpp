// The flash auto-detect's rules over what a drive reported, and its device
// work against simulated drives: straps, revisions, the parameter page, the
// partition guard, a silent drive and a stop.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stop_token>

#include "QVLib/channel/PortWait.h"
#include "../SyntheticImages.h"
#include "WorkerFixture.h"
#include "run/engineering/FlashDetect.h"
#include "run/engineering/FlashDetectProbe.h"
#include "settings/Switches.h"
#include "sim/FlashDetectPages.h"
#include "tables/FileChecks.h"

namespace {

// The entry starts zeroed, and snprintf cuts a long name to the field and still ends it with a
// NUL.
AP_FlashInfo_t DetectEntry(const char* name, uint8_t luns, std::array<uint8_t, 6> id) {
  AP_FlashInfo_t e{};
  std::snprintf(e.sFullName, sizeof e.sFullName, "%s", name);
  e.ucDiePerCE = luns;
  std::memcpy(e.abFlashID, id.data(), 6);
  return e;
}

// The two IDs differ in each of their six bytes, so an entry with one cannot match a report of the
// other even in part.
constexpr std::array<uint8_t, 6> kIdA = {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00};
constexpr std::array<uint8_t, 6> kIdB = {0x98, 0x3C, 0x99, 0xB3, 0x7A, 0xF2};

// A report with channels `chs` and CEs `ces` listed, ID `id` on each listed
// position, no failing die.
FlashModuleInfo Report(std::vector<uint8_t> chs, std::vector<uint8_t> ces, std::array<uint8_t, 6> id = kIdA) {
  FlashModuleInfo info;
  info.bChNum = static_cast<uint8_t>(chs.size());
  info.bBankNum = static_cast<uint8_t>(ces.size());
  // 0xFF marks an unused slot in both lists; 0 could not, because it is a valid channel and CE
  // number.
  info.abChList.fill(0xFF);
  info.abBankList.fill(0xFF);
  std::copy(chs.begin(), chs.end(), info.abChList.begin());
  std::copy(ces.begin(), ces.end(), info.abBankList.begin());
  for (auto& entry : info.abFailPos) entry = {0xFF, 0xFF};
  // Each channel has eight positions in the ID table whatever number of CEs is listed, so channel
  // 1, CE 2 is entry 1 * 8 + 2 = 10.
  for (uint8_t c : chs)
    for (uint8_t e : ces) std::copy(id.begin(), id.end(), info.abDieID[c * 8u + e].begin());
  return info;
}

TEST(FlashDetectRulesTest, StrapCodesAndRevisions) {
  struct StrapCase {
    // The first bit has the lowest weight, while the text puts the highest first: {1, 1, 1, 0} is
    // 1 + 2 + 4 = 7 and reads "0111".
    StrapBits bits;
    uint16_t code;
    const char* text;
    // Empty where the straps name no default timing, as for codes 0 and 15.
    std::optional<uint8_t> timing;
  };
  const StrapCase straps[] = {
      {{1, 1, 1, 0}, 7, "0111", 1},   {{0, 0, 1, 1}, 12, "1100", 1}, {{0, 0, 0, 1}, 8, "1000", 2},
      {{1, 0, 0, 1}, 9, "1001", 2},   {{0, 0, 0, 0}, 0, "0000", std::nullopt},
      {{1, 1, 1, 1}, 15, "1111", std::nullopt},
  };
  for (const StrapCase& c : straps) {
    EXPECT_EQ(StrapCode(c.bits), c.code) << c.text;
    EXPECT_EQ(GpioStringOf(c.bits), c.text);
    EXPECT_EQ(DefaultTimingOfStraps(c.code), c.timing) << c.text;
  }
  EXPECT_EQ(ChipRevisionOf({0xFC, 0x05, 0xCA, 0x80}), 0);
  EXPECT_EQ(ChipRevisionOf({0x40, 0x2C, 0x3F, 0x55}), 1);
  EXPECT_EQ(ChipRevisionOf({0x48, 0x54, 0x0E, 0x45}), 3);
  // All four bytes have to fit: this differs from revision 1 only in its last byte, 0x56 for 0x55,
  // and gives no revision.
  EXPECT_EQ(ChipRevisionOf({0x40, 0x2C, 0x3F, 0x56}), std::nullopt);
  EXPECT_EQ(ChipRevisionOf({0, 0, 0, 0}), std::nullopt) << "what failed reads give";
}

TEST(FlashDetectRulesTest, CandidatesInListOrderWithTheirVendorPlaces) {
  // Vendor 0: entries 0-1; vendor 1: 2-4.
  const AP_FlashInfo_t list[] = {DetectEntry("OTHER", 1, kIdB), DetectEntry("PARTA1", 1, kIdA),
                                 DetectEntry("PARTB", 2, kIdA), DetectEntry("PARTC", 4, kIdA),
                                 DetectEntry("PARTC2", 4, kIdA)};
  // Vendor v owns the entries from starts[v] up to but not including starts[v + 1], so two vendors
  // need three values. List entry 3 lies in vendor 1 at place 3 - 2 = 1.
  const int32_t starts[] = {0, 2, 5};
  FlashModuleInfo info = Report({0, 1, 2, 3}, {0, 1, 2, 3});  // the same ID on all 16 positions
  // A zero first byte is enough to make the position count as silent; the other five bytes keep
  // the ID.
  info.abDieID[1 * 8 + 2][0] = 0;                                // nothing answered at channel 1, CE 2
  const FlashMatch match = MatchFlashCandidates(info, list, starts, 2);
  EXPECT_TRUE(match.found);
  EXPECT_EQ(match.refusal, "");
  // "PARTC" and "PARTC2" differ in more than the last character: both count.
  ASSERT_EQ(match.candidates.size(), 4u);
  // Vendor and place within the vendor for list entries 1 to 4. Entry 0 has the other ID and is no
  // candidate, which is why listIndex runs one ahead of n.
  const std::pair<int, int> places[] = {{0, 1}, {1, 0}, {1, 1}, {1, 2}};
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(match.candidates[n].listIndex, static_cast<int>(n) + 1);
    EXPECT_EQ(match.candidates[n].vendor, places[n].first) << n;
    EXPECT_EQ(match.candidates[n].code, places[n].second) << n;
  }
  // The first position scans the whole list (last match 4 LUNs); every
  // later one stops at its first match (1 LUN).
  EXPECT_EQ(match.lunMap[0], 4);
  EXPECT_EQ(match.lunMap[3 * 8 + 3], 1);
  EXPECT_EQ(match.lunMap[1 * 8 + 2], kNoLunMap);
  EXPECT_EQ(match.lunMap[4], kNoLunMap) << "CE 4 is not listed";
  EXPECT_EQ(match.logLines.front(), "indix1 Lun = 1 \n");
  EXPECT_EQ(match.logLines[2], "tbl_FlashVendorIndex[0] = 0 \n");
  EXPECT_EQ(match.logLines[3], "tbl_FlashCodeIndex[0] = 1 \n");

  const LunCounts luns = LunCountsOf(info, match.lunMap);
  EXPECT_EQ(luns[0][0], 4);
  EXPECT_EQ(luns[1][2], 0);
  // The first position brings 4 LUNs. Of the other 15, the silent one brings none and 14 bring 1
  // each, 18 in all.
  EXPECT_EQ(LunBoxTotal(luns), 4u + 14u);
}

TEST(FlashDetectRulesTest, DuplicatesAndRefusals) {
  // One vendor whose range is wider than any list in this test, so the vendor bounds exclude no
  // entry.
  const int32_t starts[] = {0, 20};
  // Names that differ only in their last character, with the same ID and
  // LUNs, are one candidate; another LUN count makes a second.
  const AP_FlashInfo_t same[] = {DetectEntry("PARTX1", 2, kIdA), DetectEntry("PARTX3", 1, kIdA),
                                 DetectEntry("PARTX2", 2, kIdA)};
  EXPECT_EQ(MatchFlashCandidates(Report({0}, {0}), same, starts, 1).candidates.size(), 2u);

  const AP_FlashInfo_t none[] = {DetectEntry("OTHER", 1, kIdB)};
  const FlashMatch unknown = MatchFlashCandidates(Report({0}, {0}), none, starts, 1);
  EXPECT_FALSE(unknown.found);
  EXPECT_TRUE(unknown.candidates.empty());

  std::vector<AP_FlashInfo_t> many;
  // The number stands before the closing Z, so the names differ ahead of their last character and
  // are not merged as duplicates. All 11 therefore count, one more than is accepted.
  for (int i = 0; i < 11; ++i) many.push_back(DetectEntry(("PART" + std::to_string(i) + "Z").c_str(), 1, kIdA));
  EXPECT_NE(MatchFlashCandidates(Report({0}, {0}), many, starts, 1).refusal, "") << "11 candidates";
  many.pop_back();
  EXPECT_EQ(MatchFlashCandidates(Report({0}, {0}), many, starts, 1).refusal, "") << "10 candidates";

  // A single entry with the right ID is still refused when it has 8 LUNs; the 4 LUNs of the
  // candidate test above are accepted.
  const AP_FlashInfo_t eightLuns[] = {DetectEntry("BIG", 8, kIdA)};
  EXPECT_NE(MatchFlashCandidates(Report({0}, {0}), eightLuns, starts, 1).refusal, "");
}

class DetectGeometryTest : public ::testing::Test {
 protected:
  // Each test gets a state of its own, so geometry applied in one cannot leak into another.
  void SetUp() override { state_ = std::make_unique<AP_INIState_t>(); }
  std::unique_ptr<AP_INIState_t> state_;
  AP_Flash_t flash_{};
};

TEST_F(DetectGeometryTest, TwoChannelsFourBanksWithOneFailingDie) {
  FlashModuleInfo info = Report({0, 1}, {0, 1, 2, 3});
  // The pair holds the CE first and the channel second. It sits in slot 3 behind three 0xFF
  // fillers, so a search that stopped at the first unused slot would miss it.
  info.abFailPos[3] = {2, 1};  // CE 2 of channel 1
  std::array<uint8_t, 32> lunMap{};
  lunMap.fill(kNoLunMap);
  for (int c = 0; c < 2; ++c)
    for (int e = 0; e < 4; ++e) lunMap[c * 8 + e] = 2;
  ApplyDetectedGeometry(info, lunMap, *state_, flash_);
  AP_INIState_t& s = *state_;
  EXPECT_EQ(s.Channel, 2);
  EXPECT_EQ(s.Bank, 4);
  EXPECT_EQ(s.MPChannel, 2);
  EXPECT_EQ(flash_.bMPBank, 4);
  EXPECT_EQ(s.bMaxChNum, 2);
  EXPECT_EQ(s.bMaxCENum, 4);
  EXPECT_EQ(s.bLunMap[1][3], 2);
  EXPECT_EQ(s.bLunMap[2][0], kNoLunMap);
  // 2 channels times 4 CEs times 2 LUNs is 16; the failing die is not taken off.
  EXPECT_EQ(s.bLunNumCount, 16);
  // One hex digit per CE: 2 LUNs set its two low bits, giving 3, and four CEs give 0x3333. Channel
  // 2 is not listed and stays 0.
  EXPECT_EQ(s.LunMapSet[0], 0x3333u);
  EXPECT_EQ(s.LunMapSet[2], 0u);
  const uint8_t ceMap[8] = {1, 1, 1, 1, 0, 0, 0, 0}, chMap[4] = {1, 1, 0, 0};
  EXPECT_EQ(std::memcmp(s.bCEMP_CB, ceMap, 8), 0);
  EXPECT_EQ(std::memcmp(s.bCHMP_CB, chMap, 4), 0);
  EXPECT_EQ(s.bDieNumCount, 1);
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 8; ++e) {
      // The loops cover all 32 positions, listed or not. Only the failing die turns to 0xFF;
      // unlisted positions hold 1 like the good ones.
      const uint8_t expected = c == 1 && e == 2 ? 0xFF : 1;
      EXPECT_EQ(s.bBank_Ch_Ph[c][e], expected) << c << "," << e;
      EXPECT_EQ(s.bBank_Ch_UI[c][e], expected);
    }
  TrimDetectedLists(s);
  // Once trimmed, the lists hold the numbers in use from the front and 0xFF in the slots behind
  // them.
  const uint8_t banks[8] = {0, 1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF}, channels[4] = {0, 1, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(s.FwBankSet, banks, 8), 0);
  EXPECT_EQ(std::memcmp(s.FwChannelSet, channels, 4), 0);

  const std::string text = DetectDetailText("MT29F", info);
  // The 32 characters are the 21 of the label, the 5 of the name, the line break and the 5 of the
  // next word, which proves that nothing stands between the name and the next line.
  EXPECT_EQ(text.substr(0, 32), "Flash's Part Number: MT29F\nFlash");
  EXPECT_NE(text.find("Flash's ID: 0x00 0x00"), std::string::npos);
  // The row shows all eight CEs although four are listed, and only the failing one is marked X.
  EXPECT_NE(text.find("\nCH[1] |  (0)O  (1)O  (2)X  (3)O  (4)O  (5)O  (6)O  (7)O "), std::string::npos) << text;
  EXPECT_NE(text.find("\nCH[0] |  (0)O  (1)O  (2)O "), std::string::npos);
}

TEST(FlashDetectRulesTest, ThresholdAndGpioCompare) {
  // Pairs of die count and expected threshold. Without the flag, 1 to 3 dies give twice their
  // number; with it only a single die is doubled, and 2 and 3 stay as they are. Five dies give 5
  // either way.
  const std::pair<uint8_t, uint8_t> plain[] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {5, 5}};
  const std::pair<uint8_t, uint8_t> qdp[] = {{0, 0}, {1, 2}, {2, 2}, {3, 3}, {5, 5}};
  for (auto [dies, threshold] : plain) EXPECT_EQ(CodeBlockThreshold(dies, false), threshold) << int(dies);
  for (auto [dies, threshold] : qdp) EXPECT_EQ(CodeBlockThreshold(dies, true), threshold) << int(dies);
  EXPECT_FALSE(GpioDiffers("0111", "0111"));
  EXPECT_FALSE(GpioDiffers("0111", "0111XY")) << "only four characters count";
  EXPECT_TRUE(GpioDiffers("0111", "0110"));
  EXPECT_TRUE(GpioDiffers("0111", "011")) << "a shorter text never equals the straps";
}

// The device work against a production drive in its GDP image.
class FlashProbeTest : public WorkerTest {
 protected:
  // The probe writes its results into process-wide settings, so they are put to known values
  // before each test. The GDP image has to be on disk before CheckGDPBin reads it, and a failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    WorkerTest::SetUp();
    controller_ = PlugProduction();
    AP_INIState.bAutoDetect = 0;
    // A value that none of the known steppings gives, so a test can tell a kept revision from a
    // newly read one.
    AP_INIState.bChiprevision = 9;
    AP_INIState.EnNoCheckPartition = 0;
    IsAutoDetect = 0;
    input_.port = kPort;
    input_.paramDump = folder_.path() / "log" / "FlashParam.raw";
    synthetic::WriteBytes(folder_.path() / "GDP.bin", synthetic::GdpImage());
    static const std::array<uint8_t, kLoaderBlockMapSize> noLoaderBlocks{};
    ASSERT_TRUE(CheckGDPBin(true, noLoaderBlocks).ok);
  }
  // The port's stop token and the flag outlive the test object. An empty token can never report a
  // stop, so the next test's probe is not ended by this one's.
  void TearDown() override {
    SetPortStop(kPort, {});
    IsAutoDetect = 0;
    WorkerTest::TearDown();
  }
  std::shared_ptr<sim::ProductionController> controller_;
  FlashProbeInput input_;
};

TEST_F(FlashProbeTest, ReadsStrapsRevisionModelAndReport) {
  struct Case {
    bool g16, g15, g7, g6;
    uint8_t timing;
    const char* line;
  };
  // With g7 and g6 off, the codes are 12, 8 and 0, giving timing 1, timing 2 and no default. In
  // the last case bAutoDetect becomes 0 and there is no load line to look for.
  const Case cases[] = {
      {true, true, false, false, 1, "######### - Load GDP for default toggle Bic3\n"},
      {true, false, false, false, 2, "######### - Load GDP for default ONFI\n"},
      {false, false, false, false, 0, nullptr},
  };
  controller_->SetStepping({0x40, 0x2C, 0x3F, 0x55});
  controller_->SetReply(sim::kGetFlashParamOpcode, sim::FlashParameterPage(sim::ParamPageKind::Jesd, "B27A512GTLC"));
  for (const Case& c : cases) {
    // The same drive is probed once per case, so a line left from the case before would otherwise
    // satisfy the searches below.
    ClearLog();
    controller_->SetStraps(c.g16, c.g15, c.g7, c.g6);
    const FlashProbeResult r = ProbeFlashDrive(input_);
    ASSERT_EQ(r.end, FlashProbeEnd::Completed) << Log();
    // g16 is bit 3 and g15 bit 2: both on give 8 + 4 = 12.
    EXPECT_EQ(StrapCode(r.straps), (c.g16 << 3) | (c.g15 << 2));
    EXPECT_EQ(AP_INIState.bAutoDetect, c.timing);
    if (c.line) {
      EXPECT_NE(Log().find(c.line), std::string::npos);
    }
    EXPECT_NE(Log().find("Version 1\n"), std::string::npos);
    EXPECT_EQ(AP_INIState.bChiprevision, 1);
    EXPECT_EQ(r.model.kind, FlashParamKind::Jesd);
    EXPECT_EQ(std::string(r.model.model.data(), 11), "B27A512GTLC");
    const auto info = ParseFlashModuleInfo(r.report);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bChNum, 4);
    EXPECT_EQ(info->bBankNum, 1);
    // With four channels and one bank, channel 3 at CE 0 is the last listed position, entry 24 of
    // the ID table.
    EXPECT_EQ(info->abDieID[3 * 8][0], sim::DiagModuleConfig{}.flashId[0]);
    EXPECT_EQ(IsAutoDetect.load(), 0);
    EXPECT_NE(Log().find("00000000 - "), std::string::npos) << "the report is logged";
  }
}

TEST_F(FlashProbeTest, UnknownRevisionKeepsTheOldOneAndSpiStrapsJumpFirst) {
  // No known revision has these bytes, so the 9 from SetUp has to survive the probe.
  controller_->SetStepping({1, 2, 3, 4});
  controller_->SetStraps(true, true, true, true);
  const FlashProbeResult r = ProbeFlashDrive(input_);
  EXPECT_EQ(r.end, FlashProbeEnd::Completed) << Log();
  EXPECT_EQ(AP_INIState.bChiprevision, 9);
  const std::string log = Log();
  const size_t spi = log.find("######### - SPI mode \n"), jump = log.find("Event 3"), revision = log.find("ADDR1");
  ASSERT_NE(spi, std::string::npos);
  ASSERT_NE(jump, std::string::npos);
  EXPECT_LT(spi, jump);
  EXPECT_LT(jump, revision);
  // A drive without a parameter page still completes the probe, unlike one that refuses the
  // opcode, which ends it with ParamPageFailed.
  EXPECT_NE(log.find("######### - None ONFI flash\n"), std::string::npos) << "no parameter page set";
}

TEST_F(FlashProbeTest, PartitionGuardOnlyInTheDrivesOwnFirmware) {
  // The guard applies while the drive runs its own firmware. It has to act before the probe
  // changes the mode, which is why the mode is compared after the refusal.
  controller_->SetMode(sim::Mode::System);
  sim::WriteNtfsLayout(*drive_, sim::NtfsLayout::Gpt);
  EXPECT_EQ(ProbeFlashDrive(input_).end, FlashProbeEnd::NtfsPartition);
  EXPECT_EQ(controller_->CurrentMode(), sim::Mode::System) << "the drive was left alone";
  // Same drive and same partitions: only the input flag changes, so it alone lets the second probe
  // through.
  input_.skipPartitionCheck = true;
  EXPECT_EQ(ProbeFlashDrive(input_).end, FlashProbeEnd::Completed) << Log();
}

TEST_F(FlashProbeTest, FailuresEndTheWorkWithTheirLogLines) {
  {
    drive_->InjectFault(sim::Fault::TransportError, 1000);  // a drive that answers nothing
    const FlashProbeResult r = ProbeFlashDrive(input_);
    EXPECT_EQ(r.end, FlashProbeEnd::LoadGdpFailed);
    // Loading fails before the straps are read, so r.straps holds no reading and strapsRead is
    // what tells a caller so.
    EXPECT_FALSE(r.strapsRead);
    EXPECT_NE(Log().find("LoadGDP Fail\n"), std::string::npos);
    // Without this the next probe would again fail at the load and never reach the opcode refused
    // below.
    drive_->ClearFaults();
  }
  controller_->RefuseOpcode(sim::kGetFlashParamOpcode);
  EXPECT_EQ(ProbeFlashDrive(input_).end, FlashProbeEnd::ParamPageFailed);
  EXPECT_NE(Log().find("######### - Get Flash parameter failed!\n"), std::string::npos);
}

TEST_F(FlashProbeTest, ModuleReadFailureClearsTheFlag) {
  controller_->RefuseOpcode(sim::kFlashModuleOpcode);
  EXPECT_EQ(ProbeFlashDrive(input_).end, FlashProbeEnd::ModuleReadFailed);
  // The flag must be down after a failed read as well as after a completed one; left at 1 it would
  // outlive the probe.
  EXPECT_EQ(IsAutoDetect.load(), 0);
  EXPECT_NE(Log().find("ReadFlashModule Fail \n"), std::string::npos);
}

TEST_F(FlashProbeTest, AStopEndsTheWork) {
  std::stop_source stop;
  // Requested before the probe starts, so the token already reports a stop at its first check.
  stop.request_stop();
  SetPortStop(kPort, stop.get_token());
  EXPECT_EQ(ProbeFlashDrive(input_).end, FlashProbeEnd::Stopped);
  // Besides the result, the log has to show that the module read was never begun.
  EXPECT_EQ(Log().find("######### - [" + std::to_string(kPort) + "]VP_PROC_ReadFlashModule"), std::string::npos);
}

}  // namespace
