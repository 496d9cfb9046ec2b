/*
 * Turns the result of a scan into the live port records. For each numbered port the drive count
 * copies presence from the scan table, takes the matching disk out of gQVGlobal.DevInfo,
 * identifies the chip and opens the vendor channel; a present port without a disk or a known chip
 * is booked and zeroed. The power-on slots are updated along the way and packed at the end, before
 * they are copied to the device slots. The scan pass has to run first, since it fills the scan
 * table, the disk list and g_TotalPortCount.
 */
#include "QVLib/ports/PortMerge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/ports/Discovery.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/ports/SystemDiskLetters.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"

int32_t g_nQVChipConnectedNum = 0;
int32_t g_nPortConnectedNum = 0;

namespace {

constexpr uint8_t kFreeSlot = 255;
ResultBooker g_booker;

int BusKindOfDriver(const char* driver) {
  if (std::strcmp(driver, "uas") == 0) return BUS_KIND_SCSI;
  if (std::strcmp(driver, "usb-storage") == 0) return BUS_KIND_USBSTOR;
  return 0;
}

void CopyText(char* dest, size_t size, const char* text) {
  // strncpy writes no terminator when the text fills its limit, so the last byte is set by hand.
  std::strncpy(dest, text, size - 1);
  dest[size - 1] = '\0';
}

// The first untaken disk whose USB device is `deviceId`, or nullptr.
DevInfo* TakeDiskFor(const char* deviceId, int32_t diskCount) {
  std::string wanted(deviceId);
  // The listing stores its ids in lower case, so the port's id must be lowered before the exact
  // compare.
  StrLower(wanted);
  // An empty id would match a record whose disk has no USB device above it, as that field is empty
  // too.
  if (wanted.empty()) return nullptr;
  for (int i = 0; i < std::min(diskCount, MAX_DEVINFO); ++i) {
    DevInfo& disk = gQVGlobal.DevInfo[i];
    if (!disk.bTaken && wanted == disk.sParentId) {
      disk.bTaken = 1;
      return &disk;
    }
  }
  return nullptr;
}

// The port's drive is gone: its finished result is booked first.
void BookAndZero(int port) {
  // The booker gets only the port number, so it must run while the record still holds the result.
  if (g_booker && PortDevInfo[port].nResult != 0) g_booker(port);
  std::memset(&PortDevInfo[port], 0, sizeof PortDevInfo[port]);
  DetachPortDevice(port);
}

// Results, serial numbers and the other fields are left alone, so a drive that stays plugged in
// keeps what its last run stored.
void CopyPresence(PortDevInfo_t& live, const PortDevInfo_t& scan) {
  live.bPresent = scan.bPresent;
  CopyText(live.sDeviceId, sizeof live.sDeviceId, scan.sDeviceId);
  CopyText(live.sDriverKey, sizeof live.sDriverKey, scan.sDriverKey);
  live.bActive = 0;
}

void CompactPowerOnSlots() {
  uint8_t slots[DEVICE_SLOT_COUNT];
  std::memcpy(slots, AP_INIState.PowerOnSeq_DevicePortNum, sizeof slots);
  // Stable, because the order of the taken slots is the power-on order: {3, 255, 1, 255} becomes
  // {3, 1, 255, 255}.
  std::stable_partition(slots, slots + DEVICE_SLOT_COUNT, [](uint8_t s) { return s != kFreeSlot; });
  std::memcpy(AP_INIState.PowerOnSeq_DevicePortNum, slots, sizeof slots);
}

// Pairs the port with its disk and identifies the chip behind it.
void MatchAndIdentify(int p, int32_t diskCount, const std::optional<SystemDiskCheck>& systemDisk) {
  PortDevInfo_t& live = PortDevInfo[p];
  const DevInfo* disk = TakeDiskFor(live.sDeviceId, diskCount);
  if (!disk) return;
  MptDbgPrint("######### - deviceInterfaceDetailData.DevicePath is %s\n", disk->DevicePath);
  CopyText(live.sDevicePath, sizeof live.sDevicePath, disk->DevicePath);
  live.dwDiskDevInst = disk->dwDiskDevInst;
  AttachPortDevice(p, disk->DevicePath);  // on the USB carrier until the chip is known
  live.nChipType = QV_GetChipID(static_cast<uint8_t>(p));
  SataUsbSwitch(p);
  if (systemDisk) DropSystemDiskPort(p, live, *systemDisk);
}

void OpenChannelAndCount(int p) {
  PortDevInfo_t& live = PortDevInfo[p];
  if (VP_EnableVendorCmd(static_cast<uint8_t>(p), 1)) {
    MptDbgPrint("^___________________________________^PortChipConnect USB Port %d \n", p + 1);
    live.bActive = 1;
    ++g_nQVChipConnectedNum;
    if (AP_INIState.bEnPowerOnSeq) TakePowerOnSlot(p);
    live.nBusKind = BusKindOfDriver(live.sDriverKey);
  } else {
    live.bActive = 0;
    // The record is not zeroed here; the next scan that still finds the drive marks it present
    // again.
    live.bPresent = 0;
    MptDbgPrint("######### - [Port%d] VP_EnableVendorCmd fail!\n", p + 1);
  }
  // Capped before the cast, so that a huge capacity cannot turn negative. This runs after a failed
  // open too.
  live.nCapacityMB = static_cast<int32_t>(std::min<uint64_t>(VP_GetCapacityMB(static_cast<uint8_t>(p)), INT32_MAX));
  if (settings::CurrentEdition() == settings::Edition::Earlier) return;  // it logs no capacity line
  MptDbgPrint("====================================================================================  Port(%d) Capacity "
              "is %d MB",
              p + 1, live.nCapacityMB);
}

void AlignDevicesToPowerOnOrder() {
  if (!AP_INIState.EnAutoAlignmentByPortMapping || !AP_INIState.bEnPowerOnSeq || AP_INIState.EnPinMapping) return;
  uint8_t slots[DEVICE_SLOT_COUNT], devices[DEVICE_SLOT_COUNT];
  std::memcpy(slots, AP_INIState.PowerOnSeq_DevicePortNum, sizeof slots);
  // Power-on slots hold 0-based ports with 255 for free, device slots 1-based ports with 0 for
  // free: {2, 0, 255} becomes {3, 1, 0}.
  for (int s = 0; s < DEVICE_SLOT_COUNT; ++s) devices[s] = slots[s] == kFreeSlot ? 0 : static_cast<uint8_t>(slots[s] + 1);
  std::memcpy(AP_INIState.DevicePortNum, devices, sizeof devices);
  for (int s = 0; s < DEVICE_SLOT_COUNT; ++s)
    MptDbgPrint("UI EnPowerOnSeq ##################### DevicePortNum[%d] =  %d \n", s, devices[s]);
}

}  // namespace

std::recursive_mutex& PortTableLock() {
  static std::recursive_mutex lock;
  return lock;
}

void SetResultBooker(ResultBooker booker) { g_booker = std::move(booker); }

void MergeScanIntoLive(int32_t previousPortCount) {
  const int ports = std::clamp(previousPortCount, 0, MAX_PORT_NUM);
  for (int p = 0; p < ports; ++p) {
    if (ScanPortDevInfo[p].bPresent) {
      CopyPresence(PortDevInfo[p], ScanPortDevInfo[p]);
      MptDbgPrint("Port %d. =================================Enum USBDevice PortConnect  \r\n", p + 1);
    } else {
      BookAndZero(p);
    }
  }
}

int32_t MergeScanAndIdentify(int32_t diskCount) {
  g_nQVChipConnectedNum = 0;
  std::optional<SystemDiskCheck> systemDisk;
  if (settings::CurrentEdition() == settings::Edition::Earlier) systemDisk = BeginSystemDiskCheck();
  // The count stays above the table size after a scan that found too many ports, hence the clamp.
  const int ports = std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM);
  for (int p = 0; p < ports; ++p) {
    PortDevInfo_t& live = PortDevInfo[p];
    if (ScanPortDevInfo[p].bPresent) CopyPresence(live, ScanPortDevInfo[p]);
    // Cleared first, because a type left from the last count would send a port without a disk into
    // OpenChannelAndCount.
    live.nChipType = 0;
    // A drive gone since the last scan is still marked present here; it
    // finds no disk below and is cleared.
    if (live.bPresent == 1) MatchAndIdentify(p, diskCount, systemDisk);
    if (live.nChipType != 0) {
      OpenChannelAndCount(p);
    } else if (live.bPresent == 1) {
      MptDbgPrint("T___________________________________T PortChipConnect USB Port %d  is QVCHIP_UNKNOWN  \n", p + 1);
      BookAndZero(p);
      ReleasePowerOnSlot(p);
    } else {
      ReleasePowerOnSlot(p);
    }
  }
  // AlignDevicesToPowerOnOrder copies the slots by position, so the gaps must be closed before it
  // runs.
  CompactPowerOnSlots();
  AlignDevicesToPowerOnOrder();
  MptDbgPrint("##################### Get QVChipConnectedNum ,ConnectedNum =  %d \n", g_nQVChipConnectedNum);
  return g_nQVChipConnectedNum;
}

int32_t GetQVChipConnectedNum(ScanPassStatus* status) { return MergeScanAndIdentify(iScanUSBDevice(status)); }

void TakePowerOnSlot(int port) {
  for (int s = 0; s < DEVICE_SLOT_COUNT; ++s) {
    const uint8_t slot = AP_INIState.PowerOnSeq_DevicePortNum[s];
    if (slot == port) {
      MptDbgPrint("port %d already set %d \n", port + 1, s);
      return;
    }
    // Stopping at the first free slot works only because the taken ones are kept at the front; an
    // entry behind a gap would be missed and the port entered twice. With all slots taken by other
    // ports the port gets none.
    if (slot == kFreeSlot) {
      AP_INIState.PowerOnSeq_DevicePortNum[s] = static_cast<uint8_t>(port);
      MptDbgPrint("port %d set %d \n", port + 1, s);
      return;
    }
  }
}

void ReleasePowerOnSlot(int port) {
  for (int s = 0; s < DEVICE_SLOT_COUNT; ++s)
    if (AP_INIState.PowerOnSeq_DevicePortNum[s] == port) AP_INIState.PowerOnSeq_DevicePortNum[s] = kFreeSlot;
  CompactPowerOnSlots();
}

void SataUsbSwitch(int port) {
  const ChipType chip = QV_GetChipID(static_cast<uint8_t>(port));
  PortChannel& channel = ChannelOf(port);
  // A chip in neither group leaves the carrier as it was, which during a count is the USB one set
  // by AttachPortDevice.
  if (IsSupportedBridgeChip(chip)) {
    channel.UseCarrier(CommandCarrier::Sectors);
    MptDbgPrint("SATA PATH\r\n");
  } else if (chip == CHIP_USB_CONTROLLER) {
    channel.UseCarrier(CommandCarrier::UsbCdb);
    MptDbgPrint("USB PATH\r\n");
  }
  // A fact about this drive's bridge: kept for this port only.
  if (chip == 1 || chip == 14) channel.UseCommandSet1ForBridge();
}

int32_t StatusOfSortByte(uint8_t status) {
  if (status == 0 || status == 1) return STATUS_SORTING;
  if (status == 8) return STATUS_NONE;
  return STATUS_SORTED;
}
