// A world's power-meter board: a USB disk with the board's identity that
// the station's USB disk listing shows, and that Check Power finds and
// reads; a system disk is never listed.
#include <gtest/gtest.h>

#include "QVLib/procedures/PowerCheck.h"
#include "TempFolder.h"
#include "platform/PassThrough.h"
#include "platform/UsbDisks.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"

namespace {

class PowerBoardWorldTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetPowerBoardAccess({});
    sim::RemoveAllSimDrives();
  }
  TempFolder folder_;
};

// A production drive beside the board: its drives are opened through the
// mode gate, which must still open the board.
TEST_F(PowerBoardWorldTest, TheBoardIsAUsbDiskCheckPowerFinds) {
  auto parsed = sim::ParseWorld(
      "roothub 1 0000:00:14.0 2.00 3\ndrive 1-1 bridge\npowerboard 1-2 2.00\ndrive 1-3 production\n");
  ASSERT_TRUE(parsed.world) << parsed.error;
  const sim::BuiltWorld built = sim::BuildWorld(*parsed.world, folder_ / "sys");
  ASSERT_TRUE(built.ok) << built.error;
  EXPECT_EQ(built.drivePaths, (std::vector<std::string>{"sim:sdb", "sim:sdd"}));
  EXPECT_EQ(built.powerBoardPaths, std::vector<std::string>{"sim:sdc"});

  const auto disks = platform::ListUsbDisks(built.source);
  ASSERT_EQ(disks.size(), 1u) << "the drives' devices have no readable identity";
  EXPECT_EQ(disks[0].devicePath, "sim:sdc");
  EXPECT_EQ(disks[0].vendorId, POWER_BOARD_VENDOR_ID);
  EXPECT_EQ(disks[0].productId, POWER_BOARD_PRODUCT_ID);

  SetPowerBoardAccess({[&] {
                         std::vector<UsbDiskInfo> listed;
                         for (const auto& d : platform::ListUsbDisks(built.source)) listed.push_back({d.devicePath, d.vendorId, d.productId});
                         return listed;
                       },
                       [](std::string_view path) { return platform::OpenPassThrough(path); }});
  std::string path;
  EXPECT_EQ(FindCurrentMeter(path), 1);
  EXPECT_EQ(path, "sim:sdc");

  platform::DiscoverySource system = built.source;
  system.systemDisks = {"sdc"};
  EXPECT_TRUE(platform::ListUsbDisks(system).empty()) << "a system disk is never listed";
}

}  // namespace
