/*
 * Checks that elapsed seconds become text without their zero parts, save a bare zero, and that an
 * auto-start request outlives a Retry tick and is spent by one press.
 */
#include "run/production/RunTimers.h"

#include <gtest/gtest.h>

TEST(RunTimers, ElapsedText) {
  EXPECT_EQ(ElapsedText(3725), "1 Hour 2 Min 5 Sec");
  EXPECT_EQ(ElapsedText(60), "1 Min ");
  EXPECT_EQ(ElapsedText(0), "0 Sec");
  EXPECT_EQ(ElapsedText(3600), "1 Hour ");
  EXPECT_EQ(ElapsedText(90000), "25 Hour ");  // past midnight: the true time, not the clock's
}

TEST(RunTimers, AutoStartPressesOnce) {
  uint8_t request = 1;
  EXPECT_EQ(AutoTestTick(request, false), AutoTestAction::Retry);
  EXPECT_EQ(AutoTestTick(request, true), AutoTestAction::PressStart);
  EXPECT_EQ(AutoTestTick(request, true), AutoTestAction::Nothing);
}
