/*
 * Refreshes a port's die summaries on a worker thread, with at most one refresh running per port.
 * Requests alternate: one starts a refresh, the next after it ends only marks it shown, and the
 * one after that starts another. One mutex guards the hold, the hook and the slots' threads and
 * shown flags.
 */
#include "results/DieSummaryRefresh.h"

#include "results/BinClass.h"

DieSummaryRefresher::DieSummaryRefresher(Refresh refresh) : refresh_(std::move(refresh)) {}

DieSummaryRefresher::~DieSummaryRefresher() { WaitAll(); }

bool DieSummaryRefresher::Request(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return false;
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[static_cast<size_t>(port)];
  if (held_ || slot.running.load()) return false;
  if (!slot.shown) {
    slot.shown = true;
    return false;
  }
  if (slot.thread.joinable()) slot.thread.join();
  slot.running = true;
  slot.shown = false;
  slot.thread = std::jthread([this, port, &slot] {
    refresh_(port);
    Finished finished;
    {
      std::lock_guard lock(mutex_);
      finished = finished_;
    }
    // Cleared before the hook, so that a redraw it triggers finds the port idle and spends its
    // request on showing this refresh.
    slot.running = false;
    if (finished) finished(port);
  });
  return true;
}

bool DieSummaryRefresher::Running(int port) const {
  return port >= 0 && port < MAX_PORT_NUM && slots_[static_cast<size_t>(port)].running.load();
}

void DieSummaryRefresher::WaitAll() {
  for (Slot& slot : slots_) {
    std::jthread thread;
    {
      std::lock_guard lock(mutex_);
      // Moved out so that the join runs without the lock, which the worker needs to copy the hook
      // before it can end.
      thread = std::move(slot.thread);
    }
    if (thread.joinable()) thread.join();
  }
}

void DieSummaryRefresher::Hold() {
  {
    // Set before the wait, so no refresh can start behind it.
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  WaitAll();
}

void DieSummaryRefresher::Release() {
  std::lock_guard lock(mutex_);
  held_ = false;
}

void DieSummaryRefresher::SetFinished(Finished finished) {
  std::lock_guard lock(mutex_);
  finished_ = std::move(finished);
}

DieSummaryRefresher& PanelDieSummaryRefresher() {
  static DieSummaryRefresher refresher(GetDieBBInfo);
  return refresher;
}
