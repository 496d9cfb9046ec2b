#pragma once
// Asking the kernel to read a drive's partition table again after the tool
// changed its first sectors, so the system sees what the drive now holds.
// Only the drive's own whole-disk node is touched; nothing goes through a
// shell or a script file.
#include <string>

#include "platform/UsbSysfs.h"
#include "platform/Volumes.h"

namespace platform {

// Refuses the disks that hold /, /boot or swap (and paths that name no disk
// of `source`), and nodes that are no block device.
VolumeResult RereadPartitionTable(const std::string& devicePath, const DiscoverySource& source);

}  // namespace platform
