// Preformat and firmware download of one large simulated drive through the
// real worker of a RIR run (the port's worker under the run controller with
// the Preformat and Download items checked), the clock's waits at zero:
// diagnostic image, loader blocks, defect scan, remap and table pages, then
// the download (tables checked and saved, loader blocks cleared, every
// loader page written and the code read back). Prints the CPU seconds of the
// whole run and the simulator's share: the thread CPU time spent inside the
// simulated drives' command handlers. The rest is the tool's own work.
//   bench_preformat [channels CEs LUNs planes blocks-per-LUN pages page-KB]
// (default 4 8 2 4 1024 256 16: four channels of eight CEs of two LUNs,
// four planes).
#include <time.h>
#include <unistd.h>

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

#include "CpuTime.h"
#include "tests/SyntheticImages.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/ports/PortRunValues.h"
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
#include "settings/DieRemap.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "settings/Switches.h"
#include "sim/DiagPrograms.h"
#include "sim/ModeGate.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimRegistry.h"

namespace {

// The one port of the bench: its panel entry, device, worker and result are all found under this
// index.
constexpr int kPort = 0;

// blocksPerLun counts the blocks of all planes together: 1024 blocks on four planes are 256 per
// plane. The settings see CEs that hold LUNs, while the simulated drive sees each LUN as a bank of
// its own.
struct Part {
  int channels = 4, ces = 8, luns = 2, planes = 4, blocksPerLun = 1024, pages = 256, pageKb = 16;
  int Dies() const { return channels * ces * luns; }
};

// Takes either no arguments, which keeps the defaults, or all seven. A word that is no number
// becomes 0 in atoi, and each range below refuses 0. On a refusal the part may already hold the
// bad values, so the caller must not go on with it.
bool ParsePart(int argc, char** argv, Part& part) {
  if (argc == 1) return true;
  if (argc != 8) return false;
  int* fields[] = {&part.channels, &part.ces, &part.luns, &part.planes, &part.blocksPerLun, &part.pages, &part.pageKb};
  for (int i = 0; i < 7; ++i) *fields[i] = std::atoi(argv[i + 1]);
  // The blocks of a CE go into a 16-bit field, hence the limit on the product: 40000 blocks on two
  // LUNs would be 80000 and are refused.
  return part.channels >= 1 && part.channels <= 4 && part.ces >= 1 && part.ces <= 8 && part.luns >= 1 &&
         part.luns <= 2 && part.ces * part.luns <= 16 && (part.planes == 1 || part.planes == 2 || part.planes == 4) &&
         part.blocksPerLun >= 64 && part.blocksPerLun * part.luns <= 0xFFFF && part.pages >= 128 &&
         part.pages <= 1024 && (part.pageKb == 4 || part.pageKb == 8 || part.pageKb == 16);
}

// The thread CPU time the simulated drives spent answering commands.
std::atomic<uint64_t> gSimulatorNs{0};

// Counts only the calling thread and only while it runs, so sleeps are left out. Two readings may
// be subtracted only when the same thread took both.
uint64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The gate's handle with a thread CPU clock around every command.
class Metered final : public platform::PassThrough {
 public:
  explicit Metered(std::unique_ptr<platform::PassThrough> inner) : inner_(std::move(inner)) {}
  // Both clock readings happen on the thread that sends the command, so work the drive did on
  // another thread would not be in the sum.
  platform::PassThroughResult execute(const platform::ScsiCommand& command, std::stop_token stop) override {
    const uint64_t t0 = ThreadCpuNs();
    platform::PassThroughResult r = inner_->execute(command, stop);
    // Atomic, because the commands run on worker threads while main resets and reads the sum.
    gSimulatorNs += ThreadCpuNs() - t0;
    return r;
  }

 private:
  std::unique_ptr<platform::PassThrough> inner_;
};

// Has to be in place before the port's device is opened, since a handle opened earlier would go
// unmetered. PlugDrive therefore calls it ahead of AttachPortDevice.
void MeterSimulatedDrives() {
  platform::SetSimulatedDeviceOpener([](std::string_view path) {
    platform::OpenResult r = sim::OpenThroughModeGate(path);
    // A failed open carries no device and is handed back as it is. Wrapping it would give the
    // caller a handle that looks open and fails at its first command.
    if (r.device) r.device = std::make_unique<Metered>(std::move(r.device));
    return r;
  });
}

// Every CE of every channel in use with all its LUNs, as the flash
// setting's die map would choose them; the die tables derived from it.
void SetUpDieMap(const Part& part) {
  AP_INIState_t& s = AP_INIState;
  // The entries the loops below do not reach keep 0xFF: with two channels FwChannelSet reads 0, 1
  // and then 0xFF bytes.
  std::memset(s.bBank_Ch_UI, 0xFF, sizeof s.bBank_Ch_UI);
  std::memset(s.bLunMap, 0xFF, sizeof s.bLunMap);
  std::memset(s.FwChannelSet, 0xFF, sizeof s.FwChannelSet);
  std::memset(s.FwBankSet, 0xFF, sizeof s.FwBankSet);
  std::memset(s.MPFwBankSet, 0xFF, sizeof s.MPFwBankSet);
  uint32_t lunSet[4] = {};
  for (int c = 0; c < part.channels; ++c) {
    s.FwChannelSet[c] = s.MPFwChannelSet[c] = static_cast<uint8_t>(c);
    for (int e = 0; e < part.ces; ++e) {
      s.bBank_Ch_UI[c][e] = 1;
      s.bLunMap[c][e] = static_cast<uint8_t>(part.luns);
      // Four bits per CE, one for each LUN in use: eight CEs of two LUNs give 0x33333333, one CE
      // of two LUNs gives 0x3. Eight CEs are as many as the 32 bits hold.
      for (int l = 0; l < part.luns; ++l) lunSet[c] |= 1u << (e * 4 + l);
    }
  }
  // Copies four 32-bit words, one per channel. A channel not in use stays 0 here, unlike the 0xFF
  // in the maps above.
  std::memcpy(s.LunMapSet, lunSet, sizeof lunSet);
  for (int e = 0; e < part.ces; ++e) s.FwBankSet[e] = s.MPFwBankSet[e] = static_cast<uint8_t>(e);
  // Comes last because the die tables are derived from the maps filled above.
  SetDieReMapPara(s, static_cast<uint8_t>(part.ces));
}

void SetUpPart(const Part& part) {
  AP_Flash.bMPChannel = static_cast<uint8_t>(part.channels);
  AP_Flash.bMPBank = static_cast<uint8_t>(part.ces);
  AP_Flash.ucDiePerCE = static_cast<uint8_t>(part.luns);
  AP_Flash.ucPlanes = static_cast<uint8_t>(part.planes);
  // Blocks per CE, not per LUN: 1024 blocks on two LUNs make 2048.
  AP_Flash.wBlocks = AP_Flash.wICBlock = static_cast<uint16_t>(part.blocksPerLun * part.luns);
  // Blocks of one plane within one LUN: 1024 / 4 = 256.
  AP_Flash.wPlaneBlocks = static_cast<uint16_t>(part.blocksPerLun / part.planes);
  AP_Flash.wExtendBlock = 0;
  AP_Flash.wBlockPages = AP_Flash.wPagesNum = static_cast<uint16_t>(part.pages);
  // In sectors of 512 bytes: a 16 KB page has 32.
  AP_Flash.bPageSectors = static_cast<uint8_t>(part.pageKb * 2);
  AP_Flash.bFlashVendor = 1;
  uint16_t pages[kPageRoles];
  // Each role gets its own index as its page number, so no two roles share a page.
  for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
  SetPageNoTable(AP_Flash, pages);
  // Fifteen characters and the closing zero make up the 16 bytes.
  std::memcpy(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00", 16);
  const sim::DiagModuleConfig module;
  // The same default flash ID that PlugDrive gives to every CE, so the list and the drive agree.
  // Change both together.
  std::memcpy(AP_FwSet.FlashIDList[0], module.flashId.data(), 6);
  AP_FwSet.bFlashIDNum = 1;
  AP_FwSet.bEnSPI = 0;
}

void SetUpSettings(const Part& part) {
  AP_INIState_t& s = AP_INIState;
  s.SCSICMDTOValue = 255;
  s.wDisableMptLog = 0xFF;
  s.wDelay = 100;
  s.wdelaySec = 5000;
  s.bdelayDieCondition = 12;
  s.bEnSM4 = s.bEnAES = s.EnAutoTestMode = 0;
  std::snprintf(s.ModelNum, sizeof s.ModelNum, "%s", "Quarn RQ47V0x SSD");
  SetUpDieMap(part);
  // The assignments after this call win over whatever it sets in the same fields, so keep them
  // below it.
  synthetic::UseDiagnosticSettings(s);
  AP_RDT_Param.RDTSearchRange = 10;
  AP_RDT_Param.RDTStop = 1;
  s.MPChannel = static_cast<uint8_t>(part.channels);
  s.MPBank = static_cast<uint8_t>(part.ces);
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
  s.wPerPlaneBad = 400;
  s.bMaxChNum = static_cast<uint8_t>(part.channels);
  s.bMaxCENum = static_cast<uint8_t>(part.ces);
  s.bEnPartialGood = s.enEraseReBuildBad = 0;
  s.SetMaxLBAValue = 0x10000;
  s.CheckGPIO = s.EnBarCode = s.EnBarCodeWWN = 0;
  s.bSNInherit = s.EnKeepRDTSN = s.EnKeepRDTWWN = 0;
  s.enInheritRDT = s.enInheritSORTING = 0;
  s.EnReadOndrelSortingResult = s.bForceDisableDummyBin = 0;
  s.bEnWriteDummyBin = s.bEnWrite8KpageDummyBin = 0;
  std::snprintf(s.FlashUniName, sizeof s.FlashUniName, "%s", "WBG");
  // Clears the whole list first, so that just the two rows set next are checked. Their number must
  // match checkedItemCount in main.
  std::memset(s.enTestItemIndex, 0, sizeof s.enTestItemIndex);
  s.enTestItemIndex[ROW_PREFORMAT] = s.enTestItemIndex[ROW_DOWNLOAD] = 1;
  s.TimeOut = 0;
  bSataBusMode = 2;
}

void PreparePort() {
  std::memset(&PortDevInfo[kPort], 0, sizeof PortDevInfo[kPort]);
  PortDevInfo[kPort].bActive = 1;
  std::snprintf(PortDevInfo[kPort].sSN, sizeof PortDevInfo[kPort].sSN, "SN%010d", 1);
  std::snprintf(PortDevInfo[kPort].sWWN, sizeof PortDevInfo[kPort].sWWN, "%d", 123456789);
  SetPanelEntry(kPort, {});
  AP_Instance_t& in = AP_Instance[kPort];
  std::memset(in.LdrBlkStatus, 0, sizeof in.LdrBlkStatus);
  ResetPortLoaderFacts(kPort);
  in.bInheritRDTBB = 0;
  in.wRdtRsltBlk = 0;
  std::memset(in.sDriveSN, 0, sizeof in.sDriveSN);
}

// A fresh drive of the part in its GDP image that boots what its loader
// blocks hold, about one block in 60 bad from the factory.
std::shared_ptr<sim::ProductionController> PlugDrive(const Part& part) {
  // The registry and the caller share the controller, which is how main can still ask the drive
  // for its page count after the run.
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  config.nand.channels = static_cast<uint8_t>(part.channels);
  // One bank per LUN: eight CEs of two LUNs are 16 banks.
  config.nand.banks = static_cast<uint8_t>(part.ces * part.luns);
  config.nand.blocks = static_cast<uint16_t>(part.blocksPerLun);
  config.nand.pagesPerBlock = static_cast<uint16_t>(part.pages);
  config.nand.pageSectors = static_cast<uint32_t>(part.pageKb * 2);
  config.nand.planes = static_cast<uint8_t>(part.planes);
  config.storedFirmware = sim::Mode::System;
  config.bootFromLoaderBlocks = true;
  auto controller = std::make_shared<sim::ProductionController>(config);
  // A fixed seed marks the same blocks bad in every run of a part, which keeps the figures of two
  // runs comparable.
  uint32_t seed = 12345u;
  const int banks = part.ces * part.luns;
  // The default part has 4 x 16 x 1024 = 65536 blocks, which gives 1092 draws. A block may be
  // drawn twice, so the bad blocks can be slightly fewer.
  for (int i = 0; i < part.channels * banks * part.blocksPerLun / 60; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Blocks 0 to 3 of each bank are never marked: with 1024 blocks the draw lies in 4 to 1023.
    // Bits from 8 up are used because the low bits of such a generator repeat after a short cycle.
    const uint16_t block = static_cast<uint16_t>(4 + (seed >> 8) % uint32_t(part.blocksPerLun - 4));
    controller->Nand().MarkFactoryBad(static_cast<uint8_t>((seed >> 4) % uint32_t(part.channels)),
                                      static_cast<uint8_t>((seed >> 6) % uint32_t(banks)), block);
  }
  const std::string path = "sim:large";
  // The drive is registered under its path before the port is attached to that path. Main looks it
  // up by the same name at the end.
  sim::AddModeDrive(path, {}, controller);
  MeterSimulatedDrives();
  AttachPortDevice(kPort, path.c_str());
  AP_Instance[kPort].bUSBCmdPath = 0;
  AP_Instance[kPort].bSATACmdMode = 2;
  controller->SetChannelOpen(true);
  for (uint8_t ch = 0; ch < part.channels; ++ch)
    for (uint8_t ce = 0; ce < part.ces; ++ce) controller->SetFlashId(ch, ce, sim::DiagModuleConfig{}.flashId);
  return controller;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Part part;
  if (!ParsePart(argc, argv, part)) {
    std::fprintf(stderr,
                 "usage: bench_preformat [channels CEs LUNs planes blocks-per-LUN pages page-KB]\n"
                 "  1-4 channels, 1-8 CEs, 1-2 LUNs, 1, 2 or 4 planes, 64 or more blocks, 128-1024 pages,"
                 " 4, 8 or 16 KB pages\n");
    return 2;
  }
  // PELTRIX_BENCH_LOG=1 shows the procedures' log lines.
  const bool showLog = std::getenv("PELTRIX_BENCH_LOG") != nullptr;
  // The variable's presence decides, whatever its value. The lines go to stderr, so the figures on
  // stdout stay apart from them.
  platform::SetDebugOutputSink([showLog](std::string_view line) {
    if (showLog) std::fwrite(line.data(), 1, line.size(), stderr);
  });
  // Every wait is (almost) zero; the 255 s command time-out stays 255 ms of
  // real time, clear of what a command takes on a loaded machine.
  platform::SetClockSpeedup(1000);
  if (!AllocPortBuffers()) {
    std::printf("AllocPortBuffers failed\n");
    return 1;
  }
  ResetItemProcedures();
  SetUpPart(part);
  SetUpSettings(part);
  // The process number in the name keeps two benches running at once out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("peltrix-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "log");
  platform::SetProgramFolder(folder);
  synthetic::UseDownloadFiles(folder);
  RunStartInputs ui;
  ui.logFolder = (folder / "log").string() + "/";
  ui.checkedItemCount = 2;

  PreparePort();
  auto drive = PlugDrive(part);
  ResetAllPortRunValues();
  bForceReloadGDP = 0;
  platform::TimerService timers;
  RunController controller(timers);
  // Taken once the settings, port and drive are ready; the worker gets its own copy through the
  // lambda.
  const auto snapshot = TakeRunSnapshot(ui);
  // Reset after the drive is plugged in, so commands sent while attaching it do not count. The
  // process's CPU time is read right after, so both figures cover the same run.
  gSimulatorNs = 0;
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  controller.Launch(kPort, WorkerRole::Production, [snapshot](PortWorker& w) {
    ExecuteThread(w, ExecuteThreadParam{kPort, snapshot});
  });
  // The run goes on in the worker while main polls, so the wall time can read about 2 ms too long.
  while (controller.Phase(kPort) == PortPhase::Running)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real time: the wait costs no CPU
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessCpuSeconds() - cpu0;
  // Called after the wall and CPU times are taken, so that the joining is not in them, and before
  // the simulator's sum is read, so that the worker no longer adds to it.
  controller.StopAndJoinAll(60000);
  const double simulator = double(gSimulatorNs.load()) * 1e-9;
  const bool passed = PortDevInfo[kPort].nExecuteStatus == STATUS_PASS;

  std::printf("part: %d channels x %d CEs x %d LUNs x %d planes, %d blocks per LUN of %d pages of %d KB\n",
              part.channels, part.ces, part.luns, part.planes, part.blocksPerLun, part.pages, part.pageKb);
  std::printf("RIR run, Preformat + Download through the worker: %s (error code %d)\n", passed ? "passed" : "FAILED",
              PortDevInfo[kPort].nErrorCode);
  std::printf("  wall %.3f s\n", wall);
  // The simulator's time is part of the process's CPU time, so the difference is the tool's own
  // share.
  std::printf("  CPU  %.3f s in all: simulator %.3f s, tool %.3f s\n", cpu, simulator, cpu - simulator);
  // The drive must still be registered for the lookup, so this print stays ahead of
  // RemoveAllSimDrives.
  std::printf("  pages the drive holds: %zu, commands it received: %llu\n", drive->Nand().WrittenPages(),
              static_cast<unsigned long long>(sim::FindSimDrive("sim:large")->CommandCount()));

  // The port lets go of the drive before the registry drops it, and the program folder is reset
  // before the folder is deleted.
  DetachPortDevice(kPort);
  sim::RemoveAllSimDrives();
  FreePortBuffers();
  platform::SetProgramFolder({});
  std::error_code ec;
  // With an error code the removal does not throw, so a leftover folder cannot change the exit
  // status, which tells only whether the run passed.
  std::filesystem::remove_all(folder, ec);
  return passed ? 0 : 1;
}
