/*
 * Keeps one record of run values per port in a table behind a single mutex. Setters change a
 * port's record under the lock, readers get a copy, and the per-port lookups choose between that
 * copy and the settings record. The table has to be cleared before a run and merged after its
 * workers have ended, because the merge writes the shared settings that those lookups fall back
 * to.
 */
#include "QVLib/ports/PortRunValues.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "QVLib/channel/DeviceContext.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"

namespace {

constexpr size_t kModelChars = 40;

std::mutex gMutex;
std::array<PortRunValues, MAX_PORT_NUM> gValues;


// The lock is held while `change` runs and is not recursive, so `change` must not call anything
// here that locks it. An invalid port is ignored.
template <typename F>
void Update(int port, F&& change) {
  if (!ValidPort(port)) return;
  std::lock_guard lock(gMutex);
  change(gValues[port]);
}

// A field filled to its last byte has no terminator, so the length is bounded by the field.
std::string TextOf(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void PutText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

void ResetAllPortRunValues() {
  std::lock_guard lock(gMutex);
  gValues.fill({});
}

void ResetPortRunValues(int port) {
  Update(port, [](PortRunValues& v) { v = {}; });
}

PortRunValues PortRunValuesOf(int port) {
  if (!ValidPort(port)) return {};
  std::lock_guard lock(gMutex);
  return gValues[port];
}

void SetPortChipRevision(int port, uint8_t revision) {
  Update(port, [revision](PortRunValues& v) { v.chipRevision = revision; });
}

void SetPortDummyBinsOff(int port) {
  Update(port, [](PortRunValues& v) { v.dummyBinsOff = true; });
}

void SetPortModelNum(int port, const std::string& model) {
  Update(port, [&model](PortRunValues& v) { v.modelNum = model.substr(0, kModelChars); });
}

void SetPortSortResultBlocks(int port, const SortResultBlocks& blocks) {
  Update(port, [&blocks](PortRunValues& v) { v.sortResultBlocks = blocks; });
}

void SetPortRwTestStep(int port, uint8_t step) {
  Update(port, [step](PortRunValues& v) { v.rwTestStep = step; });
}

void SetPortStationFault(int port, const std::string& why) {
  Update(port, [&why](PortRunValues& v) { v.stationFault = why; });
}

uint8_t ChipRevisionFor(int port) {
  const PortRunValues v = PortRunValuesOf(port);
  return v.chipRevision ? *v.chipRevision : AP_INIState.bChiprevision;
}

// The port can only switch the dummy bins off; without that the record's setting decides.
bool WriteDummyBinFor(int port) { return !PortRunValuesOf(port).dummyBinsOff && AP_INIState.bEnWriteDummyBin != 0; }

bool Write8KpageDummyBinFor(int port) {
  return !PortRunValuesOf(port).dummyBinsOff && AP_INIState.bEnWrite8KpageDummyBin != 0;
}

std::string ModelNumFor(int port) {
  const PortRunValues v = PortRunValuesOf(port);
  return v.modelNum ? *v.modelNum : TextOf(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum);
}

SortResultBlocks SortResultBlocksFor(int port) {
  const PortRunValues v = PortRunValuesOf(port);
  if (v.sortResultBlocks) return *v.sortResultBlocks;
  SortResultBlocks blocks{};
  std::memcpy(blocks.data(), AP_INIState.wSortRsltBlk, sizeof blocks);  // packed field: copied, never referenced
  return blocks;
}

void MergePortRunValues(int ports) {
  std::lock_guard lock(gMutex);
  for (int port = 0; port < std::min(ports, MAX_PORT_NUM); ++port) {
    // The port's settings go in first, so the run values below overwrite them, and a later port
    // overwrites an earlier one: revision 1 from port 0 and 3 from port 2 leave 3.
    MergePortSettings(port);
    const PortRunValues& v = gValues[port];
    if (v.chipRevision) AP_INIState.bChiprevision = *v.chipRevision;
    if (v.dummyBinsOff) AP_INIState.bEnWriteDummyBin = AP_INIState.bEnWrite8KpageDummyBin = 0;
    if (v.modelNum) {
      PutText(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum, *v.modelNum);
      PutText(AP_DevSet.ModelNum, sizeof AP_DevSet.ModelNum, *v.modelNum);
    }
    if (v.sortResultBlocks) std::memcpy(AP_INIState.wSortRsltBlk, v.sortResultBlocks->data(), sizeof *v.sortResultBlocks);
  }
}
