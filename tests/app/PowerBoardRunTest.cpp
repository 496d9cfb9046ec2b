// The program itself on a bench whose world has a power-meter board beside
// one production drive: a SORT run with Check Power on finds the board among
// the station's USB disks and measures with it. Without the board every
// reading would be 65,535 and the item would fail; the board of the world
// answers the readings of an idle supply (727), below the thresholds.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPowerRunLimit = std::chrono::minutes(4);

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sets `key` in `section` of an INI text (CR LF lines), adding it at the
// section's end when the section lacks it.
void SetIniValue(std::string& text, const std::string& section, const std::string& key, const std::string& value) {
  const std::string head = "[" + section + "]\r\n";
  const size_t start = text.find(head);
  ASSERT_NE(start, std::string::npos) << section;
  const size_t body = start + head.size();
  size_t end = text.find("\r\n[", body);
  end = end == std::string::npos ? text.size() : end + 2;
  const std::string line = key + "=" + value + "\r\n";
  for (size_t at = body; at < end;) {
    const size_t next = text.find("\r\n", at) + 2;
    if (text.compare(at, key.size() + 1, key + "=") == 0) {
      text.replace(at, next - at, line);
      return;
    }
    at = next;
  }
  text.insert(end, line);
}

class PowerBoardRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string settings = ReadWhole(folders_.job / "ZARODU.ini");
    // SORT on one drive, Check Power over block 5 with thresholds above the
    // idle readings, no download (the job's images are for the production
    // run) and no dummy bin pages (the job has no dummy bin file).
    for (const auto& [section, key, value] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"Setting", "ToolMode", "1"},
                                                                       {"Setting", "ConnectDevNum", "1"},
                                                                       {"DeviceSetting", "DeviceCount", "1"},
                                                                       {"TestItems", "EnDownload", "0"},
                                                                       {"RDSetting", "ForceDisableDummyBin", "1"},
                                                                       {"TestItems", "EnCheckPower", "1"},
                                                                       {"TestItems", "PowerCheck", "1"},
                                                                       {"TestItems", "CheckPowerBLK", "0x0005"},
                                                                       {"TestItems", "CheckPowerEndBLK", "0x0005"},
                                                                       {"TestItems", "CheckPowerEraseTH", "1000"},
                                                                       {"TestItems", "CheckPowerProTH", "1000"},
                                                                       {"TestItems", "CheckPowerReadTH", "1000"}})
      SetIniValue(settings, section, key, value);
    std::ofstream(folders_.job / "ZARODU.ini", std::ios::binary) << settings;
  }

  // Runs "peltrix AutoExecuteQuit" on `world`; its wait status.
  std::optional<int> RunOn(const std::string& world) {
    const fs::path worldFile = scratch_.path() / "power.world";
    std::ofstream(worldFile) << world;
    child_program::Start start;
    start.program = child_program::PlaceProgram(folders_.job, PELTRIX_PROGRAM);
    start.words = {"AutoExecuteQuit"};
    start.folders = folders_;
    start.env = {"PELTRIX_SIM_WORLD=" + worldFile.string(), "PELTRIX_SIM_SPEEDUP=20", "PELTRIX_DEBUG_OUTPUT=1"};
    start.output = scratch_.path() / "program.txt";
    const pid_t pid = child_program::Spawn(start);
    if (pid <= 0) {
      ADD_FAILURE() << "cannot start " << start.program;
      return std::nullopt;
    }
    return child_program::WaitWithin(pid, kPowerRunLimit);
  }

  std::string Output() const { return ReadWhole(scratch_.path() / "program.txt"); }

  TempFolder scratch_;
  const child_program::Folders folders_ = child_program::MakeFolders(scratch_.path(), PELTRIX_TEST_DATA "/job");
};

TEST_F(PowerBoardRunTest, ASortRunsCheckPowerFindsTheWorldsBoard) {
  const std::optional<int> status =
      RunOn("roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 production\npowerboard 1-2 2.00\n");
  ASSERT_TRUE(status) << "the program did not end within the limit\n" << Output();

  const std::string report = ReadWhole(folders_.job / "CheckPower.txt");
  ASSERT_FALSE(report.empty()) << "Check Power did not run\n" << Output();
  EXPECT_EQ(report.find("65535"), std::string::npos) << "a reading without the board\n" << report;
  for (const char* step : {"Program", "Read", "Erase"})
    EXPECT_NE(report.find(std::string("CH0,Bank0  Block 0x5, ") + step + " Value : 727 \n"), std::string::npos)
        << step << "\n" << report;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_EQ(ReadWhole(folders_.job / "result.ini"), "[Result]\r\nsim:sdb=Pass\t\r\n") << Output();
}

}  // namespace
