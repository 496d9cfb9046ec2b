#pragma once
// The rescan's refresh of a drive left running its sorting firmware on a
// sorting board: the firmware's status sector tells whether it still sorts.
#include <cstdint>

enum class SortRefresh {
  NotAsked,  // not a sorting board in SORT mode, or the drive does not run the sorting firmware
  ReadFailed,  // the port's state stays as it was
  Sorting,   // STATUS_SORTING: the sorting-status timer must run
  Done,      // STATUS_SORTED or STATUS_NONE
};

// In SORT mode (`toolMode` 1) with sorting mode 1 or 3, for a drive that
// answers as running the sorting firmware: opens its vendor channel, reads
// the status and stores byte 4 in nSortStatus and the state it means in
// nExecuteStatus (0/1 sorting, 8 none, anything else sorted). The status
// read (VP_PROC_SORT_STATUS) answers 32 sectors, all of which the reply
// buffer takes.
SortRefresh RefreshSortStatus(int port, uint8_t toolMode, uint8_t runSortingMode);
