// The partition table re-read: refused for system disks, disks not behind
// USB and paths of no disk, and for nodes that are no block device.
#include "platform/DiskRescan.h"

#include <cerrno>
#include <fstream>

#include "TempFolder.h"
#include "platform/UsbSysfsTree.h"

namespace {

TEST(DiskRescan, OnlyAPortsOwnBlockDeviceIsAsked) {
  TempFolder folder;
  platform::UsbSysfsTreeWriter tree(folder / "sys");
  tree.AddRootHub(1, "0000:00:14.0", "2.00", 2);
  tree.AddDevice("1-1", "2.00");
  tree.AddDisk("1-1", "sdb", 8, 16, 2);
  tree.AddDisk("", "sda", 8, 0, 2);
  ASSERT_TRUE(tree.Ok());
  platform::DiscoverySource source;
  source.sysfsRoot = folder / "sys";
  source.probeSystemDisks = false;
  source.systemDisks = {"sda"};
  std::filesystem::create_directories(folder / "dev");
  source.devicePrefix = (folder / "dev").string() + "/";
  std::ofstream(source.devicePrefix + "sdb") << "image";

  for (const std::string& path : {source.devicePrefix + "sda", std::string("sim:modes"), source.devicePrefix + "sdz/x"}) {
    const platform::VolumeResult refused = platform::RereadPartitionTable(path, source);
    EXPECT_FALSE(refused.ok) << path;
    EXPECT_EQ(refused.step, "protected disk") << path;
  }
  const platform::VolumeResult file = platform::RereadPartitionTable(source.devicePrefix + "sdb", source);
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.osError, ENOTBLK);
}

}  // namespace
