/*
 * Copies one drive's limits into the global AP_RDT_Param while holding a process-wide mutex, so
 * two commits cannot interleave.
 */
#include "settings/SettingsRecordLock.h"

#include "settings/RDTParam.h"

std::mutex& SettingsRecordLock() {
  static std::mutex lock;
  return lock;
}

void CommitSortDriveLimits(const SortDriveLimits& l, bool withBadPerDrive) {
  // The mutex is not recursive: a caller already holding SettingsRecordLock must not call this.
  std::lock_guard guard(SettingsRecordLock());
  AP_RDT_Param_t& r = AP_RDT_Param;
  r.wRdtMaxBadBlockPerPlane = l.maxBadPerPlane;
  r.wRdtMaxBadBlockPerDie = l.maxBadPerDie;
  r.wRdtMaxReadFailBlock = l.maxReadFail;
  r.wRdtPgFailPerPlane = l.programFailPerPlane;
  r.wRdtEraseFailPerPlane = l.eraseFailPerPlane;
  if (withBadPerDrive) r.wRDTBadperDrive = l.badPerDrive;
  r.wProgramBadperDrive = l.programFailPerDrive;
  r.wEraseBadperDrive = l.eraseFailPerDrive;
}
