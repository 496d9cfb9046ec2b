#pragma once
// One lock for writes into the settings records that threads other than the
// UI thread make (the sorting limits a drive's result pages carry), so such
// a write lands whole and one drive's values never mix with another's.
#include <cstdint>
#include <mutex>

std::mutex& SettingsRecordLock();

// The eight drive limits of a sorting drive, as its whole-info page gives them.
struct SortDriveLimits {
  uint16_t maxBadPerPlane = 0, maxBadPerDie = 0, maxReadFail = 0, programFailPerPlane = 0, eraseFailPerPlane = 0;
  uint16_t badPerDrive = 0, programFailPerDrive = 0, eraseFailPerDrive = 0;
};
// Writes all eight into the [RDT] settings under the lock; without
// `withBadPerDrive` the per-drive bad-block limit stays as it is.
void CommitSortDriveLimits(const SortDriveLimits& limits, bool withBadPerDrive = true);
