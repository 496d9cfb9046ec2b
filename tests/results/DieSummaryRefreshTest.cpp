// The panel's die-summary refresh: one worker per port, a finished refresh
// shown by the redraw it asks for, nothing started while held.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "results/DieSummaryRefresh.h"

namespace {

// A refresh that waits until the test lets it end.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> refreshes{0};
  std::atomic<int> finished{0};
  int Refresh(int) {
    ++refreshes;
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
    return 1;
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST(DieSummaryRefresh, OneRefreshPerPortAndItsRedrawStartsNone) {
  Gate gate;
  DieSummaryRefresher refresher([&](int port) { return gate.Refresh(port); });
  refresher.SetFinished([&](int) { ++gate.finished; });
  EXPECT_TRUE(refresher.Request(3));
  EXPECT_FALSE(refresher.Request(3)) << "one refresh of a port at a time";
  EXPECT_TRUE(refresher.Request(4));
  gate.Open();
  refresher.WaitAll();
  EXPECT_EQ(gate.refreshes, 2);
  EXPECT_EQ(gate.finished, 2);
  EXPECT_FALSE(refresher.Running(3));
  EXPECT_FALSE(refresher.Request(3)) << "the redraw the end asked for shows it";
  EXPECT_TRUE(refresher.Request(3)) << "a later redraw refreshes again";
  refresher.WaitAll();
  EXPECT_FALSE(refresher.Request(-1));
  EXPECT_FALSE(refresher.Request(MAX_PORT_NUM));
}

TEST(DieSummaryRefresh, HeldRefresherStartsNothing) {
  Gate gate;
  gate.Open();
  DieSummaryRefresher refresher([&](int port) { return gate.Refresh(port); });
  refresher.Hold();
  EXPECT_FALSE(refresher.Request(0));
  refresher.Release();
  EXPECT_TRUE(refresher.Request(0));
  refresher.WaitAll();
  EXPECT_EQ(gate.refreshes, 1);
}

}  // namespace
