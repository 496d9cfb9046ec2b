// Preformat of 1 and of 16 simulated drives of a large geometry in parallel,
// the clock's waits at zero: loader block choice, defect scan, remap
// process, and the table pages written to the loader blocks. Prints the
// CPU time per drive (tool and simulator share the process) and the
// parallel speed-up of the wall time.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVLib/LoaderBlocks.h"
#include "QVLib/PortInstance.h"
#include "QVLib/Preformat.h"
#include "QVLib/TablePagesIo.h"
#include "QVLib/Transport.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "sim/ModeGate.h"
#include "sim/PreformatPrograms.h"
#include "sim/SimRegistry.h"

namespace {

constexpr uint8_t kChannels = 4, kBanks = 2, kPlanes = 2;
constexpr uint16_t kBlocks = 2048, kPages = 256;
constexpr uint8_t kPageSectors = 32;

void SetUpPart() {
  AP_Flash.bMPChannel = kChannels;
  AP_Flash.bMPBank = kBanks;
  AP_Flash.ucDiePerCE = 1;
  AP_Flash.ucPlanes = kPlanes;
  AP_Flash.wBlocks = AP_Flash.wICBlock = kBlocks;
  AP_Flash.wPlaneBlocks = kBlocks / kPlanes;
  AP_Flash.wBlockPages = kPages;
  AP_Flash.bPageSectors = kPageSectors;
  uint16_t pages[kPageRoles];
  for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
  SetPageNoTable(AP_Flash, pages);
  std::memcpy(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00", 16);

  AP_INIState_t& s = AP_INIState;
  s.SCSICMDTOValue = 255;  // seconds: 255 ms of real time
  s.wDisableMptLog = 0xFF;
  s.MPChannel = kChannels;
  s.MPBank = kBanks;
  std::memset(s.bBank_Ch_Remap, 0xFF, sizeof s.bBank_Ch_Remap);
  std::memset(s.b_die_2_cech_GDP, 0xFF, sizeof s.b_die_2_cech_GDP);
  std::memset(s.MPFwBankSet, 0xFF, sizeof s.MPFwBankSet);
  std::memset(s.FwBankSet, 0xFF, sizeof s.FwBankSet);
  for (uint8_t bank = 0; bank < kBanks; ++bank) {
    s.MPFwBankSet[bank] = s.FwBankSet[bank] = bank;
    for (uint8_t ch = 0; ch < kChannels; ++ch) {
      s.bBank_Ch_Remap[ch][bank] = static_cast<uint8_t>(ch | bank << 4);
      s.b_die_2_cech_GDP[bank * 4 + ch] = static_cast<uint8_t>(ch * 4 | bank);
    }
  }
  s.bMaxChNum = kChannels;
  s.bMaxCENum = kBanks;
  s.RemapEnable = 1;
  s.wPerPlaneBad = 200;
  s.enTestItemIndex[9] = 1;
  s.bToolMode = 0;
  s.EnAutoTestMode = 0;
}

std::shared_ptr<sim::PreformatController> PlugDrive(int port) {
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  config.strictVendorChannel = false;
  config.nand = {kChannels, kBanks, kBlocks, kPages, kPageSectors, kPlanes};
  auto controller = std::make_shared<sim::PreformatController>(config);
  // About one block in 60 bad from the factory, a different pattern per drive.
  uint32_t seed = 12345u + static_cast<uint32_t>(port) * 7919u;
  for (int i = 0; i < kChannels * kBanks * kBlocks / 60; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint16_t block = static_cast<uint16_t>(4 + (seed >> 8) % (kBlocks - 4));
    controller->Nand().MarkFactoryBad(static_cast<uint8_t>((seed >> 4) % kChannels),
                                      static_cast<uint8_t>((seed >> 6) % kBanks), block);
  }
  const std::string path = "sim:bench" + std::to_string(port);
  sim::AddModeDrive(path, {}, controller);
  AttachPortDevice(port, path.c_str());
  AP_Instance[port].bUSBCmdPath = 0;
  AP_Instance[port].bSATACmdMode = 2;
  return controller;
}

bool PreformatDrive(int port) {
  std::vector<uint8_t> buffer(128 * 1024), result(kPreformatResultBytes);
  std::vector<uint8_t> stream(TableStreamBytes());
  uint8_t code = 0;
  return PROC_GetLoaderBlock(static_cast<uint8_t>(port), buffer.data(), buffer.size()) &&
         VP_PROC_Preformat(static_cast<uint8_t>(port), result, 1, 0, 0, 0, &code) &&
         VP_GetTables(static_cast<uint8_t>(port), buffer, stream) &&
         VP_WriteTables(static_cast<uint8_t>(port), buffer, stream, nullptr, "BENCH", "WWN");
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Figures {
  double wall, cpu;
  int failed;
};

Figures Run(int drives) {
  std::vector<std::shared_ptr<sim::PreformatController>> keep;
  for (int port = 0; port < drives; ++port) keep.push_back(PlugDrive(port));
  std::vector<int> ok(drives, 0);
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int port = 0; port < drives; ++port) workers.emplace_back([port, &ok] { ok[port] = PreformatDrive(port); });
  for (auto& w : workers) w.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessCpuSeconds() - cpu0;
  int failed = 0;
  for (int port = 0; port < drives; ++port) {
    failed += !ok[port];
    DetachPortDevice(port);
  }
  sim::RemoveAllSimDrives();
  return {wall, cpu, failed};
}

}  // namespace

int main() {
  // PELTRIX_BENCH_LOG=1 shows the procedures' log lines.
  const bool showLog = std::getenv("PELTRIX_BENCH_LOG") != nullptr;
  platform::SetDebugOutputSink([showLog](std::string_view line) {
    if (showLog) std::fwrite(line.data(), 1, line.size(), stderr);
  });
  // Every wait of the procedures is (almost) zero; command time-outs are
  // stretched (below) so they stay clear of the real time a command takes.
  platform::SetClockSpeedup(1000);
  if (!AllocPortBuffers()) {
    std::printf("AllocPortBuffers failed\n");
    return 1;
  }
  sim::InstallModeGate();
  SetUpPart();
  std::printf("geometry: %d channels x %d banks, %d blocks of %d pages of %d KB\n", kChannels, kBanks, kBlocks, kPages,
              kPageSectors / 2);
  const Figures one = Run(1);
  const Figures sixteen = Run(16);
  std::printf("1 drive:   wall %.3f s, CPU %.3f s per drive%s\n", one.wall, one.cpu, one.failed ? " (FAILED)" : "");
  std::printf("16 drives: wall %.3f s, CPU %.3f s per drive%s\n", sixteen.wall, sixteen.cpu / 16,
              sixteen.failed ? " (some FAILED)" : "");
  std::printf("parallel speed-up: %.2f (16 x single wall / 16-drive wall)\n", 16 * one.wall / sixteen.wall);
  FreePortBuffers();
  return one.failed || sixteen.failed ? 1 : 0;
}
