// The sorting-result reader against a simulated two-LUN drive written with
// the page builder: the report tree byte for byte, the read-out the window
// renders, and the faults of its pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "../ScriptedDialogs.h"
#include "GoldenTree.h"
#include "TwoLunSortedPart.h"
#include "../sim/ProcedureFixture.h"
#include "platform/LocalTime.h"
#include "platform/WriteFaults.h"
#include "results/SortingReportTree.h"
#include "results/SortingResultReader.h"
#include "base/ReportText.h"
#include "settings/RDTParam.h"
#include "tables/SortResultPages.h"
#include "sim/SortResultBlocks.h"

namespace {

namespace fs = std::filesystem;
using Fault = sim::ControllerModes::PageFault;

constexpr uint16_t kResultBlock = 50;
constexpr int kChannels = 2, kLuns = 2;

std::string ReadFile(const fs::path& path) { return golden_tree::FileBytes(path); }
std::map<std::string, std::string> TreeFiles(const fs::path& root) { return golden_tree::FilesBelow(root); }
std::vector<std::string> TreeFolders(const fs::path& root) {
  std::vector<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_directory()) folders.push_back(fs::relative(entry.path(), root).generic_string());
  std::sort(folders.begin(), folders.end());
  return folders;
}

class SortingResultReaderTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    sim::NandGeometry g = Geometry();
    g.channels = kChannels;
    g.banks = kLuns;
    controller_ = PlugPreformat(g);
    controller_->SetMode(sim::Mode::Rdt);
    UseTwoLunSortedPart(kChannels, kLuns, kPageBytes);
    AP_RDT_Param.DumpRAWFile = 0;
    AP_RDT_Param.EnNandIndex = AP_RDT_Param.DirSkipSN = 0;
    AP_RDT_Param.EnECCInfo = 1;
    AP_RDT_Param.ResultFilter = 0;
    std::memset(AP_RDT_Param.wRsltBlk[kPort], 0, sizeof AP_RDT_Param.wRsltBlk[kPort]);
    platform::SetLocalTimeSource([] {
      platform::LocalTime t;
      t.year = 2026, t.month = 3, t.day = 3, t.hour = 9, t.minute = 5, t.second = 7;
      return t;
    });
    for (uint8_t c = 0; c < kChannels; ++c)
      for (uint8_t lun = 0; lun < kLuns; ++lun) dies_.push_back(Die(c, lun));
  }
  void TearDown() override {
    platform::SetLocalTimeSource({});
    ProcedurePortTest::TearDown();
  }

  // The die on channel c, LUN lun: under the sorting firmware its result
  // block sits at bank lun (bank 0 + highest bank 0 + 1 for LUN 1).
  static sim::SortDieDescription Die(uint8_t c, uint8_t lun) {
    sim::SortDieDescription d;
    d.ch = c, d.bank = lun, d.block = kResultBlock;
    d.tagCh = c, d.tagBank = lun, d.tagDie = static_cast<uint8_t>(c * kLuns + lun);
    d.badUnits = {{static_cast<uint16_t>(4 + lun), 0x01}, {0x10, 0x03}};
    d.totals = {20, 1, 2, 3, 10};
    d.errorPageCount = 1;
    d.factoryPageCount = 2;
    d.whole.serial = "SN:12/34";
    d.whole.sortTime = 1000000;
    d.whole.maxBadPerPlane = 10, d.whole.maxBadPerDie = 20, d.whole.maxReadFailPerPlane = 3;
    d.whole.maxProgramFailPerPlane = 4, d.whole.maxEraseFailPerPlane = 5;
    d.whole.maxBadPerDrive = 0, d.whole.maxProgramFailPerDrive = 6, d.whole.maxEraseFailPerDrive = 7;
    d.whole.thermal = 65, d.whole.nonSlcErrBitTh = 70, d.whole.slcErrBitTh = 40;
    d.whole.nandTestLoops = 12, d.whole.slcTestLoops = 4;
    d.whole.fwVersion = "S10007";
    d.whole.toolVersion = "RIR_V1.000", d.whole.gdpVersion = "GDP12345", d.whole.toolText = "PELTRIX TESTTEXT";
    for (int i = 0; i < kChannels * kLuns; ++i) {
      sim::SortDieInfoRecord r;
      r.badBlocks = static_cast<uint16_t>(3 + i), r.planeBad = {static_cast<uint16_t>(2 + i), 1, 0, 0};
      r.eccFails = 1, r.programFails = 2, r.eraseFails = 0, r.factoryBad = 1;
      d.dieInfo.push_back(r);
    }
    // Region of (tag channel, tag bank): 784 bytes each, 16 banks a channel.
    d.factoryBitmap.assign(size_t{kChannels} * 16 * 784, 0);
    d.factoryBitmap[(size_t{c} * 16 + lun) * 784 + 5] = 0x0C;  // blocks 42 and 43, unit 21
    d.errors = {{lun, c, 0x3, 2, 1, 5, 0x10, 0, 2, 40, false, 1, 1000000},
                {static_cast<uint8_t>(lun ^ 1), c, 0x1, 1, 0, 6, 0x11, 0, 0, 0, false, 1, 0}};  // another die's
    d.eccLevels.assign(64, 0);
    d.eccLevels[0] = 3, d.eccLevels[2] = 7, d.eccLevels[3] = 0xFF, d.eccLevels[4] = 7;
    return d;
  }

  void WriteDrive() {
    for (const auto& d : dies_) {
      ASSERT_TRUE(sim::WriteSortDie(controller_->Nand(), d));
      AP_RDT_Param.wRsltBlk[kPort][d.ch][d.bank] = d.block;
    }
  }
  bool Read(bool interactive = true) {
    RdtReadControl control;
    out_ = RdtReadout{};
    return ShowSortingResult(kPort, interactive, out_, control);
  }
  fs::path SortingLog() const { return folder_.path() / "Sorting_Log"; }
  fs::path DriveFolder() const { return SortingLog() / "0303_090507_Port08_SN_12_34"; }

  // The tree against tests/data/sorting_tree/<name>; PELTRIX_UPDATE_GOLDEN
  // writes it there instead.
  void ExpectGoldenTree(const std::string& name) {
    golden_tree::ExpectTreeEquals(SortingLog(), fs::path(PELTRIX_TEST_DATA) / "sorting_tree" / name);
  }

  std::shared_ptr<sim::PreformatController> controller_;
  std::vector<sim::SortDieDescription> dies_;
  RdtReadout out_;
  ScriptedDialogs dialogs_;  // any box no test expects fails it
};

TEST_F(SortingResultReaderTest, PassingDriveLeavesItsTree) {
  WriteDrive();
  ASSERT_TRUE(Read());
  ExpectGoldenTree("passing");
  EXPECT_EQ(TreeFolders(DriveFolder()),
            (std::vector<std::string>{"All_BadBlock", "ECC_INFO", "Sorting_NG", "Sorting_NG/Factory_NG",
                                      "Sorting_NG/SortingLog_NG", "Sorting_OK", "Sorting_OK/Factory_OK",
                                      "Sorting_OK/SortingLog_OK"}));
  EXPECT_EQ(out_.sReportDir, DriveFolder().string() + "/");
  EXPECT_EQ(out_.sReportSN, "SN:12/34");
}

TEST_F(SortingResultReaderTest, ReadoutOfEachDie) {
  WriteDrive();
  ASSERT_TRUE(Read());
  EXPECT_TRUE(out_.bRdtModeDrive);
  EXPECT_EQ(out_.bMaxLun0Bank, 0);
  EXPECT_EQ(out_.bCurLun, 1);
  for (uint8_t c = 0; c < kChannels; ++c)
    for (uint8_t lun = 0; lun < kLuns; ++lun) {
      SCOPED_TRACE(testing::Message() << "CH" << int{c} << " LUN" << int{lun});
      const RdtUiDieRecord& rec = out_.RdtUiDieResult[size_t{lun} * kChannels + c];
      const int tag = c * kLuns + lun;
      EXPECT_EQ(rec.uiChannel, c);
      EXPECT_EQ(rec.lun, lun);
      EXPECT_EQ(rec.totalBad, 3 + tag);
      EXPECT_EQ(rec.planeBad[0], 2 + tag);
      EXPECT_EQ(out_.dwAllBBCnt[lun][c][0], 3u + static_cast<uint32_t>(tag));
      EXPECT_EQ(out_.dwFactoryBBCnt[lun][c][0], 2u);
      EXPECT_EQ(out_.lights[FormatText("SR_Die_Shape_C%dB%d", c, 0)], RdtColour::Green);
    }
  EXPECT_EQ(out_.dwAllBBSum[0][0], 3u + 4u);
  EXPECT_EQ(out_.dwFactoryBBSum[1][0], 4u);
  EXPECT_EQ(out_.lights["SR_Total_Shape"], RdtColour::Green);
  EXPECT_EQ(out_.editTexts["SN_View"], " SN:12/34");
  EXPECT_EQ(out_.editTexts["Total_Time_View"], " 00:41:40");
  EXPECT_EQ(out_.editTexts["ResultFilter_LE"], "By RDT");
  EXPECT_EQ(out_.editTexts["RDT_Result_View"], "This Sort by plane");
  EXPECT_EQ(out_.editTexts["Pg_Fail_View"], "8");  // two planes of one record on each of four dies
  EXPECT_EQ(out_.editTexts["Total_Fail_View"], "8");
  EXPECT_EQ(out_.editTexts["RDT_BadCount_LE"], "[C0,B0]:2\n");
  EXPECT_EQ(out_.listRows["ALLBB_View"].size(), 8u);
  EXPECT_EQ(out_.listRows["Factory_View"].size(), 4u);
  EXPECT_EQ(out_.listRows["Factory_View"][0], (RdtRow{"1", "0", "0", "0", "0x0015", "0x002a", "0x002b", "", ""}));
  ASSERT_EQ(out_.listRows["RDT_View"].size(), 4u);
  EXPECT_EQ(out_.listRows["RDT_View"][0],
            (RdtRow{"01", "0", "0", "0", "0x0010", "0x0020", "0x0021", "", "", "5", "0", "PROGRAM",
                    tables::ErrorActionText(1), " 00:41:40", "1(TLC)", "2", "40"}));
  // ECC: blocks 3, 0, 7, 0xFF, 7 and zeros; the tab of the last die of index 3.
  const RdtEccTab& tab = out_.eccStat.tabs[3];
  EXPECT_TRUE(tab.filled);
  EXPECT_EQ(tab.caption, "C1/ B0(1)");
  EXPECT_EQ(tab.maxErrorBit, 7);
  EXPECT_EQ(tab.bins[7], 2);
  EXPECT_EQ(out_.eccStat.lowestNonZeroBin, 3);
  EXPECT_EQ(out_.eccStat.mostFrequentBin, 0);
  EXPECT_FALSE(out_.eccStat.tabs[4].filled);
  const auto& memo = out_.memoLines["RDTSetting_Memo"];
  EXPECT_EQ(std::count(memo.begin(), memo.end(), "Erase Fail Th = 5"), 2);
  EXPECT_EQ(memo.front(), "=== RIR: RIR_V1.000 ===");
  // The limits of the last die's head, committed once.
  EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerDie, 20);
  EXPECT_EQ(AP_RDT_Param.wEraseBadperDrive, 7);
}

}  // namespace

namespace {

// Faults of single dies: each leaves its golden tree and its mark on the
// drive lights and the result text.
struct FaultCase {
  const char* name;
  void (*apply)(std::vector<sim::SortDieDescription>& dies);
  void (*after)(sim::PreformatController& controller);  // after the drive is written
  RdtColour totalLight;
  const char* resultText;
};

const FaultCase kFaultCases[] = {
    // The error page of CH1 LUN0 reads with a bad status.
    {"bad_status", [](auto&) {},
     [](sim::PreformatController& c) { c.SetPageFault(1, 0, tables::SORTING_ERROR_PAGE_NO, Fault::StatusZero); },
     RdtColour::Red, "Can Not Find RDT Log"},
    // CH0 LUN1's mark page lacks "SORT": the die is left out of every report.
    {"missing_sort", [](auto& dies) { dies[1].markTag = false; }, [](sim::PreformatController&) {},
     RdtColour::Green, "This Sort by plane"},
    // CH1 LUN1 has no result block.
    {"no_result_block", [](auto& dies) { dies[3].block = 0; }, [](sim::PreformatController&) {}, RdtColour::Red,
     "This Sort by plane"},
    // CH0 LUN0 names nine error pages (four roles are theirs); CH1 LUN0's
    // bad-block table counts more entries than the die has blocks.
    {"out_of_range",
     [](auto& dies) {
       dies[0].errorPageCount = 9;
       dies[2].bbCount = 65;
     },
     [](sim::PreformatController&) {}, RdtColour::Red, "Can Not Find RDT Log"},
    // CH0 LUN1 failed its sorting: ECC and data path.
    {"failed_die",
     [](auto& dies) {
       dies[1].whole.dieResult[1] = 0x21;
       dies[1].dieInfo[1].result = 0x21;
     },
     [](sim::PreformatController&) {}, RdtColour::Red, "This Sort by plane"},
};

class SortingReaderFaultTest : public SortingResultReaderTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(SortingReaderFaultTest, LeavesItsTree) {
  const FaultCase& c = GetParam();
  c.apply(dies_);
  WriteDrive();
  c.after(*controller_);
  ASSERT_TRUE(Read());
  ExpectGoldenTree(c.name);
  EXPECT_EQ(out_.lights["SR_Total_Shape"], c.totalLight);
  EXPECT_EQ(out_.lights["RDT_Bad_Shape"], c.totalLight);
  EXPECT_EQ(out_.editTexts["RDT_Result_View"], c.resultText);
}

INSTANTIATE_TEST_SUITE_P(Faults, SortingReaderFaultTest, testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(SortingResultReaderTest, RawDumpsOnlyWhenAsked) {
  WriteDrive();
  AP_RDT_Param.DumpRAWFile = 1;
  ASSERT_TRUE(Read());
  const auto files = TreeFiles(DriveFolder() / "Raw_Data");
  for (const char* name :
       {"Sorting_CH00_BK00_Lun00_AllBadBlock.raw", "Sorting_CH01_BK01_MarkPage.raw", "Sorting_CH01_BK01_EndPage.raw",
        "Sorting_CH00_BK00_WholeInfo_Page.raw", "Sorting_CH00_BK00_DieInfo_Page16.raw",
        "Sorting_CH00_BK00_Clear_DieInfo_Page.raw", "Sorting_CH00_BK00_FactoryBB_Page1.raw",
        "Sorting_CH00_BK00_ALLFactoryBB.raw", "Sorting_CH00_BK00_ECCInfo_Page17.raw", "Sorting_CH00_BK00_Error_Page0.raw",
        "Sorting_CH01_BK00_LUN01_ALLERROR_PAGE.raw", "Sorting_CH01_BK00_LUN01_Clear_ERROR_PAGE.raw"})
    EXPECT_TRUE(files.count(name)) << name;
  EXPECT_EQ(files.at("Sorting_CH01_BK01_MarkPage.raw").size(), 5208u);
  EXPECT_EQ(files.at("Sorting_CH00_BK00_ALLFactoryBB.raw").size(), 2u * kPageBytes);
  EXPECT_EQ(files.at("Sorting_CH00_BK00_Clear_DieInfo_Page.raw").size(), 4u * 48);
  EXPECT_EQ(ReadFile(DriveFolder() / "ECC_INFO" / "ECCInfo_CH1_BK0(L1).raw").size(), 64u);

  AP_RDT_Param.DumpRAWFile = 0;
  fs::remove_all(SortingLog());
  ASSERT_TRUE(Read());
  EXPECT_FALSE(fs::exists(DriveFolder() / "Raw_Data"));
  EXPECT_TRUE(TreeFiles(DriveFolder() / "ECC_INFO").empty());
}

// The first die's whole-info page reads bad: the serial number comes from
// the next die whose whole-info and die-info pages both read.
TEST_F(SortingResultReaderTest, SerialNumberFromTheNextReadableDie) {
  dies_[0].whole.serial = "FIRST";
  dies_[1].whole.serial = "SECOND";
  dies_[2].whole.serial = "THIRD";
  WriteDrive();
  controller_->SetPageFault(0, 0, tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::StatusZero);
  controller_->SetPageFault(0, 1, tables::SORTING_DIE_INFO_PAGE_NO, Fault::StatusZero);
  ASSERT_TRUE(Read());
  EXPECT_EQ(out_.sReportSN, "THIRD");
}

// No die gives a serial number: no tree is made. Where a page of that
// search could not be read, the read-out says which; a page whose status
// says it holds nothing is no such reason.
struct NoSerialCase {
  const char* name;
  uint16_t page;
  Fault fault;
  const char* why;  // after each die's name; empty: no reason
};

const NoSerialCase kNoSerialCases[] = {
    {"whole_info_holding_nothing", tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::StatusZero, ""},
    {"whole_info_status_unreadable", tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::StatusCommandFails,
     ": the status of page 15 of block 0x32 could not be read."},
    {"whole_info_unreadable", tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::ReadCommandFails,
     ": page 15 of block 0x32 could not be read."},
    {"die_info_unreadable", tables::SORTING_DIE_INFO_PAGE_NO, Fault::ReadCommandFails,
     ": page 16 of block 0x32 could not be read."},
};

class NoSerialNumberTest : public SortingResultReaderTest, public testing::WithParamInterface<NoSerialCase> {};

TEST_P(NoSerialNumberTest, MakesNoTreeAndSaysWhatCouldNotBeRead) {
  const NoSerialCase& c = GetParam();
  WriteDrive();
  for (const auto& d : dies_) controller_->SetPageFault(d.ch, d.bank, c.page, c.fault);
  std::vector<std::string> why;
  if (*c.why)
    for (const char* die : {"CH0 BK0 LUN 0", "CH0 BK0 LUN 1", "CH1 BK0 LUN 0", "CH1 BK0 LUN 1"})
      why.push_back(std::string(die) + c.why);
  EXPECT_FALSE(Read(false));
  EXPECT_EQ(out_.noSerialWhy, why);
  EXPECT_TRUE(out_.notWhole.empty());
  EXPECT_FALSE(fs::exists(SortingLog()));
}

INSTANTIATE_TEST_SUITE_P(SerialSearch, NoSerialNumberTest, testing::ValuesIn(kNoSerialCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Once a die gives the serial number, what earlier dies could not give is
// no reason any more: the main pass reads it again and tells what it
// passes over.
TEST_F(SortingResultReaderTest, ASerialNumberFoundLeavesNoReasonForNone) {
  WriteDrive();
  controller_->SetPageFault(0, 0, tables::SORTING_WHOLE_INFO_PAGE_NO, Fault::StatusCommandFails);
  EXPECT_FALSE(Read(false));
  EXPECT_TRUE(out_.noSerialWhy.empty());
  EXPECT_EQ(out_.notWhole,
            std::vector<std::string>{"CH0 BK0 LUN 0: the status of page 15 of block 0x32 could not be read."});
}

// A failed page command shows its box only when interactive; the die is
// passed over and the others are read. What was passed over keeps the
// read-out from being whole: it says so, and the tree keeps its marker.
TEST_F(SortingResultReaderTest, FailedPageCommandBoxesWhenInteractive) {
  WriteDrive();
  controller_->SetPageFault(1, 0, tables::SORTING_MARK_PAGE_NO, Fault::ReadCommandFails);
  controller_->SetPageFault(0, 1, tables::SORTING_FACTORY_BB_PAGE_NO, Fault::ReadCommandFails);
  const std::vector<std::string> missing{"CH0 BK0 LUN 1: page 7 of block 0x32 could not be read.",
                                         "CH1 BK0 LUN 0: page 2 of block 0x32 could not be read."};
  EXPECT_FALSE(Read(false));
  EXPECT_EQ(out_.notWhole, missing);
  EXPECT_TRUE(fs::exists(DriveFolder() / results::kIncompleteMarkerName));
  fs::remove_all(SortingLog());
  dialogs_.ExpectMessage(platform::MessageKind::Plain, "", "Factory Page read: fail. Block:50  Page:7")
      .ExpectMessage(platform::MessageKind::Plain, "", "Sorting Page read: fail. Block:50  Page: 2");
  EXPECT_FALSE(Read(true));
  EXPECT_EQ(out_.notWhole, missing);
  EXPECT_TRUE(fs::exists(DriveFolder() / results::kIncompleteMarkerName));
  EXPECT_EQ(out_.RdtUiDieResult[1].totalBad, 0) << "CH1 LUN0 passed over";
  EXPECT_EQ(out_.RdtUiDieResult[2].totalBad, 4) << "CH0 LUN1 read on with its other factory page";
}

}  // namespace

namespace {

// A page whose status cannot be read is passed over like a page whose
// command failed: the read-out is not whole, names it, and the tree keeps
// its marker. A status that says the page holds nothing is the end of what
// the die has: the read-out stays whole.
struct StatusCase {
  const char* name;
  uint8_t ch, bank;
  uint16_t page;
  Fault fault;
  std::vector<std::string> missing;  // empty: whole
};

const StatusCase kStatusCases[] = {
    {"mark_page", 1, 0, tables::SORTING_MARK_PAGE_NO, Fault::StatusCommandFails,
     {"CH1 BK0 LUN 0: the status of page 2 of block 0x32 could not be read."}},
    {"bad_block_table", 0, 1, tables::SORTING_BBTABLE_PAGE_NO, Fault::StatusCommandFails,
     {"CH0 BK0 LUN 1: the status of page 0 of block 0x32 could not be read."}},
    {"error_page", 1, 1, tables::SORTING_ERROR_PAGE_NO, Fault::StatusCommandFails,
     {"CH1 BK0 LUN 1: the status of page 3 of block 0x32 could not be read."}},
    {"end_page", 0, 0, tables::SORTING_END_PAGE_NO, Fault::StatusCommandFails,
     {"CH0 BK0 LUN 0: the status of page 19 of block 0x32 could not be read."}},
    {"error_page_holding_nothing", 1, 1, tables::SORTING_ERROR_PAGE_NO, Fault::StatusZero, {}},
};

class SortingReaderStatusTest : public SortingResultReaderTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(SortingReaderStatusTest, APassedOverPageIsNamed) {
  const StatusCase& c = GetParam();
  WriteDrive();
  controller_->SetPageFault(c.ch, c.bank, c.page, c.fault);
  EXPECT_EQ(Read(false), c.missing.empty());
  EXPECT_EQ(out_.notWhole, c.missing);
  EXPECT_EQ(fs::exists(DriveFolder() / results::kIncompleteMarkerName), !c.missing.empty());
}

INSTANTIATE_TEST_SUITE_P(StatusReads, SortingReaderStatusTest, testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A die map that puts a die on a channel the part lacks: that die's pages
// lie past the page buffer, so nothing is read, the read-out says why and
// leaves no tree.
TEST_F(SortingResultReaderTest, ADieOnAChannelThePartLacksRefusesTheReadout) {
  WriteDrive();
  AP_INIState.b_die_2_cech_GDP[0] = 0x0B;  // CH3 CE2, where the walk meets CH0 first
  AP_RDT_Param.wRsltBlk[kPort][3][2] = kResultBlock;
  size_t commands = 0;
  drive_->SetCommandHook([&](const platform::ScsiCommand&, std::stop_token) { ++commands; });
  EXPECT_FALSE(Read());
  drive_->SetCommandHook({});
  EXPECT_EQ(out_.notWhole, std::vector<std::string>{"The die map puts a die on CH3 (CE2, LUN 0), but the part has 2 "
                                                    "channels. The sorting result is not read."});
  EXPECT_EQ(commands, 0u);
  EXPECT_FALSE(fs::exists(SortingLog()));
}

// A folder that cannot be made is told in the "Error" box Save All shows,
// naming the drive's folder and why, whether the read-out asks or not.
TEST_F(SortingResultReaderTest, FolderFailureAnswersFalseAndTellsTheOperator) {
  WriteDrive();
  fs::create_directories(SortingLog());
  std::ofstream(DriveFolder()) << "a file in the folder's place";
  const std::string drive = DriveFolder().string() + "/";
  for (bool interactive : {true, false}) {
    dialogs_.ExpectError("The report in \"" + drive + "\" could not be written whole.\nCannot create \"" + drive +
                         "\" (a file is in its place)");
    EXPECT_FALSE(Read(interactive));
    EXPECT_TRUE(out_.treeRefusedTold);
  }
}

// The die's result byte: its lines in the sorting log, the die box's message
// label (the last set bit in table order), the drive lights and the die's light.
TEST_F(SortingResultReaderTest, ResultByteLightsAndLines) {
  struct Case {
    uint8_t result;
    uint16_t badBlocks;
    RdtColour die, total;
    std::vector<std::string> lines;
    const char* label;  // nullptr: the label is left as the window made it
  };
  const Case cases[] = {
      {0x03, 12, RdtColour::Red, RdtColour::Red,
       {"Sorting Result: [P05] BadBlock over spec", "Sorting Result: [P07] ECC fail Occur"}, "Err:P07"},
      {0xC0, 12, RdtColour::Yellow, RdtColour::Red,
       {"Sorting Result: [P35] Not Finish", "Sorting Result: [P33] Dram fail"}, "Err:P33"},
      {0x02, 0, RdtColour::Red, RdtColour::Red, {}, nullptr},
      {0x00, 12, RdtColour::Green, RdtColour::Green, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.result});
    dies_ = {Die(0, 0)};
    dies_[0].whole.dieResult[0] = c.result;
    dies_[0].dieInfo[0].badBlocks = c.badBlocks;
    std::memset(AP_RDT_Param.wRsltBlk[kPort], 0, sizeof AP_RDT_Param.wRsltBlk[kPort]);
    WriteDrive();
    AP_INIState.b_die_2_cech_GDP[1] = AP_INIState.b_die_2_cech_GDP[4] = AP_INIState.b_die_2_cech_GDP[5] = 0xFF;
    fs::remove_all(SortingLog());
    ASSERT_TRUE(Read());
    EXPECT_EQ(out_.lights["SR_Die_Shape_C0B0"], c.die);
    EXPECT_EQ(out_.lights["SR_Total_Shape"], c.total);
    const std::string folder = c.result ? "Sorting_NG/SortingLog_NG" : "Sorting_OK/SortingLog_OK";
    const std::string log = ReadFile(DriveFolder() / folder / "SN_12_34_S_BK0(0)CH0.ms1");
    std::vector<std::string> lines;
    for (size_t at = log.find("Sorting Result: "); at != std::string::npos; at = log.find("Sorting Result: ", at + 1))
      lines.push_back(log.substr(at, log.find("\r\n", at) - at));
    EXPECT_EQ(lines, c.lines);
    const auto label = out_.labelTexts.find("SR_Die_Msg_Label_C0B0");
    if (c.label) {
      ASSERT_NE(label, out_.labelTexts.end());
      EXPECT_EQ(label->second, c.label);
    } else {
      EXPECT_EQ(label, out_.labelTexts.end());
    }
  }
}

TEST_F(SortingResultReaderTest, StopEndsTheReadWithoutResult) {
  WriteDrive();
  RdtReadControl control;
  control.stop = true;
  EXPECT_FALSE(ShowSortingResult(kPort, true, out_, control));
}

// The tree's files are flushed once at the end: until then the drive's folder
// carries a marker, so a read-out cut short leaves a tree a reader can tell
// from a whole one.
TEST_F(SortingResultReaderTest, ReadoutCutShortLeavesItsTreeMarkedIncomplete) {
  WriteDrive();
  size_t commands = 0;
  drive_->SetCommandHook([&](const platform::ScsiCommand&, std::stop_token) { ++commands; });
  ASSERT_TRUE(Read(false));
  const fs::path marker = DriveFolder() / results::kIncompleteMarkerName;
  EXPECT_FALSE(fs::exists(marker)) << "a whole read-out drops its marker";
  const size_t midway = commands / 2;

  struct Case {
    const char* name;
    std::function<void(RdtReadControl&)> atMidway;
    std::function<void()> before;
    std::string told;  // the reason of the "Error" box, if any
  };
  const std::string drive = DriveFolder().string() + "/";
  const Case cases[] = {
      {"stopped (the window closed)", [](RdtReadControl& control) { control.stop = true; }, [] {}, ""},
      {"drive unplugged", [this](RdtReadControl&) { drive_->Unplug(); }, [] {}, ""},
      {"a report file not written", [](RdtReadControl&) {},
       [this] { fs::create_directories(DriveFolder() / "TproTime.ms1"); },
       "Cannot write \"" + drive + "TproTime.ms1\" (rename: " + std::strerror(EISDIR) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(SortingLog());
    c.before();
    if (!c.told.empty()) dialogs_.ExpectError(results::TreeNotWrittenText(drive, c.told));
    RdtReadControl control;
    size_t seen = 0;
    drive_->SetCommandHook([&](const platform::ScsiCommand&, std::stop_token) {
      if (++seen == midway) c.atMidway(control);
    });
    out_ = RdtReadout{};
    ShowSortingResult(kPort, false, out_, control);
    drive_->SetCommandHook({});
    drive_->Replug();
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(DriveFolder() / "Sorting_AllBB.ms1")) << "the files written so far stay";
  }
}

// A disk that refuses the tree's files: the read-out ends with an "Error"
// box naming the folder and the reason, interactive or not, and the tree
// never looks whole (no marker, no tree; a file missing, the marker kept).
TEST_F(SortingResultReaderTest, TreeNotWrittenWholeEndsWithAnErrorBox) {
  WriteDrive();
  const std::string drive = DriveFolder().string() + "/";
  const struct {
    const char* refused;  // a part of the paths the disk refuses
    const char* reasonFile;
    bool read;  // the read-out still fills the window (but never as whole)
  } cases[] = {
      {"Sorting_Log", results::kIncompleteMarkerName, false},  // the disk is full
      {"_TotalResult.ms1", "SN_12_34_TotalResult.ms1", true},
  };
  for (const auto& c : cases)
    for (const bool interactive : {true, false}) {
      SCOPED_TRACE(std::string(c.refused) + (interactive ? " interactive" : ""));
      fs::remove_all(SortingLog());
      const platform::ScopedWriteFault full(ENOSPC, c.refused);
      dialogs_.ExpectError(results::TreeNotWrittenText(
          drive, "Cannot write \"" + drive + c.reasonFile + "\" (write: " + std::strerror(ENOSPC) + ")"));
      EXPECT_FALSE(Read(interactive));
      EXPECT_EQ(fs::exists(DriveFolder()), c.read);
      EXPECT_EQ(out_.notWhole.empty(), !c.read);
      if (c.read) {
        EXPECT_TRUE(fs::exists(drive + results::kIncompleteMarkerName));
      }
    }
}

TEST_F(SortingResultReaderTest, PageBufferTooSmallForThePartIsAClearFailure) {
  WriteDrive();
  AP_Flash.bMPChannel = 4;
  AP_Flash.bPageSectors = 72;  // 4 x 36 KB
  EXPECT_FALSE(Read());
  EXPECT_FALSE(fs::exists(SortingLog()));
}

}  // namespace
