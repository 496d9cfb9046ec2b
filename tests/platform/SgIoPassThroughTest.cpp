/*
 * Checks the way from a device path to an opened device: which node is chosen for a path, which
 * errno and reason come back on failure, and which paths go to an installed opener. A temporary
 * folder stands in for sysfs, so the choice of node does not depend on the machine's disks.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "TempFolder.h"
#include "platform/PassThrough.h"
#include "platform/SgIoPassThrough.h"

namespace {

TEST(SgIoPassThrough, ChoosesTheGenericNodeAndRefusesOtherPaths) {
  TempFolder sysfs;
  // Only sdb gets an sg entry, so /dev/sdb maps to /dev/sg2 while /dev/sdc falls back to itself.
  std::filesystem::create_directories(sysfs / "block/sdb/device/scsi_generic/sg2");
  std::filesystem::create_directories(sysfs / "block/sdc/device");
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/dev/sg3", "/dev/sg3"},
      {"/dev/sdb", "/dev/sg2"},  // the disk's generic node, named by sysfs
      {"/dev/sdc", "/dev/sdc"},  // no generic node: the disk node itself
      {"/dev/sdb1", ""},         // a partition is not a drive
      {"/dev/sg", ""},
      {"/dev/sg1/../../etc/passwd", ""},
      {"/etc/passwd", ""},
      {"sdb", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ChooseSgIoNode(c.path, sysfs.path()), c.expected) << c.path;
}

TEST(SgIoPassThrough, OpenFailureGivesTheReason) {
  TempFolder sysfs;
  // Well formed, so it passes the path check and fails in the open itself; the test relies on no
  // such node existing.
  platform::OpenResult missing = platform::OpenSgIo("/dev/sg4095", sysfs.path());
  EXPECT_EQ(missing.device, nullptr);
  EXPECT_EQ(missing.osError, ENOENT);
  EXPECT_NE(missing.reason.find("/dev/sg4095"), std::string::npos);

  platform::OpenResult refused = platform::OpenSgIo("/tmp/x", sysfs.path());
  EXPECT_EQ(refused.device, nullptr);
  EXPECT_EQ(refused.osError, EINVAL);
}

TEST(PassThrough, SimulatedPathsGoToTheInstalledOpenerOnly) {
  EXPECT_TRUE(platform::IsSimulatedDevicePath("sim:bridge1"));
  EXPECT_FALSE(platform::IsSimulatedDevicePath("/dev/sim:x"));
  platform::SetSimulatedDeviceOpener({});
  EXPECT_EQ(platform::OpenPassThrough("sim:bridge1").osError, ENODEV);
  int calls = 0;
  platform::SetSimulatedDeviceOpener([&](std::string_view) {
    ++calls;
    return platform::OpenResult{nullptr, EBUSY, "busy"};
  });
  // EBUSY can only come from the opener above, as ENODEV was the answer without one.
  EXPECT_EQ(platform::OpenPassThrough("sim:bridge1").osError, EBUSY);
  EXPECT_EQ(platform::OpenPassThrough("/dev/sg4095").osError, ENOENT);
  EXPECT_EQ(calls, 1);
  // The opener outlives this test unless cleared, and it holds a reference to the local counter.
  platform::SetSimulatedDeviceOpener({});
}

}  // namespace
