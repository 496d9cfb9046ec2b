// The rescan's merge and drive count over a simulated bench with a hub:
// drives found, one unplugged, two plugged; power-on order and results.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../QVLib/SimBench.h"
#include "QVLib/ports/PortMerge.h"
#include "settings/ApIniState.h"

namespace {

// Connector 1 is port 0, the hub on connector 2 gives ports 1-4, connector 3
// is port 5.
constexpr const char* kBench = "roothub 1 0000:00:14.0 2.00 3\nhub 1-2 2.00 4\n";

class PortMergeTest : public SimBench {
 protected:
  void SetUp() override {
    SimBench::SetUp();
    std::memset(AP_INIState.PowerOnSeq_DevicePortNum, 255, sizeof AP_INIState.PowerOnSeq_DevicePortNum);
    std::memset(AP_INIState.DevicePortNum, 0, sizeof AP_INIState.DevicePortNum);
    AP_INIState.bEnPowerOnSeq = 1;
    AP_INIState.EnAutoAlignmentByPortMapping = 1;
    AP_INIState.EnPinMapping = 0;
    SetResultBooker([this](int port) { booked_.push_back({port, PortDevInfo[port].nResult}); });
  }
  void TearDown() override {
    SetResultBooker(nullptr);
    AP_INIState.bEnPowerOnSeq = AP_INIState.EnAutoAlignmentByPortMapping = 0;
    SimBench::TearDown();
  }
  void UseBench(const std::string& drives) { UseWorld(std::string(kBench) + drives); }

  // The rescan's own order: the previous scan merged, then a new count.
  int32_t Rescan() {
    MergeScanIntoLive(g_TotalPortCount);
    return GetQVChipConnectedNum();
  }

  std::vector<int> Slots() const {
    return {AP_INIState.PowerOnSeq_DevicePortNum, AP_INIState.PowerOnSeq_DevicePortNum + 4};
  }
  std::vector<int> Devices() const { return {AP_INIState.DevicePortNum, AP_INIState.DevicePortNum + 4}; }
  std::vector<int> ActivePorts() const {
    std::vector<int> ports;
    for (int p = 0; p < g_TotalPortCount; ++p)
      if (PortDevInfo[p].bActive) ports.push_back(p);
    return ports;
  }

  struct Booking {
    int port;
    int32_t result;
    bool operator==(const Booking&) const = default;
  };
  std::vector<Booking> booked_;
};

TEST_F(PortMergeTest, UnplugAndPlugFollowThePowerOnOrder) {
  UseBench("drive 1-2.2 bridge serial=B\n");
  EXPECT_EQ(Rescan(), 1);
  EXPECT_EQ(g_TotalPortCount, 6);
  UseBench("drive 1-2.2 bridge serial=B\ndrive 1-1 bridge serial=A\n");
  EXPECT_EQ(Rescan(), 2);
  EXPECT_EQ(ActivePorts(), (std::vector<int>{0, 2}));
  // Port 2 came first, then port 0 in a later scan.
  EXPECT_EQ(Slots(), (std::vector<int>{2, 0, 255, 255}));
  EXPECT_EQ(Devices(), (std::vector<int>{3, 1, 0, 0}));
  EXPECT_EQ(g_nQVChipConnectedNum, 2);

  // Port 2's drive passed its run and leaves before the redraw booked it.
  PortDevInfo[2].nResult = 1;
  std::strcpy(PortDevInfo[0].sSN, "KEPT");
  UseBench("drive 1-1 bridge serial=A\n");
  EXPECT_EQ(Rescan(), 1);
  EXPECT_EQ(booked_, (std::vector<Booking>{{2, 1}}));
  EXPECT_EQ(PortDevInfo[2].bPresent, 0);
  EXPECT_EQ(PortDevInfo[2].nResult, 0);
  EXPECT_STREQ(AP_Instance[2].pDevicePath, "");
  EXPECT_STREQ(PortDevInfo[0].sSN, "KEPT");  // a drive that stays keeps its record
  EXPECT_EQ(Slots(), (std::vector<int>{0, 255, 255, 255}));
  EXPECT_EQ(Devices(), (std::vector<int>{1, 0, 0, 0}));

  // Two drives plugged at once take slots in port order.
  UseBench("drive 1-1 bridge serial=A\ndrive 1-3 bridge serial=C\ndrive 1-2.4 controller serial=D\n");
  EXPECT_EQ(Rescan(), 3);
  EXPECT_EQ(ActivePorts(), (std::vector<int>{0, 4, 5}));
  EXPECT_EQ(Slots(), (std::vector<int>{0, 4, 5, 255}));
  EXPECT_EQ(Devices(), (std::vector<int>{1, 5, 6, 0}));
  EXPECT_EQ(AP_Instance[4].bUSBCmdPath, 1);  // the controller takes the vendor block as its CDB
  EXPECT_EQ(AP_Instance[5].bUSBCmdPath, 0);
  EXPECT_GT(PortDevInfo[5].nCapacityMB, 0);
}

TEST_F(PortMergeTest, RefreshForgetsTheScanAndBooksEveryResult) {
  UseBench("drive 1-1 bridge\ndrive 1-3 bridge\n");
  EXPECT_EQ(Rescan(), 2);
  PortDevInfo[0].nResult = -1;
  PortDevInfo[5].nResult = 1;
  std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);  // Refresh
  MergeScanIntoLive(g_TotalPortCount);
  EXPECT_EQ(ActivePorts(), std::vector<int>{});
  EXPECT_EQ(booked_, (std::vector<Booking>{{0, -1}, {5, 1}}));  // results as they stood
  EXPECT_EQ(GetQVChipConnectedNum(), 2);  // found again by the new walk
}

TEST_F(PortMergeTest, SeventeenthDriveIsCountedWithoutASlot) {
  std::string text = "roothub 1 0000:00:14.0 2.00 1\nhub 1-1 2.00 7\n";
  for (int h = 1; h <= 3; ++h) text += "hub 1-1." + std::to_string(h) + " 2.00 7\n";
  for (int h = 1; h <= 3; ++h)
    for (int d = 1; d <= 6; ++d) text += "drive 1-1." + std::to_string(h) + "." + std::to_string(d) + " bridge\n";
  UseWorld(text);
  EXPECT_EQ(Rescan(), 18);
  for (uint8_t slot : AP_INIState.PowerOnSeq_DevicePortNum) EXPECT_NE(slot, 255);
  EXPECT_EQ(AP_INIState.PowerOnSeq_DevicePortNum[15], 17);
}

TEST(SortStatus, ByteToPortState) {
  struct Case { uint8_t byte; int32_t state; };
  for (const Case& c : {Case{0, STATUS_SORTING}, Case{1, STATUS_SORTING}, Case{2, STATUS_SORTED}, Case{7, STATUS_SORTED},
                        Case{8, STATUS_NONE}, Case{9, STATUS_SORTED}, Case{255, STATUS_SORTED}})
    EXPECT_EQ(StatusOfSortByte(c.byte), c.state) << int(c.byte);
}

}  // namespace
