#pragma once
// Who runs on which port, and how a port's worker is ended. There is no
// thread kill: STOP and the port's watchdog mark the port at once (phase
// killed, exit code 777, the port's record shows the failure), request the
// worker's stop, which every device command and wait honours, and from then
// on drop whatever the worker still writes to its port. The worker unwinds
// within one bounded command.
//
// The phase of a port changes only by compare-and-swap, so a worker's own
// end and a kill can race without one undoing the other.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortScan.h"
#include "platform/TimerService.h"

inline constexpr int32_t STILL_ACTIVE = 259;
inline constexpr int32_t THREAD_EXIT_FINISHED = 729;
inline constexpr int32_t THREAD_EXIT_KILLED = 777;
inline constexpr int32_t ERROR_WATCHDOG_TIMEOUT = 47;  // the "Timeout" row of the test items

// The main window's deferred rescans; the port watchdogs take the 128 ids
// from kFirstWatchdogTimerId on, clear of both.
inline constexpr int TIMER_UPDATEEXECUTEBTN_ID = 129;
inline constexpr int TIMER_DEVICEREMOVE_ID = 131;
inline constexpr int kFirstWatchdogTimerId = 1000;
inline constexpr uint32_t kDefaultWatchdogMs = 300000;

enum class PortPhase : int32_t {
  Idle = 0,
  Running = 1,
  Finished = THREAD_EXIT_FINISHED,
  Killed = THREAD_EXIT_KILLED,
};

// What the port's worker does: a production run books a result, a
// sort-result reader only reads.
enum class WorkerRole { Production, SortReader };

class RunController;

// The worker's view of its port.
class PortWorker {
 public:
  int port() const { return port_; }
  std::stop_token stop() const { return stop_; }
  bool StopRequested() const { return stop_.stop_requested(); }
  // Runs `write` on the port's live record unless the worker was killed;
  // false when the write was dropped.
  bool Write(const std::function<void(PortDevInfo_t&)>& write);
  void ArmWatchdog();
  void DisarmWatchdog();

 private:
  friend class RunController;
  PortWorker(RunController& owner, int port, uint64_t ticket, std::stop_token stop)
      : owner_(owner), port_(port), ticket_(ticket), stop_(std::move(stop)) {}
  RunController& owner_;
  int port_;
  uint64_t ticket_;
  std::stop_token stop_;
};

class RunController {
 public:
  using WorkerBody = std::function<void(PortWorker&)>;

  explicit RunController(platform::TimerService& timers, int firstWatchdogId = kFirstWatchdogTimerId);
  ~RunController();
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // Starts `body` on its own thread for `port`. False when a worker still
  // runs there. A killed worker that is still unwinding is joined first
  // (bounded: its stop was requested).
  bool Launch(int port, WorkerRole role, WorkerBody body);

  PortPhase Phase(int port) const;
  // The exit code a join loop polls: 259 while running, 729, 777; nullopt-
  // like 0 for a port on which no worker ever ran.
  int32_t ExitCode(int port) const;
  bool AnyRunning() const;

  // STOP: every active port below the port count whose worker runs is
  // killed and marked failed (nFailItem := nErrorCode; a production run also
  // gets nResult -1). Returns the number of ports stopped.
  int StopAll();
  // The same for the ports `selected` names only.
  int StopAll(const std::function<bool(int port)>& selected);
  // A watchdog expiry: kills the port's worker and marks it failed with
  // error 47. False when the id is no watchdog of a running port.
  bool WatchdogExpired(int timerId);
  bool IsWatchdogId(int timerId) const;
  int WatchdogId(int port) const { return firstWatchdogId_ + port; }

  // Waits for every worker thread to end, at most `ms` of the platform clock
  // each after requesting their stop. True when all ended.
  bool StopAndJoinAll(uint32_t ms);

  // The port's watchdog period: the TimeOut setting, 0 meaning 300,000 ms.
  // Launch takes it on the launching thread; the worker arms what it took.
  static uint32_t WatchdogMs();

  // Told on the thread that made the change whenever a port's worker ends
  // (finished or killed): the run's join waits on it instead of polling.
  using PhaseListener = std::function<void(int port, PortPhase phase)>;
  void SetPhaseListener(PhaseListener listener);

 private:
  friend class PortWorker;
  struct Slot {
    std::atomic<int32_t> phase{static_cast<int32_t>(PortPhase::Idle)};
    std::atomic<bool> everRan{false};
    std::atomic<bool> threadDone{true};
    WorkerRole role = WorkerRole::Production;
    uint32_t watchdogMs = kDefaultWatchdogMs;  // the setting at launch: the worker reads no live record
    uint64_t ticket = 0;  // the worker that may write; guarded by lock
    std::mutex lock;      // orders a worker's writes against a kill
    std::stop_source stop;
    std::jthread thread;
  };

  bool Kill(int port, const std::function<void(PortDevInfo_t&, WorkerRole)>& mark);
  bool WriteFor(int port, uint64_t ticket, const std::function<void(PortDevInfo_t&)>& write);
  void EndWorker(int port, uint64_t ticket);
  void Tell(int port, PortPhase phase);

  platform::TimerService& timers_;
  const int firstWatchdogId_;
  std::array<Slot, MAX_PORT_NUM> slots_;
  std::atomic<uint64_t> nextTicket_{1};
  std::mutex listenerLock_;
  PhaseListener listener_;
};
