/*
 * Holds the code file list and the per-port page plans, and turns file sizes into page counts.
 */
#include "QVLib/procedures/PagePlan.h"

#include "base/FileHelpers.h"
#include "settings/ApParam.h"

CodeFileList AP_Bins;
LoaderPagePlan gPortPagePlan[MAX_PORT_NUM];

void SetSingleCodeFile(const std::filesystem::path& path) {
  AP_Bins = {};
  AP_Bins.ucNum = 1;
  AP_Bins.names[0] = path;
  AP_Bins.sizeKB[0] = static_cast<uint32_t>(GetFileSizeKB(path));
}

// Rounds up: 16385 bytes on 16384-byte pages take 2 pages, and 0 bytes take none.
uint32_t PagesFor(uint64_t bytes, uint32_t pageBytes) {
  if (pageBytes == 0) return 0;
  return static_cast<uint32_t>((bytes + pageBytes - 1) / pageBytes);
}

std::filesystem::path CodeFilePath(int index) {
  if (index == 0) return AP_Param.sFwBin;
  return index < static_cast<int>(kMaxCodeFiles) ? AP_Bins.names[index] : std::filesystem::path();
}
