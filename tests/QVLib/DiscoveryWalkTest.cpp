// The hub walk's numbering and the disk listing on fake sysfs trees.
#include <functional>
#include <string>
#include <vector>

#include "DiscoveryFixture.h"

namespace {

using Recorded = std::vector<std::pair<int, std::string>>;

// Checks how the walk over USB hubs numbers ports and how disks are paired with the USB device
// above them. Each test builds or selects a sysfs tree, makes it the discovery source, then runs
// the walk or a listing and compares what was recorded. The parameterized cases at the end run one
// body over small trees, each isolating one numbering rule. The walk reports through globals, the
// done flag and the port records, so the flag is cleared before each run.
TEST_F(DiscoveryTest, HubOnARootPortHandsItsNumberToItsFirstPort) {
  // Root hub of 4 ports, a 4-port hub on port 2, drives on root port 1 and
  // hub port 3: 1 drive, 2-5 the hub's ports, 6 and 7 root ports 3 and 4.
  UseTree(PELTRIX_TEST_DATA "/startup/seven-ports", {"sda"});
  // Cleared first, so a value left by an earlier walk can't pass for this one finishing.
  g_UsbWalkDone = 0;
  EXPECT_EQ(SetupDi_DisplayUSB(), 7);
  EXPECT_EQ(g_UsbWalkDone, USB_WALK_DONE);
  EXPECT_EQ(RecordedPorts(), (Recorded{{1, "1-1"}, {4, "1-2.3"}}));
  // Port numbers count from 1 but the records from 0: port 1 is entry 0, and port 4 is entry 3.
  EXPECT_STREQ(ScanPortDevInfo[0].sDriverKey, "usb-storage");
  EXPECT_STREQ(ScanPortDevInfo[3].sDriverKey, "uas");
}

TEST_F(DiscoveryTest, DisksPairWithTheirUsbDeviceAndSystemDisksStayOut) {
  UseTree(PELTRIX_TEST_DATA "/startup/seven-ports", {"sda"});
  DevInfo records[MAX_DEVINFO];
  // The count goes in as the capacity of the array and comes back as the number of records filled.
  int count = MAX_DEVINFO;
  ASSERT_EQ(GetUSBDiskDevInfo(records, &count), 1);
  ASSERT_EQ(count, 3);  // sdb, sdc and the SATA disk sdd; never sda nor a partition
  EXPECT_STREQ(records[0].DevicePath, "/dev/sdb");
  EXPECT_STREQ(records[0].sParentId, "1-1");
  EXPECT_STREQ(records[1].DevicePath, "/dev/sdc");
  EXPECT_STREQ(records[1].sParentId, "1-2.3");
  EXPECT_STREQ(records[2].DevicePath, "/dev/sdd");
  EXPECT_STREQ(records[2].sParentId, "");  // a SATA port: no USB port to pair with
  // sdc is 8:32, major shifted left by 20 bits and minor below it: 8388640.
  EXPECT_EQ(records[1].dwDiskDevInst, (8u << 20) | 32u);

  count = 1;  // the capacity bounds the listing
  ASSERT_EQ(GetUSBDiskDevInfo(records, &count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GetUSBDiskDevInfo(records, nullptr), 0);
}

// The table the listing pairs its records with: the disks behind USB only,
// each with the USB device above it in lower case.
TEST_F(DiscoveryTest, DiskDriveParentsListOnlyTheDisksBehindUsb) {
  UseTree(PELTRIX_TEST_DATA "/startup/seven-ports", {"sda"});
  std::vector<DiskDriveEntry> entries(MAX_DISK_DRIVE_ENTRIES);
  int count = -1;
  EXPECT_EQ(GetDiskDriveParents(entries.data(), &count), 1);
  ASSERT_EQ(count, 2) << "sdd sits on a SATA port";
  EXPECT_STREQ(entries[0].sInstance, "sdb");
  EXPECT_STREQ(entries[0].sParentId, "1-1");
  EXPECT_STREQ(entries[1].sInstance, "sdc");
  EXPECT_STREQ(entries[1].sParentId, "1-2.3");
  EXPECT_EQ(entries[1].dwDevInst, (8u << 20) | 32u);

  // The last byte lies outside ASCII and must come through unchanged, while the letters before it
  // are lowered.
  std::string text = "USB\\VID_1A2B&PID_00FF\\Z\xC4";
  EXPECT_EQ(StrLower(text), "usb\\vid_1a2b&pid_00ff\\z\xC4") << "ASCII letters only, in place";
}

struct WalkCase {
  const char* name;
  std::function<void(platform::UsbSysfsTreeWriter&)> build;
  int32_t ports;
  bool complete;
  Recorded recorded;
};

class HubWalkCases : public DiscoveryTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(HubWalkCases, NumbersPortsDepthFirst) {
  platform::UsbSysfsTreeWriter tree(folder_ / "sys");
  GetParam().build(tree);
  ASSERT_TRUE(tree.Ok());
  UseTree(tree.Root());
  g_UsbWalkDone = 0;
  EXPECT_EQ(SetupDi_DisplayUSB(), GetParam().ports);
  // Compared as booleans, so a case expecting an incomplete walk accepts any flag value but the
  // done one.
  EXPECT_EQ(g_UsbWalkDone == USB_WALK_DONE, GetParam().complete);
  EXPECT_EQ(RecordedPorts(), GetParam().recorded);
}

// An xHCI controller: usb1 the USB 2 side (4 connectors), usb2 the USB 3 side
// of connectors 1 and 2; a USB 3 hub on connector 1 shows as two halves.
void XhciWithUsb3Hub(platform::UsbSysfsTreeWriter& t, const std::string& driveOnHubPort2) {
  t.AddRootHub(1, "0000:00:14.0", "2.00", 4);
  t.AddRootHub(2, "0000:00:14.0", "3.00", 2);
  // The peer links tell the walk that two ports are one physical connector; without them the USB 3
  // side would take numbers of its own.
  t.LinkPeers({"usb1", 1}, {"usb2", 1});
  t.LinkPeers({"usb1", 2}, {"usb2", 2});
  t.AddDevice("1-1", "2.10", 9, 2);
  t.AddDevice("2-1", "3.00", 9, 2);
  t.LinkPeers({"1-1", 1}, {"2-1", 1});
  t.LinkPeers({"1-1", 2}, {"2-1", 2});
  t.AddDevice(driveOnHubPort2, "3.00");
  t.AddDevice("1-4", "2.00");
}

INSTANTIATE_TEST_SUITE_P(
    Trees, HubWalkCases,
    ::testing::Values(
        WalkCase{"Usb11DeviceTakesANumberButIsNotRecorded",
                 [](auto& t) {
                   t.AddRootHub(1, "0000:00:1d.0", "2.00", 3);
                   // The 1.10 device uses number 1 and the empty port 2 uses number 2, so the
                   // drive on port 3 is still recorded as 3.
                   t.AddDevice("1-1", "1.10");
                   t.AddDevice("1-3", "2.00");
                 },
                 3, true, {{3, "1-3"}}},
        WalkCase{"Usb11HubsPortsAreNotNumbered",
                 [](auto& t) {
                   t.AddRootHub(1, "0000:00:1d.0", "2.00", 2);
                   // The 1.10 hub counts as one port whatever hangs below it: 1-1.1 is not
                   // recorded, and 1-2 gets number 2 rather than 5 or more.
                   t.AddDevice("1-1", "1.10", 9, 4);
                   t.AddDevice("1-1.1", "2.00");
                   t.AddDevice("1-2", "2.00");
                 },
                 2, true, {{2, "1-2"}}},
        WalkCase{"FailedPortQueryStopsItsHubAndLeavesTheWalkIncomplete",
                 [](auto& t) {
                   t.AddRootHub(1, "0000:00:1d.0", "2.00", 3);
                   t.AddDevice("1-1", "2.00");
                   // The failing port is still counted, but the loop over this hub ends there: the
                   // total is 2 and 1-3 is never recorded.
                   t.AddDevice("1-2", "");  // descriptor unreadable
                   t.AddDevice("1-3", "2.00");
                 },
                 2, false, {{1, "1-1"}}},
        WalkCase{"FailureInsideADownstreamHubIsNotHiddenByItsParent",
                 [](auto& t) {
                   t.AddRootHub(1, "0000:00:1d.0", "2.00", 2);
                   t.AddDevice("1-1", "2.00", 9, 2);
                   // The hub passes number 1 to this port, whose failure ends the hub before its
                   // second port. The root hub goes on and gives 1-2 number 2, yet the walk must
                   // stay marked incomplete.
                   t.AddDevice("1-1.1", "");
                   t.AddDevice("1-2", "2.00");
                 },
                 2, false, {{2, "1-2"}}},
        WalkCase{"MoreThan128PortsAreCountedButOnlyThe128AreRecorded",
                 [](auto& t) {
                   t.AddRootHub(1, "0000:00:14.0", "2.00", 100);
                   t.AddRootHub(2, "0000:00:1a.0", "2.00", 29);
                   // The second root hub starts at 101, so 2-28 lands on 128, the last number
                   // recorded, and 2-29 on 129, which only adds to the total.
                   t.AddDevice("1-100", "2.00");
                   t.AddDevice("2-28", "2.00");
                   t.AddDevice("2-29", "2.00");
                 },
                 129, true, {{100, "1-100"}, {128, "2-28"}}},
        WalkCase{"RootHubsGoInControllerOrderAndUsb11RootsAreSkipped",
                 [](auto& t) {
                   // Controller address decides the order, not bus number: usb3 at 1a.0 takes 1
                   // and 2, then usb1 at 1d.0 takes 3 and 4. Had the 1.10 root at 1a.1 been
                   // counted, 1-1 would have moved to 5.
                   t.AddRootHub(1, "0000:00:1d.0", "2.00", 2);
                   t.AddRootHub(3, "0000:00:1a.0", "2.00", 2);
                   t.AddRootHub(2, "0000:00:1a.1", "1.10", 2);
                   t.AddDevice("1-1", "2.00");
                   t.AddDevice("3-2", "2.00");
                 },
                 4, true, {{2, "3-2"}, {3, "1-1"}}},
        WalkCase{"Usb3PeersShareANumberDriveAtSuperSpeed",
                 [](auto& t) { XhciWithUsb3Hub(t, "2-1.2"); }, 5, true, {{2, "2-1.2"}, {5, "1-4"}}},
        WalkCase{"Usb3PeersShareANumberDriveAtHighSpeed",
                 [](auto& t) { XhciWithUsb3Hub(t, "1-1.2"); }, 5, true, {{2, "1-1.2"}, {5, "1-4"}}},
        WalkCase{"NoRootHubsNoPorts", [](auto&) {}, 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
