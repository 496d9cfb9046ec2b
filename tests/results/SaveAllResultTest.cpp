// Save All Disk Result against simulated drives written with the page
// builder: every port's report tree byte for byte, and the faults its walk
// meets.
#include <gtest/gtest.h>


#include "../ScriptedDialogs.h"
#include "GoldenTree.h"
#include "TwoLunSortedPart.h"
#include "../sim/ProcedureFixture.h"
#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "platform/WriteFaults.h"
#include "results/SaveAllResult.h"
#include "results/SortingReportTree.h"
#include "settings/RDTParam.h"
#include "sim/SortResultBlocks.h"
#include "tables/SortResultPages.h"

namespace {

namespace fs = std::filesystem;
using Fault = sim::ControllerModes::PageFault;

constexpr uint16_t kSaveAllBlock = 40;
constexpr int kSaveAllChannels = 2, kSaveAllLuns = 2;
constexpr uint8_t kSecondPort = 2;

// Channel c, LUN lun of a drive whose serial number is `serial`: its result
// block sits at the walk's own channel and slot.
sim::SortDieDescription SaveAllDie(uint8_t c, uint8_t lun, const std::string& serial) {
  sim::SortDieDescription d;
  d.ch = c, d.bank = lun, d.block = kSaveAllBlock;
  d.tagCh = c, d.tagBank = lun, d.tagDie = static_cast<uint8_t>(lun * kSaveAllChannels + c);
  d.badUnits = {{static_cast<uint16_t>(2 + c), 0x02}, {0x11, 0x03}};
  d.errorPageCount = 1;
  d.factoryPageCount = 4;  // the regions of both channels
  d.whole.serial = serial;
  d.whole.sortTime = 1440000;  // one hour
  d.whole.maxBadPerPlane = 11, d.whole.maxBadPerDie = 22, d.whole.maxReadFailPerPlane = 2;
  d.whole.maxProgramFailPerPlane = 6, d.whole.maxEraseFailPerPlane = 8;
  d.whole.maxBadPerDrive = 90, d.whole.maxProgramFailPerDrive = 12, d.whole.maxEraseFailPerDrive = 14;
  d.whole.thermal = 70, d.whole.nonSlcErrBitTh = 60, d.whole.slcErrBitTh = 30;
  d.whole.nandTestLoops = 30, d.whole.slcTestLoops = 10;
  d.whole.fwVersion = "SRT2001";
  d.whole.toolVersion = "RIR_V2.000", d.whole.gdpVersion = "GDP54321", d.whole.toolText = "SAVE ALL TOOLTXT";
  for (int i = 0; i < kSaveAllChannels * kSaveAllLuns; ++i) {
    sim::SortDieInfoRecord r;
    r.badBlocks = static_cast<uint16_t>(5 + i), r.planeBad = {3, static_cast<uint16_t>(2 + i), 0, 0};
    r.eccFails = 2, r.programFails = 1, r.eraseFails = 1, r.factoryBad = 1;
    d.dieInfo.push_back(r);
  }
  // 784-byte regions (not a "BIC4" part), 16 banks a channel.
  d.factoryBitmap.assign(size_t{kSaveAllChannels} * 16 * 784, 0);
  d.factoryBitmap[(size_t{c} * 16 + lun) * 784 + 3] = 0x31;  // units 12 and 14
  d.errors = {{lun, c, 0x3, 2, 1, 7, 0x20, 0, 2, 45, true, 3, 1440000},
              {lun, c, 0x1, 0, 0, 9, 0x21, 12, 0, 0, false, 1, 400},
              {static_cast<uint8_t>(lun ^ 1), c, 0x1, 1, 0, 6, 0x22, 0, 0, 0, false, 1, 0}};  // another die's
  return d;
}

class SaveAllResultTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    first_ = PlugPreformat(DriveGeometry());
    first_->SetMode(sim::Mode::Rdt);
    UseTwoLunSortedPart(kSaveAllChannels, kSaveAllLuns, kPageBytes);
    AP_RDT_Param.DumpRAWFile = 0;
    DumpPftFile = 1;
    std::memset(AP_RDT_Param.wRsltBlk, 0, sizeof AP_RDT_Param.wRsltBlk);
    savedPorts_ = g_TotalPortCount;
    g_TotalPortCount = kPort + 1;
    for (int p = 0; p < MAX_PORT_NUM; ++p) savedActive_[p] = PortDevInfo[p].bActive, PortDevInfo[p].bActive = 0;
    PortDevInfo[kPort].bActive = 1;
    platform::SetLocalTimeSource([] {
      platform::LocalTime t;
      t.year = 2026, t.month = 11, t.day = 2, t.hour = 14, t.minute = 30, t.second = 9;
      return t;
    });
    for (uint8_t c = 0; c < kSaveAllChannels; ++c)
      for (uint8_t lun = 0; lun < kSaveAllLuns; ++lun) dies_.push_back(SaveAllDie(c, lun, "SA:77/01"));
  }
  void TearDown() override {
    platform::SetLocalTimeSource({});
    DumpPftFile = 0;
    g_TotalPortCount = savedPorts_;
    for (int p = 0; p < MAX_PORT_NUM; ++p) PortDevInfo[p].bActive = savedActive_[p];
    ProcedurePortTest::TearDown();
  }

  static sim::NandGeometry DriveGeometry() {
    sim::NandGeometry g = Geometry();
    g.channels = kSaveAllChannels;
    g.banks = kSaveAllLuns;
    return g;
  }

  static void WriteDies(sim::NandStore& nand, uint8_t port, const std::vector<sim::SortDieDescription>& dies) {
    for (const auto& d : dies) {
      ASSERT_TRUE(sim::WriteSortDie(nand, d));
      AP_RDT_Param.wRsltBlk[port][d.ch][d.bank] = d.block;
    }
  }

  // A second drive in the sorting firmware on kSecondPort.
  std::shared_ptr<sim::PreformatController> PlugSecond() {
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Rdt;
    config.nand = DriveGeometry();
    auto controller = std::make_shared<sim::PreformatController>(config);
    sim::AddModeDrive("sim:second", {}, controller);
    AttachPortDevice(kSecondPort, "sim:second");
    AP_Instance[kSecondPort].bUSBCmdPath = 0;
    AP_Instance[kSecondPort].bSATACmdMode = 2;
    controller->SetChannelOpen(true);
    PortDevInfo[kSecondPort].bActive = 1;
    return controller;
  }

  SaveAllOutcome Save() {
    SaveAllControl control;
    return SaveAllDiskResult(control);
  }
  fs::path SortingLog() const { return folder_.path() / "Sorting_Log"; }

  void ExpectGolden(const std::string& name) {
    golden_tree::ExpectTreeEquals(SortingLog(), fs::path(PELTRIX_TEST_DATA) / "save_all_tree" / name);
  }

  std::shared_ptr<sim::PreformatController> first_;
  std::vector<sim::SortDieDescription> dies_;
  int savedPorts_ = 0;
  int32_t savedActive_[MAX_PORT_NUM] = {};
  ScriptedDialogs dialogs_;  // Save All itself shows no box
};

TEST_F(SaveAllResultTest, TwoDrivesLeaveOneTreeEach) {
  WriteDies(first_->Nand(), kPort, dies_);
  auto second = PlugSecond();
  std::vector<sim::SortDieDescription> others;
  for (auto d : dies_) {
    d.whole.serial = "SB-0002";
    d.whole.dieResult[1] = 0x21;  // the die of tag 1 failed: ECC and data path
    d.dieInfo[1].result = 0x21;
    others.push_back(d);
  }
  WriteDies(second->Nand(), kSecondPort, others);
  const SaveAllOutcome out = Save();
  EXPECT_EQ(out.portsSaved, 2);
  EXPECT_TRUE(out.messages.empty());
  ExpectGolden("two_drives");
  // The last die's limits, the per-drive bad-block limit left as it was.
  EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerDie, 22);
  EXPECT_EQ(AP_RDT_Param.wEraseBadperDrive, 14);
  EXPECT_NE(AP_RDT_Param.wRDTBadperDrive, 90);
}

TEST_F(SaveAllResultTest, NoResultBlockWritesNothing) {
  WriteDies(first_->Nand(), kPort, dies_);
  std::memset(AP_RDT_Param.wRsltBlk, 0, sizeof AP_RDT_Param.wRsltBlk);
  const SaveAllOutcome out = Save();
  EXPECT_EQ(out.portsSaved, 0);
  EXPECT_FALSE(fs::exists(SortingLog()));
  EXPECT_NE(Log().find("[Save all Result]"), std::string::npos);
}

TEST_F(SaveAllResultTest, LongPathIsToldOncePerPort) {
  WriteDies(first_->Nand(), kPort, dies_);
  const fs::path deep = folder_.path() / std::string(160, 'd');
  fs::create_directories(deep);
  platform::SetProgramFolder(deep);
  const SaveAllOutcome out = Save();
  EXPECT_EQ(out.messages, std::vector<std::string>{"Path length too long!"});
  EXPECT_EQ(out.portsSaved, 0);
}

TEST_F(SaveAllResultTest, StopEndsTheWalk) {
  WriteDies(first_->Nand(), kPort, dies_);
  SaveAllControl control;
  control.stop = true;
  const SaveAllOutcome out = SaveAllDiskResult(control);
  EXPECT_TRUE(out.stopped);
  EXPECT_FALSE(fs::exists(SortingLog()));
}

// A port's tree loses its marker only when the port ended whole: the stop
// midway leaves the tree of the port it was saving marked.
TEST_F(SaveAllResultTest, StopMidwayLeavesTheTreeMarkedIncomplete) {
  WriteDies(first_->Nand(), kPort, dies_);
  size_t commands = 0;
  drive_->SetCommandHook([&](const platform::ScsiCommand&, std::stop_token) { ++commands; });
  ASSERT_EQ(Save().portsSaved, 1);
  const auto marked = [this] {
    std::vector<std::string> trees;
    for (const auto& tree : fs::directory_iterator(SortingLog()))
      if (fs::exists(tree.path() / results::kIncompleteMarkerName)) trees.push_back(tree.path().filename());
    return trees;
  };
  EXPECT_TRUE(marked().empty());

  fs::remove_all(SortingLog());
  SaveAllControl control;
  size_t seen = 0;
  drive_->SetCommandHook([&](const platform::ScsiCommand&, std::stop_token) {
    if (++seen == commands / 2) control.stop = true;
  });
  EXPECT_TRUE(SaveAllDiskResult(control).stopped);
  drive_->SetCommandHook({});
  EXPECT_EQ(marked().size(), 1u);
}

// A disk that refuses the tree's files: the port's tree never looks whole
// (no marker, no tree; a file missing, the marker kept), and the outcome
// names the folder and the reason for the caller's "Error" box.
TEST_F(SaveAllResultTest, TreeNotWrittenWholeIsToldAndNeverLooksWhole) {
  WriteDies(first_->Nand(), kPort, dies_);
  const std::string drive = SortingLog().string() + "/1102_143009_Port08_SA_77_01/";
  const struct {
    const char* refused;  // a part of the paths the disk refuses
    const char* reasonFile;
    bool treeLeft;
  } cases[] = {
      {"Sorting_Log", results::kIncompleteMarkerName, false},  // the disk is full
      {results::kIncompleteMarkerName, results::kIncompleteMarkerName, false},
      {"TproTime.ms1", "TproTime.ms1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    fs::remove_all(SortingLog());
    const platform::ScopedWriteFault full(ENOSPC, c.refused);
    const SaveAllOutcome out = Save();
    EXPECT_TRUE(out.messages.empty());
    const std::string reason = "Cannot write \"" + drive + c.reasonFile + "\" (write: " + std::strerror(ENOSPC) + ")";
    EXPECT_EQ(out.errors, std::vector<std::string>{results::TreeNotWrittenText(drive, reason)});
    EXPECT_EQ(fs::exists(drive), c.treeLeft);
    if (c.treeLeft) {
      EXPECT_TRUE(fs::exists(drive + results::kIncompleteMarkerName));
    }
  }
}

// A die or page passed over because its page command or its status read
// failed: the port's tree keeps its marker and the outcome names it for the
// caller's box. A status that says the page holds nothing ends the die's
// pages and leaves the tree whole.
struct SaveAllPassedOver {
  const char* name;
  uint8_t ch, bank;
  uint16_t page;
  Fault fault;
  const char* missing;  // nullptr: whole
};

const SaveAllPassedOver kSaveAllPassedOver[] = {
    {"whole_info_status", 0, 0, tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::StatusCommandFails,
     "CH0 BK0 LUN 0: the status of page 15 of block 0x28 could not be read."},
    {"bad_block_table_status", 1, 0, tables::SORTING_BBTABLE_PAGE_NO, Fault::StatusCommandFails,
     "CH1 BK0 LUN 0: the status of page 0 of block 0x28 could not be read."},
    {"error_page_status", 1, 1, tables::SORTING_ERROR_PAGE_NO, Fault::StatusCommandFails,
     "CH1 BK0 LUN 1: the status of page 3 of block 0x28 could not be read."},
    {"mark_page_command", 0, 1, tables::SORTING_MARK_PAGE_NO, Fault::ReadCommandFails,
     "CH0 BK0 LUN 1: page 2 of block 0x28 could not be read."},
    {"error_page_holding_nothing", 1, 1, tables::SORTING_ERROR_PAGE_NO, Fault::StatusZero, nullptr},
};

class SaveAllPassedOverTest : public SaveAllResultTest, public testing::WithParamInterface<SaveAllPassedOver> {};

TEST_P(SaveAllPassedOverTest, IsNamedAndKeepsTheMarker) {
  const SaveAllPassedOver& c = GetParam();
  WriteDies(first_->Nand(), kPort, dies_);
  first_->SetPageFault(c.ch, c.bank, c.page, c.fault);
  const SaveAllOutcome out = Save();
  EXPECT_EQ(out.portsSaved, 1);
  EXPECT_TRUE(out.errors.empty());
  const std::string drive = SortingLog().string() + "/1102_143009_Port08_SA_77_01/";
  std::vector<std::string> told;
  if (c.missing)
    told.push_back("This sorting result is not complete: the report in \"" + drive + "\" holds only what was read.\n" +
                   c.missing);
  EXPECT_EQ(out.notWhole, told);
  EXPECT_EQ(fs::exists(drive + results::kIncompleteMarkerName), c.missing != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Reads, SaveAllPassedOverTest, testing::ValuesIn(kSaveAllPassedOver),
                         [](const auto& info) { return std::string(info.param.name); });

// A page command that fails on every die leaves no tree: the port is named.
TEST_F(SaveAllResultTest, APortWithNoTreeIsNamed) {
  WriteDies(first_->Nand(), kPort, dies_);
  for (const auto& d : dies_) first_->SetPageFault(d.ch, d.bank, tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::ReadCommandFails);
  const SaveAllOutcome out = Save();
  EXPECT_EQ(out.portsSaved, 0);
  ASSERT_EQ(out.notWhole.size(), 1u);
  EXPECT_EQ(out.notWhole[0].rfind("This sorting result is not complete: port 8 left no report.\n"
                                  "CH0 BK0 LUN 0: page 15 of block 0x28 could not be read.\n",
                                  0),
            0u)
      << out.notWhole[0];
}

// Faults of single dies of the first drive, each against its golden tree.
struct SaveAllFault {
  const char* name;
  void (*apply)(std::vector<sim::SortDieDescription>& dies);
  void (*after)(sim::PreformatController& controller);
};

const SaveAllFault kSaveAllFaults[] = {
    // The whole-info page of CH0 LUN0 fails its read: the tree is made at
    // the next die.
    {"whole_info_fails", [](auto&) {},
     [](sim::PreformatController& c) {
       c.SetPageFault(0, 0, tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::ReadCommandFails);
     }},
    // CH1 LUN0's bad-block table counts more entries than a LUN has blocks;
    // CH1 LUN1's mark page reads with a bad status.
    {"bad_tables",
     [](auto& dies) { dies[2].bbCount = 65; },
     [](sim::PreformatController& c) { c.SetPageFault(1, 1, tables::SORTING_MARK_PAGE_NO, Fault::StatusZero); }},
    // CH0 LUN0 names nine error pages and CH0 LUN1 nine factory pages: both
    // leave the roles set aside for them and are read as none.
    {"page_counts_out_of_range",
     [](auto& dies) {
       dies[0].errorPageCount = 9;
       dies[1].factoryPageCount = 9;
     },
     [](sim::PreformatController&) {}},
    // CH1 LUN1's tag die lies past its die-info records.
    {"tag_die_past_records", [](auto& dies) { dies[3].tagDie = 40; }, [](sim::PreformatController&) {}},
};

class SaveAllFaultTest : public SaveAllResultTest, public testing::WithParamInterface<SaveAllFault> {};

TEST_P(SaveAllFaultTest, LeavesItsTree) {
  const SaveAllFault& f = GetParam();
  f.apply(dies_);
  WriteDies(first_->Nand(), kPort, dies_);
  f.after(*first_);
  EXPECT_EQ(Save().portsSaved, 1);
  ExpectGolden(f.name);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveAllFaultTest, testing::ValuesIn(kSaveAllFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
