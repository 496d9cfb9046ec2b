/*
 * Builds a small imitation of sysfs in a temporary folder and checks the byte limit read from it
 * for block, generic SCSI and simulated disk paths, with no result expected for names or contents
 * that give no usable limit.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.h"
#include "platform/TransferLimit.h"

namespace {

namespace fs = std::filesystem;

void WriteLimit(const fs::path& blockDir, const std::string& text) {
  fs::create_directories(blockDir / "queue");
  std::ofstream(blockDir / "queue" / "max_hw_sectors_kb") << text;
}

TEST(TransferLimit, ReadsTheDisksQueueLimitForEachKindOfPath) {
  TempFolder sys;
  const fs::path disk = sys / "devices/pci0000:00/host0/target0:0:0/0:0:0:0/block/sdb";
  WriteLimit(disk, "128\n");
  // Making a symbolic link does not create its parent folders, so they must exist first.
  fs::create_directories(sys / "class/block");
  fs::create_directory_symlink(disk, sys / "class/block/sdb");
  fs::create_directories(sys / "devices/pci0000:00/host0/target0:0:0/0:0:0:0/scsi_generic/sg1");
  fs::create_directories(sys / "class/scsi_generic");
  fs::create_directory_symlink(sys / "devices/pci0000:00/host0/target0:0:0/0:0:0:0/scsi_generic/sg1",
                               sys / "class/scsi_generic/sg1");
  // Leads from sg1 back to the folder holding block/sdb, the one place in this tree with the 128
  // KB limit expected for /dev/sg1.
  fs::create_directory_symlink(sys / "devices/pci0000:00/host0/target0:0:0/0:0:0:0",
                               sys / "devices/pci0000:00/host0/target0:0:0/0:0:0:0/scsi_generic/sg1/device");
  WriteLimit(sys / "class/block/simdisk", "120");
  WriteLimit(sys / "class/block/sdz", "banana");
  WriteLimit(sys / "class/block/sdy", "0");
  // 4194304 KB times 1024 is 4294967296, one more than a uint32_t can hold, so no limit is
  // expected rather than a wrapped 0.
  WriteLimit(sys / "class/block/sdx", "4194304");

  struct Case {
    const char* path;
    std::optional<uint32_t> expected;
  } cases[] = {
      {"/dev/sdb", 128 * 1024},  {"/dev/sg1", 128 * 1024}, {"sim:simdisk", 120 * 1024},
      {"/dev/sdq", std::nullopt}, {"/dev/sg9", std::nullopt}, {"/dev/sdz", std::nullopt},
      {"/dev/sdy", std::nullopt}, {"/dev/sdx", std::nullopt}, {"/dev/../class/block/sdb", std::nullopt},
      {"sim:..", std::nullopt},   {"relative/sdb", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::TransferLimitBytes(c.path, sys.path()), c.expected) << c.path;
}

}  // namespace
