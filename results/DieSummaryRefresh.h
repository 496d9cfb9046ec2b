#pragma once
// The panel redraw reads no drive: an idle port's die summaries are
// refreshed on a worker of their own and the redraw shows the last summary.
// When a refresh ends, the finished hook asks for one more redraw; that
// redraw shows it and starts no new refresh.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "QVLib/channel/PortInstance.h"

class DieSummaryRefresher {
 public:
  using Refresh = std::function<int(int port)>;
  using Finished = std::function<void(int port)>;
  explicit DieSummaryRefresher(Refresh refresh);
  ~DieSummaryRefresher();

  // Starts a refresh of `port` unless one is running, or one finished since
  // the last request (the redraw that asks now is the one showing it).
  // True when a refresh started.
  bool Request(int port);
  bool Running(int port) const;
  // Waits for every running refresh.
  void WaitAll();
  // While held (a run or a scan works on the drives) no refresh starts;
  // Hold waits for the running ones.
  void Hold();
  void Release();
  // Called on the worker as a refresh ends.
  void SetFinished(Finished finished);

 private:
  struct Slot {
    std::jthread thread;
    std::atomic<bool> running{false};
    bool shown = true;  // the last refresh was shown by a redraw
  };
  Refresh refresh_;
  mutable std::mutex mutex_;
  Finished finished_;
  bool held_ = false;
  std::array<Slot, MAX_PORT_NUM> slots_;
};

// The refresher of the port panels, refreshing with GetDieBBInfo.
DieSummaryRefresher& PanelDieSummaryRefresher();

// Holds the panel refresher for a scope (a run, a scan).
class PanelRefreshHold {
 public:
  PanelRefreshHold() { PanelDieSummaryRefresher().Hold(); }
  ~PanelRefreshHold() { PanelDieSummaryRefresher().Release(); }
  PanelRefreshHold(const PanelRefreshHold&) = delete;
  PanelRefreshHold& operator=(const PanelRefreshHold&) = delete;
};
