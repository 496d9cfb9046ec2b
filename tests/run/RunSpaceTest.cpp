// START's look ahead at the station's disks: what a run of its drives may
// write (each drive's table pages above all) against the room there.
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

}  // namespace
