#pragma once
// The production bench shared by the benchmarks that run the real worker on
// simulated drives without the window: the part, the settings of an
// 11-item production run, a port prepared as the scan leaves it, a drive
// that boots what its loader blocks hold and answers after a modelled
// latency, and one run of N drives under the run controller.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchLog.h"
#include "bench/CpuTime.h"
#include "bench/LatencyModel.h"
#include "tests/SyntheticImages.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "platform/TimerService.h"
#include "run/production/ExecuteThread.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunController.h"
#include "run/production/TestItems.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "settings/Switches.h"
#include "sim/DiagPrograms.h"
#include "sim/ModeGate.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimDrive.h"
#include "sim/SimRegistry.h"
#include "tables/FileChecks.h"
#include "tables/TablePages.h"


namespace productionbench {

inline constexpr uint8_t kChannels = 4;
inline constexpr uint16_t kBlocks = 64, kPages = 128;
inline constexpr uint8_t kPageSectors = 16;

inline const std::vector<int> kRows = {ROW_FLASH_MODULE, ROW_BUS_INTERFACE, ROW_FLASH_INTERFACE, ROW_DRAM,
                                ROW_PREFORMAT,    ROW_DOWNLOAD,      ROW_UPLOAD,          ROW_RW_TEST,
                                ROW_CLEAR_SMART,  ROW_SET_MAX_LBA,   ROW_MODIFY_DEVICE_INFO};

inline sim::NandGeometry Geometry() {
  sim::NandGeometry g;
  g.channels = kChannels;
  g.banks = 1;
  g.blocks = kBlocks;
  g.pagesPerBlock = kPages;
  g.pageSectors = kPageSectors;
  g.planes = 2;
  return g;
}

// The part: four channels of one die, the simulated module's flash ID.
inline void SetUpPart() {
  AP_Flash.bMPChannel = kChannels;
  AP_Flash.bMPBank = 1;
  AP_Flash.ucDiePerCE = 1;
  AP_Flash.ucPlanes = 2;
  AP_Flash.wBlocks = AP_Flash.wICBlock = kBlocks;
  AP_Flash.wPlaneBlocks = kBlocks / 2;
  AP_Flash.wExtendBlock = 0;
  AP_Flash.wBlockPages = kPages;
  AP_Flash.wPagesNum = kPages;
  AP_Flash.bPageSectors = kPageSectors;
  AP_Flash.bFlashVendor = 1;
  uint16_t pages[kPageRoles];
  for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
  SetPageNoTable(AP_Flash, pages);
  std::memcpy(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00", 16);
  const sim::DiagModuleConfig module;
  std::memcpy(AP_FwSet.FlashIDList[0], module.flashId.data(), 6);
  AP_FwSet.bFlashIDNum = 1;
  AP_FwSet.bEnSPI = 0;
}

inline void SetUpDiagnostics(AP_INIState_t& s) {
  s.CheckFlashMask = 0x3F;
  s.bCheckFlashID = s.bCheckCHCE = 1;
  s.bCheckUNIC = s.bCheckVID = s.bCheckM26N28 = s.bChecktProg = s.bCheckCH0CE0 = 0;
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
  AP_RDT_Param.RDTSearchRange = 10;
  AP_RDT_Param.RDTStop = 1;
}

inline void SetUpSettings() {
  AP_INIState_t& s = AP_INIState;
  s.SCSICMDTOValue = 10;
  s.wDisableMptLog = 0xFF;
  s.wDelay = 100;
  s.wdelaySec = 5000;
  s.bdelayDieCondition = 12;
  s.bLunNumCount = s.bEnSM4 = s.bEnAES = s.EnAutoTestMode = 0;
  std::snprintf(s.ModelNum, sizeof s.ModelNum, "%s", "Quarn RQ47V0x SSD");
  SetUpDiagnostics(s);
  s.MPChannel = kChannels;
  s.MPBank = 1;
  std::memset(s.MPFwBankSet, 0xFF, sizeof s.MPFwBankSet);
  s.MPFwBankSet[0] = 0;
  s.bCB_Threshold = s.bChiprevision = 0;
  s.bQDP = s.EnReGetLDK = s.bUnbalance = s.Enassign_CB = 0;
  s.enAutoInherit = s.enLaterToEarly = s.enEarlyBad = s.bForceInheritRDT = 0;
  s.enKeepSmartInfo = s.enKeepEraseCount = 0;
  s.bToolMode = 0;
  s.RemapEnable = 1;
  s.bEnOPAL = s.EnSaveMPSetting = s.bEnCodeBank = 0;
  s.EnBinEraseBuild = s.bRecoveryMode = s.En_CodeCompare = 0;
  s.bDownloadSPI = s.EnK1K2K3 = 0;
  s.bCBwritedummy = 1;
  s.EnCheckRemap = s.EnThermalLog = s.EnCheckInherit = 0;
  s.EnLoadDefectFromFile = s.bFWLaterBBTh = s.bEnCrossInherit = s.bSkipGdpEF = 0;
  s.wPerPlaneBad = 40;
  s.bMaxChNum = kChannels;
  s.bMaxCENum = 1;
  s.bEnPartialGood = s.enEraseReBuildBad = 0;
  s.SetMaxLBAValue = 0x10000;
  s.CheckGPIO = s.EnBarCode = s.EnBarCodeWWN = 0;
  s.bSNInherit = s.EnKeepRDTSN = s.EnKeepRDTWWN = 0;
  s.enInheritRDT = s.enInheritSORTING = 0;
  s.EnReadOndrelSortingResult = s.bForceDisableDummyBin = 0;
  s.bEnWriteDummyBin = s.bEnWrite8KpageDummyBin = 0;
  std::snprintf(s.FlashUniName, sizeof s.FlashUniName, "%s", "WBG");
  std::memset(s.enTestItemIndex, 0, sizeof s.enTestItemIndex);
  for (int row : kRows) s.enTestItemIndex[row] = 1;
  s.TimeOut = 0;
  bSataBusMode = 2;
}

// The port's record as the scan leaves it, its loader blocks 0 and 1 on
// every die, and signed table pages in its work buffer.
inline void PreparePort(int port) {
  std::memset(&PortDevInfo[port], 0, sizeof PortDevInfo[port]);
  PortDevInfo[port].bActive = 1;
  std::snprintf(PortDevInfo[port].sSN, sizeof PortDevInfo[port].sSN, "SN%010d", port + 1);
  std::snprintf(PortDevInfo[port].sWWN, sizeof PortDevInfo[port].sWWN, "%d", 123456789 + port);
  SetPanelEntry(port, {});
  AP_Instance_t& in = AP_Instance[port];
  std::memset(in.LdrBlkStatus, 0, sizeof in.LdrBlkStatus);
  ResetPortLoaderFacts(port);
  in.ucLoaderBlockNum = 2;
  for (uint8_t ch = 0; ch < kChannels; ++ch) in.LdrBlkStatus[ch * 8] = 0x3;
  std::memcpy(in.RawLdrBlkStatus, in.LdrBlkStatus, 32);
  in.bInheritRDTBB = 0;
  in.wRdtRsltBlk = 0;
  std::memset(in.sDriveSN, 0, sizeof in.sDriveSN);
  uint8_t* work = in.pWorkBuf;
  for (int p = 3; p <= 53; ++p) std::memset(work + (p - 3) * kWorkPageStride, p, kWorkPageStride);
  auto sign = [&](int first, int count, tables::PageKind kind) {
    const auto& sig = tables::SignatureOf(kind);
    for (int p = first; p < first + count; ++p) std::memcpy(work + (p - 3) * kWorkPageStride, sig.data(), sig.size());
  };
  sign(3, 4, tables::PageKind::Defect);
  sign(7, 4, tables::PageKind::Early);
  sign(11, 4, tables::PageKind::Remap);
  sign(19, 1, tables::PageKind::System);
}

// A drive in its GDP image that boots what its loader blocks hold, a
// stored system firmware, the part's flash IDs, and every command answered
// after the modelled latency.
inline std::shared_ptr<sim::SimDrive> PlugDrive(int port) {
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  config.nand = Geometry();
  config.storedFirmware = sim::Mode::System;
  config.bootFromLoaderBlocks = true;
  auto controller = std::make_shared<sim::ProductionController>(config);
  controller->Nand().MarkFactoryBad(static_cast<uint8_t>(port % kChannels), 0, static_cast<uint16_t>(20 + port));
  auto drive = PlugSlowDrive(port, "sim:run" + std::to_string(port), controller);
  for (uint8_t ch = 0; ch < kChannels; ++ch) controller->SetFlashId(ch, 0, sim::DiagModuleConfig{}.flashId);
  return drive;
}

struct Figures {
  double wall = 0, cpu = 0;
  int drives = 0, passed = 0;
  size_t commands = 0;  // commands the drives received
  int watchdogKills = 0;           // ports the run's own watchdog ended
  bool stoppedByWatchdog = false;  // the bench stopped a run that outlasted its limit
};

// What a run may do besides the plain run: arm the plugged drives (a fault
// hook) before the workers start, and stop the run when it outlasts
// `watchdogSeconds` of real time (0: wait for ever); a run that needs
// this stop hung past the ports' own watchdogs.
struct RunOptions {
  std::function<void(std::vector<std::shared_ptr<sim::SimDrive>>&)> armDrives;
  double watchdogSeconds = 0;
};

inline Figures Run(int drives, const RunStartInputs& ui, const RunOptions& options = {}) {
  std::vector<std::shared_ptr<sim::SimDrive>> plugged;
  for (int port = 0; port < drives; ++port) {
    PreparePort(port);
    plugged.push_back(PlugDrive(port));
  }
  if (options.armDrives) options.armDrives(plugged);
  ResetAllPortRunValues();
  bForceReloadGDP = 0;
  platform::TimerService timers;
  RunController controller(timers);
  const auto snapshot = TakeRunSnapshot(ui);
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (int port = 0; port < drives; ++port) {
    ExecuteThreadParam param{port, snapshot};
    controller.Launch(port, WorkerRole::Production, [param](PortWorker& w) { ExecuteThread(w, param); });
  }
  Figures f;
  for (int port = 0; port < drives; ++port)
    while (controller.Phase(port) == PortPhase::Running && !f.stoppedByWatchdog) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real time: the wait costs no CPU
      // The ports' own watchdogs, as the window's event loop hands them on.
      for (int id : timers.TakeDue()) f.watchdogKills += controller.WatchdogExpired(id);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      f.stoppedByWatchdog = options.watchdogSeconds > 0 && seconds > options.watchdogSeconds;
    }
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.cpu = ProcessCpuSeconds() - cpu0;
  controller.StopAndJoinAll(60000);
  f.drives = drives;
  for (int port = 0; port < drives; ++port) {
    f.passed += PortDevInfo[port].nExecuteStatus == STATUS_PASS;
    f.commands += plugged[port]->CommandCount();
    DetachPortDevice(port);
  }
  sim::RemoveAllSimDrives();
  return f;
}

// The process around the runs: the log sink (PELTRIX_BENCH_LOG=1 shows the
// procedures' lines), the fast clock, the port buffers, the part, the
// settings and a program folder of its own with the download files.
struct Bench {
  std::filesystem::path folder;
  RunStartInputs ui;
};

inline std::optional<Bench> StartBench(const char* name) {
  RouteBenchOutput();
  platform::SetClockSpeedup(kClockSpeedup);
  if (!AllocPortBuffers()) {
    std::printf("AllocPortBuffers failed\n");
    return std::nullopt;
  }
  sim::InstallModeGate();
  ResetItemProcedures();
  SetUpPart();
  SetUpSettings();
  Bench bench;
  bench.folder = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(bench.folder / "log");
  platform::SetProgramFolder(bench.folder);
  synthetic::UseDownloadFiles(bench.folder);
  bench.ui.logFolder = (bench.folder / "log").string() + "/";
  bench.ui.checkedItemCount = static_cast<int>(kRows.size());
  return bench;
}

inline void EndBench(const Bench& bench) {
  FreePortBuffers();
  platform::SetProgramFolder({});
  std::error_code ec;
  std::filesystem::remove_all(bench.folder, ec);
}

}  // namespace productionbench
