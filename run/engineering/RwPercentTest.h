#pragma once
// The read/write test over a percentage of a drive's logical blocks: per
// cycle a pattern write of the span in 128-sector chunks, a cache flush, a
// pause and a read-compare of the same chunks, with the progress shown in
// the port's second gauge and cycle label.
#include <cstdint>
#include <string>

inline constexpr uint32_t kRwChunkSectors = 128;
inline constexpr uint32_t kRwFlushPauseMs = 3000;

// Where the test shows its progress (the port's "PortCGuageP" gauge and
// "PortCycleCounterLabel"); called on the thread that runs the test.
class RwTestProgress {
 public:
  enum class Colour { Red, Green };
  virtual ~RwTestProgress() = default;
  virtual void Show(bool visible) = 0;
  virtual void SetCycleText(const std::string& text) = 0;
  virtual void SetColour(Colour colour) = 0;
  virtual void SetMaximum(uint64_t maximum) = 0;
  virtual void SetPosition(uint64_t position) = 0;
};

// Sectors tested: capacity x percentage / 100 below 100 %, else all of it.
uint64_t RwTestSpan(uint64_t capacity, uint16_t percentage);

// True when every write and read-back of every cycle succeeded. A failure
// does not end the cycles: later cycles still write but skip the read-back.
// A failed flush returns false at once, leaving the progress shown. Blocks
// past the reach of a 32-bit LBA fail the pass. `buffer` holds 128 sectors.
bool RWTestPercentageWithProgress(uint8_t port, uint8_t* buffer, uint16_t percentage, uint8_t writeOnly,
                                  uint16_t cycles, RwTestProgress& progress);
