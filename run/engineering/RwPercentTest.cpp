/*
 * Checks the leading part of a drive by writing a pattern over it and reading it back, cycle by
 * cycle. RWTestPercentageWithProgress fixes the span once through RwTestSpan, then gives it to
 * Pass with the write operation and, after a flush and a pause, with the compare operation. Both
 * passes run the same chunk loop, so they cover the same blocks and move the gauge alike.
 */
#include "run/engineering/RwPercentTest.h"

#include <algorithm>

#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/StdCommands.h"
#include "base/Logger.h"

namespace {

constexpr uint64_t kLba32Reach = uint64_t{1} << 32;

using ChunkOp = bool (*)(uint8_t, void*, uint32_t, uint32_t);

// One pass over the span; false at the first chunk that fails.
bool Pass(uint8_t port, uint8_t* buffer, uint64_t span, ChunkOp op, RwTestProgress& progress) {
  for (uint64_t lba = 0; lba < span;) {
    // The last chunk shrinks to what is left: a span of 300 sectors goes out as 128, 128 and 44.
    const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(kRwChunkSectors, span - lba));
    // Checked in 64 bits before the cast below, which would otherwise wrap round to low block
    // addresses.
    if (lba + sectors > kLba32Reach) {
      MptDbgPrint("######### - Port %d, LBA %llu lies past the reach of the test\n", port + 1,
                  static_cast<unsigned long long>(lba));
      return false;
    }
    if (!op(port, buffer, sectors, static_cast<uint32_t>(lba))) return false;
    lba += sectors;
    progress.SetPosition(lba);
  }
  return true;
}

}  // namespace

uint64_t RwTestSpan(uint64_t capacity, uint16_t percentage) {
  // Multiplying before dividing keeps the precision, and the rest is dropped: 50 % of 1001 sectors
  // is 500.
  return percentage < 100 ? capacity * percentage / 100 : capacity;
}

bool RWTestPercentageWithProgress(uint8_t port, uint8_t* buffer, uint16_t percentage, uint8_t writeOnly,
                                  uint16_t cycles, RwTestProgress& progress) {
  bool result = true;
  const uint64_t span = RwTestSpan(VP_GetCapacity(port), percentage);
  progress.Show(true);
  for (uint16_t cycle = 0; cycle < cycles; ++cycle) {
    progress.SetCycleText(std::to_string(cycle + 1) + "/" + std::to_string(cycles));
    progress.SetColour(RwTestProgress::Colour::Red);
    progress.SetMaximum(span);
    if (!Pass(port, buffer, span, VA_WritePatternLBA, progress)) result = false;
    if (VC_STD_FlushCache(port) != 1) return false;
    PortSleepMs(port, kRwFlushPauseMs);
    // A failed pass in an earlier cycle keeps result false, so this test also skips the compare in
    // later cycles.
    if (writeOnly == 0 && result) {
      progress.SetColour(RwTestProgress::Colour::Green);
      if (!Pass(port, buffer, span, VA_ReadCompareLBA, progress)) result = false;
    }
  }
  progress.SetColour(RwTestProgress::Colour::Green);
  progress.Show(false);
  return result;
}
