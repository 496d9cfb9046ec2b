#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {
using SteadyClock = std::chrono::steady_clock;

// The scaled time is kept continuous across speed changes: it is the scaled
// time at the last change plus the real time since, times the factor.
struct ScaledClock {
  std::mutex mutex;
  SteadyClock::time_point realAnchor = SteadyClock::now();
  double scaledAnchorMs = 0;
  double factor = 1.0;

  double NowMs() {
    std::lock_guard lock(mutex);
    return NowMsLocked();
  }
  double NowMsLocked() const {
    std::chrono::duration<double, std::milli> real = SteadyClock::now() - realAnchor;
    return scaledAnchorMs + real.count() * factor;
  }
};

ScaledClock& Clock() {
  static ScaledClock clock;
  return clock;
}
}  // namespace

uint64_t TickCountMs() { return static_cast<uint64_t>(Clock().NowMs()); }

void SetClockSpeedup(double factor) {
  if (!(factor > 0)) factor = 1.0;
  auto& clock = Clock();
  std::lock_guard lock(clock.mutex);
  clock.scaledAnchorMs = clock.NowMsLocked();
  clock.realAnchor = SteadyClock::now();
  clock.factor = factor;
}

double ClockSpeedup() {
  auto& clock = Clock();
  std::lock_guard lock(clock.mutex);
  return clock.factor;
}

bool SleepMs(uint32_t ms, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  const double realMs = ms / ClockSpeedup();
  // A wait below a microsecond of real time (a zero wait, or a fast clock)
  // only yields: a kernel wait that short comes back tens of microseconds
  // late, so it would only make a sped-up run slower.
  if (realMs < 0.001) {
    std::this_thread::yield();
    return !stop.stop_requested();
  }
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // wait_for with a stop token wakes at once when the stop is requested.
  wake.wait_for(lock, stop, std::chrono::duration<double, std::milli>(realMs), [] { return false; });
  return !stop.stop_requested();
}

}  // namespace platform
