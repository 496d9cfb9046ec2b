#pragma once
// One-shot timers keyed by id on the scaled platform clock. Arming an id
// that is pending replaces it; a timer that fired is gone. Any thread may arm
// or kill; the window's event loop takes the due ids and handles them on the
// UI thread, as window timers are handled. Nothing polls: the window sleeps
// until the next due time and is told when that time changes.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class TimerService {
 public:
  void Arm(int id, uint32_t ms);
  void Kill(int id);
  bool Pending(int id) const;
  // The ids whose time has come, earliest first; each is removed.
  std::vector<int> TakeDue();
  // Milliseconds of the scaled clock until the next timer is due, if any.
  std::optional<uint64_t> MsUntilNext() const;
  // The same in real time (the clock's speed-up taken out), rounded up.
  std::optional<uint64_t> RealMsUntilNext() const;
  // Called after every Arm and Kill, on the caller's thread and outside the
  // service's lock, so that whoever waits for the next due time can look
  // again.
  void SetOnChange(std::function<void()> onChange);

 private:
  void Changed();

  mutable std::mutex mutex_;
  std::function<void()> onChange_;
  std::map<int, uint64_t> due_;  // id -> tick at which it fires
};

}  // namespace platform
