// Several simulated drives through one production run at the same time:
// preformat, the firmware download (which rebuilds the MP lists for each
// drive's info page) and the table checks (which read each drive's system
// info page back). Each worker works on its port's own records, so the run
// leaves the process-wide records as START found them, and a ThreadSanitizer
// build of this test reports any worker writing a record another reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../SyntheticImages.h"
#include "../TempFolder.h"
#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "platform/TimerService.h"
#include "run/production/Dispatcher.h"
#include "run/engineering/ErrorReport.h"
#include "run/production/ExecuteThread.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunController.h"
#include "run/production/TestItems.h"
#include "settings/ApParam.h"
#include "settings/RDTParam.h"
#include "settings/RecordView.h"
#include "settings/Switches.h"
#include "sim/DiagPrograms.h"
#include "sim/ModeGate.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimDrive.h"
#include "sim/SimRegistry.h"
#include "tables/FileChecks.h"
#include "tables/TablePages.h"

namespace {

// Runs four simulated drives through ExecuteThread at once and checks that results stay with their
// port. SetUp fills the process-wide records for one flash geometry, PreparePort resets a port's
// own records, and PlugDrive attaches a simulated controller to it. Only then is the run snapshot
// taken and handed to RunEveryDrive, which launches one worker per port and blocks until they have
// ended. The tests read the per-port records after that point, when the workers no longer write
// them. The simulated NAND and AP_Flash are both built from these constants and have to agree.
constexpr int kDrives = 4;
constexpr uint8_t kChannels = 4;
constexpr uint16_t kBlocks = 64, kPages = 128;
constexpr uint8_t kPageSectors = 16;
const std::vector<int> kRows = {ROW_PREFORMAT, ROW_DOWNLOAD, ROW_CHECK_TABLES};

sim::NandGeometry Geometry() {
  sim::NandGeometry g;
  g.channels = kChannels;
  g.banks = 1;
  g.blocks = kBlocks;
  g.pagesPerBlock = kPages;
  g.pageSectors = kPageSectors;
  g.planes = 2;
  return g;
}

// Describes the simulated part to the production code; the counts must match Geometry(), from
// which the simulated NAND is built. With 64 blocks in two planes, wPlaneBlocks is 32.
void UsePart() {
  AP_Flash = {};
  AP_Flash.bMPChannel = kChannels;
  AP_Flash.bMPBank = 1;
  AP_Flash.ucDiePerCE = 1;
  AP_Flash.ucPlanes = 2;
  AP_Flash.wBlocks = AP_Flash.wICBlock = kBlocks;
  AP_Flash.wPlaneBlocks = kBlocks / 2;
  AP_Flash.wBlockPages = AP_Flash.wPagesNum = kPages;
  AP_Flash.bPageSectors = kPageSectors;
  AP_Flash.wPageSize = kPageSectors / 2;
  AP_Flash.bFlashVendor = 1;
  uint16_t pages[kPageRoles];
  for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
  SetPageNoTable(AP_Flash, pages);
  // The literal has 15 characters, so copying 16 bytes takes its terminating zero along.
  std::memcpy(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00", 16);
  const sim::DiagModuleConfig module;
  std::memcpy(AP_FwSet.FlashIDList[0], module.flashId.data(), 6);
  AP_FwSet.bFlashIDNum = 1;
  AP_FwSet.bEnSPI = 0;
}

void UseSettings() {
  AP_INIState_t& s = AP_INIState;
  std::memset(&s, 0, sizeof s);
  s.SCSICMDTOValue = 10;
  s.wDisableMptLog = 0xFF;
  s.wDelay = 100;
  s.wdelaySec = 5000;
  s.bdelayDieCondition = 12;
  std::snprintf(s.ModelNum, sizeof s.ModelNum, "%s", "Quarn RQ47V0x SSD");
  // Fill first, then overwrite: the loop below sets only the entries of the four channels in use,
  // and the rest of these three tables keeps 0xFF.
  std::memset(s.bBank_Ch_Power, 0xFF, sizeof s.bBank_Ch_Power);
  std::memset(s.bBank_Ch_Remap, 0xFF, sizeof s.bBank_Ch_Remap);
  std::memset(s.b_die_2_cech_GDP, 0xFF, sizeof s.b_die_2_cech_GDP);
  for (uint8_t ch = 0; ch < kChannels; ++ch) {
    s.bBank_Ch_Power[ch][0] = kChannels;
    s.bBank_Ch_Remap[ch][0] = ch;
    s.b_die_2_cech_GDP[ch] = static_cast<uint8_t>(ch * 4);
    s.MPFwChannelSet[ch] = ch;
  }
  synthetic::UseDiagnosticSettings(s);
  s.MPChannel = kChannels;
  s.MPBank = 1;
  std::memset(s.MPFwBankSet, 0xFF, sizeof s.MPFwBankSet);
  s.MPFwBankSet[0] = 0;
  s.RemapEnable = 1;
  s.bCBwritedummy = 1;
  s.wPerPlaneBad = 40;
  s.bMaxChNum = kChannels;
  s.bMaxCENum = 1;
  s.SetMaxLBAValue = 0x10000;
  std::snprintf(s.FlashUniName, sizeof s.FlashUniName, "%s", "WBG");
  for (int row : kRows) s.enTestItemIndex[row] = 1;
  AP_RDT_Param.RDTSearchRange = 10;
  AP_RDT_Param.RDTStop = 1;
  bSataBusMode = 2;
}

// Clears what an earlier test may have left in this port's records. Both tests use the same ports,
// so it has to run before the launch. Serial numbers and WWNs differ by port: port 0 gets
// SN0000000001 and 123456789, port 1 gets SN0000000002 and 123456790.
void PreparePort(int port) {
  std::memset(&PortDevInfo[port], 0, sizeof PortDevInfo[port]);
  PortDevInfo[port].bActive = 1;
  std::snprintf(PortDevInfo[port].sSN, sizeof PortDevInfo[port].sSN, "SN%010d", port + 1);
  std::snprintf(PortDevInfo[port].sWWN, sizeof PortDevInfo[port].sWWN, "%d", 123456789 + port);
  SetPanelEntry(port, {});
  AP_Instance_t& in = AP_Instance[port];
  std::memset(in.LdrBlkStatus, 0, sizeof in.LdrBlkStatus);
  ResetPortLoaderFacts(port);
  in.ucLoaderBlockNum = 2;
  // Loader status is laid out with eight bytes per channel, so the four channels set bytes 0, 8,
  // 16 and 24, all within the 32 bytes copied to the raw table.
  for (uint8_t ch = 0; ch < kChannels; ++ch) in.LdrBlkStatus[ch * 8] = 0x3;
  std::memcpy(in.RawLdrBlkStatus, in.LdrBlkStatus, 32);
  in.bInheritRDTBB = 0;
  in.wRdtRsltBlk = 0;
  std::memset(in.sDriveSN, 0, sizeof in.sDriveSN);
}

std::shared_ptr<sim::SimDrive> PlugDrive(int port,
                                         const std::function<void(sim::ProductionController&)>& inject = {}) {
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  config.nand = Geometry();
  config.storedFirmware = sim::Mode::System;
  config.bootFromLoaderBlocks = true;
  auto controller = std::make_shared<sim::ProductionController>(config);
  // Each drive gets its bad block in a different place: port 0 in channel 0 block 20, port 3 in
  // channel 3 block 23. This gives the first test something to count on every port, where it
  // expects a defect count above 0.
  controller->Nand().MarkFactoryBad(static_cast<uint8_t>(port % kChannels), 0, static_cast<uint16_t>(20 + port));
  // Faults go in before the drive is registered and attached; an empty function means that none is
  // injected.
  if (inject) inject(*controller);
  const std::string path = "sim:concurrent" + std::to_string(port);
  auto drive = sim::AddModeDrive(path, {}, controller);
  AttachPortDevice(port, path.c_str());
  AP_Instance[port].bUSBCmdPath = 0;
  AP_Instance[port].bSATACmdMode = 2;
  controller->SetChannelOpen(true);
  for (uint8_t ch = 0; ch < kChannels; ++ch) controller->SetFlashId(ch, 0, sim::DiagModuleConfig{}.flashId);
  return drive;
}

// Starts every drive's worker on `snapshot` and waits until each has ended.
void RunEveryDrive(const std::shared_ptr<const RunSnapshot>& snapshot) {
  platform::TimerService timers;
  RunController controller(timers);
  auto join = std::make_shared<RunJoin>();
  // Set before the first launch, so that a worker ending at once still wakes the wait below. The
  // captured shared pointer keeps the join object alive for as long as the listener exists.
  controller.SetPhaseListener([join](int, PortPhase) { join->Notify(); });
  for (int port = 0; port < kDrives; ++port) {
    // The worker's function copies param, since this one lives only for the current pass of the
    // loop while the worker runs on.
    ExecuteThreadParam param{port, snapshot};
    const bool launched =
        controller.Launch(port, WorkerRole::Production, [param](PortWorker& w) { ExecuteThread(w, param); });
    ASSERT_TRUE(launched) << port;
  }
  // A notification says only that some phase changed, so the predicate looks at all four ports and
  // lets go when none is Running.
  join->Wait([&] {
    for (int port = 0; port < kDrives; ++port)
      if (controller.Phase(port) == PortPhase::Running) return false;
    return true;
  });
  controller.SetPhaseListener(nullptr);
  controller.StopAndJoinAll(60000);
}

// Gives both tests the same synthetic part, settings and firmware, and puts the saved copies of
// four shared records back in TearDown. Both tests start from the three rows of kRows that
// UseSettings enabled; the second one replaces that choice.
class ConcurrentDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = std::make_unique<AP_INIState_t>(AP_INIState);
    savedFlash_ = AP_Flash;
    savedFwSet_ = AP_FwSet;
    savedParam_ = AP_Param;
    platform::SetDebugOutputSink([](std::string_view line) {
      if (std::getenv("CONCURRENT_LOG")) std::fwrite(line.data(), 1, line.size(), stderr);
    });
    platform::SetClockSpeedup(20);  // a 10 s command time-out stays 500 ms of real time
    // Buffers are allocated once and then reused: a later test in the same process finds port 0's
    // buffer and skips the call.
    ASSERT_TRUE(AP_Instance[0].pWorkBuf || AllocPortBuffers());
    sim::InstallModeGate();
    ResetItemProcedures();
    UsePart();
    UseSettings();
    std::filesystem::create_directories(folder_ / "log");
    platform::SetProgramFolder(folder_.path());
    synthetic::UseDownloadFiles(folder_.path());
    // A system firmware whose first page carries the system mark: the
    // download builds each drive's info page (parameter block, MP lists,
    // geometry) into it, and the booted firmware answers the table checks
    // with that page.
    const auto firmware = synthetic::SystemFirmware(true);
    synthetic::UseCodeMapOf(firmware);
    AP_Param.sFwBin = AP_Param.sSysBin = synthetic::WriteBytes(folder_ / "fw.bin", firmware);
    SetSingleCodeFile(AP_Param.sFwBin);
  }
  void TearDown() override {
    // Ports let go of their devices before the simulated drives behind them are removed.
    for (int port = 0; port < kDrives; ++port) DetachPortDevice(port);
    sim::RemoveAllSimDrives();
    platform::SetProgramFolder({});
    platform::SetClockSpeedup(1);
    platform::SetDebugOutputSink({});
    AP_Param = savedParam_;
    AP_FwSet = savedFwSet_;
    AP_Flash = savedFlash_;
    AP_INIState = *savedSettings_;
  }

  TempFolder folder_;
  std::unique_ptr<AP_INIState_t> savedSettings_;
  AP_Flash_t savedFlash_{};
  AP_FwSet_t savedFwSet_{};
  AP_Param_t savedParam_{};
};

TEST_F(ConcurrentDrivesTest, EachWorkerKeepsItsDrivesFactsAndTheSharedRecordsStayAsStartLeftThem) {
  std::vector<std::shared_ptr<sim::SimDrive>> drives;
  for (int port = 0; port < kDrives; ++port) {
    PreparePort(port);
    drives.push_back(PlugDrive(port));
  }
  ResetAllPortRunValues();
  bForceReloadGDP = 0;
  RunStartInputs ui;
  ui.logFolder = (folder_ / "log").string() + "/";
  ui.checkedItemCount = static_cast<int>(kRows.size());
  const auto snapshot = TakeRunSnapshot(ui);
  // Copied after the snapshot is taken and before a worker starts, so any difference found later
  // was made during the run.
  const AP_Flash_t flashAtStart = AP_Flash;
  const AP_FwSet_t fwSetAtStart = AP_FwSet;
  const auto settingsAtStart = std::make_unique<AP_INIState_t>(AP_INIState);

  RunEveryDrive(snapshot);

  uint16_t defects[kDrives] = {};
  for (int port = 0; port < kDrives; ++port) {
    EXPECT_EQ(PortDevInfo[port].nExecuteStatus, STATUS_PASS)
        << "port " << port << " error " << PortDevInfo[port].nErrorCode;
    // The preformat counted this drive's bad blocks in the port's own copy;
    // the table check read its info page back into the port's flash record.
    PortRecords* mine = PortContext(port).Records();
    ASSERT_NE(mine, nullptr);
    defects[port] = mine->settings.DefectBBCount[port];
    EXPECT_GT(defects[port], 0) << port;
    EXPECT_EQ(mine->flash.bMPChannel, kChannels) << port;
  }
  EXPECT_EQ(std::memcmp(&AP_Flash, &flashAtStart, sizeof flashAtStart), 0);
  EXPECT_EQ(std::memcmp(&AP_FwSet, &fwSetAtStart, sizeof fwSetAtStart), 0);
  // DefectBBCount is part of this record, so the equality also shows that the counts have not
  // reached the shared settings yet; MergePortRunValues brings them over.
  EXPECT_EQ(std::memcmp(&AP_INIState, settingsAtStart.get(), sizeof AP_INIState), 0);

  MergePortRunValues(kDrives);
  for (int port = 0; port < kDrives; ++port) EXPECT_EQ(AP_INIState.DefectBBCount[port], defects[port]) << port;
  EXPECT_EQ(std::memcmp(&AP_Flash, &flashAtStart, sizeof flashAtStart), 0) << "a drive's facts stay its own";
}

}  // namespace

namespace {

// Two drives fail the flash interface test at the same time, each in its own
// way: each port's failure report shows only what its own drive left.
TEST_F(ConcurrentDrivesTest, TwoPortsFailingAtOnceEachReportShowsItsOwnFailure) {
  // SetUp ticked the three rows of the first test; they are cleared so that the flash interface
  // row is the only one left.
  std::memset(AP_INIState.enTestItemIndex, 0, sizeof AP_INIState.enTestItemIndex);
  AP_INIState.enTestItemIndex[ROW_FLASH_INTERFACE] = 1;
  // Indexed by port: ports 1 and 2 fail at different diagnostics, while 0 and 3 get an empty
  // function, which PlugDrive skips.
  const std::function<void(sim::ProductionController&)> faults[kDrives] = {
      {}, [](sim::ProductionController& c) { c.FailDiagnostic(DIAG_NAND_RESET, 0x01); },
      [](sim::ProductionController& c) { c.FailDiagnostic(DIAG_DATA_PATH, 0x02); }, {}};
  std::vector<std::shared_ptr<sim::SimDrive>> drives;
  for (int port = 0; port < kDrives; ++port) {
    PreparePort(port);
    drives.push_back(PlugDrive(port, faults[port]));
  }
  ResetAllPortRunValues();
  bForceReloadGDP = 0;
  RunStartInputs ui;
  ui.logFolder = (folder_ / "log").string() + "/";
  ui.checkedItemCount = 1;
  const auto snapshot = TakeRunSnapshot(ui);
  RunEveryDrive(snapshot);

  const std::vector<std::string> headlines = {"", "#FlashInterfaceTest - Check nand reset fail",
                                              "#FlashInterfaceTest - Check data path fail", ""};
  for (int port = 0; port < kDrives; ++port) {
    // Reports are built one by one after all workers have ended, so a mix-up between ports would
    // show as another port's headline or line count.
    const ErrorReport report = BuildErrorReport(port, TakeErrorReportInputs(port));
    if (headlines[port].empty()) {
      EXPECT_EQ(PortDevInfo[port].nErrorCode, 0) << port;
      continue;
    }
    EXPECT_EQ(PortDevInfo[port].nErrorCode, ROW_FLASH_INTERFACE) << port;
    // Stops the test before memo[0] is read from an empty report.
    ASSERT_FALSE(report.memo.empty()) << port;
    EXPECT_EQ(report.memo[0], headlines[port]) << port;
    EXPECT_EQ(report.memo.size(), port == 1 ? 1u : 2u) << port << ": the data path adds its decoded records";
  }
}

}  // namespace
