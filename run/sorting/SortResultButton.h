#pragma once
// The device side of a port panel's "Sorting" ("Recovery") button: what the
// drive allows before a window opens on it. Runs on a worker; the window
// shows the boxes and opens the windows the answer names.
#include <cstdint>

enum class SortButtonOutcome {
  OpenRecovery,      // recovery mode, drive in GDP mode
  AskAutoDetect,     // recovery mode, drive not in GDP mode: "Please auto detect the SSD."
  RemovePartition,   // a drive with a data partition, the check on
  NotReadable,       // neither the sorting firmware nor (after the load) GDP: nothing shown
  NoResult,          // quick verdict 3: "Get Sort Result fail or no result !"
  OpenDetail,        // any other verdict
};

struct SortButtonOptions {
  bool recovery = false;          // [RDSetting] EnRecoveryMode
  bool noCheckPartition = false;  // [Setting] EnNoCheckPartition
  uint8_t runSortingMode = 0;     // [RDT] RunSortingMode
  bool gdpGetResult = false;      // [RDT] GDPGetResult
  static SortButtonOptions FromSettings();
};

SortButtonOutcome SortResultButtonWork(uint8_t port, const SortButtonOptions& options);
