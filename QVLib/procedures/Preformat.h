#pragma once
// The preformat: a drive's bad-block knowledge prepared before firmware is
// written. Optional erase of the loader blocks, inherit of what earlier
// firmware left, the GDP defect scan, and the remap process that turns the
// defect list into the table pages of the port's work buffer. In sorting
// mode the same steps serve Erase All Blocks, with a bad-count check.
#include <cstddef>
#include <cstdint>
#include <span>

// The result buffer a preformat fills: the whole defect list, up to 128 KB.
// The port's error slot keeps its first 2,048 bytes.
inline constexpr size_t kPreformatResultBytes = 128 * 1024;

// Failure codes left in the caller's byte (0 for failures without a code).
enum PreformatFailCode : uint8_t {
  PREFORMAT_FAIL_ERASE_CODE_BLOCK = 240,
  PREFORMAT_FAIL_INHERIT_FW = 241,
  PREFORMAT_FAIL_RDT_RESULT = 242,
  PREFORMAT_FAIL_SCAN_BAD_BLOCK = 243,
  PREFORMAT_FAIL_TEST_REMAP = 244,
  PREFORMAT_FAIL_TEST_VIRTUAL_REMAP = 245,
  PREFORMAT_FAIL_DEFECT_TABLE = 246,
  PREFORMAT_FAIL_LATER_BB_THRESHOLD = 248,
};

// The report lines of a failure code (empty for 0 and unknown codes);
// `laterBad` is the port's later-bad count for code 248.
struct PreformatReport {
  const char* first = "";
  const char* second = "";  // a format with the threshold and the count for 248
};
PreformatReport PreformatFailText(uint8_t code);

// `result` must hold kPreformatResultBytes (a smaller buffer fails at once).
// The port's work buffers come from its device record.
bool VP_PROC_Preformat(uint8_t port, std::span<uint8_t> result, uint8_t eraseCodeBlocks, uint8_t laterToEarly,
                       uint8_t sixthFlag, uint8_t eraseArgument, uint8_t* failCode);
