#pragma once
// What the kernel tells about USB hubs, USB devices and disks through sysfs.
// The port numbering itself lives above (QVLib/Discovery); this layer only
// knows where sysfs keeps things. The tree is read from a root folder, so
// tests and the simulator hand it a folder of their own.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

struct DiscoverySource {
  std::filesystem::path sysfsRoot = "/sys";
  // Put in front of a disk's block name to make its device path: "/dev/" on
  // a real machine, "sim:" for the simulator's drives.
  std::string devicePrefix = "/dev/";
  // Read /proc for the disks holding /, /boot and swap and leave them out.
  // A fake tree names its system disks in `systemDisks` instead.
  bool probeSystemDisks = true;
  std::set<std::string> systemDisks;  // block names ("sda")
  // The mount table the volume list reads (/proc/self/mounts when empty).
  std::string mountsText;
};

// The source every discovery reads (a real machine's /sys by default).
DiscoverySource CurrentDiscoverySource();
void SetDiscoverySource(DiscoverySource source);

// One USB device as its descriptor files describe it.
struct UsbDeviceDesc {
  std::string version;  // bcdUSB as the kernel prints it, trimmed ("2.00", "1.10")
  int deviceClass = -1;  // bDeviceClass; 9 is a hub
  int maxChild = 0;      // ports of a hub
  bool IsHub() const { return deviceClass == 9; }
  bool IsUsb11() const { return version == "1.10"; }
};

// A downstream port: the hub's sysfs name and the 1-based port on it.
struct UsbPort {
  std::string hub;
  int port = 0;
  bool operator<(const UsbPort& o) const { return hub != o.hub ? hub < o.hub : port < o.port; }
  bool operator==(const UsbPort& o) const { return hub == o.hub && port == o.port; }
};

class UsbSysfs {
 public:
  explicit UsbSysfs(DiscoverySource source);

  // Root hubs ("usb1", ...) of USB 2 and above in a stable order: by the
  // address of their host controller, then by bus number. USB 1.1 root hubs
  // (OHCI/UHCI) are left out: their ports are never numbered.
  std::vector<std::string> RootHubs() const;

  bool Exists(const std::string& device) const;
  // Nothing when the descriptor files cannot be read (a device half
  // enumerated or leaving): the caller counts that as a failed port query.
  std::optional<UsbDeviceDesc> ReadDevice(const std::string& device) const;

  // The sysfs name of whatever sits on `port` ("1-2" on port 2 of usb1,
  // "1-2.4" on port 4 of hub 1-2); it may not exist.
  static std::string ChildName(const UsbPort& port);
  // The port's peer on the other speed's root hub or hub half (USB 2 port
  // <-> USB 3 port of one connector), when the kernel links them.
  std::optional<UsbPort> Peer(const UsbPort& port) const;

  // Driver of the device's first interface ("usb-storage", "uas", ...).
  std::string InterfaceDriver(const std::string& device) const;

 private:
  std::filesystem::path DeviceDir(const std::string& device) const;
  std::filesystem::path PortDir(const UsbPort& port) const;
  DiscoverySource source_;
};

// A whole disk the kernel lists under block/.
struct BlockDisk {
  std::string name;         // "sdb"
  std::string devicePath;   // devicePrefix + name
  std::string usbDevice;    // sysfs name of the nearest USB device above it ("3-2.4"), or empty
  unsigned major = 0, minor = 0;
};

// Whole SCSI disks ("sd*") in name order, without the system disks and
// without partitions.
std::vector<BlockDisk> ListBlockDisks(const DiscoverySource& source);

// The whole disks holding /, /boot or an active swap area on this machine,
// from /proc/self/mounts and /proc/swaps (block names, "sda", "nvme0n1").
std::set<std::string> SystemDisks(const DiscoverySource& source);

// The whole disks a block device lives on ("sda1" -> sda; a device-mapper
// volume -> the disks under its slaves), found through sysfs.
std::set<std::string> WholeDisksOf(const std::filesystem::path& sysfsRoot, const std::string& blockName);

// The sysfs name of the nearest USB device above a block device ("3-2.4"),
// or empty for a disk that is not behind USB.
std::string UsbDeviceAbove(const std::filesystem::path& sysfsRoot, const std::string& blockName);

// Reads one sysfs attribute, trimmed; nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const std::filesystem::path& file);

}  // namespace platform
