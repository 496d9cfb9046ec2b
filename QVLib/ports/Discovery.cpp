/*
 * Numbers the machine's USB ports by walking the hub tree, and separately lists its block disks
 * with their USB parents. SetupDi_DisplayUSB restarts the shared counter and sends one HubWalk
 * through all root hubs; each usable device found is stored in ScanPortDevInfo under its port
 * number. GetUSBDiskDevInfo fills its records from the disk list, then joins them by device path
 * to what GetDiskDriveParents returns. Both halves read the current discovery source.
 */
#include "QVLib/ports/Discovery.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "platform/Clock.h"
#include "platform/UsbSysfs.h"
#include "settings/ApIniState.h"

int32_t g_StartUSBPortIndex = 0;
uint8_t g_UsbWalkDone = 0;

namespace {

using platform::UsbPort;
using platform::UsbSysfs;

bool WalkLinesOn() { return !(AP_INIState.wDisableMptLog & MptLogGroup::Flow); }

// Cuts text that is too long and always terminates it. The size must be at least 1, because size -
// 1 would wrap at 0.
void CopyText(char* dest, size_t size, const std::string& text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

void WarnRetry(int query) {
  std::string line = std::to_string(query) + " ";
  for (int i = 0; i < 13; ++i) line += i ? " *** WARM ***" : "*** WARM ***";
  MptDbgPrint("%s   Rescan DeviceIoControl  \n", line.c_str());
}

class HubWalk {
 public:
  explicit HubWalk(UsbSysfs sysfs) : sysfs_(std::move(sysfs)) {}

  // A root hub whose descriptor can't be read takes no numbers and does not mark the walk as
  // failed.
  void WalkRoot(const std::string& rootHub) {
    if (WalkLinesOn()) MptDbgPrint("@@@@@@ EnumerateRootHub(%s)\n", rootHub.c_str());
    const auto desc = sysfs_.ReadDevice(rootHub);
    if (!desc) return;
    if (WalkLinesOn()) MptDbgPrint("Root hub %s  have NumberOfPorts %d\n", rootHub.c_str(), desc->maxChild);
    GetPortData(rootHub, desc->maxChild, 0);
  }

 private:
  // A device's descriptor, read twice before the query counts as failed.
  std::optional<platform::UsbDeviceDesc> QueryDevice(const std::string& device) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (auto desc = sysfs_.ReadDevice(device)) return desc;
      // Only the first miss waits, so a second one is reported without another half second of
      // delay.
      if (attempt == 0) {
        WarnRetry(1);
        platform::SleepMs(500);
      }
    }
    return std::nullopt;
  }

  // The device behind a port: on the port itself or on its peer (the same
  // connector at the other speed).
  std::string DeviceOn(const UsbPort& port, const std::optional<UsbPort>& peer) {
    const std::string own = UsbSysfs::ChildName(port);
    if (sysfs_.Exists(own)) return own;
    if (peer) {
      const std::string other = UsbSysfs::ChildName(*peer);
      if (sysfs_.Exists(other)) return other;
    }
    return {};
  }

  void GetPortData(const std::string& hub, int ports, int depth) {
    if (WalkLinesOn()) {
      MptDbgPrint("@@@@@@ GetPortData \n");
      MptDbgPrint("@@@@@@ GetPortData  with Hub = %s, (Hub)PortCount = 0x%x(%d), HubDepth = %x\n", hub.c_str(),
                  ports, ports, depth);
    }
    for (int j = 1; j <= ports; ++j) {
      const UsbPort port{hub, j};
      if (numbered_.count(port)) continue;  // the peer of a port numbered already
      const auto peer = sysfs_.Peer(port);
      numbered_.insert(port);
      // Marking both sides gives one connector one number. The set outlives a single hub, so this
      // holds even when the peer is reached later under another root hub.
      if (peer) numbered_.insert(*peer);

      // The number is taken before looking for a device, so empty ports use one up too: with three
      // ports and the second empty, the third is still 3.
      const int32_t n = ++g_StartUSBPortIndex;
      if (WalkLinesOn()) MptDbgPrint("Port[%d] = g_StartUSBPortIndex %d", j, n);
      const std::string device = DeviceOn(port, peer);
      if (device.empty()) {
        if (WalkLinesOn()) MptDbgPrint("Port %d : %s\n", j, "No device connected");
        continue;
      }
      const auto desc = QueryDevice(device);
      if (!desc) {
        MptDbgPrint(" *** ERROR *** Node connection information not returned\n");
        ++g_UsbWalkDone;
        // This flag covers the whole walk: the parent hub still goes on to its next port, but no
        // hub finishing later can set USB_WALK_DONE.
        failed_ = true;
        return;
      }
      if (WalkLinesOn()) MptDbgPrint(" bcdUSB = %s \n", desc->version.c_str());
      // Tested before the hub case, so a USB 1.1 hub is not descended into. The port keeps its
      // number but gets no record.
      if (desc->IsUsb11()) {
        MptDbgPrint("Port %d : %s  is USB1.1\n", j, "No device connected");
        continue;
      }
      if (desc->IsHub()) {
        if (WalkLinesOn()) {
          MptDbgPrint("Port[%d] = g_StartUSBPortIndex %d %s> Hub connected\n", j, n, std::string(81, '=').c_str());
          MptDbgPrint("##### Recursively GetPortData  g_StartUSBPortIndex--  #####\n");
        }
        // For example, a four-port hub found at number 3 puts the counter back to 2, its ports
        // take 3 to 6, and the parent's next port gets 7.
        --g_StartUSBPortIndex;  // the hub's first port takes this number
        GetPortData(device, desc->maxChild, depth + 1);
        continue;
      }
      MptDbgPrint("Port[%d] = g_StartUSBPortIndex %d %s> I/O device connected\n", j, n, std::string(81, '=').c_str());
      RecordDevice(n, device);
    }
    // A hub that lost its remaining ports leaves every later number shifted:
    // the walk counts as complete only when no hub failed.
    if (!failed_) g_UsbWalkDone = USB_WALK_DONE;
  }

  void RecordDevice(int32_t n, const std::string& device) {
    // Numbers start at 1 and the array at 0, so port 1 fills element 0. A port above the limit is
    // not recorded but still counts in the total.
    if (n > MAX_PORT_NUM) return;  // the scan pass stops the program
    PortDevInfo_t& record = ScanPortDevInfo[n - 1];
    CopyText(record.sDriverKey, sizeof record.sDriverKey, sysfs_.InterfaceDriver(device));
    CopyText(record.sDeviceId, sizeof record.sDeviceId, device);
    record.bPresent = 1;
    record.hHubAtScan = 0;
    MptDbgPrint("*******************************  Port(%d) Connect is True  *******************************\n", n);
    MptDbgPrint("##### g_StartUSBPortIndex = %d  , Device = %s\n", n, device.c_str());
  }

  UsbSysfs sysfs_;
  std::set<UsbPort> numbered_;
  bool failed_ = false;
};

}  // namespace

// Returns how many numbers were given out, not how many devices were found. A failed query shows
// only in g_UsbWalkDone.
int32_t SetupDi_DisplayUSB() {
  const std::string bar(121, '=');
  MptDbgPrint("@@@@@ fn SetupDi_DisplayUSB %s [S]\n", bar.c_str());
  const UsbSysfs sysfs(platform::CurrentDiscoverySource());
  g_StartUSBPortIndex = 0;
  HubWalk walk(sysfs);
  for (const auto& root : sysfs.RootHubs()) {
    if (WalkLinesOn()) MptDbgPrint("SetupDi_DisplayUSB %s> root hub %s\n", std::string(57, '=').c_str(), root.c_str());
    walk.WalkRoot(root);
  }
  MptDbgPrint("@@@@@ fn SetupDi_DisplayUSB %s Total USB Port Count %d [E]\n", bar.c_str(), g_StartUSBPortIndex);
  return g_StartUSBPortIndex;
}

// On entry count holds the room in records, on return the number filled. The result is 0 only for
// a null pointer; finding no disks still gives 1.
int GetUSBDiskDevInfo(DevInfo* records, int* count) {
  if (!count || !records) return 0;
  const int capacity = std::clamp(*count, 0, MAX_DEVINFO);
  std::memset(records, 0, sizeof(DevInfo) * capacity);
  const platform::DiscoverySource source = platform::CurrentDiscoverySource();
  int listed = 0;
  for (const auto& disk : platform::ListBlockDisks(source)) {
    if (listed >= capacity) break;
    // An overlong path is skipped rather than cut, since a cut path would no longer name the disk
    // or match in the join below.
    if (disk.devicePath.size() >= DEVICE_PATH_SIZE) continue;
    DevInfo& record = records[listed++];
    CopyText(record.DevicePath, sizeof record.DevicePath, disk.devicePath);
    // Packs the device number with the minor in the low 20 bits: 8:16 becomes 0x800010.
    record.dwDiskDevInst = (disk.major << 20) | (disk.minor & 0xFFFFF);
  }
  *count = listed;
  if (listed == 0) return 1;
  // Each record takes the parent of the disk it names; a record no entry
  // names keeps an empty parent, and the chip count leaves it untaken.
  std::vector<DiskDriveEntry> entries(MAX_DISK_DRIVE_ENTRIES);
  int found = 0;
  GetDiskDriveParents(entries.data(), &found);
  // sInstance holds the bare disk name, so the prefix goes in front before comparing: "/dev/" and
  // "sda" would match "/dev/sda".
  for (int r = 0; r < listed; ++r)
    for (int e = 0; e < found; ++e)
      if (source.devicePrefix + entries[e].sInstance == records[r].DevicePath) {
        CopyText(records[r].sParentId, sizeof records[r].sParentId, entries[e].sParentId);
        records[r].dwParentDevInst = entries[e].dwParentDevInst;
      }
  return 1;
}

// The array must have room for MAX_DISK_DRIVE_ENTRIES, as no capacity is passed in. count is
// output only and may be null.
int GetDiskDriveParents(DiskDriveEntry* entries, int* count) {
  int filled = 0;
  for (const auto& disk : platform::ListBlockDisks(platform::CurrentDiscoverySource())) {
    if (filled >= MAX_DISK_DRIVE_ENTRIES) break;
    // Disks without a USB device are left out, which is why some records find no parent.
    if (disk.usbDevice.empty()) continue;
    DiskDriveEntry& entry = entries[filled++];
    // Works on a copy because StrLower changes its argument in place.
    std::string parent = disk.usbDevice;
    CopyText(entry.sParentId, sizeof entry.sParentId, StrLower(parent));
    CopyText(entry.sInstance, sizeof entry.sInstance, disk.name);
    entry.dwDevInst = (disk.major << 20) | (disk.minor & 0xFFFFF);
    entry.dwParentDevInst = 0;
  }
  if (count) *count = filled;
  return 1;
}

// Changes only ASCII letters, so the result does not depend on the locale, and returns the same
// string so the call can be nested.
std::string& StrLower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}
