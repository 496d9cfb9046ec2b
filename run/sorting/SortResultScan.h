#pragma once
// Scan Sort Result's device side: one reader per taking-part drive under the
// run controller, started 100 ms apart. Each reader arms its port's
// watchdog, refuses a system drive that carries a data partition, brings the
// drive into a state whose result blocks can be read (the sorting firmware,
// or a freshly loaded GDP image) and leaves the quick verdict in the port's
// entry of AP_RDT_Param.SortScanStatus (0xFF while not judged). The join
// waits, woken by the readers' ends, for the readers that were started.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "run/production/RunController.h"

// What the readers need of the settings, taken on the UI thread.
struct SortScanOptions {
  uint8_t runSortingMode = 0;  // [RDT] RunSortingMode; 6 is the sorting board with SPI
  bool gdpGetResult = false;   // [RDT] GDPGetResult
  bool noCheckPartition = false;  // [Setting] EnNoCheckPartition
  bool earlierEdition = false;
  static SortScanOptions FromSettings();
};

struct SortScanHost {
  std::function<bool(int port)> takesPart;  // active and its panel ticked
  // Returns once `allEnded` holds, re-checking it whenever a reader ends.
  // Empty: a RunJoin fed by the controller.
  std::function<void(const std::function<bool()>& allEnded)> join;
  std::function<void()> startRefresh, stopRefresh;  // the panel refresh and its progress picture
  // The pause between two starts; empty: a sleep of the platform clock.
  std::function<void(uint32_t ms)> pause;
  SortScanOptions options;
  uint32_t startPauseMs = 100;
};

class SortResultScan {
 public:
  explicit SortResultScan(RunController& control) : control_(control) {}

  // One scan. 1 after it, 0 when the drive count refuses it (no reader starts).
  int MultiGetSORTResult(const SortScanHost& host);

  // The ports whose readers the last scan started, in start order.
  const std::vector<int>& Started() const { return started_; }
  // 259 running, 729 judged, 777 refused (data partition) or ended by its
  // watchdog; 0 for a port without a reader in the last scan.
  int32_t ExitCode(int port) const;

 private:
  RunController& control_;
  std::vector<int> started_;
  std::array<std::atomic<int32_t>, MAX_PORT_NUM> bodyExit_{};
};

// The reader's body on its port. Returns THREAD_EXIT_FINISHED, or
// THREAD_EXIT_KILLED when it refused a drive with a data partition.
int32_t GetSORTResultThread(PortWorker& worker, const SortScanOptions& options);
