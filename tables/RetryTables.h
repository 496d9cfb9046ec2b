#pragma once
// The earlier edition's read-retry table of the sorting pattern page (bytes
// 1024-3071) and its two shift-read counts, chosen from the flash part and
// the [RDT] retry settings: no table, a built-in table, or a table file from
// BIN/ beside the program (7-byte rows, or 15-byte rows for the basic
// reader). Every call works on its own inputs and returns its counts; the
// caller commits them to the [RDT] record (`CommitShiftReadCounts`).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/Notice.h"

inline constexpr size_t kRetryTableBytes = 2048;

struct ShiftReadCounts {
  int tlc = 0, slc = 0;
};

// What the choice reads: the part, the retry settings, the counts as they
// stand and the folder holding BIN/.
struct RetryInputs {
  uint8_t flashVendor = 0;
  std::string flashUniName;
  uint8_t opCmdType = 0;
  uint16_t tmcClock = 200;
  bool eTLC = false, pureMLC = false, iTLC = false;
  uint8_t retryType = 0, tableIndex = 0;
  bool fullIncludesEasy = false;
  ShiftReadCounts counts;
  std::filesystem::path programFolder;
  // The calling thread's records (the port's copies on a worker) and the
  // [RDT] counts read under the settings-record lock.
  static RetryInputs FromRecords();
};

// The outcome of one call. `ok` false: the page must not be written; the
// notice says why (the "Error" box of a missing file, else a plain reason).
struct RetryChoice {
  bool ok = true;
  ShiftReadCounts counts;
  std::optional<platform::Notice> notice;
  std::string tablePath;  // the file a reader built the name of, else empty
};

// A reader's answer. `found` as the file's presence at the built path.
struct RetryFileRead {
  bool found = false;
  bool ok = false;         // read, tag found, count within a byte
  int rows = 0;            // rows before the tag, the zero row included
  std::string path;
  std::optional<platform::Notice> notice;
};

// FlashBINType and FlashSize of a part name.
std::string FlashBinTypeOf(const std::string& flashUniName);
std::string FlashSizeOf(const std::string& flashUniName);

// Fills `table` (2,048 bytes) and returns the counts. The readers run only
// from here; they are public for their own tests.
RetryChoice SelectRetryTable(std::span<uint8_t> table, const RetryInputs& in);
// 7-byte rows; `retryType` 1 or 2; `sizeVariant` names the file with FlashSize.
// On the pMLC path `slc` is set to 0.
RetryFileRead LoadRetryTableFromBin(std::span<uint8_t> table, uint8_t retryType, bool sizeVariant,
                                    const RetryInputs& in, int& slc);
// 15-byte rows, the plain name only.
RetryFileRead LoadRetryTableFromBinBasic(std::span<uint8_t> table, uint8_t retryType, const RetryInputs& in);

// Writes the counts into the [RDT] record (the next save keeps them) and
// the last table path into `ExRetrytable`, under the settings-record lock.
void CommitShiftReadCounts(const RetryChoice& choice);
