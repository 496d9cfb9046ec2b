// Plug and unplug events to deferred rescans, on the scaled clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "forms/main/ScanScheduler.h"
#include "platform/Clock.h"

namespace {

class ScanSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClockSpeedup(20); }
  void TearDown() override { platform::SetClockSpeedup(1); }

  // The ids that fire within `ms` of the scaled clock, in order.
  std::vector<int> FiredWithin(uint32_t ms) {
    std::vector<int> fired;
    const uint64_t end = platform::TickCountMs() + ms;
    while (platform::TickCountMs() < end) {
      for (int id : timers_.TakeDue()) fired.push_back(id);
      platform::SleepMs(10);
    }
    return fired;
  }

  // Waits until `id` fires (a bound far beyond its delay, so a loaded
  // machine cannot fail it) and returns every id that fired meanwhile.
  std::vector<int> FiredUntil(int id) {
    std::vector<int> fired;
    const uint64_t end = platform::TickCountMs() + 60000;
    while (platform::TickCountMs() < end && std::find(fired.begin(), fired.end(), id) == fired.end()) {
      for (int due : timers_.TakeDue()) fired.push_back(due);
      platform::SleepMs(10);
    }
    return fired;
  }

  platform::TimerService timers_;
  ScanScheduler scheduler_{timers_};
};

TEST_F(ScanSchedulerTest, EventsToRescans) {
  struct Case {
    DeviceEvent event;
    bool executing, unlocked, autoDetect;
    uint8_t mpVersion;
    PlugAction action;
    int timer;  // armed timer, 0 for none
  };
  const Case cases[] = {
      {DeviceEvent::Arrival, false, true, true, 0, PlugAction::ScanAfterArrival, TIMER_UPDATEEXECUTEBTN_ID},
      {DeviceEvent::Arrival, false, true, false, 0, PlugAction::ScanAfterArrival, TIMER_UPDATEEXECUTEBTN_ID},
      {DeviceEvent::RemoveComplete, false, true, true, 0, PlugAction::ScanAfterRemoval, TIMER_DEVICEREMOVE_ID},
      // Auto Detect disabled by its own run: lock open and MPVersion 0 -> no scan.
      {DeviceEvent::RemoveComplete, false, true, false, 0, PlugAction::NoScan, 0},
      // ... disabled by the lock, or a locked-by-version tool: scan.
      {DeviceEvent::RemoveComplete, false, false, false, 0, PlugAction::ScanAfterRemoval, TIMER_DEVICEREMOVE_ID},
      {DeviceEvent::RemoveComplete, false, true, false, 1, PlugAction::ScanAfterRemoval, TIMER_DEVICEREMOVE_ID},
      // A run ignores every event.
      {DeviceEvent::Arrival, true, true, true, 0, PlugAction::Ignore, 0},
      {DeviceEvent::RemoveComplete, true, false, true, 0, PlugAction::Ignore, 0},
      {DeviceEvent::Other, false, true, true, 0, PlugAction::Ignore, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.event) << " run " << c.executing << " unlocked "
                                      << c.unlocked << " autodetect " << c.autoDetect << " mp " << int(c.mpVersion));
    platform::TimerService timers;
    ScanScheduler scheduler(timers);
    const PlugContext context{c.executing, c.autoDetect, c.unlocked, c.mpVersion};
    EXPECT_EQ(DecidePlug(c.event, context), c.action);
    EXPECT_EQ(scheduler.OnDeviceEvent(c.event, context), c.action != PlugAction::Ignore);
    for (int id : {TIMER_UPDATEEXECUTEBTN_ID, TIMER_DEVICEREMOVE_ID}) EXPECT_EQ(timers.Pending(id), id == c.timer) << id;
  }
}

TEST_F(ScanSchedulerTest, ABurstGivesOneRescanTimedFromTheLastEvent) {
  const PlugContext idle;
  scheduler_.OnDeviceEvent(DeviceEvent::Arrival, idle);
  platform::SleepMs(1000);
  scheduler_.OnDeviceEvent(DeviceEvent::Arrival, idle);
  EXPECT_EQ(FiredWithin(1300), std::vector<int>{});
  EXPECT_EQ(FiredUntil(TIMER_UPDATEEXECUTEBTN_ID), std::vector<int>{TIMER_UPDATEEXECUTEBTN_ID});

  // An arrival followed by a removal 500 ms later: one scan 200 ms after it.
  scheduler_.OnDeviceEvent(DeviceEvent::Arrival, idle);
  platform::SleepMs(500);
  scheduler_.OnDeviceEvent(DeviceEvent::RemoveComplete, idle);
  EXPECT_EQ(FiredUntil(TIMER_DEVICEREMOVE_ID), std::vector<int>{TIMER_DEVICEREMOVE_ID});
}

TEST_F(ScanSchedulerTest, RunDropsPendingRescansAndRearmsThemAtItsEnd) {
  scheduler_.OnDeviceEvent(DeviceEvent::Arrival, {});
  scheduler_.OnRunStart();
  EXPECT_FALSE(timers_.Pending(TIMER_UPDATEEXECUTEBTN_ID));
  EXPECT_EQ(FiredWithin(2000), std::vector<int>{});
  scheduler_.OnRunEnd();
  EXPECT_EQ(FiredUntil(TIMER_DEVICEREMOVE_ID), std::vector<int>{TIMER_DEVICEREMOVE_ID});

  // A rescan asked for during a run is refused and comes after it.
  EXPECT_FALSE(scheduler_.MayRescan(true));
  EXPECT_TRUE(scheduler_.MayRescan(false));
  scheduler_.OnRunEnd();
  EXPECT_TRUE(timers_.Pending(TIMER_DEVICEREMOVE_ID));
  // With nothing refused or dropped, a run's end arms nothing.
  timers_.Kill(TIMER_DEVICEREMOVE_ID);
  scheduler_.OnRunStart();
  scheduler_.OnRunEnd();
  EXPECT_FALSE(timers_.Pending(TIMER_DEVICEREMOVE_ID));
}

// A rescan refused while the window is not ready comes again, once.
TEST_F(ScanSchedulerTest, RescanRefusedBeforeTheWindowIsReadyIsArmedAgain) {
  EXPECT_TRUE(scheduler_.MayRescanWhenReady(true));
  EXPECT_FALSE(timers_.Pending(TIMER_UPDATEEXECUTEBTN_ID));
  EXPECT_FALSE(scheduler_.MayRescanWhenReady(false));
  EXPECT_TRUE(timers_.Pending(TIMER_UPDATEEXECUTEBTN_ID));
  EXPECT_FALSE(scheduler_.MayRescanWhenReady(false));
  EXPECT_EQ(FiredUntil(TIMER_UPDATEEXECUTEBTN_ID), std::vector<int>{TIMER_UPDATEEXECUTEBTN_ID});
  EXPECT_EQ(FiredWithin(2000), std::vector<int>{});
}

}  // namespace
