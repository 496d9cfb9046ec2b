#include "platform/Clock.h"

#include <thread>

#include <gtest/gtest.h>

using namespace platform;

namespace {
struct SpeedupGuard {
  explicit SpeedupGuard(double f) { SetClockSpeedup(f); }
  ~SpeedupGuard() { SetClockSpeedup(1.0); }
};
}  // namespace

TEST(Clock, ScaledWaitAdvancesScaledTickCount) {
  SpeedupGuard fast(1000.0);
  const uint64_t before = TickCountMs();
  EXPECT_TRUE(SleepMs(5000));  // 5 ms of real time
  EXPECT_GE(TickCountMs() - before, 5000u);
}

TEST(Clock, StopCutsAWaitShort) {
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  // A 10-minute wait at real speed must end when the stop arrives.
  EXPECT_FALSE(SleepMs(600000, source.get_token()));
  stopper.join();
  EXPECT_FALSE(SleepMs(10, source.get_token()));  // already stopped: no wait
}
