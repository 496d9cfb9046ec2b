// The RDT window's reader on one large simulated drive under the sorting
// firmware: four channels, eight banks, two LUNs (64 dies), 16 KB pages,
// 1,024 blocks a die, with bad-block, factory-bad, error and ECC pages on
// every die. Prints the wall and CPU time of the read-out (the tree's files
// flushed once at its end included), the report tree it left and the peak
// resident memory before and after.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "BenchLog.h"
#include "CpuTime.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"
#include "results/SortingReportTree.h"
#include "results/SortingResultReader.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "sim/ModeGate.h"
#include "sim/PreformatPrograms.h"
#include "sim/SimRegistry.h"
#include "sim/SortResultBlocks.h"

namespace {

constexpr uint8_t kChannels = 4, kBanks = 8, kLuns = 2;
// The result block must lie below kBlocks: 1000 is inside a die of 1,024 blocks, near its end.
constexpr uint16_t kBlocks = 1024, kPages = 32, kResultBlock = 1000;
constexpr uint32_t kPageSectors = 32;

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // On Linux this is in kilobytes and a high-water mark that never falls, so two readings differ
  // only by how far the peak itself rose between them.
  return u.ru_maxrss;
}

void SetUpPart() {
  AP_Flash.bMPChannel = kChannels;
  AP_Flash.bMPBank = kBanks;
  AP_Flash.ucDiePerCE = kLuns;
  AP_Flash.ucPlanes = 4;
  // Counted over both LUNs, 1024 * 2 = 2048, while wBlocks below is for one die.
  AP_Flash.wICBlock = kBlocks * kLuns;
  AP_Flash.wBlocks = kBlocks;
  AP_Flash.wExtendBlock = 0;
  AP_Flash.wBlockPages = kPages;
  AP_Flash.bPageSectors = kPageSectors;
  AP_Flash.wPageSize = kPageSectors * 512;
  uint16_t pages[kPageRoles];
  // The table is the identity: page role i lies on page i.
  for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
  SetPageNoTable(AP_Flash, pages);
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  // The value holds the channel in bits 0-1, the bank in bits 2-4 and the LUN from bit 5. LUN 1,
  // bank 3, channel 2 gives 2 | 12 | 32 = 46, at index (8 + 3) * 4 + 2 = 46. More than eight banks
  // would run into the LUN bit.
  for (uint8_t lun = 0; lun < kLuns; ++lun)
    for (uint8_t b = 0; b < kBanks; ++b)
      for (uint8_t c = 0; c < kChannels; ++c)
        AP_INIState.b_die_2_cech_GDP[(lun * kBanks + b) * 4 + c] = static_cast<uint8_t>(c | b << 2 | lun << 5);
  AP_RDT_Param.EnECCInfo = 1;
  AP_RDT_Param.DumpRAWFile = 1;
  AP_INIState.wDisableMptLog = 0xFF;
}

// Makes up one die's result pages from its place alone, so each run reads the same data. The
// second LUN's dies appear as banks 8 to 15. The die number runs over LUN, then bank, then
// channel: channel 1, bank 2, LUN 1 gives (8 + 2) * 2 + 1 = 21, and the last die is 63, which fits
// the 64 dieInfo entries.
sim::SortDieDescription Die(uint8_t c, uint8_t bank, uint8_t lun) {
  sim::SortDieDescription d;
  d.ch = c, d.bank = static_cast<uint8_t>(bank + lun * kBanks), d.block = kResultBlock;
  d.tagCh = c, d.tagBank = d.bank, d.tagDie = static_cast<uint8_t>((c * kBanks + bank) * kLuns + lun);
  // Units 0, 5, up to 195; the second value runs from 1 to 15 and is never 0.
  for (uint16_t u = 0; u < 40; ++u) d.badUnits.push_back({static_cast<uint16_t>(u * 5), static_cast<uint8_t>(1 + u % 15)});
  d.whole.serial = "BENCHDRIVE";
  // The LUN is not in the sum, so both LUNs of a bank get the same result: 12 of the 64 dies carry
  // 0x01.
  d.whole.dieResult[d.tagDie] = (c + bank) % 5 == 0 ? 0x01 : 0;
  d.dieInfo.resize(64);
  // The total must agree with the planes: 4 * 10 = 40.
  for (auto& r : d.dieInfo) r.badBlocks = 40, r.planeBad = {10, 10, 10, 10};
  d.factoryBitmap.assign(size_t{4} * 16 * 784, 0);
  // The bitmap has 16 rows of 784 bytes per channel, and only this die's own row is marked:
  // channel 1, bank 9 starts at (16 + 9) * 784 = 19600.
  for (size_t j = 0; j < 128; j += 3) d.factoryBitmap[(size_t{c} * 16 + d.bank) * 784 + j] = 0x11;
  for (uint16_t i = 0; i < 200; ++i)
    d.errors.push_back({d.bank, c, static_cast<uint8_t>(1 + i % 15), static_cast<uint8_t>(i % 11), 0, i, i, 20});
  d.eccLevels.assign(kBlocks, 0);
  // Levels repeat from 0 to 89 over the blocks, so block 95 has level 5.
  for (size_t b = 0; b < d.eccLevels.size(); ++b) d.eccLevels[b] = static_cast<uint8_t>(b % 90);
  return d;
}

}  // namespace

int main() {
  RouteBenchOutput();
  sim::InstallModeGate();
  SetUpPart();
  const auto folder = std::filesystem::temp_directory_path() / ("peltrix-readout-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  platform::SetProgramFolder(folder);

  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Rdt;
  // The NAND is set up with 16 banks, 8 for each LUN, to match the bank numbers Die gives.
  config.nand.channels = kChannels, config.nand.banks = kBanks * kLuns, config.nand.blocks = kBlocks;
  config.nand.pagesPerBlock = kPages, config.nand.pageSectors = kPageSectors, config.nand.planes = 4;
  auto controller = std::make_shared<sim::PreformatController>(config);
  std::memset(AP_RDT_Param.wRsltBlk[0], 0, sizeof AP_RDT_Param.wRsltBlk[0]);
  for (uint8_t lun = 0; lun < kLuns; ++lun)
    for (uint8_t b = 0; b < kBanks; ++b)
      for (uint8_t c = 0; c < kChannels; ++c) {
        const sim::SortDieDescription d = Die(c, b, lun);
        if (!sim::WriteSortDie(controller->Nand(), d)) {
          std::printf("die CH%d BK%d L%d not written\n", c, b, lun);
          return 1;
        }
        // Indexed by the bank with the LUN folded in, as the die was written, not by the loop's b.
        AP_RDT_Param.wRsltBlk[0][c][d.bank] = kResultBlock;
      }
  sim::AddModeDrive("sim:readout", {}, controller);
  AttachPortDevice(0, "sim:readout");
  AP_Instance[0].bUSBCmdPath = 0;
  AP_Instance[0].bSATACmdMode = 2;
  controller->SetChannelOpen(true);
  platform::SetClockSpeedup(1000);  // the reader's own waits (2.65 s) do not count

  // Read after the drive is built and its dies written, so their memory is not counted as growth
  // of the read-out.
  const long before = PeakKb();
  RdtReadout out;
  RdtReadControl control;
  const double cpu0 = ProcessCpuSeconds();
  // The standard steady clock is not sped up, so the wall time is real time.
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = ShowSortingResult(0, false, out, control);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessCpuSeconds() - cpu0;
  const long after = PeakKb();
  size_t files = 0, bytes = 0, marked = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder / "Sorting_Log")) {
    if (e.is_regular_file()) ++files, bytes += e.file_size();
    marked += e.path().filename() == results::kIncompleteMarkerName;
  }
  std::printf("Read-out of 4 CH x 8 BK x 2 LUN, 16 KB pages, %d blocks a die: %s, tree %s\n", kBlocks,
              ok ? "read" : "FAILED", marked ? "marked incomplete" : "whole");
  std::printf("  wall %.3f s, CPU %.3f s, %zu report files (%zu KB), %zu RDT rows, %zu all-bad rows\n", wall, cpu,
              files, bytes / 1024, out.listRows["RDT_View"].size(), out.listRows["ALLBB_View"].size());
  std::printf("  peak resident memory %ld KB before, %ld KB after (+%ld KB)\n", before, after, after - before);
  DetachPortDevice(0);
  sim::RemoveAllSimDrives();
  std::filesystem::remove_all(folder);
  // Both are needed: a read-out that reports success but leaves an incomplete marker in the tree
  // still fails the bench.
  return ok && !marked ? 0 : 1;
}
