#pragma once
// The quick verdict on a drive after a sorting run: the result blocks the
// sorting firmware left, three result pages of every die, and one code.
#include <cstdint>

inline constexpr int EASY_SORT_PASS = 0;
inline constexpr int EASY_SORT_FAIL = 1;
inline constexpr int EASY_SORT_RESULTLESS = 2;  // some die has no result block, nothing failed
inline constexpr int EASY_SORT_NO_RESULT = 3;   // no die has a result block (or the drive cannot be read)
inline constexpr int EASY_SORT_WARNING = 4;     // nothing failed, an advance threshold was reached
inline constexpr uint8_t EASY_SORT_NOT_JUDGED = 255;

// Judges the drive on `port` (0-based): rewrites the port's row of the
// result-block table and its sorting counters, and commits the drive's eight
// limits into the [RDT] settings once at the end (not on answer 3).
int GetEasySortResult(uint8_t port);
