#include "platform/Process.h"

#include <gtest/gtest.h>

TEST(Process, RunsAnArgumentVectorWithoutAShell) {
  EXPECT_EQ(platform::RunProgram({"/bin/true"}), 0);
  EXPECT_EQ(platform::RunProgram({"/bin/false"}), 1);
  EXPECT_EQ(platform::RunProgram({"/no/such/program"}), -1);
  EXPECT_EQ(platform::RunProgram({}), -1);
  // Shell characters reach the program as they are.
  EXPECT_EQ(platform::RunProgram({"/usr/bin/test", "a;b $(x)", "=", "a;b $(x)"}), 0);
}

TEST(Process, TimeLimitedRunKillsAProgramThatOverstays) {
  const auto ok = platform::RunProgramFor({"/bin/true"}, 5000);
  EXPECT_TRUE(ok.Succeeded());
  const auto failed = platform::RunProgramFor({"/bin/false"}, 5000);
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(platform::RunProgramFor({"/no/such/program"}, 5000).started);
  const auto slow = platform::RunProgramFor({"/bin/sleep", "30"}, 50);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_FALSE(slow.Succeeded());
}
