/*
 * Answers questions about hubs, ports and disks by following names and symbolic links in a sysfs
 * tree. UsbSysfs turns a device or port name into a directory and reads it there; the free
 * functions start at a block name and climb to the USB device above it, or go down through slaves
 * to the whole disks. ListBlockDisks joins both ways: SystemDisks tells it what to leave out,
 * UsbDeviceAbove what to pair a disk with. Queries work on the source handed to them, while a
 * mutex guards the shared current one.
 */
#include "platform/UsbSysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;

namespace {
// Guards g_source. The getter returns a copy, so a caller keeps a consistent source even when
// another thread sets a new one.
std::mutex g_sourceMutex;
DiscoverySource g_source;

std::string Trim(std::string text) {
  const char* blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<int> ToInt(const std::string& text, int base = 10) {
  int value = 0;
  const auto* end = text.data() + text.size();
  // The whole text must be a number that fits an int: "12x", "" and an overflowing value give
  // nothing, and base 16 takes no "0x" prefix.
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Needs at least one digit after the prefix, so "usb" and "usb-storage" are no root hubs.
bool IsRootHubName(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "usb") == 0 &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1-2.4" or "usb1": a USB device; interfaces ("1-2:1.0") and ports are not.
bool IsUsbDeviceName(const std::string& name) {
  if (IsRootHubName(name)) return true;
  if (name.empty() || name.find(':') != std::string::npos || name.find("-port") != std::string::npos) return false;
  const auto dash = name.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

// The bus number of a device name: "usb3" -> 3, "3-2.4" -> 3.
std::string BusOf(const std::string& device) {
  if (IsRootHubName(device)) return device.substr(3);
  return device.substr(0, device.find('-'));
}

// Resolves links so that parent_path climbs the real device tree. On failure the path comes back
// as given, and its filename still holds the name asked for.
fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  auto resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

// Recurses from a block device down to whole disks. A partition gives the name of its parent
// directory (sda1 to sda), a device with slaves hands over to them (dm-0 on sda3 to sda), and what
// has neither counts as a whole disk. That last case also returns a name unknown to sysfs
// unchanged, so a caller that cares must check existence first. The depth limit bounds the
// recursion.
void AddDisksOf(const fs::path& sysfsRoot, const std::string& name, std::set<std::string>& out, int depth) {
  if (depth > 8 || name.empty()) return;
  const fs::path dir = Canonical(sysfsRoot / "class" / "block" / name);
  std::error_code ec;
  if (fs::exists(dir / "partition", ec)) {
    out.insert(dir.parent_path().filename().string());
    return;
  }
  bool slaves = false;
  for (const auto& entry : fs::directory_iterator(dir / "slaves", ec)) {
    slaves = true;
    AddDisksOf(sysfsRoot, entry.path().filename().string(), out, depth + 1);
  }
  if (!slaves) out.insert(dir.filename().string());
}

// The block name of the device that holds `path` ("/" or a swap file).
std::optional<std::string> BlockNameHolding(const fs::path& sysfsRoot, const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // A swap partition is itself a block device, so its own number counts (st_rdev); for a directory
  // or swap file it is the device of the file system (st_dev). Number 8:2 leads to dev/block/8:2
  // and, once resolved, to sda2.
  const dev_t dev = S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;
  const fs::path link = sysfsRoot / "dev" / "block" / (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
  std::error_code ec;
  if (!fs::exists(link, ec)) return std::nullopt;
  return Canonical(link).filename().string();
}
}  // namespace

DiscoverySource CurrentDiscoverySource() {
  std::lock_guard lock(g_sourceMutex);
  return g_source;
}

void SetDiscoverySource(DiscoverySource source) {
  std::lock_guard lock(g_sourceMutex);
  g_source = std::move(source);
}

std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return Trim(text.str());
}

UsbSysfs::UsbSysfs(DiscoverySource source) : source_(std::move(source)) {}

fs::path UsbSysfs::DeviceDir(const std::string& device) const {
  return source_.sysfsRoot / "bus" / "usb" / "devices" / device;
}

fs::path UsbSysfs::PortDir(const UsbPort& port) const {
  // Ports hang below the hub's first interface: usb1 -> 1-0:1.0/usb1-port2,
  // 1-2 -> 1-2:1.0/1-2-port4.
  const std::string iface = IsRootHubName(port.hub) ? BusOf(port.hub) + "-0:1.0" : port.hub + ":1.0";
  return DeviceDir(port.hub) / iface / (port.hub + "-port" + std::to_string(port.port));
}

std::vector<std::string> UsbSysfs::RootHubs() const {
  struct Root {
    std::string controller;
    int bus;
    std::string name;
  };
  std::vector<Root> roots;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(source_.sysfsRoot / "bus" / "usb" / "devices", ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsRootHubName(name)) continue;
    const auto desc = ReadDevice(name);
    if (!desc || desc->IsUsb11()) continue;
    // The resolved parent directory is the host controller, so the buses of one controller sort
    // together. The bus is compared as a number: usb9 comes before usb10.
    roots.push_back({Canonical(entry.path()).parent_path().string(), ToInt(BusOf(name)).value_or(0), name});
  }
  std::sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) {
    return a.controller != b.controller ? a.controller < b.controller : a.bus < b.bus;
  });
  std::vector<std::string> names;
  for (const auto& root : roots) names.push_back(root.name);
  return names;
}

bool UsbSysfs::Exists(const std::string& device) const {
  std::error_code ec;
  return fs::is_directory(DeviceDir(device), ec);
}

std::optional<UsbDeviceDesc> UsbSysfs::ReadDevice(const std::string& device) const {
  const fs::path dir = DeviceDir(device);
  const auto version = ReadAttribute(dir / "version");
  const auto deviceClass = ReadAttribute(dir / "bDeviceClass");
  if (!version || !deviceClass) return std::nullopt;
  UsbDeviceDesc desc;
  desc.version = *version;
  // A class that does not parse becomes -1, which is no hub, so maxchild is then not asked for.
  desc.deviceClass = ToInt(*deviceClass, 16).value_or(-1);
  if (desc.IsHub()) {
    const auto maxChild = ReadAttribute(dir / "maxchild");
    if (!maxChild) return std::nullopt;
    desc.maxChild = std::max(0, ToInt(*maxChild).value_or(0));
  }
  return desc;
}

std::string UsbSysfs::ChildName(const UsbPort& port) {
  if (IsRootHubName(port.hub)) return BusOf(port.hub) + "-" + std::to_string(port.port);
  return port.hub + "." + std::to_string(port.port);
}

std::optional<UsbPort> UsbSysfs::Peer(const UsbPort& port) const {
  std::error_code ec;
  const fs::path link = PortDir(port) / "peer";
  if (!fs::is_symlink(link, ec)) return std::nullopt;
  // The last component of the target names the peer: "usb2-port3" splits at "-port" into hub usb2
  // and port 3.
  const std::string target = fs::read_symlink(link, ec).filename().string();
  if (ec) return std::nullopt;
  const auto cut = target.rfind("-port");
  if (cut == std::string::npos) return std::nullopt;
  const auto number = ToInt(target.substr(cut + 5));
  if (!number || *number <= 0) return std::nullopt;
  UsbPort peer{target.substr(0, cut), *number};
  if (!IsUsbDeviceName(peer.hub)) return std::nullopt;
  return peer;
}

std::string UsbSysfs::InterfaceDriver(const std::string& device) const {
  std::error_code ec;
  const fs::path driver = DeviceDir(device) / (device + ":1.0") / "driver";
  if (!fs::is_symlink(driver, ec)) return {};
  return fs::read_symlink(driver, ec).filename().string();
}

std::vector<BlockDisk> ListBlockDisks(const DiscoverySource& source) {
  std::set<std::string> excluded = source.systemDisks;
  // Disks named by the source are excluded even when probing is off; probing adds to them.
  if (source.probeSystemDisks) excluded.merge(SystemDisks(source));
  std::vector<BlockDisk> disks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(source.sysfsRoot / "class" / "block", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 3 || name.compare(0, 2, "sd") != 0 || excluded.count(name)) continue;
    const fs::path dir = Canonical(entry.path());
    std::error_code partEc;
    if (fs::exists(dir / "partition", partEc)) continue;
    BlockDisk disk;
    disk.name = name;
    disk.devicePath = source.devicePrefix + name;
    if (const auto dev = ReadAttribute(dir / "dev")) {
      const auto colon = dev->find(':');
      if (colon != std::string::npos) {
        disk.major = ToInt(dev->substr(0, colon)).value_or(0);
        disk.minor = ToInt(dev->substr(colon + 1)).value_or(0);
      }
    }
    disk.usbDevice = UsbDeviceAbove(source.sysfsRoot, name);
    disks.push_back(std::move(disk));
  }
  std::sort(disks.begin(), disks.end(), [](const BlockDisk& a, const BlockDisk& b) {
    // Shorter names go first to keep sdz before sdaa, which plain text order would reverse.
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return disks;
}

std::string UsbDeviceAbove(const fs::path& sysfsRoot, const std::string& blockName) {
  // The nearest USB device above the disk in the device tree pairs the disk
  // with a port; a disk on a SATA port has none.
  const fs::path dir = Canonical(sysfsRoot / "class" / "block" / blockName);
  // Climbs from the resolved block directory. Names such as "block", "6:0:0:0" and "1-2.4:1.0"
  // fail the name test, then "1-2.4" passes and is returned before its hub "1-2" is reached.
  // Arriving at a root hub ends the search with nothing.
  for (fs::path up = dir.parent_path(); up.has_relative_path() && up != sysfsRoot; up = up.parent_path()) {
    const std::string part = up.filename().string();
    if (IsRootHubName(part)) break;
    if (IsUsbDeviceName(part)) return part;
  }
  return {};
}

std::set<std::string> WholeDisksOf(const fs::path& sysfsRoot, const std::string& blockName) {
  std::set<std::string> disks;
  AddDisksOf(sysfsRoot, blockName, disks, 0);
  return disks;
}

// stat gives the device number behind a mount point or swap entry, and BlockNameHolding and
// WholeDisksOf trace it to disks. A path that does not exist, such as /boot/efi on some machines,
// is skipped.
std::set<std::string> SystemDisks(const DiscoverySource& source) {
  std::set<std::string> disks = source.systemDisks;
  std::vector<fs::path> holders = {"/", "/boot", "/boot/efi"};
  if (std::ifstream swaps("/proc/swaps"); swaps) {
    std::string line;
    std::getline(swaps, line);  // header
    while (std::getline(swaps, line)) {
      std::istringstream fields(line);
      std::string file;
      if (fields >> file) holders.emplace_back(file);
    }
  }
  for (const auto& path : holders) {
    if (const auto block = BlockNameHolding(source.sysfsRoot, path)) disks.merge(WholeDisksOf(source.sysfsRoot, *block));
  }
  return disks;
}

}  // namespace platform
