// SIGTERM and SIGINT end the program through its normal shutdown: the
// window's places and the settings are saved, the simulated bench's folder
// is removed, and the exit code is 128 plus the signal's number. A signal
// during a run lets the run finish first, as a close of the window does.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::minutes(4);

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class EndSignalTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    PlaceProgram(PELTRIX_PROGRAM);
    settingsTime_ = fs::last_write_time(job_ / "ZARODU.ini");
  }

  // Puts the program into the job folder; Start starts the last one placed.
  void PlaceProgram(const fs::path& program) { program_ = child_program::PlaceProgram(job_, program); }

  // Starts the program in the job folder on the job's simulated bench.
  bool Start(const std::vector<std::string>& words) {
    child_program::Start start;
    start.program = program_;
    start.words = words;
    start.folders = folders_;
    start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20",
                 "PELTRIX_DEBUG_OUTPUT=1"};
    start.output = Output();
    pid_ = child_program::Spawn(start);
    return pid_ > 0;
  }

  // Waits until the program's output holds `line`; false when it ended or
  // the limit passed first.
  bool WaitForOutput(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadText(Output()).find(line) != std::string::npos) return true;
      int status = 0;
      if (child_program::Ended(pid_, status)) {
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The wait status; the program is killed at the limit.
  std::optional<int> WaitForEnd() {
    const std::optional<int> status = child_program::WaitWithin(pid_, kLimit);
    pid_ = 0;
    return status;
  }

  void TearDown() override {
    if (pid_ > 0) child_program::Kill(pid_);
  }

  fs::path Output() const { return scratch_ / "program.txt"; }
  std::string Tail() const {
    const std::string text = ReadText(Output());
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
  }

  TempFolder scratch_;
  const child_program::Folders folders_ = child_program::MakeFolders(scratch_.path(), PELTRIX_TEST_DATA "/job");
  const fs::path job_ = folders_.job, tmp_ = folders_.tmp;
  fs::file_time_type settingsTime_;
  fs::path program_;
  pid_t pid_ = 0;
};

TEST_P(EndSignalTest, AnIdleWindowClosesThroughItsShutdown) {
  const int signal = GetParam();
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
  ASSERT_EQ(::kill(pid_, signal), 0);
  const std::optional<int> status = WaitForEnd();
  ASSERT_TRUE(status) << "did not end\n" << Tail();
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << Tail();
  EXPECT_EQ(WEXITSTATUS(*status), 128 + signal) << Tail();
  EXPECT_TRUE(fs::exists(job_ / "Style.cs"));
  EXPECT_NE(fs::last_write_time(job_ / "ZARODU.ini"), settingsTime_) << "the settings were not saved";
  EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder: " << fs::directory_iterator(tmp_)->path();
}

TEST_P(EndSignalTest, ASignalDuringTheRunEndsTheProgramAfterTheRun) {
  const int signal = GetParam();
  ASSERT_TRUE(Start({"AutoExecute"}));
  // The first worker has started, so the run is under way: the signal is
  // taken either during the run's join (held to its end) or after it. (A lean
  // simulated run can end before the run's one-second clock first ticks.)
  ASSERT_TRUE(WaitForOutput("Port(1) ExecuteThread")) << Tail();
  ASSERT_EQ(::kill(pid_, signal), 0);
  const std::optional<int> status = WaitForEnd();
  ASSERT_TRUE(status) << "did not end\n" << Tail();
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << Tail();
  EXPECT_EQ(WEXITSTATUS(*status), 128 + signal) << Tail();
  // The run went to its end: each of the four drives has its result.
  EXPECT_EQ(ReadText(job_ / "result.ini"),
            "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  EXPECT_TRUE(fs::exists(job_ / "Style.cs"));
  EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder: " << fs::directory_iterator(tmp_)->path();
}

// Both editions' programs start on the same job and show their own version
// text in the caption, then end through the normal shutdown.
using EditionProgramTest = EndSignalTest;

TEST_P(EditionProgramTest, EachProgramStartsWithItsEditionsVersionText) {
  const struct {
    const char* program;
    const char* caption;
  } programs[] = {{PELTRIX_PROGRAM, "Caption: Quarn RQ47V02/RQ47V01 MP/SORT Tool V1.0.0"},
                  {PELTRIX_EARLIER_PROGRAM, "Caption: Quarn RQ47V02/RQ47V01 MP/SORT Tool V0.9.12 R2101"}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    PlaceProgram(p.program);
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitForOutput(p.caption)) << Tail();
    ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
    ASSERT_EQ(::kill(pid_, GetParam()), 0);
    const std::optional<int> status = WaitForEnd();
    ASSERT_TRUE(status && WIFEXITED(*status)) << Tail();
    EXPECT_EQ(WEXITSTATUS(*status), 128 + GetParam()) << Tail();
  }
}

INSTANTIATE_TEST_SUITE_P(Term, EditionProgramTest, ::testing::Values(SIGTERM));

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

}  // namespace
