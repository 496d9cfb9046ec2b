// The safe parts of the volume helpers: reading mounts, telling which disk a
// path names, refusing system disks, and the wipe on a disk image file.
#include "platform/Volumes.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "TempFolder.h"
#include "platform/UsbSysfsTree.h"

namespace {
using platform::DiscoverySource;

// Each test gets a fresh scratch folder holding a made-up sysfs tree and a "dev" folder, and
// source_ points the volume helpers at both. SetUp creates no image files, so a test that needs a
// disk to open must first call ImageWithTables.
class VolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UsbSysfsTreeWriter tree(folder_ / "sys");
    tree.AddRootHub(1, "0000:00:14.0", "2.00", 2);
    tree.AddDevice("1-1", "2.00");
    tree.AddDisk("1-1", "sdb", 8, 16, 2);
    // An empty port leaves the disk off the USB tree, unlike sdb, which hangs from device 1-1.
    tree.AddDisk("", "sda", 8, 0, 2);
    tree.AddDisk("", "sdd", 8, 48);  // a second disk on a SATA port
    ASSERT_TRUE(tree.Ok());
    source_.sysfsRoot = folder_ / "sys";
    // With probing off, the listed sda is what counts as a system disk, whatever machine runs the
    // tests.
    source_.probeSystemDisks = false;
    source_.systemDisks = {"sda"};
    // Device paths lead to image files in the scratch folder, never to a real disk.
    std::filesystem::create_directories(folder_ / "dev");
    source_.devicePrefix = (folder_ / "dev").string() + "/";
  }

  // Needs at least two sectors: the signature ends sector 0, one header mark starts sector 1 and
  // the other starts the last sector. With 64 sectors that last mark lies at 63 * 512 = 32256. All
  // other bytes are 'd', so a stray write shows.
  std::string ImageWithTables(const std::string& name, size_t sectors) {
    std::vector<char> image(sectors * 512, 'd');
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
    std::memcpy(&image[512], "EFI PART", 8);
    std::memcpy(&image[(sectors - 1) * 512], "EFI PART", 8);
    const auto path = source_.devicePrefix + name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    return path;
  }

  // A file that cannot be opened reads as an empty vector, not as an error.
  static std::vector<char> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempFolder folder_;
  DiscoverySource source_;
};

TEST_F(VolumesTest, MountedPartitionsOfADiskOnly) {
  const std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sdb2 /media/op/USB\\040DISK vfat rw 0 0\n"
      "/dev/sdb1 /mnt/x ext4 rw 0 0\n"
      "/dev/sdbz /mnt/y ext4 rw 0 0\n";
  // The result keeps the table's order, so sdb2 comes before sdb1. The \040 is the mount table's
  // octal escape for a space, and sdbz is left out because its suffix is no number.
  const auto parts = platform::MountedPartitionsOf("sdb", mounts, source_);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].source, "/dev/sdb2");
  EXPECT_EQ(parts[0].mountPoint, "/media/op/USB DISK");
  EXPECT_EQ(parts[1].mountPoint, "/mnt/x");
  EXPECT_TRUE(platform::MountedPartitionsOf("sdc", mounts, source_).empty());
}

TEST_F(VolumesTest, SystemDisksDisksOffUsbAndUnknownPathsAreProtected) {
  EXPECT_TRUE(platform::IsProtectedDisk(source_.devicePrefix + "sda", source_));
  // sdd is not in systemDisks; being off USB is enough to protect it.
  EXPECT_TRUE(platform::IsProtectedDisk(source_.devicePrefix + "sdd", source_));
  EXPECT_TRUE(platform::IsProtectedDisk(source_.devicePrefix + "sda2", source_));  // a partition of it
  EXPECT_FALSE(platform::IsProtectedDisk(source_.devicePrefix + "sdb", source_));
  EXPECT_TRUE(platform::IsProtectedDisk((folder_ / "elsewhere").string(), source_));
  // The last part of this path is a permitted name, but the path leaves the device folder, so
  // judging by file name alone would let it through.
  EXPECT_TRUE(platform::IsProtectedDisk(source_.devicePrefix + "../sdb", source_));
}

TEST_F(VolumesTest, WipeClearsBothTablesAndKeepsTheData) {
  const auto path = ImageWithTables("sdb", 64);
  const auto result = platform::WipePartitionTable(path, source_);
  ASSERT_TRUE(result.ok) << result.step << " " << result.osError;
  const auto image = Read(path);
  ASSERT_EQ(image.size(), 64u * 512);
  EXPECT_EQ(image[510], 0);
  EXPECT_EQ(image[511], 0);
  // The partition entries fill bytes 446 to 509, so 446 is the first byte to clear and 445 the
  // last to keep.
  EXPECT_EQ(image[446], 0);
  EXPECT_EQ(std::string(&image[512], 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(&image[63 * 512], 8), std::string(8, '\0'));
  EXPECT_EQ(image[445], 'd');   // the boot code stays
  EXPECT_EQ(image[2 * 512], 'd');  // and so does everything past the headers
}

TEST_F(VolumesTest, WipeRefusesTheSystemDiskAndTouchesNothing) {
  const auto path = ImageWithTables("sda", 8);
  const auto before = Read(path);
  const auto result = platform::WipePartitionTable(path, source_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.step, "protected disk");
  // The whole image is compared, so a refusal that came after a partial write would fail here.
  EXPECT_EQ(Read(path), before);
  EXPECT_FALSE(platform::UnmountPartitions(path, source_).ok);
}

TEST_F(VolumesTest, WipeOfAMissingDeviceFailsAtTheOpen) {
  // sdb is in the sysfs tree and not protected, but has no image file, so the refusal comes from
  // the open and not from the disk check.
  const auto result = platform::WipePartitionTable(source_.devicePrefix + "sdb", source_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.step, "open");
}

// The mount table names a volume's block; its trailing digits are the
// partition number, and digits no number holds name no partition (and stop
// nothing: the table is read as a whole).
TEST_F(VolumesTest, PartitionNumberFromTheMountedBlockName) {
  // 4294967297 is 2^32 + 1, which would wrap to 1 if cut to 32 bits. The 24 nines overflow 64 bits
  // too, while the 30 zeros before the 3 show that length alone is no overflow.
  const struct {
    std::string block;
    uint32_t partition;
  } cases[] = {
      {"sdb2", 2},
      {"sdb4294967297", 0},  // one past 32 bits
      {"sdb" + std::string(24, '9'), 0},
      {"sdb" + std::string(30, '0') + "3", 3},
  };
  const auto disk = std::filesystem::canonical(source_.sysfsRoot / "class" / "block" / "sdb");
  std::string mounts = "proc /proc proc rw 0 0\n";
  for (const auto& c : cases) {
    std::filesystem::create_directories(disk / c.block);
    // Every block's file says 1, which no case expects, so a number taken from here instead of the
    // name would fail.
    std::ofstream(disk / c.block / "partition") << "1\n";
    std::error_code ec;
    // With ec passed, a link that already exists does not throw.
    std::filesystem::create_directory_symlink(disk / c.block, source_.sysfsRoot / "class" / "block" / c.block, ec);
    mounts += source_.devicePrefix + c.block + " /mnt/" + c.block + " ext4 rw 0 0\n";
  }
  const auto volumes = platform::OrderedVolumes(mounts, source_);
  ASSERT_EQ(volumes.size(), std::size(cases));
  // Volumes are matched to cases by index, so this also holds OrderedVolumes to the order of cases
  // here.
  for (size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(cases[i].block);
    ASSERT_TRUE(volumes[i].device);
    EXPECT_EQ(volumes[i].device->disk, "sdb");
    EXPECT_EQ(volumes[i].device->partitionNumber, cases[i].partition);
  }
}

TEST(RemoteDisk, LocalFoldersAreNotRemote) {
  TempFolder folder;
  EXPECT_FALSE(platform::IsOnRemoteDisk(folder.path()));
  EXPECT_FALSE(platform::IsOnRemoteDisk(folder / "missing"));
}

}  // namespace
