// The drives a run numbered are kept in peltrix.run before any of them
// starts: a full disk at any step of that write leaves the file before it
// as it was and no temporary file, and says what failed, the file and why.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../TempFolder.h"
#include "../WriteSteps.h"
#include "platform/ProgramFolder.h"
#include "run/production/RunJournal.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RunJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(scratch_.path()); }
  void TearDown() override { platform::SetProgramFolder({}); }
  TempFolder scratch_;
};

}  // namespace

// With no file before and with one an earlier run left (its drives not
// yet in a daily log), at each step.
TEST_F(RunJournalTest, AFullDiskLeavesTheFileBeforeAsItWasAndRefusesStart) {
  const NumberedRun earlier{"2026/12/17 08:00:00", "/log", {{0, "SN-EARLIER", "5000"}}};
  const NumberedRun now{"2026/12/17 09:00:00", "/log", {{0, "SN-1", "5001"}, {1, "SN-2", "5002"}}};
  const fs::path file = NumberedRunFile();
  for (const bool earlierThere : {false, true}) {
    fs::remove(file);
    if (earlierThere) {
      ASSERT_TRUE(KeepNumberedRun(earlier));
    }
    const std::string before = Bytes(file);
    for (const write_steps::Step& step : write_steps::kEvery) {
      SCOPED_TRACE(std::string(step.said) + (earlierThere ? ", an earlier run's file there" : ", none there"));
      const platform::ScopedWriteFault full(ENOSPC, "peltrix.run", step.step);
      const std::string refusal = KeepNumberedRunForStart(now);
      EXPECT_EQ(refusal.rfind("START refused: the drives this run would number could not be kept", 0), 0u) << refusal;
      EXPECT_NE(refusal.find("Cannot write \"" + file.string() + "\" (" + step.said + ": " + std::strerror(ENOSPC) +
                             ")"),
                std::string::npos)
          << refusal;
      EXPECT_EQ(fs::exists(file), earlierThere);
      EXPECT_EQ(Bytes(file), before);
      EXPECT_EQ(write_steps::TemporaryFilesIn(scratch_.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(KeepNumberedRunForStart(now), "");
    EXPECT_EQ(Bytes(file), NumberedRunText(now));
  }
}
