#pragma once
// The USB disks of the station with the identity of the USB device each
// sits on: what the power-meter board is found among. System disks are
// never listed.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UsbSysfs.h"

namespace platform {

struct UsbDiskIdentity {
  std::string devicePath;  // "/dev/sdc", or "sim:sdc" on a simulated bench
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// Whole disks behind USB whose device's idVendor and idProduct read as
// hexadecimal; a disk whose identity cannot be read is left out.
std::vector<UsbDiskIdentity> ListUsbDisks(const DiscoverySource& source);

}  // namespace platform
