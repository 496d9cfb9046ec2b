#pragma once
// The flash access window's rules and device work: the hex dump cells, the
// page commands' mode byte and fill, the range check of a die address, the
// page, erase, RAM and ID operations, and the interface pattern test with
// its poll and result lines. The window only shows what these return.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "settings/FlashPart.h"

// ---- hex grids ----

inline constexpr int kHexGridColumns = 34;
inline constexpr int kHexGridRows = 33;
inline constexpr int kHexGridCharColumn = 18;  // first of the character columns
using HexGridRow = std::array<std::string, kHexGridColumns>;

// The grid as built: header 0-F / 0-15, 32 rows of offsets ("0x%06X", or
// "0x%08X" for the grids of channels 1 to 3).
std::vector<HexGridRow> InitialHexGrid(bool eightDigitOffsets);
// A dump of `length` bytes (a multiple of 16): one header row and
// length / 16 data rows.
std::vector<HexGridRow> HexDumpGrid(const uint8_t* data, size_t length);

// ---- edits and geometry ----

// The number typed in an edit: decimal, or hexadecimal after "0x" or "$",
// blanks around it allowed. Nothing for anything else ("0x" alone, empty).
std::optional<int64_t> ParseEditNumber(const std::string& text);

// The page commands' mode byte: the LDPC rate item, plus 0x10 for TLC.
uint8_t PageModeByte(int ldpcItem, int flashType);
// How many bytes of the write buffer the pattern fills: 16 sectors under
// mode 0, else the page (never more than `bufferSize`).
size_t WriteFillBytes(uint8_t mode, uint32_t pageSectors, size_t bufferSize);

struct DieAddress {
  int64_t channel = 0, bank = 0, block = 0, page = 0;
};
// Empty when the address lies inside the selected part, else the reason
// ("Channel 5 is outside the part's 4 channels"). `checkPage` false for
// erases (no page).
std::string DieAddressProblem(const AP_Flash_t& flash, const DieAddress& die, bool checkPage);
inline constexpr int kPageIndexCount = 128;

// ---- device work (called on a worker with the port's records bound) ----

struct PageRead {
  uint8_t channel = 0;
  bool ok = false;
  std::vector<uint8_t> page;  // the channel's page (P x 512 bytes) when ok
};
struct PageRequest {
  uint8_t bank = 0;
  uint16_t block = 0, page = 0;
  uint8_t mode = 0, scramble = 0;
};
// Reads `channels` in order; a stop requested on `stop` ends the loop
// between channels. With DumpDebugFile set each good page is written to
// log/Readtest_CH%02x_BK%02x (65,536 bytes or the page, zero-padded).
std::vector<PageRead> ReadPages(uint8_t port, const std::vector<uint8_t>& channels, const PageRequest& request,
                                std::stop_token stop = {});

enum class WriteOutcome { Written, WriteFailed, ReadBackFailed, StatusFailed };
struct PageWrite {
  WriteOutcome outcome = WriteOutcome::WriteFailed;
  std::vector<uint8_t> page;  // the read-back page when Written
};
PageWrite WriteAndReadBack(uint8_t port, uint8_t channel, const PageRequest& request, uint8_t pattern);

enum class EraseOutcome { Erased, EraseFailed, ReadBackFailed };
struct BlockErase {
  EraseOutcome outcome = EraseOutcome::EraseFailed;
  std::vector<uint8_t> page;  // page 0 read back when Erased
};
BlockErase EraseAndReadBack(uint8_t port, uint8_t channel, const PageRequest& request);

// The RAM image's first bytes as read (4,096), or nothing when the read failed.
std::optional<std::vector<uint8_t>> ReadControllerRam(uint8_t port);
inline constexpr size_t kRamViewBytes = 4096;

struct FlashIdRow {
  uint8_t bankPosition = 0, channel = 0;
  std::array<uint8_t, 7> id{};
};
struct FlashIdList {
  bool moduleRead = false;
  bool idFailed = false;  // an ID read failed: the rows before it stay
  std::vector<FlashIdRow> rows;
};
FlashIdList ReadFlashIdList(uint8_t port, uint8_t sdml);

// ---- the interface pattern test ----

inline constexpr size_t kSweepPatternBytes = 16384;
inline constexpr uint32_t kSweepPatternSectors = 32;
inline constexpr uint32_t kSweepPollMs = 1000;
inline constexpr uint16_t kSweepFailureLimit = 60;  // more failed reads end the poll
// Busy answers tolerated before the test is given up (an hour of polls).
inline constexpr uint32_t kSweepBusyLimit = 3600;

// The pattern: at most 16,384 bytes of the file, zero-padded. Nothing when
// the file cannot be read.
std::optional<std::vector<uint8_t>> ReadSweepPattern(const std::filesystem::path& path);
std::filesystem::path DefaultSweepPatternPath();

struct SweepRequest {
  uint16_t block = 0, page = 0;
  uint32_t loops = 0;
  uint8_t mode = 0;
  std::vector<uint8_t> pattern;  // kSweepPatternBytes
};
enum class SweepEnd { Finished, StartFailed, NoMark, TooManyFailures, StillBusy, Stopped };
struct SweepOutcome {
  SweepEnd end = SweepEnd::StartFailed;
  int lastResult = 0;
  std::array<uint8_t, 512> result{};
};
// What one status poll means for the loop.
enum class SweepPoll { Finished, Busy, NoMark, Failed };
SweepPoll ClassifySweepPoll(int result, uint8_t status);

SweepOutcome RunSweep(uint8_t port, const SweepRequest& request, std::stop_token stop = {},
                      uint32_t busyLimit = kSweepBusyLimit);

struct SweepLines {
  std::vector<std::string> full;  // Memo2
  std::string total;              // Memo3
};
SweepLines SweepResultLines(const std::array<uint8_t, 512>& result, int channels, int banks);
// The operator's message for a sweep that ended without a result.
std::string SweepEndMessage(const SweepOutcome& outcome);
