#pragma once
// "Save All Disk Result": every active port whose drive runs the sorting
// firmware or the GDP image gets its report tree under Sorting_Log, read
// from the result blocks the last Scan Sort Result recorded. Runs on a
// worker; the caller shows the returned messages.
#include <atomic>
#include <string>
#include <vector>

struct SaveAllControl {
  std::atomic<bool> stop{false};
  std::atomic<int> progress{0};  // 0..100 over the ports
};

struct SaveAllOutcome {
  std::vector<std::string> messages;  // the operator's boxes, in order
  // One for each port whose read-out passed over a die or page (a page
  // command or its status read failed): its tree and what it lacks. The
  // caller shows them together in one box after the messages.
  std::vector<std::string> notWhole;
  // One for each tree not written whole: its folder and the first reason.
  // The caller shows them together in one "Error" box after the messages.
  std::vector<std::string> errors;
  int portsSaved = 0;                 // ports whose tree was made
  bool stopped = false;
};

// Reads the ports' dies and writes their trees; the drive limits the dies'
// logs carry are committed once at the end (the last die's win).
SaveAllOutcome SaveAllDiskResult(SaveAllControl& control);
