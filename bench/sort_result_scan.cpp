// Scan Sort Result's readers on 1 and on 16 simulated drives: each drive in
// its GDP image carries the result blocks of a finished sorting run; every
// reader loads GDP afresh and judges its drive with the quick verdict. Every
// command the drive answers waits a modelled device latency first. Prints
// the wall time of both scans and their ratio (1.0 when 16 drives cost no
// more wall time than one), and the verdicts. The readers' starts are spaced
// 100 ms of clock apart, with a pause after the last start too: the ratio is
// printed as measured and net of those pauses. The 1- and 16-drive scans
// alternate for a number of pairs (the argument, default 5); the medians of
// the pairs are the figures.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "Median.h"
#include "LatencyModel.h"
#include "tests/SortedPart.h"
#include "tests/SyntheticImages.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/procedures/EasySortResult.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "platform/TimerService.h"
#include "run/production/RunController.h"
#include "run/sorting/SortResultScan.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "sim/ModeGate.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimDrive.h"
#include "sim/SimRegistry.h"
#include "sim/SortResultBlocks.h"
#include "tables/FileChecks.h"

namespace {

constexpr int kMaxDrives = 16;
constexpr uint8_t kChannels = 4;
constexpr uint16_t kBlocks = 64, kPages = 128;

void SetUpSettings() {
  UseSortedProductionPart();
  AP_INIState.wDelay = 100;
  AP_INIState.wdelaySec = 5000;
  AP_INIState.SCSICMDTOValue = 10;
  AP_INIState.wDisableMptLog = 0xFF;
  AP_INIState.TimeOut = 0;
  AP_INIState.ConnectDevNum = 0;
}

std::shared_ptr<sim::SimDrive> PlugDrive(int port) {
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  config.nand.channels = kChannels, config.nand.banks = 1, config.nand.blocks = kBlocks;
  config.nand.pagesPerBlock = kPages, config.nand.pageSectors = 16, config.nand.planes = 2;
  auto controller = std::make_shared<sim::ProductionController>(config);
  for (uint8_t ch = 0; ch < kChannels; ++ch) sim::WriteSortDie(controller->Nand(), PassingSortDie(ch));
  auto drive = PlugSlowDrive(port, "sim:scan" + std::to_string(port), controller);
  std::memset(&PortDevInfo[port], 0, sizeof PortDevInfo[port]);
  PortDevInfo[port].bActive = 1;
  return drive;
}

struct Figures {
  double wall = 0;
  int drives = 0, passed = 0;
};

Figures Scan(int drives) {
  std::vector<std::shared_ptr<sim::SimDrive>> plugged;
  for (int port = 0; port < drives; ++port) plugged.push_back(PlugDrive(port));
  g_TotalPortCount = drives;
  g_nQVChipConnectedNum = drives;
  platform::TimerService timers;
  RunController controller(timers);
  SortResultScan scan(controller);
  SortScanHost host;
  host.takesPart = [](int p) { return PortDevInfo[p].bActive != 0; };
  host.options = SortScanOptions::FromSettings();
  const auto t0 = std::chrono::steady_clock::now();
  scan.MultiGetSORTResult(host);
  Figures f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  controller.StopAndJoinAll(60000);
  f.drives = drives;
  for (int port = 0; port < drives; ++port) {
    f.passed += AP_RDT_Param.SortScanStatus[port] == EASY_SORT_PASS;
    DetachPortDevice(port);
  }
  sim::RemoveAllSimDrives();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  RouteBenchOutput();
  platform::SetClockSpeedup(kClockSpeedup);
  sim::InstallModeGate();
  SetUpSettings();
  const auto folder = std::filesystem::temp_directory_path() / ("peltrix-scan-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  platform::SetProgramFolder(folder);
  synthetic::WriteBytes(folder / "GDP.bin", synthetic::GdpImage());
  static const std::array<uint8_t, kLoaderBlockMapSize> noBlocks{};
  if (!CheckGDPBin(true, noBlocks).ok) {
    std::printf("GDP image refused\n");
    return 1;
  }

  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The pauses the scan prescribes: one after each reader's start.
  const double pause = 0.1 / kClockSpeedup;
  std::printf("Scan Sort Result: device latency %.2f ms per command (real time), 100 ms of clock (%.0f ms real) "
              "after each start, %d pairs of scans\n",
              double(kLatencyClockMs) / kClockSpeedup, pause * 1000, pairs);
  std::vector<double> oneWalls, sixteenWalls, ratios, netRatios;
  bool allPassed = true;
  for (int pair = 1; pair <= pairs; ++pair) {
    const Figures one = Scan(1);
    const Figures sixteen = Scan(kMaxDrives);
    const double ratio = sixteen.wall / one.wall;
    const double net = (sixteen.wall - kMaxDrives * pause) / (one.wall - pause);
    std::printf("  pair %d: 1 drive wall %.3f s (%d of %d passed), 16 drives wall %.3f s (%d of %d passed), "
                "ratio %.2f, net of the pauses %.2f\n",
                pair, one.wall, one.passed, one.drives, sixteen.wall, sixteen.passed, sixteen.drives, ratio, net);
    oneWalls.push_back(one.wall);
    sixteenWalls.push_back(sixteen.wall);
    ratios.push_back(ratio);
    netRatios.push_back(net);
    allPassed = allPassed && one.passed == one.drives && sixteen.passed == sixteen.drives;
  }
  std::printf("median of %d pairs: 1 drive wall %.3f s, 16 drives wall %.3f s (pauses %.3f and %.3f s)\n", pairs,
              Median(oneWalls), Median(sixteenWalls), pause, kMaxDrives * pause);
  std::printf("  wall-time ratio 16 drives / 1 drive: %.2f as measured, %.2f net of the start pauses "
              "(1.00 = no cost for the other 15)\n",
              Median(ratios), Median(netRatios));

  platform::SetProgramFolder({});
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return allPassed ? 0 : 1;
}
