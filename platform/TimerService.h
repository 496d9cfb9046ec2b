#pragma once
// One-shot timers keyed by id on the scaled platform clock. Arming an id
// that is pending replaces it; a timer that fired is gone. Any thread may arm
// or kill; the window's event loop takes the due ids and handles them on the
// UI thread, as window timers are handled.
#include <cstdint>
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

 private:
  mutable std::mutex mutex_;
  std::map<int, uint64_t> due_;  // id -> tick at which it fires
};

}  // namespace platform
