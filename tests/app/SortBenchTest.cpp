// The sorting bench of scripts/run.sh sort, started as the script starts it
// without a display: the bench's operator in a folder holding the job's
// files with tests/data/sort over them, on sim/worlds/sort.world. The SORT
// run downloads the sorting firmware, the drives sort on their own, the
// status poll judges them, and the operator's Scan Sort Result and Save All
// leave the bins and the report folders of the three drives that sorted.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "OtherUser.h"
#include "SyntheticImages.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The run, a 40 s status poll of real time and the scan, under the sanitizers.
constexpr auto kBenchLimit = std::chrono::minutes(4);

std::string TextWithoutCr(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  std::erase(text, '\r');
  return text;
}

// The stored sorting firmware is the generator's bytes.
TEST(SortFolderTest, SortingFirmwareIsTheSyntheticOne) {
  for (const auto& [name, bytes] : synthetic::SortImageFiles()) {
    std::ifstream in(fs::path(PELTRIX_TEST_DATA "/sort") / name, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes) << name;
  }
}

// The bench in `scratch`, as scripts/run.sh sort starts it.
child_program::Start BenchStart(const fs::path& scratch, child_program::Folders& folders) {
  folders = child_program::MakeFolders(scratch, PELTRIX_TEST_DATA "/job");
  fs::copy(PELTRIX_TEST_DATA "/sort", folders.job, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  child_program::Start start;
  start.program = child_program::PlaceProgram(folders.job, PELTRIX_SORT_BENCH);
  start.words = {"AutoExecute"};
  start.folders = folders;
  start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_SORT_WORLD, "PELTRIX_SIM_SPEEDUP=20"};
  start.output = scratch / "bench.txt";
  return start;
}

// Runs the bench to its end within the limit and checks its exit status;
// `output` gets what it printed.
void RunBench(const child_program::Start& start, int exitStatus, std::string& output) {
  const pid_t pid = child_program::Spawn(start);
  ASSERT_GT(pid, 0) << "cannot start " << start.program;
  const std::optional<int> status = child_program::WaitWithin(pid, kBenchLimit);
  output = TextWithoutCr(start.output);
  ASSERT_TRUE(status) << "the bench did not end within the limit\n" << output;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == exitStatus) << "wait status " << *status << "\n" << output;
}

TEST(SortBenchTest, SortsScansAndSavesTheBinsOfTheDrivesThatSorted) {
  TempFolder scratch;
  child_program::Folders folders;
  const child_program::Start start = BenchStart(scratch.path(), folders);
  std::string output;
  ASSERT_NO_FATAL_FAILURE(RunBench(start, 0, output));
  // With a display a box would wait for the operator before the run.
  EXPECT_EQ(output.find("Message (no screen"), std::string::npos) << "the bench's folder asks for nothing\n" << output;

  // Bins by the plane-0 bad blocks of each die (1 to 4: Bin1 to Bin4); the
  // failing die of port 2 is no bin, port 4 never sorted.
  EXPECT_NE(output.find("== Bins after Scan Sort Result\n"
                        "Port 1: Pass | CH0 Bin1; CH1 Bin2; CH2 Bin3; CH3 Bin4\n"
                        "Port 2: Fail | CH0 Bin1; CH1 Bin2; CH2 Fail; CH3 Bin4\n"
                        "Port 3: Pass | CH0 Bin1; CH1 Bin2; CH2 Bin3; CH3 Bin4\n"
                        "Port 4: no result\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(TextWithoutCr(folders.job / "sort_result.ini"),
            "[Result]\nsim:sdb=Pass\nsim:sdc=Fail\nsim:sdd=Pass\nsim:sde=Fail\n");
  EXPECT_EQ(TextWithoutCr(folders.job / "result.ini"),
            "[Result]\nsim:sdb=Pass\t\nsim:sdc=Pass\t\nsim:sdd=Pass\t\nsim:sde=(S01) Sorting SATA Link Fail\n");

  // Save All: one report folder for each drive with a result, named by the
  // serial its result blocks carry; only the failing die's log is NG.
  std::set<std::string> saved, failedDieLogs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folders.job / "Sorting_Log", ec)) {
    const std::string name = entry.path().filename().string();
    saved.insert(name.substr(name.find("_Port")));
    for (const auto& log : fs::directory_iterator(entry.path() / "Sorting_NG" / "SortingLog_NG", ec))
      failedDieLogs.insert(log.path().filename().string());
  }
  EXPECT_EQ(saved, (std::set<std::string>{"_Port01_SORT0001", "_Port02_SORT0002", "_Port03_SORT0003"})) << output;
  EXPECT_EQ(failedDieLogs, std::set<std::string>{"SORT0002_S_BK0(0)CH2.ms1"});
}

// Another user's link at sort_result.ini: the poll that judged the drives
// cannot put its results there, and says so in a box; the bench prints it
// and ends with 2 in place of waiting for a file that will not come (or
// taking the link's file for it and scanning drives that still sort).
TEST(SortBenchTest, AResultFileThePollCannotWriteEndsTheBenchWithTheReason) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  child_program::Folders folders;
  const child_program::Start start = BenchStart(scratch.path(), folders);
  const fs::path theirs = scratch.path() / "theirs.ini", ini = folders.job / "sort_result.ini";
  std::ofstream(theirs) << "their own";
  fs::create_symlink(theirs, ini);
  ASSERT_EQ(::lchown(ini.c_str(), other_user::kUid, other_user::kUid), 0);

  std::string output;
  ASSERT_NO_FATAL_FAILURE(RunBench(start, 2, output));
  const std::string box = "==== box\nThe SORT status poll has judged the drives, but their results were not written "
                          "to sort_result.ini:\n\"" + ini.string() + "\" is a symbolic link to \"" + theirs.string() + "\"";
  EXPECT_NE(output.find(box), std::string::npos) << output;
  EXPECT_EQ(output.find("== bench: Scan Sort Result"), std::string::npos) << "no scan of drives not judged\n" << output;
  EXPECT_EQ(TextWithoutCr(theirs), "their own");
  EXPECT_TRUE(fs::is_symlink(ini));
}

}  // namespace
