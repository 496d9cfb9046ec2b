#pragma once
// The firmware files of a download and where their pages lie in the loader
// blocks: the code file list that START fills, and each port's page plan
// (first logical page and page count of every code part, the code banks'
// pages and the dummy bin's start) that the info page describes and the
// code writers, checkers and upload dumps follow.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "QVLib/channel/PortInstance.h"
#include "tables/FwBin.h"

inline constexpr size_t kMaxCodeFiles = 4;

// The code file list: START enters one file (the system or the sorting
// firmware) with its size in KB, rounded up. Set on the UI thread before a
// run, read-only while workers run.
struct CodeFileList {
  uint8_t ucNum = 0;
  std::array<std::filesystem::path, kMaxCodeFiles> names{};
  std::array<uint32_t, kMaxCodeFiles> sizeKB{};
};
extern CodeFileList AP_Bins;
// The list holds `path` alone, with its size in KB.
void SetSingleCodeFile(const std::filesystem::path& path);
// Code file `index` of a download: the firmware to download (AP_Param.sFwBin)
// first, then the further names of the list.
std::filesystem::path CodeFilePath(int index);

// The first logical page of the code pages.
inline constexpr uint16_t kFirstCodePage = 54;
inline constexpr uint16_t kLastLoaderPage = 127;

// Kept per port: an upload lays its files out from their sizes while
// another port's download lays out the code map, and neither may move the
// other's pages.
struct LoaderPagePlan {
  std::array<uint16_t, kMaxCodeParts> wCodePartFirstPage{};
  std::array<uint16_t, kMaxCodeParts> wCodePartPageLength{};
  std::array<uint16_t, kMaxCodeBanks> codeBankPage{};  // the one page of each code bank
  uint8_t bDummyBinStartPage = 0;
  // Code parts written: the system firmware's code count, 1 for the sorting
  // firmware (the shared AP_FwSet.bCodeCount is left as the file check set it).
  uint8_t codeCount = 0;
  // Byte size of the sorting firmware's K1 file, as its page writer found it.
  uint32_t k1FileBytes = 0;
};
extern LoaderPagePlan gPortPagePlan[MAX_PORT_NUM];

// Pages of `bytes` on pages of `pageBytes` (rounded up; 0 gives 0).
uint32_t PagesFor(uint64_t bytes, uint32_t pageBytes);
