// The volume helpers as the production run calls them: a port's letter names
// its disk; the partition table delete logs the step that failed.
#include <fstream>

#include "DiscoveryFixture.h"
#include "QVLib/ports/Volumes.h"
#include "platform/DebugOutput.h"

namespace {

// Runs the volume helpers against a fake sysfs tree and plain image files, so deleting a layout,
// looking up a letter or reading a device number never reaches a real disk. The fixture publishes
// the tree as the discovery source before a test calls a helper, with sdb behind USB port 1-1 and
// sda as the system disk. What the helpers log collects in one string, which the tests read to
// tell why a call failed.
class DiscoveryVolumesTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    platform::UsbSysfsTreeWriter tree(folder_ / "sys");
    tree.AddRootHub(1, "0000:00:14.0", "2.00", 2);
    tree.AddDevice("1-1", "2.00");
    tree.AddDisk("1-1", "sdb", 8, 16);
    tree.AddDisk("", "sda", 8, 0, 1);
    ASSERT_TRUE(tree.Ok());
    std::filesystem::create_directories(folder_ / "dev");
    platform::DiscoverySource source;
    source.sysfsRoot = folder_ / "sys";
    source.probeSystemDisks = false;
    source.systemDisks = {"sda"};
    source.devicePrefix = (folder_ / "dev").string() + "/";  // image files, never a real disk
    platform::SetDiscoverySource(source);
    prefix_ = source.devicePrefix;
    platform::SetDebugOutputSink([this](std::string_view line) { log_ += line; });
  }
  void TearDown() override {
    // The sink captured this fixture, so it is cleared before the fixture and its log string go
    // away.
    platform::SetDebugOutputSink({});
    DiscoveryTest::TearDown();
  }
  std::string Image(const std::string& name) {
    // The temporary stream closes at the end of this statement, so all 8192 bytes are on disk
    // before a helper opens the path.
    std::ofstream(prefix_ + name, std::ios::binary) << std::string(16 * 512, '\x55');
    return prefix_ + name;
  }
  std::string prefix_, log_;
};

TEST_F(DiscoveryVolumesTest, DeleteDriveLayoutWipesAPortsDiskAndLogsWhatFailed) {
  const std::string disk = Image("sdb");
  EXPECT_EQ(DeleteDriveLayout(disk.c_str()), 1);
  EXPECT_EQ(log_, "");

  const std::string system = Image("sda");
  EXPECT_EQ(DeleteDriveLayout(system.c_str()), 0);
  EXPECT_NE(log_.find("CreateFile Error: "), std::string::npos);
  // A return of 0 alone would not show that the system disk was spared, so the image is read back
  // and must still hold every 0x55 byte.
  std::ifstream in(system, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(16 * 512, '\x55'));

  log_.clear();
  EXPECT_EQ(DeleteDriveLayout(nullptr), 0);
  EXPECT_NE(log_.find("CreateFile Error: "), std::string::npos);
}

TEST_F(DiscoveryVolumesTest, DriveLettersNameThePortsDisk) {
  const std::string disk = Image("sdb");
  // The path and the letter are tied only by sharing index 4 in the two tables; no entry set here
  // holds 'G', hence the null below.
  std::strcpy(PortDevInfo[4].sDevicePath, disk.c_str());
  tbl_DiskLetter[4] = 'H';
  EXPECT_STREQ(DevicePathOfDiskLetter('H'), disk.c_str());
  EXPECT_EQ(DevicePathOfDiskLetter('G'), nullptr);
  char letter = 0;
  EXPECT_EQ(GetDriveLetterOfDevice(disk.c_str(), &letter), 0);  // nothing of it is mounted
  EXPECT_EQ(DismountDiskVolumes(disk.c_str()), 1);               // nothing to unmount
  EXPECT_EQ(DismountDiskVolumes((prefix_ + "sda").c_str()), 0);
  EXPECT_NE(log_.find("DismountVolume Error: "), std::string::npos);
}

}  // namespace

namespace {

// A disk and its partition are the same disk (type and number); a path that
// names no disk leaves the record as it was.
TEST_F(DiscoveryVolumesTest, StorageDeviceNumberTellsTheDiskAndThePartition) {
  struct Case {
    std::string path;
    int result;
    STORAGE_DEVICE_NUMBER record;
  };
  const STORAGE_DEVICE_NUMBER untouched{99, 99, 99};
  // The expected number packs major above minor: sdb is 8:16, so 8 * 1048576 + 16 = 8388624. For
  // sda1 the number stays that of sda, and only the partition field becomes 1.
  for (const Case& c : {Case{prefix_ + "sdb", 1, {FILE_DEVICE_DISK, (8u << 20) | 16u, 0}},
                        Case{prefix_ + "sda", 1, {FILE_DEVICE_DISK, 8u << 20, 0}},
                        Case{prefix_ + "sda1", 1, {FILE_DEVICE_DISK, 8u << 20, 1}},
                        Case{prefix_ + "sdq", 0, untouched}, Case{"/dev/../etc/passwd", 0, untouched}}) {
    STORAGE_DEVICE_NUMBER record = untouched;
    EXPECT_EQ(GetStorageDeviceNumber(c.path.c_str(), &record), c.result) << c.path;
    EXPECT_EQ(record.DeviceType, c.record.DeviceType) << c.path;
    EXPECT_EQ(record.DeviceNumber, c.record.DeviceNumber) << c.path;
    EXPECT_EQ(record.PartitionNumber, c.record.PartitionNumber) << c.path;
  }
  EXPECT_EQ(GetStorageDeviceNumber(nullptr, nullptr), 0);
}

}  // namespace
