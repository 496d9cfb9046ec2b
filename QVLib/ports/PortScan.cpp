/*
 * Holds the port tables and runs the scan pass: hub walks until one completes, then the disk
 * listing. The walk's result goes into g_TotalPortCount, which bounds the per-port loops, and the
 * drive count later pairs the listed disks with the numbered ports. The Seq. check and the drive
 * letters look only at active ports of the live table, so they make sense only after that count.
 * The delay at the end keeps the window's events running during long commands.
 */
#include "QVLib/ports/PortScan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "QVLib/channel/Transport.h"
#include "base/Logger.h"
#include "platform/Clock.h"
#include "settings/ApIniState.h"

PortDevInfo_t PortDevInfo[MAX_PORT_NUM];
PortDevInfo_t ScanPortDevInfo[MAX_PORT_NUM];
int32_t g_TotalPortCount = 0;
uint8_t tbl_DiskLetter[MAX_PORT_NUM];
_AP_GOLBAL gQVGlobal;

namespace {

constexpr int kWalkTries = 10;
constexpr uint32_t kAfterWalkMs = 1000;
constexpr char kFirstLetter = 'G';
constexpr char kLastLetter = 'Z';

std::function<void()> g_messagePump;

// A Seq. text as a decimal integer: optional leading blanks, a sign, digits.
int32_t SeqNumber(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) i = text.size();
  const size_t signAt = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const bool digits = i < text.size() && std::all_of(text.begin() + i, text.end(), [](unsigned char c) { return std::isdigit(c); });
  // At most nine digits, so the value fits 32 bits and stoi cannot overflow; "  +7" gives 7, while
  // "7 " with a trailing blank throws.
  if (!digits || text.size() - i > 9) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return std::stoi(text.substr(signAt));
}

}  // namespace

int32_t iScanUSBDevice(ScanPassStatus* status) {
  ScanPassStatus ignored;
  ScanPassStatus& outcome = status ? *status : ignored;
  MptDbgPrint("@@@@@ fn iScanUSBDevice\n");
  std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
  for (int attempt = 1; attempt <= kWalkTries; ++attempt) {
    MptDbgPrint("fn SetupDi DisplayUSB Do %d \n", attempt);
    // Reset before each walk, or the 255 of an earlier one would pass for this walk's completion.
    g_UsbWalkDone = 0;
    g_TotalPortCount = SetupDi_DisplayUSB();
    // The wait comes before the check, so a completed walk is also followed by a second's pause
    // before the disks are listed.
    platform::SleepMs(kAfterWalkMs);
    if (g_UsbWalkDone == USB_WALK_DONE) {
      MptDbgPrint("SetupDi_DisplayUSB Done\n");
      break;
    }
  }
  MptDbgPrint("TotalUSBPortCount = %d \n", g_TotalPortCount);
  // g_TotalPortCount keeps the excess value here, so loops over it must clamp to the table size.
  if (g_TotalPortCount > MAX_PORT_NUM) {
    outcome = ScanPassStatus::TooManyPorts;
    return 0;
  }
  if (g_UsbWalkDone != USB_WALK_DONE) {
    g_TotalPortCount = PORTS_AFTER_FAILED_WALK;
    outcome = ScanPassStatus::Busy;
    return 0;
  }
  int count = MAX_DEVINFO;
  if (!GetUSBDiskDevInfo(gQVGlobal.DevInfo, &count)) count = 0;
  MptDbgPrint("@@@@@ DeviceCount = %d \n", count);
  outcome = ScanPassStatus::Ok;
  return count;
}

std::optional<platform::Notice> ScanPassNotice(ScanPassStatus status) {
  switch (status) {
    case ScanPassStatus::Ok:
      return std::nullopt;
    case ScanPassStatus::Busy:
      return platform::PlainNotice("PC Device I/O Control Busy. Please click refresh!");
    case ScanPassStatus::TooManyPorts:
      return platform::PlainNotice("Up to the limitation of total port number(" + std::to_string(MAX_PORT_NUM) +
                                   "), Please remove the usb hub");
  }
  return std::nullopt;
}

int32_t CheckDevicePortNum(const SeqTextOf& seqText) {
  // Filled locally and copied only at the end, so an early return leaves DevicePortNum as it was.
  // Texts "2" on port 0 and "1" on port 3 give {4, 1, 0, ...}.
  uint8_t slots[DEVICE_SLOT_COUNT] = {};
  const int ports = std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM);
  for (int p = 0; p < ports && AP_INIState.EnAutoAlignmentByPortMapping; ++p) {
    if (!PortDevInfo[p].bActive) continue;
    const std::string text = seqText(p);
    if (text.empty()) return 0;
    const int32_t device = SeqNumber(text);
    // A slot already holding a port is non-zero, as ports are stored 1-based, so a repeated number
    // fails here.
    if (device < 1 || device > DEVICE_SLOT_COUNT || slots[device - 1]) return 0;
    slots[device - 1] = static_cast<uint8_t>(p + 1);
  }
  std::memcpy(AP_INIState.DevicePortNum, slots, sizeof slots);
  for (int k = 0; k < DEVICE_SLOT_COUNT; ++k)
    MptDbgPrint("CheckDevicePortNum - Device2Port[%d] = Port %d \n", k + 1, slots[k]);
  return 1;
}

int32_t AssignDevice2PortNum(uint8_t port) {
  uint8_t slots[DEVICE_SLOT_COUNT];
  std::memcpy(slots, AP_INIState.DevicePortNum, sizeof slots);
  // Looking for the port first keeps it from taking a second slot. 0 marks a free slot, so `port`
  // must be 1 or more.
  if (std::find(slots, slots + DEVICE_SLOT_COUNT, port) != slots + DEVICE_SLOT_COUNT) return 1;
  uint8_t* free = std::find(slots, slots + DEVICE_SLOT_COUNT, 0);
  if (free == slots + DEVICE_SLOT_COUNT) return 0;
  *free = port;
  std::memcpy(AP_INIState.DevicePortNum, slots, sizeof slots);
  MptDbgPrint("AssignDevice2PortNum - Port %d to Device[%d] =  \n", port, static_cast<int>(free - slots) + 1);
  for (int k = 0; k < DEVICE_SLOT_COUNT; ++k)
    MptDbgPrint("AssignDevice2PortNum - AP_INIState.DevicePortNum[%d] = Port %d \n", k, slots[k]);
  return 1;
}

void FillDiskLetterTable(const PortChecked& checked) {
  const int ports = std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM);
  auto heldElsewhere = [](int port, uint8_t letter) {
    // The whole table is searched, not just the numbered ports, so a letter kept from an earlier
    // scan stays reserved.
    for (int q = 0; q < MAX_PORT_NUM; ++q)
      if (q != port && tbl_DiskLetter[q] == letter) return true;
    return false;
  };
  for (int p = 0; p < ports; ++p) {
    if (!PortDevInfo[p].bActive || !checked(p)) continue;
    MptDbgPrint("######### - %d\n", p);
    for (char letter = kFirstLetter; letter <= kLastLetter; ++letter) {
      tbl_DiskLetter[p] = static_cast<uint8_t>(letter);
      if (!heldElsewhere(p, tbl_DiskLetter[p])) break;
    }
  }
  for (int p = 0; p < ports; ++p)
    if (PortDevInfo[p].bActive && checked(p)) MptDbgPrint("######### - tbl_DiskLetter[%d] is %c\n", p, tbl_DiskLetter[p]);
}

void SetMessagePump(std::function<void()> pump) { g_messagePump = std::move(pump); }

unsigned DelayWithMessages(unsigned ms) {
  const uint64_t start = platform::TickCountMs();
  uint64_t elapsed = 0;
  // The pump runs the window's event handlers in the middle of the caller's command, so port state
  // may change during the wait. With ms = 0 it is not called.
  while ((elapsed = platform::TickCountMs() - start) < ms) {
    if (g_messagePump) g_messagePump();
    // A short nap between event batches keeps the wait from spinning a core.
    platform::SleepMs(1);
  }
  return static_cast<unsigned>(elapsed);
}
