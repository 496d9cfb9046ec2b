#pragma once
// How the sorting readers walk the dies of a drive and where each die's
// result block sits in the port's result-block table (4 channels x 16 banks).
// Walk orders and result-block positions are separate named strategies; a
// reader combines the ones it needs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr int kResultTableChannels = 4;
inline constexpr int kResultTableBanks = 16;
inline constexpr uint8_t kNoDie = 0xFF;

// A die of the die map: where the walk met it and what its map byte says.
struct MapDie {
  int channel = 0;  // the walk's channel
  int slot = 0;     // the walk's die slot
  uint8_t entry = kNoDie;
  uint8_t uiChannel() const { return entry & 0x03; }
  uint8_t uiBank() const { return entry >> 2 & 0x07; }
  uint8_t uiLun() const { return entry >> 5 & 0x03; }
};

// A result-block position (channel, bank) of the port's table.
struct ResultBlockPos {
  int channel = 0;
  int bank = 0;
};

// ---- walk orders ----
// The die map byte of channel c, slot s lies at s x 4 + c (64 bytes).
using DieMapBytes = std::span<const uint8_t, 64>;
// Channel outer (0..channels-1), slot inner (0..slots-1), map bytes 0xFF
// skipped: the readers' walk.
std::vector<MapDie> ChannelOuterWalk(DieMapBytes map, int channels, int slots);
// Slot outer 0..7, channel inner 0..3, 0xFF skipped: the die summary's walk.
std::vector<MapDie> SlotOuterWalk(DieMapBytes map);

// ---- result-block positions ----
class ResultBlockPosition {
 public:
  virtual ~ResultBlockPosition() = default;
  // Where the die's result block sits; nothing when the strategy reads no
  // die or the position lies outside the table.
  virtual std::optional<ResultBlockPos> Of(const MapDie& die) = 0;
};

// The sorting firmware's numbering with the running highest bank: a die on
// LUN 0 sits at its bank, one on another LUN at bank + m + 1, m the highest
// map bank met so far in this walk (this die's included).
class RunningHighestBankPosition : public ResultBlockPosition {
 public:
  std::optional<ResultBlockPos> Of(const MapDie& die) override;
  int HighestBank() const { return highest_; }

 private:
  int highest_ = 0;
};

// The same numbering with m fixed: the value an earlier walk left.
class FinalHighestBankPosition : public ResultBlockPosition {
 public:
  explicit FinalHighestBankPosition(int highestBank) : highest_(highestBank) {}
  std::optional<ResultBlockPos> Of(const MapDie& die) override;

 private:
  int highest_;
};

// The walk's own channel and slot: the GDP image's numbering, and the
// physical walk.
class WalkPosition : public ResultBlockPosition {
 public:
  std::optional<ResultBlockPos> Of(const MapDie& die) override;
};

// No die is read (a drive that runs neither firmware).
class NoPosition : public ResultBlockPosition {
 public:
  std::optional<ResultBlockPos> Of(const MapDie&) override { return std::nullopt; }
};

// What a drive runs, asked once per read-out: the sorting firmware first (a
// failed IDENTIFY counts as it), then the GDP image.
enum class DriveRuns { Sorting, Gdp, Neither };
DriveRuns AskWhatDriveRuns(uint8_t port);

// The full reader's position: running highest bank under the sorting
// firmware, the walk's position otherwise (also when the drive runs neither).
std::unique_ptr<ResultBlockPosition> ReaderPosition(DriveRuns runs);
// The quick verdict's and the die summary's first walk: running highest bank,
// the walk's position, or no die.
std::unique_ptr<ResultBlockPosition> CountingPosition(DriveRuns runs);
// The quick verdict's reading walk: the highest bank the counting walk left.
std::unique_ptr<ResultBlockPosition> ReadingPosition(DriveRuns runs, int highestBank);

// The die map of the settings and the part's walk size (channels, and banks
// x dies per CE).
DieMapBytes SettingsDieMap();
int PartChannels();
int PartDieSlots();
// Why the settings' die map does not fit the part: a die on a channel the
// part does not have, whose pages lie past the page buffer. Empty when it fits.
std::string DieMapOutsidePart();
