/*
 * Runs at most one live worker per port and settles how each run ends: by itself, by a stop or by
 * its watchdog. Launch moves a slot to Running and gives it a new ticket; EndWorker or Kill then
 * moves it on under the slot's lock, whichever comes first. A killed thread is only asked to stop
 * and may go on for a while, so its record writes and watchdog calls are checked against ticket
 * and phase. The phase listener is told after the slot's lock is released.
 */
#include "run/production/RunController.h"

#include <algorithm>

#include "QVLib/channel/PortWait.h"
#include "platform/Clock.h"
#include "settings/ApIniState.h"

namespace {

// Kill calls this under the slot's lock. The error code the port already holds becomes its fail
// item, whereas MarkTimedOut overwrites both.
void MarkStopped(PortDevInfo_t& port, WorkerRole role) {
  port.nExecuteStatus = STATUS_FAIL;
  port.nFailItem = port.nErrorCode;
  // A sort-result reader tested nothing: ending it books no failed test.
  if (role == WorkerRole::Production) port.nResult = -1;
}

void MarkTimedOut(PortDevInfo_t& port, WorkerRole role) {
  port.nErrorCode = ERROR_WATCHDOG_TIMEOUT;
  port.nFailItem = ERROR_WATCHDOG_TIMEOUT;
  port.nExecuteStatus = STATUS_FAIL;
  // A drive that never answered again is a failed test, not a vanished one.
  if (role == WorkerRole::Production) port.nResult = -1;
}

}  // namespace

bool PortWorker::Write(const std::function<void(PortDevInfo_t&)>& write) { return owner_.WriteFor(port_, ticket_, write); }

void PortWorker::ArmWatchdog() {
  RunController::Slot& slot = owner_.slots_[port_];
  std::lock_guard lock(slot.lock);
  // Without this check a killed worker still unwinding could arm a timer for a run that is over,
  // or re-arm that of the port's next run.
  if (slot.ticket != ticket_ || slot.phase.load() != static_cast<int32_t>(PortPhase::Running)) return;
  owner_.timers_.Arm(owner_.WatchdogId(port_), slot.watchdogMs);
}

void PortWorker::DisarmWatchdog() {
  RunController::Slot& slot = owner_.slots_[port_];
  std::lock_guard lock(slot.lock);
  // The ticket alone is enough here: stopping the timer of one's own ended run does no harm, but a
  // late worker must not stop its successor's.
  if (slot.ticket == ticket_) owner_.timers_.Kill(owner_.WatchdogId(port_));
}

RunController::RunController(platform::TimerService& timers, int firstWatchdogId)
    : timers_(timers), firstWatchdogId_(firstWatchdogId) {}

RunController::~RunController() {
  // All stops are requested before the first join, so the workers wind down side by side. The
  // joins have no time limit: a body that ignores its stop token holds up the destructor.
  for (Slot& slot : slots_) slot.stop.request_stop();
  for (Slot& slot : slots_)
    if (slot.thread.joinable()) slot.thread.join();
}

uint32_t RunController::WatchdogMs() {
  const uint32_t setting = AP_INIState.TimeOut;  // a packed field: read it once, by value
  return setting ? setting : kDefaultWatchdogMs;
}

bool RunController::Launch(int port, WorkerRole role, WorkerBody body) {
  if (!ValidPort(port)) return false;
  Slot& slot = slots_[port];
  if (slot.phase.load() == static_cast<int32_t>(PortPhase::Running)) return false;
  // The join happens before the slot's lock is taken, because the old worker needs that lock in
  // Write and EndWorker; waiting while holding it would deadlock. The caller is blocked until the
  // old body returns.
  if (slot.thread.joinable()) slot.thread.join();  // a killed worker still unwinding
  std::stop_source stop;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(slot.lock);
    int32_t expected = slot.phase.load();
    // The phase is tested again under the lock, since another launch may have won the slot after
    // the first test.
    if (expected == static_cast<int32_t>(PortPhase::Running) ||
        !slot.phase.compare_exchange_strong(expected, static_cast<int32_t>(PortPhase::Running)))
      return false;
    ticket = nextTicket_++;
    slot.ticket = ticket;
    slot.role = role;
    // The limit is fixed at launch, so a setting changed during the run takes effect at the next
    // one.
    slot.watchdogMs = WatchdogMs();
    slot.stop = stop;
    slot.everRan = true;
    slot.threadDone = false;
  }
  // The phase is already Running when the thread starts, so the body's first Write is accepted.
  // The thread captures its own ticket and stop source, not the slot's, which a later launch
  // replaces.
  slot.thread = std::jthread([this, port, ticket, stop, body = std::move(body)] {
    SetPortStop(port, stop.get_token());
    PortWorker worker(*this, port, ticket, stop.get_token());
    body(worker);
    EndWorker(port, ticket);
    SetPortStop(port, {});
    // Set last, so that once StopAndJoinAll sees it, the join has next to nothing left to wait
    // for.
    slots_[port].threadDone = true;
  });
  return true;
}

void RunController::EndWorker(int port, uint64_t ticket) {
  Slot& slot = slots_[port];
  {
    std::lock_guard lock(slot.lock);
    // After a kill the phase is no longer Running, and after a relaunch the ticket differs; either
    // way the late worker returns without telling, so a run reports Finished or Killed, not both.
    if (slot.ticket != ticket) return;
    int32_t expected = static_cast<int32_t>(PortPhase::Running);
    if (!slot.phase.compare_exchange_strong(expected, static_cast<int32_t>(PortPhase::Finished))) return;
    timers_.Kill(WatchdogId(port));
  }
  Tell(port, PortPhase::Finished);
}

void RunController::SetPhaseListener(PhaseListener listener) {
  std::lock_guard lock(listenerLock_);
  listener_ = std::move(listener);
}

void RunController::Tell(int port, PortPhase phase) {
  PhaseListener listener;
  {
    std::lock_guard lock(listenerLock_);
    // The listener is copied and called without the lock, so it may itself call SetPhaseListener.
    // It runs on the thread that caused the change: the worker's for Finished, the killer's for
    // Killed.
    listener = listener_;
  }
  if (listener) listener(port, phase);
}

bool RunController::WriteFor(int port, uint64_t ticket, const std::function<void(PortDevInfo_t&)>& write) {
  Slot& slot = slots_[port];
  std::lock_guard lock(slot.lock);
  if (slot.ticket != ticket || slot.phase.load() != static_cast<int32_t>(PortPhase::Running)) return false;
  // The write runs under the slot's lock, so a kill cannot fall into the middle of it; keep it
  // short, because Kill waits for it.
  write(PortDevInfo[port]);
  return true;
}

bool RunController::Kill(int port, const std::function<void(PortDevInfo_t&, WorkerRole)>& mark) {
  Slot& slot = slots_[port];
  {
    // Every change of phase happens under the slot's lock, so the check and
    // the store below cannot be split; the port's failure is written before
    // the phase says killed, so whoever sees the phase (the join) sees it.
    std::lock_guard lock(slot.lock);
    if (slot.phase.load() != static_cast<int32_t>(PortPhase::Running)) return false;
    timers_.Kill(WatchdogId(port));
    mark(PortDevInfo[port], slot.role);
    slot.phase.store(static_cast<int32_t>(PortPhase::Killed));
    slot.stop.request_stop();
  }
  Tell(port, PortPhase::Killed);
  return true;
}

PortPhase RunController::Phase(int port) const {
  if (!ValidPort(port)) return PortPhase::Idle;
  return static_cast<PortPhase>(slots_[port].phase.load());
}

int32_t RunController::ExitCode(int port) const {
  // An invalid port and one that was never launched both give 0. A killed port gives
  // THREAD_EXIT_KILLED at once, even while its thread is still unwinding.
  if (!ValidPort(port) || !slots_[port].everRan) return 0;
  switch (Phase(port)) {
    case PortPhase::Running: return STILL_ACTIVE;
    case PortPhase::Finished: return THREAD_EXIT_FINISHED;
    case PortPhase::Killed: return THREAD_EXIT_KILLED;
    case PortPhase::Idle: break;
  }
  return 0;
}

bool RunController::AnyRunning() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const Slot& s) { return s.phase.load() == static_cast<int32_t>(PortPhase::Running); });
}

int RunController::StopAll() {
  return StopAll([](int) { return true; });
}

int RunController::StopAll(const std::function<bool(int port)>& selected) {
  int stopped = 0;
  const int ports = std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM);
  // Only ports this call itself moved out of Running are counted; one that finished just before is
  // not.
  for (int p = 0; p < ports; ++p)
    if (PortDevInfo[p].bActive && selected(p) && Kill(p, MarkStopped)) ++stopped;
  return stopped;
}

bool RunController::IsWatchdogId(int timerId) const {
  // Every port's id counts, whatever the last scan found: a watchdog armed
  // by a running worker is never orphaned.
  return timerId >= firstWatchdogId_ && timerId < firstWatchdogId_ + MAX_PORT_NUM;
}

bool RunController::WatchdogExpired(int timerId) {
  if (!IsWatchdogId(timerId)) return false;
  timers_.Kill(timerId);
  // The id maps back to the port by its offset: with a first id of 100, timer 103 is port 3. False
  // means the worker ended before the expiry was handled, and its result stands.
  return Kill(timerId - firstWatchdogId_, MarkTimedOut);
}

bool RunController::StopAndJoinAll(uint32_t ms) {
  // This only asks the workers to stop; unlike StopAll it marks no port as failed, and a worker
  // that returns ends as Finished.
  for (Slot& slot : slots_) slot.stop.request_stop();
  const uint64_t deadline = platform::TickCountMs() + ms;
  auto allDone = [this] {
    return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.threadDone.load(); });
  };
  while (!allDone() && platform::TickCountMs() < deadline) platform::SleepMs(1);
  // On a timeout no thread is joined, not even those already done; they stay with their slots for
  // a later call, a relaunch or the destructor.
  if (!allDone()) return false;
  for (Slot& slot : slots_)
    if (slot.thread.joinable()) slot.thread.join();
  return true;
}
