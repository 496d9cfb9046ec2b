// Runs inside the kernel test's guest (scripts/kernel-test.sh): the drive
// path against a real Linux kernel and its storage drivers. The guest's
// hardware is fixed by the script:
//   AHCI port 0: a SATA disk, model "PELTRIX SATA TEST DISK", serial
//                "SATA0001", firmware "FW01"
//   xHCI root port 1: usb-storage, serial USBROOT1
//   xHCI root port 3: usb-storage, serial USBROOT3
//   xHCI root port 4: UAS, serial UASROOT4
//   xHCI root port 5: usb-storage, serial SWAPDISK, made a swap area by the guest
//   xHCI root port 2: free; the hot-plug test asks the host for a disk there
// Every disk is 1 GiB. Lines "@@HOST plug N" and "@@HOST unplug N" ask the
// host to plug or pull hot-plug disk N on root port 2.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/ports/Discovery.h"
#include "QVLib/ports/PortScan.h"
#include "platform/DebugOutput.h"
#include "platform/HotPlug.h"
#include "platform/UsbSysfs.h"
#include "settings/ApIniState.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPort = 0;  // the record the direct tests attach their disk to
constexpr uint32_t kDiskSectors = 2097152;  // 1 GiB
constexpr int kHotPlugRootPort = 2;

std::mutex gLogMutex;
std::string gLog;

std::string TakeLog() {
  std::lock_guard lock(gLogMutex);
  std::string log;
  log.swap(gLog);
  return log;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// The USB device names ("1-3") by their serial numbers.
std::map<std::string, std::string> UsbDevicesBySerial() {
  std::map<std::string, std::string> bySerial;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
    const std::string serial = ReadText(entry.path() / "serial");
    if (!serial.empty()) bySerial[serial] = entry.path().filename().string();
  }
  return bySerial;
}

// The block name of the disk below a USB device, or of the one disk that is
// not behind USB when `usbDevice` is empty. Swap disks too.
std::string DiskBelow(const std::string& usbDevice) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("sd", 0) != 0) continue;
    if (platform::UsbDeviceAbove("/sys", name) == usbDevice) return name;
  }
  return {};
}

std::string UsbDiskBySerial(const std::string& serial) {
  const auto devices = UsbDevicesBySerial();
  const auto it = devices.find(serial);
  return it == devices.end() ? std::string() : DiskBelow(it->second);
}

void Attach(const std::string& disk, bool usbCarrier, uint8_t sataCmdMode = 0) {
  AttachPortDevice(kPort, ("/dev/" + disk).c_str());
  AP_Instance[kPort].bUSBCmdPath = usbCarrier ? 1 : 0;
  AP_Instance[kPort].bSATACmdMode = sataCmdMode;
}

Bytes Pattern(uint32_t sectors, uint32_t seed) {
  Bytes data(size_t{sectors} * SECTOR_SIZE);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7 + seed + i / 512) & 0xFF);
  return data;
}

bool AllZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i]) return false;
  return true;
}

std::string IdentifyString(const uint8_t* identify, int word, int words) {
  std::string text;
  for (int w = word; w < word + words; ++w) {
    text += static_cast<char>(identify[2 * w + 1]);
    text += static_cast<char>(identify[2 * w]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class Guest : public ::testing::Test {
 protected:
  void SetUp() override {
    AP_INIState.SCSICMDTOValue = 10;
    TakeLog();
  }
  void TearDown() override { DetachPortDevice(kPort); }
};

// ---- ports ----

TEST_F(Guest, PortNumbersFollowThePlacementTheSwapDiskIsNeverListedTheSataDiskGetsNoPort) {
  ScanPassStatus status;
  const int disks = iScanUSBDevice(&status);
  ASSERT_EQ(status, ScanPassStatus::Ok);
  const auto devices = UsbDevicesBySerial();
  const std::map<int, std::string> placed = {{1, "USBROOT1"}, {3, "USBROOT3"}, {4, "UASROOT4"}, {5, "SWAPDISK"}};
  for (int port = 1; port <= 8; ++port) {
    const PortDevInfo_t& info = ScanPortDevInfo[port - 1];
    const auto expected = placed.find(port);
    if (expected == placed.end()) {
      EXPECT_FALSE(info.bPresent) << "port " << port << " holds " << info.sDeviceId;
      continue;
    }
    ASSERT_TRUE(devices.count(expected->second)) << expected->second;
    EXPECT_TRUE(info.bPresent) << "port " << port;
    EXPECT_EQ(std::string(info.sDeviceId), devices.at(expected->second)) << "port " << port;
  }
  // The listed disks: one below each USB disk's device, never the swap disk.
  std::map<std::string, std::string> listedByParent;
  for (int i = 0; i < disks; ++i) listedByParent[gQVGlobal.DevInfo[i].sParentId] = gQVGlobal.DevInfo[i].DevicePath;
  for (const char* serial : {"USBROOT1", "USBROOT3", "UASROOT4"}) {
    const std::string device = devices.at(serial);
    ASSERT_TRUE(listedByParent.count(device)) << serial;
    EXPECT_EQ(listedByParent[device], "/dev/" + DiskBelow(device)) << serial;
  }
  EXPECT_FALSE(listedByParent.count(devices.at("SWAPDISK"))) << "the swap disk is listed";
  // The SATA disk has no USB device above it: no port can pair with it.
  const std::string sata = DiskBelow("");
  ASSERT_FALSE(sata.empty());
  for (int i = 0; i < disks; ++i) {
    if (std::string(gQVGlobal.DevInfo[i].DevicePath) == "/dev/" + sata) {
      EXPECT_STREQ(gQVGlobal.DevInfo[i].sParentId, "");
    }
  }
  for (int port = 1; port <= 8; ++port) {
    if (!ScanPortDevInfo[port - 1].bPresent) continue;
    EXPECT_NE(DiskBelow(ScanPortDevInfo[port - 1].sDeviceId), sata) << "port " << port;
  }
}

// ---- the SATA disk through libata's SAT layer ----

TEST_F(Guest, SataIdentifyReturnsTheStringsGivenToTheDisk) {
  Attach(DiskBelow(""), false);
  uint8_t identify[512] = {};
  ASSERT_EQ(VC_STD_Identify(kPort, identify, 1), 1) << TakeLog();
  EXPECT_EQ(IdentifyString(identify, 27, 20), "PELTRIX SATA TEST DISK");
  EXPECT_EQ(IdentifyString(identify, 10, 10), "SATA0001");
  EXPECT_EQ(IdentifyString(identify, 23, 4), "FW01");
  EXPECT_EQ(CapacityFromIdentify(identify), kDiskSectors);
}

// Writes and reads back `sectors` at `lba` through the standard commands.
void RoundTrip(uint32_t sectors, uint32_t lba, uint32_t seed) {
  Bytes written = Pattern(sectors, seed);
  ASSERT_EQ(VC_STD_WriteDMA(kPort, written.data(), sectors, lba), 1) << TakeLog();
  Bytes read(written.size(), 0xEE);
  ASSERT_EQ(VC_STD_ReadDMA(kPort, read.data(), sectors, lba), 1) << TakeLog();
  EXPECT_TRUE(read == written) << sectors << " sectors at " << lba;
}

TEST_F(Guest, SataDmaRoundTripsWithinAndAboveTheQueueLimit) {
  Attach(DiskBelow(""), false);
  const uint32_t limit = PortTransferLimit(kPort);
  ASSERT_GE(limit, 64u * 1024) << TakeLog();
  RoundTrip(64, 1000, 1);
  const uint32_t above = limit / SECTOR_SIZE * 2 + 37;
  RoundTrip(above, 20000, 2);  // split into commands within the limit
}

TEST_F(Guest, SataReadPastTheEndFailsWithItsSenseLoggedAndNoStaleBytes) {
  Attach(DiskBelow(""), false);
  RoundTrip(8, 4096, 4);  // leaves the pattern in the kernel's buffers
  TakeLog();
  Bytes buffer(8 * 512, 0xEE);
  EXPECT_EQ(VC_STD_ReadDMA(kPort, buffer.data(), 8, kDiskSectors - 4), 2);
  const std::string log = TakeLog();
  EXPECT_NE(log.find("sense key"), std::string::npos) << log;
  EXPECT_NE(log.find("ATA status"), std::string::npos) << log;
  // The failure record fills the first 8 bytes; nothing else came back.
  EXPECT_TRUE(AllZero(buffer.data() + 8, buffer.size() - 8));
}

TEST_F(Guest, SataSectorCarrierWritesAndReadsInMode0AndAnAbortedReadFails) {
  Attach(DiskBelow(""), false, 0);
  Bytes sector = Pattern(1, 5);
  ASSERT_EQ(VC_SATA_WriteCmd(kPort, sector.data(), 1, VENDOR_CMD_SECTOR_LBA_LOW), 1) << TakeLog();
  Bytes back(512, 0xEE);
  ASSERT_EQ(VC_SATA_ReadCmd(kPort, back.data(), 1, VENDOR_CMD_SECTOR_LBA_LOW), 1) << TakeLog();
  EXPECT_TRUE(back == sector);
  // Mode 1 and 2 read with vendor ATA commands the disk aborts.
  for (uint8_t mode : {1, 2}) {
    AP_Instance[kPort].bSATACmdMode = 0;
    ASSERT_EQ(VC_SATA_ReadCmd(kPort, back.data(), 1, VENDOR_CMD_SECTOR_LBA_LOW), 1) << TakeLog();
    AP_Instance[kPort].bSATACmdMode = mode;
    TakeLog();
    Bytes aborted(512, 0xEE);
    EXPECT_EQ(VC_SATA_ReadCmd(kPort, aborted.data(), 1, VENDOR_CMD_SECTOR_LBA_LOW), 2) << "mode " << int{mode};
    const std::string log = TakeLog();
    EXPECT_NE(log.find("ATA status 41h error 04h"), std::string::npos) << log;
    EXPECT_TRUE(AllZero(aborted.data(), aborted.size())) << "mode " << int{mode};
  }
}

// ---- USB disks ----

TEST_F(Guest, UsbDisksRefuseAtaPassThroughAsAFailure) {
  for (const char* serial : {"USBROOT1", "USBROOT3", "UASROOT4"}) {
    Attach(UsbDiskBySerial(serial), false);
    uint8_t identify[512];
    std::memset(identify, 0xEE, sizeof identify);
    EXPECT_EQ(VC_STD_Identify(kPort, identify, 1), 2) << serial;
    const std::string log = TakeLog();
    EXPECT_NE(log.find("ILLEGAL REQUEST"), std::string::npos) << serial << "\n" << log;
    EXPECT_TRUE(AllZero(identify, sizeof identify)) << serial;
  }
}

TEST_F(Guest, UsbDisksRoundTripAboveTheirQueueLimit) {
  uint32_t seed = 10;
  for (const char* serial : {"USBROOT1", "UASROOT4"}) {
    Attach(UsbDiskBySerial(serial), true);
    const uint32_t limit = PortTransferLimit(kPort);
    ASSERT_GE(limit, 64u * 1024) << serial << "\n" << TakeLog();
    RoundTrip(limit / SECTOR_SIZE + 9, 7000, seed++);
  }
}

// ---- hot-plug on root port 2 ----

void AskHost(const char* what, const char* id) {
  std::printf("@@HOST %s %s\n", what, id);
  std::fflush(stdout);
}

// The next event of `kind` within `seconds`; every event met is printed.
std::optional<platform::HotPlugEvent> WaitFor(platform::HotPlugMonitor& monitor, platform::HotPlugKind kind,
                                              int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    pollfd waiting{monitor.fd(), POLLIN, 0};
    ::poll(&waiting, 1, 500);
    for (const auto& event : monitor.TakeEvents()) {
      std::printf("@@ event %d %s\n", static_cast<int>(event.kind), event.device.c_str());
      if (event.kind == kind) return event;
    }
  }
  return std::nullopt;
}

TEST_F(Guest, HotPlugArrivalAndRemovalOnAFreeRootPort) {
  const char* expected = std::getenv("PELTRIX_EXPECT_SOURCE");
  const char* id = std::getenv("PELTRIX_HOTPLUG_ID");
  ASSERT_TRUE(expected && id) << "set by the guest script";
  platform::HotPlugMonitor monitor;
  ASSERT_TRUE(monitor.Start());
  std::printf("@@ listening to %s\n", platform::HotPlugSourceName(monitor.source()));
  EXPECT_STREQ(platform::HotPlugSourceName(monitor.source()), expected);

  AskHost("plug", id);
  const auto arrival = WaitFor(monitor, platform::HotPlugKind::Arrival, 60);
  ASSERT_TRUE(arrival) << "no arrival";
  // The disk shows up after its device; the port keeps the number of its place.
  int disks = 0;
  std::string disk;
  for (int tries = 0; tries < 60 && disk.empty(); ++tries) {
    disks = iScanUSBDevice();
    for (int i = 0; i < disks; ++i)
      if (arrival->device == gQVGlobal.DevInfo[i].sParentId) disk = gQVGlobal.DevInfo[i].DevicePath;
    if (disk.empty()) ::poll(nullptr, 0, 500);
  }
  EXPECT_FALSE(disk.empty()) << "no disk listed below " << arrival->device;
  EXPECT_TRUE(ScanPortDevInfo[kHotPlugRootPort - 1].bPresent);
  EXPECT_EQ(std::string(ScanPortDevInfo[kHotPlugRootPort - 1].sDeviceId), arrival->device);

  AskHost("unplug", id);
  const auto removal = WaitFor(monitor, platform::HotPlugKind::Removal, 60);
  ASSERT_TRUE(removal) << "no removal";
  EXPECT_EQ(removal->device, arrival->device);
  iScanUSBDevice();
  EXPECT_FALSE(ScanPortDevInfo[kHotPlugRootPort - 1].bPresent);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  platform::SetDebugOutputSink([](std::string_view line) {
    std::lock_guard lock(gLogMutex);
    gLog += line;
  });
  return RUN_ALL_TESTS();
}
