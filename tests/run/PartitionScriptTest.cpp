// The partition script of the wait window: where it may come from, which
// disk it is handed, and each step's outcome, with the runner faked.
#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "run/production/PartitionScript.h"

namespace fs = std::filesystem;

namespace {

// Fixture that replaces the operations RunPartitionScript needs with lambdas capturing this. Tests
// steer a run by changing outcome_ or removable_, and read ran_ and timeout_ afterwards.
class PartitionScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = folder_ / "delpart.sh";
    std::ofstream(script_) << "#!/bin/sh\n";
    fs::permissions(script_, fs::perms::owner_all);
    ops_.programFolder = folder_.path();
    // Port index 2 has a disk; other indexes yield an empty string, which stands for a port
    // without a disk of its own.
    ops_.blockDevice = [](int port) { return port == 2 ? std::string("/dev/sdc") : std::string(); };
    ops_.isProtected = [](const std::string& device) { return device == "/dev/sda"; };
    ops_.run = [this](const std::vector<std::string>& argv, uint32_t timeoutMs) {
      ran_.push_back(argv);
      timeout_ = timeoutMs;
      return outcome_;
    };
    ops_.remove = [this](const fs::path& file, std::string& error) {
      // A denied removal leaves the file alone and fills in the error text; otherwise the real
      // file is deleted, so tests can check the file system itself.
      if (!removable_) {
        error = "denied";
        return false;
      }
      return fs::remove(file);
    };
    outcome_.started = true;
    outcome_.exitCode = 0;
  }

  TempFolder folder_;
  fs::path script_;
  PartitionScriptOps ops_;
  std::vector<std::vector<std::string>> ran_;
  uint32_t timeout_ = 0;
  platform::ProgramOutcome outcome_;
  bool removable_ = true;
};

TEST_F(PartitionScriptTest, RunsOnThePortsOwnDiskThenDeletesTheScript) {
  const PartitionScriptResult r = RunPartitionScript(script_, 2, ops_);
  EXPECT_TRUE(r.ok) << r.message;
  ASSERT_EQ(ran_.size(), 1u);
  // The script path comes first in argv and the disk is its sole argument.
  EXPECT_EQ(ran_[0], (std::vector<std::string>{script_.string(), "/dev/sdc"}));
  EXPECT_GT(timeout_, 0u);
  EXPECT_FALSE(fs::exists(script_));
}

TEST_F(PartitionScriptTest, RefusedBeforeAnythingRuns) {
  // Same name and contents as the accepted script, but one folder below the program folder.
  const fs::path elsewhere = folder_ / "sub" / "delpart.sh";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(script_, elsewhere);
  const fs::path plain = folder_ / "plain.sh";
  std::ofstream(plain) << "x";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    fs::path script;
    int port;
    const char* says;
  };
  // The path with ".." also resolves into "sub". In the last case index 0 appears as port 1,
  // because messages count ports from one.
  const Case cases[] = {
      {"", 2, "no executable script"},
      {elsewhere, 2, "no executable script"},
      {folder_ / "sub" / ".." / "sub" / "delpart.sh", 2, "no executable script"},
      {plain, 2, "no executable script"},
      {folder_ / "missing.sh", 2, "no executable script"},
      {script_, 0, "port 1 has no disk of its own"},
  };
  for (const Case& c : cases) {
    const PartitionScriptResult r = RunPartitionScript(c.script, c.port, ops_);
    EXPECT_FALSE(r.ok) << c.script;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
  }
  // Replaced after the loop, whose last case needs a port without a disk. Port 2 now leads to the
  // device that isProtected reports.
  ops_.blockDevice = [](int) { return std::string("/dev/sda"); };
  EXPECT_FALSE(RunPartitionScript(script_, 2, ops_).ok) << "the system disk";
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(fs::exists(script_));
}

TEST_F(PartitionScriptTest, EachFailedStepIsNamed) {
  struct Case {
    platform::ProgramOutcome outcome;
    bool removable;
    const char* says;
    bool scriptKept;
  };
  // notStarted keeps its default fields, so the started flag must be set on the other three.
  platform::ProgramOutcome notStarted, timedOut, failed, ok;
  timedOut.started = failed.started = ok.started = true;
  timedOut.timedOut = true;
  failed.exitCode = 3;
  ok.exitCode = 0;
  // The script survives in all four cases, so one file serves the whole loop. If a round deleted
  // it, the next would be refused for a missing script before reaching its own step.
  const Case cases[] = {
      {notStarted, true, "running \"delpart.sh\" on /dev/sdc failed: it could not be started", true},
      {timedOut, true, "did not end in time", true},
      {failed, true, "it ended with 3", true},
      {ok, false, "deleting \"delpart.sh\" failed: denied", true},
  };
  for (const Case& c : cases) {
    outcome_ = c.outcome;
    removable_ = c.removable;
    const PartitionScriptResult r = RunPartitionScript(script_, 2, ops_);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    EXPECT_EQ(fs::exists(script_), c.scriptKept) << r.message;
  }
}

}  // namespace
