/*
 * Keeps a due tick per timer id under one mutex. Arm and Kill change the map and then notify
 * through Changed; the waiting side asks how long to sleep and collects expired ids with TakeDue,
 * which sends no notification.
 */
#include "platform/TimerService.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"

namespace platform {

void TimerService::Arm(int id, uint32_t ms) {
  {
    std::lock_guard lock(mutex_);
    due_[id] = TickCountMs() + ms;
  }
  Changed();
}

void TimerService::Kill(int id) {
  {
    std::lock_guard lock(mutex_);
    // Killing an id that is not pending changes no due time, so nobody is notified.
    if (due_.erase(id) == 0) return;
  }
  Changed();
}

void TimerService::SetOnChange(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(onChange);
}

void TimerService::Changed() {
  std::function<void()> onChange;
  {
    std::lock_guard lock(mutex_);
    // Copied so that it runs unlocked: a callback that asks for MsUntilNext would otherwise lock
    // the same non-recursive mutex again.
    onChange = onChange_;
  }
  if (onChange) onChange();
}

bool TimerService::Pending(int id) const {
  std::lock_guard lock(mutex_);
  return due_.count(id) != 0;
}

std::vector<int> TimerService::TakeDue() {
  const uint64_t now = TickCountMs();
  std::vector<std::pair<uint64_t, int>> fired;
  {
    std::lock_guard lock(mutex_);
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second <= now) {
        fired.emplace_back(it->second, it->first);
        it = due_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The map yields ids in ascending order and the sort is stable, so equal ticks stay in id order:
  // 1 at 50, 2 at 30 and 3 at 50 give 2, 1, 3.
  std::stable_sort(fired.begin(), fired.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<int> ids;
  for (auto& f : fired) ids.push_back(f.second);
  return ids;
}

std::optional<uint64_t> TimerService::MsUntilNext() const {
  std::lock_guard lock(mutex_);
  if (due_.empty()) return std::nullopt;
  uint64_t next = UINT64_MAX;
  for (auto& [id, at] : due_) next = std::min(next, at);
  const uint64_t now = TickCountMs();
  // An overdue timer gives 0; the unsigned subtraction would wrap.
  return next > now ? next - now : 0;
}

std::optional<uint64_t> TimerService::RealMsUntilNext() const {
  const std::optional<uint64_t> ms = MsUntilNext();
  if (!ms) return std::nullopt;
  // Rounding down would wake the waiter early: 100 ms at a speed-up of 3 is 33.3, so 34.
  return static_cast<uint64_t>(std::ceil(static_cast<double>(*ms) / ClockSpeedup()));
}


}  // namespace platform
