/*
 * Reads the loader blocks back from flash and keeps their pages as files. VP_PROC_UploadProgram
 * loads the GDP image, works out which pages each code file occupies, dumps the table pages and
 * then the code files. The page plan of the port links these steps: DumpFileAtBlock reads from it,
 * so it must be filled before VP_DumpUploadPages runs. Both dump procedures load the GDP image
 * themselves and need a buffer of one page per channel, which successive reads reuse.
 */
#include "QVLib/procedures/Upload.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

constexpr uint16_t kLastTablePage = 53;

int UploadChannels() { return std::clamp<int>(AP_Flash.bMPChannel, 1, 4); }
uint32_t UploadPageBytes() { return PageSectors() * 512; }

// Pages 11 to 14 drop out without remap, page 23 when no SMART info is kept; gaps in the dump
// numbers are normal then.
bool TablePageDumped(uint16_t page) {
  if (page >= 11 && page <= 14 && AP_INIState.RemapEnable == 0) return false;
  return !(page == 23 && AP_INIState.enKeepSmartInfo == 0);
}

// Reads logical page `logical` of `block` from bank 0 of every channel into
// the channels' slots of `buffer`.
bool ReadAllChannels(uint8_t port, uint16_t block, uint16_t logical, uint8_t ecc, std::span<uint8_t> buffer) {
  if (logical >= kPageRoles) return false;
  const uint8_t sectors = static_cast<uint8_t>(PageSectors());
  for (int ch = 0; ch < UploadChannels(); ++ch)
    if (!VA_ReadPage(port, static_cast<uint8_t>(ch), 0, block, PageNoOf(AP_Flash, logical), ecc, 1, buffer.data(),
                     buffer.size(), 0, sectors, 0))
      return false;
  return true;
}

// The copies of one firmware file at one loader block, one per channel.
bool DumpFileAtBlock(uint8_t port, int file, uint16_t block, std::span<uint8_t> buffer) {
  const uint32_t pageBytes = UploadPageBytes();
  const LoaderPagePlan& plan = gPortPagePlan[port];
  std::vector<std::vector<uint8_t>> copies(UploadChannels());
  bool ok = true;
  // The first failed read ends the loop, but the files below are still written with the pages
  // gathered so far.
  for (uint32_t i = 0; i < plan.wCodePartPageLength[file] && ok; ++i) {
    const uint32_t logical = uint32_t{plan.wCodePartFirstPage[file]} + i;
    ok = logical < kPageRoles && ReadAllChannels(port, block, static_cast<uint16_t>(logical), ECC_DATA_RATE, buffer);
    for (int ch = 0; ch < UploadChannels() && ok; ++ch) {
      const uint8_t* slot = buffer.data() + size_t(ch) * pageBytes;
      copies[ch].insert(copies[ch].end(), slot, slot + pageBytes);
    }
  }
  for (int ch = 0; ch < UploadChannels(); ++ch) {
    const auto path = platform::ProgramFolder() / UploadDumpName(port, file, block, ch);
    if (auto written = platform::WriteFileAtomically(path, copies[ch]); !written) {
      MptDbgPrint("######### - Upload dump: %s\n", written.error.c_str());
      // A file that cannot be written is reported as a station fault, and the other channels'
      // files are still tried.
      SetPortStationFault(port, "the pages it read back could not be kept (" + written.error + ")");
      ok = false;
    }
  }
  return ok;
}

// Code files follow each other from the first code page, each taking its
// size in pages and one page more.
bool LayOutUploadPages(uint8_t port) {
  // Sectors are 512 bytes, so half their number is the page size in KB; the lower limit of 1 keeps
  // PagesFor from getting a page size of 0.
  const uint32_t pageKB = std::max<uint32_t>(PageSectors() / 2, 1);
  LoaderPagePlan& plan = gPortPagePlan[port];
  uint32_t page = kFirstCodePage;
  for (int k = 0; k < std::min<int>(AP_Bins.ucNum, kMaxCodeFiles); ++k) {
    const uint32_t pages = PagesFor(AP_Bins.sizeKB[k], pageKB) + 1;
    // Ending exactly at kPageRoles still fits. The extra page is already counted: files of 7 and 3
    // pages take 8 and 4, and the second starts 8 after the first.
    if (page + pages > kPageRoles) {
      MptDbgPrint("######### - Upload: code file %d does not fit the loader pages (page %u, %u pages)\n", k, page,
                  pages);
      return false;
    }
    plan.wCodePartFirstPage[k] = static_cast<uint16_t>(page);
    plan.wCodePartPageLength[k] = static_cast<uint16_t>(pages);
    page += pages;
  }
  return true;
}

}  // namespace

std::string UploadDumpName(uint8_t port, int file, uint16_t block, int ch) {
  char name[48];
  // File 1, block 2, channel 0 on port 0 gives UP010200_P1.raw; the port is counted from 1 here.
  std::snprintf(name, sizeof name, "UP%2.2X%2.2X%2.2X_P%d.raw", file & 0xFF, block & 0xFF, ch & 0xFF, port + 1);
  return name;
}

bool VP_DumpUploadPages(uint8_t port, std::span<uint8_t> buffer) {
  if (buffer.size() < size_t(UploadChannels()) * UploadPageBytes()) return false;
  if (!VP_LoadGDP(port, buffer.data(), nullptr, 0)) return false;
  const AP_Instance_t& inst = AP_Instance[port];
  bool ok = true;
  // At most two loader blocks are read, and the first failure ends both loops.
  for (int j = 0; j < std::min<int>(inst.ucLoaderBlockNum, 2) && ok; ++j)
    for (int k = 0; k < std::min<int>(AP_Bins.ucNum, kMaxCodeFiles) && ok; ++k)
      ok = DumpFileAtBlock(port, k, inst.aLoaderBlockNo[j], buffer);
  return ok;
}

bool VP_DumpTablePages(uint8_t port, std::span<uint8_t> buffer) {
  const size_t bytes = size_t(UploadChannels()) * UploadPageBytes();
  if (buffer.size() < bytes) return false;
  if (!VP_LoadGDP(port, buffer.data(), nullptr, 0)) return false;
  const AP_Instance_t& inst = AP_Instance[port];
  for (uint16_t i = 0; i <= kLastTablePage; ++i) {
    if (!TablePageDumped(i)) continue;
    for (int j = 0; j < std::min<int>(inst.ucLoaderBlockNum, 2); ++j) {
      // Page 0 is the one page read at the code rate; the other table pages use the data rate.
      if (!ReadAllChannels(port, inst.aLoaderBlockNo[j], i, i == 0 ? ECC_CODE_RATE : ECC_DATA_RATE, buffer))
        return false;
      char name[32];
      std::snprintf(name, sizeof name, "10_TPR_%2.2d_%2.2d.raw", j, i);
      // One file takes all channels' pages in a row, unlike the code dumps with a file per
      // channel.
      DumpRawFile(name, buffer.data(), bytes);
    }
  }
  return true;
}

bool VP_PROC_UploadProgram(uint8_t port, std::span<uint8_t> buffer) {
  MptDbgPrint("######### - [%d]VP_PROC_UploadProgram\n", port);
  if (buffer.size() < size_t(UploadChannels()) * UploadPageBytes()) return false;
  if (!VP_LoadGDP(port, buffer.data(), nullptr, 0)) return false;
  PrepareSataCmdModeForTransfer(port);
  if (!LayOutUploadPages(port)) return false;
  const bool tables = VP_DumpTablePages(port, buffer);
  // The code files are dumped even if a table page failed; with tables tested first, && would skip
  // them.
  return VP_DumpUploadPages(port, buffer) && tables;
}
