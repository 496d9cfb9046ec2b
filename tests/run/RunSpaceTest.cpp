// START's look ahead at the station's disks: what a run of its drives may
// write (each drive's table pages above all) against the room there.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "../TempFolder.h"
#include "platform/FreeSpace.h"
#include "run/production/RunSpace.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kTablePages = 417792;  // the job's part

TEST(RunSpaceTest, ARunStartsOnlyWhereItsDisksHoldWhatItMayWrite) {
  TempFolder folder;
  RunWritesInput in;
  in.programFolder = folder.path();
  in.logFolder = folder.path() / "log" / "";
  in.settingsFile = folder.path() / "ZARODU.ini";
  in.settingsBytes = 60000;
  const struct {
    const char* what;
    uint64_t free;
    int drives;
    uint64_t tablePages;
    bool refused;
  } cases[] = {
      {"room for the run", 64 * kMiB, 4, kTablePages, false},
      {"four drives' table pages do not fit", 2 * kMiB, 4, kTablePages, true},
      {"one drive's do", 2 * kMiB, 1, kTablePages, false},
      {"a run that keeps no table pages", 2 * kMiB, 4, 0, false},
      {"not even its result files fit", kMiB, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    in.drives = c.drives;
    in.tablePagesBytes = c.tablePages;
    const platform::ScopedFreeSpace free(c.free);
    const std::string refusal = RunSpaceRefusal(in);
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    if (!c.refused) continue;
    // The log folder named once, whether it was given with its slash or not.
    EXPECT_EQ(refusal.rfind("START refused: the disk of \"" + (folder.path() / "log").string() + "\" and \"" +
                                folder.path().string() + "\" has " + (c.free == kMiB ? "1.0" : "2.0") + " MB free",
                            0),
              0u)
        << refusal;
  }
}

// The MB figure after `before` in the refusal; negative when missing.
double FigureAfter(const std::string& refusal, const std::string& before) {
  const size_t at = refusal.find(before);
  return at == std::string::npos ? -1 : std::strtod(refusal.c_str() + at + before.size(), nullptr);
}

// One byte short of what a run needs: the box's room reads below what it
// says the run may write, each figure on its safe side (room rounded down,
// the need up), whatever the sizes.
TEST(RunSpaceTest, ARefusalsFiguresNeverReadAsRoomForTheRun) {
  TempFolder folder;
  RunWritesInput in;
  in.programFolder = folder.path();
  in.logFolder = folder.path() / "log";
  in.settingsFile = folder.path() / "ZARODU.ini";
  const struct {
    int drives;
    uint64_t tablePages, settings;
  } cases[] = {{4, kTablePages, 60000}, {1, kTablePages, 61000}, {3, 0, 1}, {7, 300000, 45000}, {2, 417793, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.drives) + " drives, " + std::to_string(c.tablePages) + " bytes of table pages");
    in.drives = c.drives;
    in.tablePagesBytes = c.tablePages;
    in.settingsBytes = c.settings;
    // The least room a run starts with, found from outside.
    uint64_t refused = 0, started = 64 * kMiB;
    {
      const platform::ScopedFreeSpace room(started);
      ASSERT_EQ(RunSpaceRefusal(in), "");
    }
    while (started - refused > 1) {
      const uint64_t mid = refused + (started - refused) / 2;
      const platform::ScopedFreeSpace room(mid);
      (RunSpaceRefusal(in).empty() ? started : refused) = mid;
    }
    const platform::ScopedFreeSpace room(refused);
    const std::string refusal = RunSpaceRefusal(in);
    const double free = FigureAfter(refusal, " has "), need = FigureAfter(refusal, " may write ");
    ASSERT_GE(free, 0) << refusal;
    EXPECT_LT(free, need) << refusal;
    EXPECT_LE(free * kMiB, static_cast<double>(refused)) << refusal;
    EXPECT_GE(need * kMiB, static_cast<double>(started)) << refusal;
    if (c.tablePages) {
      EXPECT_GE(FigureAfter(refusal, "there (") * kMiB, static_cast<double>(c.tablePages)) << refusal;
    }
  }
}

// A disk the run writes no table pages to (the settings file's, apart):
// its refusal names no table pages and no log to clear there.
TEST(RunSpaceTest, ARefusalSaysOnlyWhatTheRunWritesToThatDisk) {
  TempFolder folder;
  const std::filesystem::path apart = std::filesystem::path("/dev/shm") / folder.path().filename();
  struct stat here {}, there {};
  if (::stat(folder.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::filesystem::create_directories(apart);
  std::ofstream(apart / "ZARODU.ini") << "x";
  RunWritesInput in;
  in.programFolder = folder.path();
  in.logFolder = folder.path() / "log";
  in.settingsFile = apart / "ZARODU.ini";
  in.settingsBytes = 60000;
  in.drives = 4;
  in.tablePagesBytes = kTablePages;
  std::string refusal;
  {
    const platform::ScopedFreeSpace room(kMiB, apart.string());
    refusal = RunSpaceRefusal(in);
  }
  std::filesystem::remove_all(apart);
  EXPECT_EQ(refusal.rfind("START refused: the disk of \"" + apart.string() + "\" has 1.0 MB free", 0), 0u) << refusal;
  for (const char* never : {"table pages", "TablePages", "FWDPD", "Clear Log Files"})
    EXPECT_EQ(refusal.find(never), std::string::npos) << never << "\n" << refusal;
  // The log folder's disk, refused, is told both.
  const platform::ScopedFreeSpace room(2 * kMiB, folder.path().string());
  refusal = RunSpaceRefusal(in);
  for (const char* told : {"(0.4 MB of table pages a drive)", "TablePages_*.raw", "Clear Log Files"})
    EXPECT_NE(refusal.find(told), std::string::npos) << told << "\n" << refusal;
}

}  // namespace

// START holds every folder the run writes into to the station's rule: each
// one others may write, sticky bit or not, is named once with its mend, in
// one refusal; a closed one is no refusal.
TEST(RunSpaceTest, AFolderTheRunWritesThatOthersMayWriteRefusesStart) {
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  const std::filesystem::path program = folder / "station", logs = folder / "logs";
  for (const auto& made : {program, program / "log", logs}) {
    std::filesystem::create_directories(made);
    ::chmod(made.c_str(), 0755);
  }
  RunWritesInput in;
  in.drives = 4;
  in.programFolder = program;
  in.logFolder = logs;
  in.settingsFile = program / "ZARODU.ini";
  EXPECT_EQ(RunFoldersRefusal(in), "");
  ::chmod(logs.c_str(), 01777);
  ::chmod((program / "log").c_str(), 0777);
  const std::string refusal = RunFoldersRefusal(in);
  EXPECT_EQ(refusal.rfind("START refused: ", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("No drive was started and no number was used."), std::string::npos) << refusal;
  for (const auto& open : {logs, program / "log"}) {
    const std::string mend = "\nchmod go-w '" + open.string() + "'\n";
    const size_t at = refusal.find(mend);
    EXPECT_NE(at, std::string::npos) << refusal;
    EXPECT_EQ(refusal.find(mend, at + 1), std::string::npos) << "named once\n" << refusal;
  }
  EXPECT_EQ(refusal.find("chmod go-w '" + program.string() + "'\n"), std::string::npos) << refusal;
}
