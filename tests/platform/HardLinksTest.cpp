// The walk for a hard-linked file's other names: near the file only,
// nearest first, within its time however slow the share, on a thread of
// its own while the caller turns its pump, and once for the file as it
// stands.
#include "platform/HardLinks.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Names = std::vector<fs::path>;

// A station's program folder holding its settings file and log/, in a
// folder of stations.
class HardLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_ / "log");
    std::ofstream(file_) << "[DeviceSetting]\r\n";
  }
  void TearDown() override { platform::SetNameWalkPump({}); }

  Names OtherNames() { return platform::OtherNamesOf(file_, {program_}, {program_ / "log"}); }

  TempFolder tmp_;
  const fs::path program_ = tmp_ / "station a";
  const fs::path file_ = program_ / "ZARODU.ini";
};

TEST_F(HardLinksTest, NamesNearTheFileAreFoundAndNoOthers) {
  for (const char* folder : {"station a/backup", "station a/log", "station b/deeper"}) fs::create_directories(tmp_ / folder);
  const Names near = {program_ / "backup" / "ZARODU.ini", program_ / "copy.ini", program_ / "log" / "ZARODU.ini",
                      tmp_ / "station b" / "ZARODU.ini", tmp_ / "ZARODU.ini"};
  for (const fs::path& name : near) fs::create_hard_link(file_, name);
  fs::create_hard_link(file_, tmp_ / "station b" / "deeper" / "ZARODU.ini");  // two folders down
  fs::create_symlink(file_, program_ / "link.ini");                          // a link is no name
  std::ofstream(program_ / "other.ini") << "[DeviceSetting]\r\n";
  Names sorted = near;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(OtherNames(), sorted);
}

// Every look costs a millisecond: log/'s 3,000 files would take the walk's
// whole time three times over, so the name in the folder beside is found
// before log/ is read.
TEST_F(HardLinksTest, TheFoldersBesideAreWalkedBeforeTheLogFolder) {
  for (int i = 0; i < 3000; ++i) std::ofstream(program_ / "log" / ("run " + std::to_string(i) + ".log"));
  fs::create_directories(tmp_ / "station b");
  fs::create_hard_link(file_, tmp_ / "station b" / "ZARODU.ini");
  const platform::ScopedSlowNameLooks slow(milliseconds(1));
  EXPECT_EQ(OtherNames(), Names{tmp_ / "station b" / "ZARODU.ini"});
}

// A look that hangs (a dead share) holds the caller for the walk's time,
// about a second, not until it ends; the caller's pump turns meanwhile.
// An answer is kept while the file stands as it did: asked again, nothing
// is walked; a name made or moved is walked for again.
TEST_F(HardLinksTest, AHangingShareHoldsTheCallerOnlyForTheWalksTime) {
  int pumps = 0;
  platform::SetNameWalkPump([&pumps] { ++pumps; });
  {
    const platform::ScopedSlowNameLooks hanging(std::chrono::seconds(60));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(OtherNames(), Names{});
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << "waited for the hanging look";
    EXPECT_GT(pumps, 0);
  }
  const platform::ScopedSlowNameLooks counted(milliseconds(0));
  fs::create_hard_link(file_, program_ / "copy.ini");
  EXPECT_EQ(OtherNames(), Names{program_ / "copy.ini"});
  EXPECT_EQ(OtherNames(), Names{program_ / "copy.ini"});
  EXPECT_EQ(counted.Walks(), 1);
  fs::rename(program_ / "copy.ini", program_ / "moved.ini");
  EXPECT_EQ(OtherNames(), Names{program_ / "moved.ini"});
  EXPECT_EQ(counted.Walks(), 2);
}

}  // namespace
