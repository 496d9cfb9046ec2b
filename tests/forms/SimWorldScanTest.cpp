// The scan pass against the simulator's described bench: the same walk that
// reads sysfs finds the simulated drives on their numbered ports.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../QVLib/DriveSettingsReset.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/channel/Transport.h"
#include "TempFolder.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"

namespace {

// Runs the port scan against benches that the simulator builds from a text description. A world
// text is parsed, built as a sysfs-like tree in the test's own folder, and installed as the
// discovery source. The scan then fills ScanPortDevInfo, and the merge carries its result into
// PortDevInfo and AP_Instance. These tables, the drive registry, the clock speed and the
// environment variables are process-wide, so the fixture resets them around each test. Other tests
// stop earlier, at the errors from parsing or building a world, or let environment variables
// install the world and the clock speed.
class SimWorldScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scan tables are globals that outlive a test, so a port left active by the previous test
    // would be counted or merged here unless they are cleared first.
    ResetDriveSettings();
    platform::SetClockSpeedup(1000);
    std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    std::memset(&gQVGlobal, 0, sizeof gQVGlobal);
  }
  void TearDown() override {
    // Ports are detached before the simulated drives are removed, so no port stays attached to a
    // drive that has gone.
    for (int p = 0; p < MAX_PORT_NUM; ++p) DetachPortDevice(p);
    sim::RemoveAllSimDrives();
    // The fixture's folder member is destroyed only after TearDown, so the source describing that
    // folder is dropped while the folder object still exists.
    platform::SetDiscoverySource({});
    platform::SetClockSpeedup(1);
    ::unsetenv(sim::kWorldEnvironmentVariable);
    ::unsetenv(sim::kSpeedupEnvironmentVariable);
  }
  TempFolder folder_;
};

TEST_F(SimWorldScanTest, BenchDrivesLandOnTheirPortsAndAreIdentified) {
  std::string text;
  ASSERT_EQ(platform::ReadWholeFile(PELTRIX_TEST_DATA "/startup/bench.world", text), platform::ReadStatus::Ok);
  auto parsed = sim::ParseWorld(text);
  ASSERT_TRUE(parsed.world) << parsed.error;
  auto built = sim::BuildWorld(*parsed.world, folder_ / "sys");
  ASSERT_TRUE(built.ok) << built.error;
  // Must come before the scan, which walks whatever source is installed at that moment.
  platform::SetDiscoverySource(built.source);

  ScanPassStatus status{};
  const int32_t disks = iScanUSBDevice(&status);
  ASSERT_EQ(status, ScanPassStatus::Ok);
  EXPECT_EQ(disks, 4);
  // Connector 1 (USB 3 drive): 1; hub on 2: 2-5; connectors 3-6: 6-9.
  EXPECT_EQ(g_TotalPortCount, 9);
  // The merge takes the disk count the scan returned and returns how many drives it identified;
  // here all four answer.
  EXPECT_EQ(MergeScanAndIdentify(disks), 4);

  // The port here is a zero-based index, one less than the bench's port number. The hub on
  // connector 2 has ports 2-5, so indexes 1 and 3 are its first and third ports, and index 6 is
  // port 7, connector 4.
  struct Expect { int port; const char* path; int32_t chip; int busKind; uint8_t usbCmdPath; };
  for (const Expect& e : {Expect{0, "sim:sdb", 4, BUS_KIND_SCSI, 0}, Expect{1, "sim:sdc", 7, BUS_KIND_USBSTOR, 0},
                          Expect{3, "sim:sdd", CHIP_USB_CONTROLLER, BUS_KIND_USBSTOR, 1},
                          Expect{6, "sim:sde", 4, BUS_KIND_USBSTOR, 0}}) {
    SCOPED_TRACE(e.port);
    const PortDevInfo_t& port = PortDevInfo[e.port];
    EXPECT_EQ(port.bActive, 1);
    EXPECT_STREQ(port.sDevicePath, e.path);
    EXPECT_STREQ(AP_Instance[e.port].pDevicePath, e.path);
    EXPECT_EQ(port.nChipType, e.chip);
    EXPECT_EQ(port.nBusKind, e.busKind);
    EXPECT_EQ(AP_Instance[e.port].bUSBCmdPath, e.usbCmdPath);
  }
  for (int p : {2, 4, 5, 7, 8}) EXPECT_EQ(PortDevInfo[p].bPresent, 0) << p;  // the USB 1.1 mouse on 9 too
}

TEST_F(SimWorldScanTest, UnpluggedDriveLeavesItsPortOnTheNextScan) {
  // Connector 1 stays empty and takes index 0, so the drive on 1-2 is expected at index 1.
  auto parsed = sim::ParseWorld("roothub 1 0000:00:14.0 2.00 2\ndrive 1-2 bridge\n");
  ASSERT_TRUE(parsed.world);
  auto built = sim::BuildWorld(*parsed.world, folder_ / "sys");
  ASSERT_TRUE(built.ok);
  platform::SetDiscoverySource(built.source);
  EXPECT_EQ(MergeScanAndIdentify(iScanUSBDevice()), 1);
  ASSERT_EQ(PortDevInfo[1].bActive, 1);

  sim::FindSimDrive("sim:sdb")->Unplug();  // the disk is still listed but answers nothing
  // Scanning again without rebuilding the world keeps the tree as it was, so the drop from 1 to 0
  // comes from identification and not from a shorter disk list.
  EXPECT_EQ(MergeScanAndIdentify(iScanUSBDevice()), 0);
  EXPECT_EQ(PortDevInfo[1].bActive, 0);
  // Both tables must forget the drive: the port's active flag and the device path its AP_Instance
  // holds.
  EXPECT_STREQ(AP_Instance[1].pDevicePath, "");
}

TEST_F(SimWorldScanTest, WorldFileErrorsNameTheLine) {
  struct Case { const char* text; const char* error; };
  // The flashid cases differ from one another by drive kind, by an odd count of digits (2C8), by
  // length (18 digits, nine bytes) and by digits that are not hexadecimal. The sort cases vary the
  // kind, the length and one letter.
  for (const Case& c : {Case{"roothub 1 0000:00:14.0 2.00\n", "line 1: roothub"},
                        Case{"# ok\nhub 1-2 2.00 four\n", "line 2: hub"},
                        Case{"drive 1-2 sata\n", "line 1: drive"},
                        Case{"drive 1-2 bridge colour=red\n", "line 1: unknown drive option \"colour=red\""},
                        Case{"drive 1-2 bridge flashid=2C84\n", "line 1: unknown drive option"},
                        Case{"drive 1-2 production flashid=2C8\n", "line 1: unknown drive option"},
                        Case{"drive 1-2 production flashid=2C84645AA900000000\n", "line 1: unknown drive option"},
                        Case{"drive 1-2 production flashid=ZZ\n", "line 1: unknown drive option"},
                        Case{"drive 1-2 bridge sort=PPPP\n", "line 1: unknown drive option"},
                        Case{"drive 1-2 production sort=PPP\n", "line 1: unknown drive option"},
                        Case{"drive 1-2 production sort=PPXP\n", "line 1: unknown drive option"},
                        Case{"peer usb1 usb2:1\n", "line 1: peer"},
                        Case{"roothub 1 ../../etc 2.00 1\n", "line 1: roothub"},
                        Case{"fan 1-1\n", "line 1: unknown item \"fan\""}}) {
    const auto parsed = sim::ParseWorld(c.text);
    EXPECT_FALSE(parsed.world) << c.text;
    // A search with rfind from position 0 can match only at the start, so this is a prefix test:
    // the message must begin with the line number and item but may go on with more detail.
    EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
  }
  // A device whose hub is described nowhere cannot be placed.
  auto orphan = sim::ParseWorld("roothub 1 0000:00:14.0 2.00 2\ndrive 1-2.1 bridge\n");
  // Parsing judges each line's form and accepts this text; whether the parent hub exists is
  // settled only when the world is built.
  ASSERT_TRUE(orphan.world);
  EXPECT_FALSE(sim::BuildWorld(*orphan.world, folder_ / "sys").ok);
}

// A root hub of `connectors` connectors with a hub of `ports` ports on each
// and a bridge on every one of those ports.
std::string HubsFullOfDrives(int connectors, int ports) {
  // The text has 1 + connectors * (1 + ports) lines: 8 by 16 gives 137 lines with 128 drives, and
  // 16 by 16 gives 273 lines with 256 drives.
  std::string text = "roothub 1 0000:00:14.0 2.00 " + std::to_string(connectors) + "\n";
  for (int c = 1; c <= connectors; ++c) {
    text += "hub 1-" + std::to_string(c) + " 2.00 " + std::to_string(ports) + "\n";
    for (int p = 1; p <= ports; ++p) text += "drive 1-" + std::to_string(c) + "." + std::to_string(p) + " bridge\n";
  }
  return text;
}

TEST_F(SimWorldScanTest, WorldOf128DrivesGivesEachDiskItsOwnDeviceNumber) {
  auto parsed = sim::ParseWorld(HubsFullOfDrives(8, 16));
  ASSERT_TRUE(parsed.world) << parsed.error;
  auto built = sim::BuildWorld(*parsed.world, folder_ / "sys");
  ASSERT_TRUE(built.ok) << built.error;
  ASSERT_EQ(built.drivePaths.size(), 128u);
  std::set<std::string> numbers;
  for (const std::string& path : built.drivePaths) {
    // Drops the four characters of "sim:", leaving the block device's name, which is also its
    // folder name under class/block.
    const std::string block = path.substr(4);
    std::string dev;
    ASSERT_EQ(platform::ReadWholeFile(folder_ / "sys" / "class" / "block" / block / "dev", dev), platform::ReadStatus::Ok);
    // The insert reports false for a number already in the set, so two disks sharing a device
    // number fail here.
    EXPECT_TRUE(numbers.insert(dev).second) << block << " repeats " << dev;
    EXPECT_NE(sim::FindSimDrive(path), nullptr) << path;
  }
  // Names start at sdb for index 0, so sdz is index 24 and sdaa is 25, which makes index 31 sdag.
  // Likewise sdda is 103, and 24 letters on, index 127 is sddy.
  EXPECT_EQ(built.drivePaths[31], "sim:sdag");
  EXPECT_EQ(built.drivePaths[127], "sim:sddy");
}

TEST_F(SimWorldScanTest, PlacementMistakesNameTheLineAndWhatIsWrong) {
  struct Case { std::string text, error; };
  const std::string root = "roothub 1 0000:00:14.0 2.00 4\n";
  int worlds = 0;
  for (const Case& c : {Case{root + "hub 1-2 2.00 4\ndrive 1-2.1 bridge\ndrive 1-2.1 bridge\n",
                             "line 4: \"1-2.1\" is described twice"},
                        Case{root + "drive 1-2.1 bridge\n",
                             "line 2: \"1-2.1\" hangs on port 1 of \"1-2\", which is not a hub described before it"},
                        Case{root + "drive 1-2 bridge\ndrive 1-2.1 bridge\n",
                             "line 3: \"1-2.1\" hangs on port 1 of \"1-2\", which is not a hub described before it"},
                        Case{root + "hub 1-2 2.00 4\ndrive 1-2.7 bridge\n",
                             "line 3: \"1-2.7\" hangs on port 7 of \"1-2\", which has 4 ports"},
                        Case{root + "drive 2-1 bridge\n",
                             "line 2: \"2-1\" hangs on port 1 of \"usb2\", which is not a hub described before it"},
                        Case{root + "peer usb1:1 usb2:1\n",
                             "line 2: peer on port 1 of \"usb2\", which is not a hub described before it"},
                        Case{HubsFullOfDrives(16, 16), "line 273: more than 255 drives"}}) {
    auto parsed = sim::ParseWorld(c.text);
    ASSERT_TRUE(parsed.world) << parsed.error;
    // Each case builds into a folder of its own, sys1, sys2 and so on, so what one build leaves
    // behind cannot affect the next. The whole message is compared here, not just its start.
    EXPECT_EQ(sim::BuildWorld(*parsed.world, folder_ / ("sys" + std::to_string(++worlds))).error, c.error);
  }
}

// The benchmarks' world: 128 ports, a drive on every other one.
TEST_F(SimWorldScanTest, BenchmarkWorldHas128PortsAnd64Drives) {
  std::string text;
  ASSERT_EQ(platform::ReadWholeFile(PELTRIX_SIM_WORLDS "/bench128.world", text), platform::ReadStatus::Ok);
  auto parsed = sim::ParseWorld(text);
  ASSERT_TRUE(parsed.world) << parsed.error;
  auto built = sim::BuildWorld(*parsed.world, folder_ / "sys");
  ASSERT_TRUE(built.ok) << built.error;
  platform::SetDiscoverySource(built.source);
  ScanPassStatus status{};
  const int32_t disks = iScanUSBDevice(&status);
  ASSERT_EQ(status, ScanPassStatus::Ok);
  EXPECT_EQ(disks, 64);
  EXPECT_EQ(g_TotalPortCount, 128);
  // Reads the scan's own table, since no merge has run: even indexes 0, 2, up to 126 hold the 64
  // drives.
  for (int p = 0; p < 128; ++p) EXPECT_EQ(ScanPortDevInfo[p].bPresent, p % 2 == 0 ? 1 : 0) << p;
}

TEST_F(SimWorldScanTest, EnvironmentVariableInstallsTheWorld) {
  // With the variable unset, nothing is installed.
  EXPECT_FALSE(sim::InstallWorldFromEnvironment().active);
  ::setenv(sim::kWorldEnvironmentVariable, PELTRIX_TEST_DATA "/startup/bench.world", 1);
  const auto install = sim::InstallWorldFromEnvironment();
  EXPECT_TRUE(install.active);
  EXPECT_EQ(install.error, "");
  EXPECT_EQ(platform::CurrentDiscoverySource().devicePrefix, "sim:");
  EXPECT_EQ(iScanUSBDevice(), 4);
  // The folder is removed only after the scan, which needs the world's tree on disk.
  sim::RemoveWorldFolder(install);
  EXPECT_FALSE(std::filesystem::exists(install.folder));
  ::setenv(sim::kWorldEnvironmentVariable, (folder_ / "missing.world").c_str(), 1);
  EXPECT_NE(sim::InstallWorldFromEnvironment().error, "");
}

// The bench's clock speed-up is read only with a world, and only a number
// from 1 to 1000 is taken.
TEST_F(SimWorldScanTest, SpeedupComesWithTheWorld) {
  // SetUp left the clock at 1000; starting from 1 lets the checks below show that a refused or
  // ignored value changed nothing.
  platform::SetClockSpeedup(1);
  ::setenv(sim::kSpeedupEnvironmentVariable, "20", 1);
  EXPECT_FALSE(sim::InstallWorldFromEnvironment().active);
  EXPECT_EQ(platform::ClockSpeedup(), 1.0);

  ::setenv(sim::kWorldEnvironmentVariable, PELTRIX_TEST_DATA "/startup/bench.world", 1);
  // Covers both sides of the range (0, 0.5, -5 and 1001), a number with trailing text and a plain
  // word.
  for (const char* bad : {"0", "0.5", "1001", "20x", "fast", "-5"}) {
    ::setenv(sim::kSpeedupEnvironmentVariable, bad, 1);
    const auto install = sim::InstallWorldFromEnvironment();
    EXPECT_NE(install.error.find(sim::kSpeedupEnvironmentVariable), std::string::npos) << bad << ": " << install.error;
    // A refused speed-up also stops the world from being installed, so there is no folder to
    // remove in this loop.
    EXPECT_TRUE(install.folder.empty()) << bad;
    EXPECT_EQ(platform::ClockSpeedup(), 1.0) << bad;
  }
  ::setenv(sim::kSpeedupEnvironmentVariable, "20", 1);
  const auto install = sim::InstallWorldFromEnvironment();
  EXPECT_EQ(install.error, "");
  EXPECT_EQ(platform::ClockSpeedup(), 20.0);
  sim::RemoveWorldFolder(install);
}

}  // namespace
