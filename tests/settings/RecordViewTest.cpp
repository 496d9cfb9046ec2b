#include <gtest/gtest.h>

#include <thread>

#include "settings/RecordView.h"

namespace {

// A run's worker that reaches a record without its port's copies bound is a
// fault the debug build stops at once, naming the record; with the copies
// bound the same reads and writes are the worker's own.
TEST(RecordViewDeathTest, ARunWorkerNeverUsesTheProcessRecordsUnbound) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is part of debug builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto unbound = [](auto use) {
    std::thread([&] {
      const RunWorkerThread worker;
      use();
    }).join();
  };
  EXPECT_DEATH(unbound([] { AP_INIState.bMaxChNum = 1; }), "AP_INIState used on a run's worker");
  EXPECT_DEATH(unbound([] { (void)AP_Flash.bMPChannel; }), "AP_Flash used on a run's worker");
  EXPECT_DEATH(unbound([] { (void)AP_FwSet.bCodeCount; }), "AP_FwSet used on a run's worker");

  const uint8_t before = ProcessSettingsRecord().bMaxChNum;
  std::thread([] {
    const RunWorkerThread worker;
    PortRecords mine;
    const PortRecordsBinding bound(mine);
    AP_INIState.bMaxChNum = static_cast<uint8_t>(mine.settings.bMaxChNum + 1);
    (void)AP_Flash.bMPChannel;
    (void)AP_FwSet.bCodeCount;
  }).join();
  EXPECT_EQ(ProcessSettingsRecord().bMaxChNum, before);
#endif
}

}  // namespace
