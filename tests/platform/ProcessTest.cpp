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
