// SIGTERM and SIGINT end the program through its normal shutdown: the
// window's places and the settings are saved, the simulated bench's folder
// is removed, and the exit code is 128 plus the signal's number. A signal
// during a run lets the run finish first, as a close of the window does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"

extern char** environ;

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
    for (const fs::path& f : {job_, tmp_, xdg_}) fs::create_directories(f);
    fs::permissions(xdg_, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(PELTRIX_TEST_DATA "/job", job_, fs::copy_options::recursive);
    PlaceProgram(PELTRIX_PROGRAM);
    settingsTime_ = fs::last_write_time(job_ / "ZARODU.ini");
  }

  // Puts the program into the job folder; Start starts the last one placed.
  void PlaceProgram(const fs::path& program) {
    program_ = job_ / program.filename();
    if (fs::exists(program_)) return;
    std::error_code ec;
    fs::create_hard_link(program, program_, ec);
    if (ec) fs::copy_file(program, program_);
  }

  // Starts the program in the job folder on the job's simulated bench.
  bool Start(const std::vector<std::string>& words) {
    std::vector<std::string> argv = {program_.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD,
                                    "PELTRIX_SIM_SPEEDUP=20", "PELTRIX_DEBUG_OUTPUT=1",
                                    "XDG_RUNTIME_DIR=" + xdg_.string(), "TMPDIR=" + tmp_.string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "QT_QPA_PLATFORM" && name.rfind("PELTRIX_", 0) != 0 && name != "XDG_RUNTIME_DIR" && name != "TMPDIR")
        env.push_back(entry);
    }
    auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> p;
      for (std::string& t : texts) p.push_back(t.data());
      p.push_back(nullptr);
      return p;
    };
    std::vector<char*> argvp = pointers(argv), envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = Output().string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, job_.c_str());
    const int spawned = posix_spawn(&pid_, argvp[0], &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
  }

  // Waits until the program's output holds `line`; false when it ended or
  // the limit passed first.
  bool WaitForOutput(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadText(Output()).find(line) != std::string::npos) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The wait status; the program is killed at the limit.
  std::optional<int> WaitForEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid_ = 0;
    return status;
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  fs::path Output() const { return scratch_ / "program.txt"; }
  std::string Tail() const {
    const std::string text = ReadText(Output());
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
  }

  TempFolder scratch_;
  const fs::path job_ = scratch_ / "job", tmp_ = scratch_ / "tmp", xdg_ = scratch_ / "xdg";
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
