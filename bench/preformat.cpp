// Preformat and firmware download of 1 and of 16 simulated drives of a
// large geometry in parallel, the clock's waits at zero: loader block
// choice, defect scan, remap process and the table pages written to the
// loader blocks; then the download (tables checked and saved, loader blocks
// cleared, every loader page written and the code read back). Prints, for
// each phase, the CPU time per drive (tool and simulator share the process)
// and the parallel speed-up of the wall time.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CpuTime.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/procedures/Preformat.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "tables/FileChecks.h"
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
  for (uint8_t ch = 0; ch < kChannels; ++ch) s.MPFwChannelSet[ch] = ch;
  s.EnSaveMPSetting = s.bEnOPAL = s.bEnCodeBank = s.bEnWriteDummyBin = s.bEnWrite8KpageDummyBin = 0;
  s.bDownloadSPI = 0;
}

std::filesystem::path WriteInput(const std::filesystem::path& folder, const char* name, size_t size) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  const auto path = folder / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A system firmware of three code parts (600 KB in all) and the tables the
// download writes beside it, in a scratch program folder.
void SetUpDownloadFiles(const std::filesystem::path& folder) {
  const uint32_t part = 200 * 1024;
  AP_Param.sFwBin = AP_Param.sSysBin = WriteInput(folder, "fw.bin", 0x1000 + 3 * part);
  SysBinCodeMap = {};
  for (uint32_t k = 0; k < 3; ++k) {
    SysBinCodeMap[k].dwCodePartOffset = 0x100 * (k + 1);
    SysBinCodeMap[k].dwCodePartLenth = part;
    SysBinCodeMap[k].dwBinCodeOffset = 0x1000 + k * part;
  }
  AP_FwSet.bCodeCount = 3;
  AP_FwSet.bEnSPI = 0;
  SetSingleCodeFile(AP_Param.sFwBin);
  AP_Param.sLDPCBin1 = WriteInput(folder, "ldpc1.bin", 4096);
  AP_Param.sLDPCBin2 = WriteInput(folder, "ldpc2.bin", 4096);
  AP_Param.NandMENSDR = WriteInput(folder, "sdr.bin", 8192);
  AP_Param.NandMENDDR = WriteInput(folder, "ddr.bin", 8192);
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

bool DownloadDrive(int port) {
  std::vector<uint8_t> result(kDownloadResultBytes);
  const std::string serial = "BENCH" + std::to_string(port);
  return VP_PROC_DownloadProgram(static_cast<uint8_t>(port), result, serial.c_str(), 0, "WWN", "");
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

struct Figures {
  double wall = 0, cpu = 0;
  int ran = 0, failed = 0;
};

// Runs `phase` at once on every port whose earlier phases passed (`ok`),
// and clears `ok` of the ports where it fails.
template <typename Phase>
Figures RunPhase(std::vector<int>& ok, Phase phase) {
  const int drives = static_cast<int>(ok.size());
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int port = 0; port < drives; ++port)
    if (ok[port]) workers.emplace_back([port, &ok, &phase] { ok[port] = phase(port); });
  const int ran = static_cast<int>(workers.size());
  for (auto& w : workers) w.join();
  Figures f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.cpu = ProcessCpuSeconds() - cpu0;
  f.ran = ran;
  for (int port = 0; port < drives; ++port) f.failed += !ok[port];
  return f;
}

struct RunFigures {
  Figures preformat, download;
};

RunFigures Run(int drives) {
  std::vector<std::shared_ptr<sim::PreformatController>> keep;
  for (int port = 0; port < drives; ++port) keep.push_back(PlugDrive(port));
  RunFigures r;
  std::vector<int> ok(drives, 1);
  platform::SetClockSpeedup(1000);
  r.preformat = RunPhase(ok, PreformatDrive);
  // The download's erases and fixed 10 s reads would outrun their time-outs
  // on a loaded machine at 1000x; at 100x its pauses still cost little.
  platform::SetClockSpeedup(100);
  r.download = RunPhase(ok, DownloadDrive);
  for (int port = 0; port < drives; ++port) DetachPortDevice(port);
  sim::RemoveAllSimDrives();
  return r;
}

// A failed drive (a time-out on a loaded machine) is left out of the later phases.
void Print(const char* phase, const Figures& one, const Figures& sixteen) {
  std::printf("%s\n", phase);
  std::printf("  1 drive:   wall %.3f s, CPU %.3f s per drive%s\n", one.wall, one.cpu, one.failed ? " (FAILED)" : "");
  std::printf("  16 drives: wall %.3f s, CPU %.3f s per drive (%d run, %d failed so far)\n", sixteen.wall,
              sixteen.cpu / std::max(sixteen.ran, 1), sixteen.ran, sixteen.failed);
  std::printf("  parallel speed-up: %.2f (drives run x single wall / their wall)\n",
              sixteen.ran * one.wall / sixteen.wall);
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
  const auto folder = std::filesystem::temp_directory_path() / ("peltrix-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  platform::SetProgramFolder(folder);
  SetUpDownloadFiles(folder);
  std::printf("geometry: %d channels x %d banks, %d blocks of %d pages of %d KB\n", kChannels, kBanks, kBlocks, kPages,
              kPageSectors / 2);
  const RunFigures one = Run(1);
  const RunFigures sixteen = Run(16);
  Print("preformat", one.preformat, sixteen.preformat);
  Print("download", one.download, sixteen.download);
  FreePortBuffers();
  platform::SetProgramFolder({});
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  const bool failed = one.preformat.failed || one.download.failed || sixteen.preformat.failed || sixteen.download.failed;
  return failed ? 1 : 0;
}
