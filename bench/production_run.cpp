// A production run of 1 and of 16 simulated drives through the real worker
// under the run controller: diagnostics, preformat, firmware download,
// upload, read/write test, SMART clear, max LBA and device info, each drive
// in its GDP image booting the written firmware from its loader blocks.
// Every command the drive answers waits a modelled device latency first, so
// the drives spend most of a run waiting, as real ones do. Prints the wall
// time of both runs, their ratio (1.0 when 16 drives cost no more wall time
// than one) and the CPU time per drive (tool and simulator share the
// process, so the simulator's work is included).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchLog.h"
#include "LatencyModel.h"
#include "CpuTime.h"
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
#include "run/ExecuteThread.h"
#include "run/PanelArrays.h"
#include "run/RunController.h"
#include "run/TestItems.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RdtParam.h"
#include "settings/Switches.h"
#include "sim/DiagPrograms.h"
#include "sim/ModeGate.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimDrive.h"
#include "sim/SimRegistry.h"
#include "tables/FileChecks.h"
#include "tables/TablePages.h"

namespace {

constexpr int kMaxDrives = 16;
constexpr uint8_t kChannels = 4;
constexpr uint16_t kBlocks = 64, kPages = 128;
constexpr uint8_t kPageSectors = 16;
const std::vector<int> kRows = {ROW_FLASH_MODULE, ROW_BUS_INTERFACE, ROW_FLASH_INTERFACE, ROW_DRAM,
                                ROW_PREFORMAT,    ROW_DOWNLOAD,      ROW_UPLOAD,          ROW_RW_TEST,
                                ROW_CLEAR_SMART,  ROW_SET_MAX_LBA,   ROW_MODIFY_DEVICE_INFO};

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

// The part: four channels of one die, the simulated module's flash ID.
void SetUpPart() {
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

void SetUpDiagnostics(AP_INIState_t& s) {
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

void SetUpSettings() {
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
std::shared_ptr<sim::SimDrive> PlugDrive(int port) {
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
};

Figures Run(int drives, const RunStartInputs& ui) {
  std::vector<std::shared_ptr<sim::SimDrive>> plugged;
  for (int port = 0; port < drives; ++port) {
    PreparePort(port);
    plugged.push_back(PlugDrive(port));
  }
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
  for (int port = 0; port < drives; ++port)
    while (controller.Phase(port) == PortPhase::Running)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real time: the wait costs no CPU
  Figures f;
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

void Print(const char* label, const Figures& f) {
  const int drives = std::max(f.drives, 1);
  std::printf("  %-10s wall %.3f s, tool+simulator CPU %.3f s per drive, %zu commands per drive, %d of %d passed\n",
              label, f.wall, f.cpu / drives, f.commands / drives, f.passed, f.drives);
}

}  // namespace

int main() {
  RouteBenchOutput();
  platform::SetClockSpeedup(kClockSpeedup);
  if (!AllocPortBuffers()) {
    std::printf("AllocPortBuffers failed\n");
    return 1;
  }
  sim::InstallModeGate();
  ResetItemProcedures();
  SetUpPart();
  SetUpSettings();
  const auto folder = std::filesystem::temp_directory_path() / ("peltrix-run-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "log");
  platform::SetProgramFolder(folder);
  synthetic::UseDownloadFiles(folder);
  RunStartInputs ui;
  ui.logFolder = (folder / "log").string() + "/";
  ui.checkedItemCount = static_cast<int>(kRows.size());

  std::printf("production run: %zu items, device latency %.2f ms per command (real time)\n", kRows.size(),
              double(kLatencyClockMs) / kClockSpeedup);
  const Figures one = Run(1, ui);
  const Figures sixteen = Run(kMaxDrives, ui);
  Print("1 drive:", one);
  Print("16 drives:", sixteen);
  std::printf("  wall-time ratio 16 drives / 1 drive: %.2f (1.00 = no cost for the other 15)\n",
              sixteen.wall / one.wall);

  FreePortBuffers();
  platform::SetProgramFolder({});
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return one.passed == one.drives && sixteen.passed == sixteen.drives ? 0 : 1;
}
