// The replies the engineering device windows decode: the flash-module
// scan's failure pairs, the interface test result, IDENTIFY texts and the
// hex dump of a page, each from the fuzz bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/DebugOutput.h"
#include "run/engineering/AccessFlash.h"
#include "run/engineering/DeviceInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  std::array<uint8_t, 512> sector{};
  std::copy_n(data, std::min(size, sector.size()), sector.begin());
  (void)ParseFailurePairs(data, size);
  (void)ParseFailurePairs(sector.data(), sector.size());
  const int channels = size > 0 ? data[0] : 0, banks = size > 1 ? data[1] : 0;
  (void)SweepResultLines(sector, channels, banks);
  (void)IdentifyField(sector.data(), 20, 20);
  (void)IdentifyField(sector.data(), 54, 40);
  (void)HexDumpGrid(data, size - size % 16);
  return 0;
}
