#pragma once
// Two short procedures of the run and the windows: the NAND sweep under a
// freshly initialised GDP image, and the sorting firmware's status read.
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kNandSweepBufferBytes = 32 * 1024;
inline constexpr size_t kSortStatusBufferBytes = 32 * 512;

// `buffer` (at least kNandSweepBufferBytes) sends the pattern and takes the
// result. True when GDP loaded and the sweep finished.
bool VP_PROC_NandSweep(uint8_t port, std::span<uint8_t> buffer, uint8_t parameter);
// Reads the sort status into `buffer` (at least kSortStatusBufferBytes) and
// logs its first 8 bytes whatever the outcome. True when the read succeeded.
bool VP_PROC_SORT_STATUS(uint8_t port, std::span<uint8_t> buffer);
