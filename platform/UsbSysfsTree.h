#pragma once
// Writes a folder shaped like the parts of sysfs that discovery reads: host
// controllers with their root hubs, hubs and devices with their ports and
// peer links, disks below USB devices or SATA hosts. The simulator describes
// its bench this way, and tests build the trees they need with it.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/UsbSysfs.h"

namespace platform {

class UsbSysfsTreeWriter {
 public:
  // `root` is created; it becomes the sysfsRoot of a DiscoverySource.
  explicit UsbSysfsTreeWriter(std::filesystem::path root);

  // A root hub "usb<bus>" of the host controller at PCI address `controller`.
  void AddRootHub(int bus, const std::string& controller, const std::string& version, int ports);
  // A USB device on a hub port, named as the kernel names it ("1-2", "1-2.4").
  // A hub (class 9) gets `ports` downstream ports. Leaving out the version
  // makes the device's descriptor unreadable (a device still enumerating).
  void AddDevice(const std::string& name, const std::string& version, int deviceClass = 0, int ports = 0,
                 const std::string& interfaceDriver = "usb-storage");
  // The two ports of one connector at its two speeds.
  void LinkPeers(const UsbPort& a, const UsbPort& b);
  // A whole disk below the USB device `usbDevice`, or on a SATA host when
  // `usbDevice` is empty; `partitions` partitions sdb1, sdb2 ...
  void AddDisk(const std::string& usbDevice, const std::string& block, unsigned major, unsigned minor,
               int partitions = 0);

  const std::filesystem::path& Root() const { return root_; }
  // False when any write failed.
  bool Ok() const { return ok_; }
  // Every attribute file written, in order (one written twice, twice).
  const std::vector<std::filesystem::path>& Attributes() const { return attributes_; }

 private:
  std::filesystem::path DeviceDir(const std::string& name) const;
  std::filesystem::path PortDir(const UsbPort& port) const;
  void MakeDir(const std::filesystem::path& dir);
  void WriteAttribute(const std::filesystem::path& file, const std::string& value);
  void Link(const std::filesystem::path& link, const std::filesystem::path& target);

  std::filesystem::path root_;
  int nextHost_ = 0;
  bool ok_ = true;
  std::vector<std::filesystem::path> attributes_;
};

}  // namespace platform
