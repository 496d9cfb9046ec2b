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
    NumberedRun kept = now;
    kept.programFolder = platform::ProgramFolder();
    EXPECT_EQ(Bytes(file), NumberedRunText(kept));
  }
}

// A daily log shared by the line's stations holds rows of other stations'
// runs. A row on the drive's port and of its START's second is the drive's
// only where it carries the drive's serial number or WWN, unless the run
// may have given the drive the identity it kept; a journal an earlier
// version wrote tells rows by their port alone, as it did.
TEST_F(RunJournalTest, ARowOfAnotherStationsRunIsNotTakenForTheDrives) {
  struct Case {
    const char* said;
    const char* rowSerial;
    const char* rowWwn;
    bool identityMayChange;
    bool named;
  };
  const Case cases[] = {
      {"another station's row", "ZZ0000000009", "7777", false, true},
      {"the drive's serial number", "SN-1", "7777", false, false},
      {"the drive's WWN", "ZZ0000000009", "5001", false, false},
      {"an identity the run may have kept", "ZZ0000000009", "7777", true, false},
  };
  const fs::path log = scratch_.path() / "log";
  fs::create_directories(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::ofstream(log / "20261218_000.txt", std::ios::binary | std::ios::trunc)
        << "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tResult\t\r\n"
        << "000001\t000001\t2026/12/18 09:00:00\t2026/12/18 09:01:00\t" << c.rowSerial << "\t" << c.rowWwn << "\tPass\t\r\n";
    const NumberedRun kept{"2026/12/18 09:00:00", log / "", {{0, "SN-1", "5001", c.identityMayChange}, {1, "SN-2", "5002"}}};
    const std::optional<NumberedRun> read = ReadNumberedRun(NumberedRunText(kept));
    ASSERT_TRUE(read);
    std::vector<std::string> lacking;
    for (const NumberedDrive& d : DrivesWithoutRows(*read, fs::file_time_type::min())) lacking.push_back(d.serial);
    const std::vector<std::string> expected = c.named ? std::vector<std::string>{"SN-1", "SN-2"} : std::vector<std::string>{"SN-2"};
    EXPECT_EQ(lacking, expected);
  }
  const std::optional<NumberedRun> earlier =
      ReadNumberedRun(NumberedRunText({"2026/12/18 09:00:00", log / "", {}}) + "drive=1\tSN-1\t5001\n");
  ASSERT_TRUE(earlier);
  ASSERT_EQ(earlier->drives.size(), 1u);
  EXPECT_TRUE(earlier->drives[0].identityMayChange);
  EXPECT_TRUE(DrivesWithoutRows(*earlier, fs::file_time_type::min()).empty());
}

// A station's folder moved (mv) after a run was killed: its log/ moved with
// it, so the next start looks for the rows there and names that folder.
// A log folder elsewhere (LogPath) is looked in where it is.
TEST_F(RunJournalTest, AStationMovedSinceTheRunLooksInTheLogFolderItsFolderHoldsNow) {
  const fs::path was = scratch_.path() / "station", now = scratch_.path() / "moved station";
  fs::create_directories(was / "log");
  platform::SetProgramFolder(was);
  const NumberedRun run{"2026/12/18 09:00:00", was / "log" / "", {{0, "SN-1", "5001"}, {1, "SN-2", "5002"}}};
  ASSERT_TRUE(KeepNumberedRun(run));
  std::ofstream(was / "log" / "20261218_000.txt", std::ios::binary)
      << "000001\t000001\t2026/12/18 09:00:00\t2026/12/18 09:01:00\tSN-1\t5001\tPass\t\r\n";
  fs::rename(was, now);
  platform::SetProgramFolder(now);
  const std::optional<platform::Notice> told = TellDrivesWithoutRows();
  ASSERT_TRUE(told);
  EXPECT_NE(told->text.find("no row in the daily logs of \"" + (now / "log" / "").string() + "\": SN-2 (port 2)."),
            std::string::npos)
      << told->text;

  NumberedRun elsewhere = run;
  elsewhere.logFolder = scratch_.path() / "share logs" / "";
  elsewhere.programFolder = was;
  EXPECT_EQ(LogFolderNow(elsewhere), elsewhere.logFolder);
}
