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

namespace {

platform::CapturedRun Shell(const char* script, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                            std::stop_token stop = {}, size_t limit = 64 * 1024) {
  return platform::RunProgramCapture({"/bin/sh", "-c", script}, timeout, stop, limit);
}

}  // namespace

TEST(Process, CaptureTakesOutputAndExitStatus) {
  const platform::CapturedRun run = Shell("printf 'a b\\n'; exit 3");
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "a b\n");
  EXPECT_FALSE(run.timedOut || run.stopped || run.outputCut);
  EXPECT_FALSE(platform::RunProgramCapture({"/no/such/program"}, std::chrono::seconds(1)).started);
  EXPECT_FALSE(platform::RunProgramCapture({}, std::chrono::seconds(1)).started);
}

TEST(Process, CaptureBoundsTheOutputAndStillReadsToTheEnd) {
  // 200 KB through a 10-byte limit: the writer is never blocked on the pipe.
  const platform::CapturedRun run = Shell("head -c 200000 /dev/zero | tr '\\0' x; exit 0", std::chrono::seconds(20), {}, 10);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "xxxxxxxxxx");
  EXPECT_TRUE(run.outputCut);
}

TEST(Process, CaptureKillsTheGroupOnTimeOutAndStop) {
  // A child that keeps the pipe open past the end of the shell ends too.
  const platform::CapturedRun late = Shell("sleep 30 & echo started; wait", std::chrono::milliseconds(200));
  EXPECT_TRUE(late.timedOut);
  EXPECT_EQ(late.exitStatus, -1);
  EXPECT_EQ(late.output, "started\n");

  std::stop_source stop;
  stop.request_stop();
  const platform::CapturedRun stopped = Shell("sleep 30", std::chrono::seconds(20), stop.get_token());
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.exitStatus, -1);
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
