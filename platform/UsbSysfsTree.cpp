/*
 * Builds on disk the directories, attribute files and links through which UsbSysfs and the block
 * functions find their way. Devices lie nested in the directory of the hub they hang on, and flat
 * links under bus/usb/devices, class/block and dev/block lead to them. Build from the top down: a
 * parent is located through its link, so a root hub comes before its hubs, a hub before its
 * devices, and both hubs before LinkPeers. A failed step clears ok_, which no later success sets
 * again.
 */
#include "platform/UsbSysfsTree.h"

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace fs = std::filesystem;

namespace {
bool IsRootHub(const std::string& name) { return name.rfind("usb", 0) == 0; }

// The hub a device hangs on: "1-2.4" -> "1-2", "1-2" -> "usb1".
std::string ParentOf(const std::string& name) {
  // Cutting at the last dot takes off one level: "1-2.4.1" hangs on "1-2.4".
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) return name.substr(0, dot);
  return "usb" + name.substr(0, name.find('-'));
}

// Has to give the names UsbSysfs::PortDir looks for: "1-0:1.0" for "usb1", "1-2:1.0" for "1-2".
std::string InterfaceOf(const std::string& hub) {
  return IsRootHub(hub) ? hub.substr(3) + "-0:1.0" : hub + ":1.0";
}
}  // namespace

UsbSysfsTreeWriter::UsbSysfsTreeWriter(fs::path root) : root_(std::move(root)) {
  MakeDir(root_ / "bus" / "usb" / "devices");
  MakeDir(root_ / "class" / "block");
  MakeDir(root_ / "dev" / "block");
}

void UsbSysfsTreeWriter::MakeDir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) ok_ = false;
}

// Plain calls, not a stream: a fuzz target writes a tree per input, and a
// stream's buffer per file is most of that under the address sanitizer.
void UsbSysfsTreeWriter::WriteAttribute(const fs::path& file, const std::string& value) {
  const std::string line = value + '\n';
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A short write counts as a failure too; the file is recorded below even then.
  const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0 && ::close(fd) != 0) ok_ = false;
  if (!written) ok_ = false;
  attributes_.push_back(file);
}

void UsbSysfsTreeWriter::Link(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  // The relative target keeps the link valid when the whole tree is moved. A link that already
  // exists is an error, so adding a device or disk twice clears ok_.
  fs::create_directory_symlink(fs::relative(target, link.parent_path(), ec), link, ec);
  if (ec) ok_ = false;
}

// Empty for a name not added yet, which is how AddDevice and AddDisk notice a missing parent.
fs::path UsbSysfsTreeWriter::DeviceDir(const std::string& name) const {
  std::error_code ec;
  auto dir = fs::canonical(root_ / "bus" / "usb" / "devices" / name, ec);
  return ec ? fs::path() : dir;
}

fs::path UsbSysfsTreeWriter::PortDir(const UsbPort& port) const {
  return DeviceDir(port.hub) / InterfaceOf(port.hub) / (port.hub + "-port" + std::to_string(port.port));
}

void UsbSysfsTreeWriter::AddRootHub(int bus, const std::string& controller, const std::string& version, int ports) {
  const std::string name = "usb" + std::to_string(bus);
  const fs::path dir = root_ / "devices" / "pci0000:00" / controller / name;
  MakeDir(dir / InterfaceOf(name));
  // ReadAttribute trims the leading blank, so " 2.00" still reads as "2.00".
  WriteAttribute(dir / "version", " " + version);
  WriteAttribute(dir / "bDeviceClass", "09");
  WriteAttribute(dir / "maxchild", std::to_string(ports));
  WriteAttribute(dir / "busnum", std::to_string(bus));
  for (int p = 1; p <= ports; ++p) MakeDir(dir / InterfaceOf(name) / (name + "-port" + std::to_string(p)));
  Link(root_ / "bus" / "usb" / "devices" / name, dir);
}

void UsbSysfsTreeWriter::AddDevice(const std::string& name, const std::string& version, int deviceClass, int ports,
                                   const std::string& interfaceDriver) {
  const fs::path parent = DeviceDir(ParentOf(name));
  if (parent.empty()) {
    ok_ = false;
    return;
  }
  const fs::path dir = parent / name;
  MakeDir(dir / InterfaceOf(name));
  if (!version.empty()) WriteAttribute(dir / "version", " " + version);
  char cls[8];
  // ReadDevice parses this in base 16: 9 is written "09" and 255 "ff".
  std::snprintf(cls, sizeof cls, "%02x", deviceClass);
  WriteAttribute(dir / "bDeviceClass", cls);
  if (deviceClass == 9) {
    WriteAttribute(dir / "maxchild", std::to_string(ports));
    for (int p = 1; p <= ports; ++p) MakeDir(dir / InterfaceOf(name) / (name + "-port" + std::to_string(p)));
  } else if (!interfaceDriver.empty()) {
    MakeDir(root_ / "bus" / "usb" / "drivers" / interfaceDriver);
    Link(dir / InterfaceOf(name) / "driver", root_ / "bus" / "usb" / "drivers" / interfaceDriver);
  }
  Link(root_ / "bus" / "usb" / "devices" / name, dir);
}

void UsbSysfsTreeWriter::LinkPeers(const UsbPort& a, const UsbPort& b) {
  Link(PortDir(a) / "peer", PortDir(b));
  Link(PortDir(b) / "peer", PortDir(a));
}

void UsbSysfsTreeWriter::AddDisk(const std::string& usbDevice, const std::string& block, unsigned major,
                                 unsigned minor, int partitions) {
  // A fresh host number keeps the paths of disks below one device apart. The first is host0, under
  // ata1 when the disk is on SATA.
  const int host = nextHost_++;
  const std::string h = std::to_string(host);
  fs::path above;
  if (usbDevice.empty()) {
    above = root_ / "devices" / "pci0000:00" / "0000:00:17.0" / ("ata" + std::to_string(host + 1));
  } else {
    above = DeviceDir(usbDevice) / InterfaceOf(usbDevice);
    if (DeviceDir(usbDevice).empty()) {
      ok_ = false;
      return;
    }
  }
  const fs::path dir = above / ("host" + h) / ("target" + h + ":0:0") / (h + ":0:0:0") / "block" / block;
  MakeDir(dir);
  const std::string dev = std::to_string(major) + ":" + std::to_string(minor);
  WriteAttribute(dir / "dev", dev);
  Link(root_ / "class" / "block" / block, dir);
  Link(root_ / "dev" / "block" / dev, dir);
  for (int i = 1; i <= partitions; ++i) {
    const std::string part = block + std::to_string(i);
    // Partition minors follow that of the disk: 8:16 with two partitions gives 8:17 and 8:18, so
    // the next disk needs a minor beyond those.
    const std::string partDev = std::to_string(major) + ":" + std::to_string(minor + i);
    MakeDir(dir / part);
    // The presence of this file is what AddDisksOf and ListBlockDisks test to tell a partition
    // from a disk.
    WriteAttribute(dir / part / "partition", std::to_string(i));
    WriteAttribute(dir / part / "dev", partDev);
    Link(root_ / "class" / "block" / part, dir / part);
    Link(root_ / "dev" / "block" / partDev, dir / part);
  }
}

}  // namespace platform
