#pragma once
// Volumes and partition tables of the drives on the ports: which partitions
// of a disk are mounted, unmounting them, wiping the partition table. The
// disks that hold /, /boot or swap are never touched. Nothing here goes
// through a shell.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UsbSysfs.h"

namespace platform {

struct MountedPartition {
  std::string source;      // "/dev/sdb1"
  std::string mountPoint;  // unescaped ("/media/a b")
};

// The mounts of `mountsText` (the format of /proc/self/mounts) whose source
// lives on the whole disk `disk` ("sdb").
std::vector<MountedPartition> MountedPartitionsOf(const std::string& disk, std::string_view mountsText,
                                                  const DiscoverySource& source);
// The same, from this machine's /proc/self/mounts.
std::vector<MountedPartition> MountedPartitionsOf(const std::string& disk, const DiscoverySource& source);

// The whole-disk block name behind a device path ("/dev/sdb" -> "sdb"), or
// empty when the path names no disk of `source`.
std::string DiskNameOfPath(const std::string& devicePath, const DiscoverySource& source);

// True when the device path names a disk holding /, /boot or swap (or it
// cannot be told which disk it is: such a path is not touched either).
bool IsProtectedDisk(const std::string& devicePath, const DiscoverySource& source);

struct VolumeResult {
  bool ok = false;
  int osError = 0;
  std::string step;  // what failed, for the log
};

// Unmounts every mounted partition of the disk behind `devicePath`.
VolumeResult UnmountPartitions(const std::string& devicePath, const DiscoverySource& source);

// Clears the MBR boot signature and partition entries, the primary and
// backup GPT headers, then asks the kernel to re-read the (now empty) table.
// Refuses protected disks and mounted ones (the open is exclusive).
VolumeResult WipePartitionTable(const std::string& devicePath, const DiscoverySource& source);

// The machine's volumes as the earlier edition's letter walk sees them: the
// block-device and network mounts of the mount table, one letter each from
// 'C' on in the table's order (a source mounted twice keeps its first
// letter); the volume mounted at / holds the system letter.
struct VolumeDeviceNumber {
  uint32_t deviceType = 0;   // kVolumeDiskType or kVolumeCdRomType
  std::string disk;          // the whole disk ("sdb"); two volumes share a disk when type and disk agree
  uint32_t partitionNumber = 0;
};
inline constexpr uint32_t kVolumeCdRomType = 2, kVolumeDiskType = 7;

struct LetteredVolume {
  char letter = 0;
  std::string source;      // "/dev/sdb1", or the share of a network volume
  std::string mountPoint;
  bool remote = false;
  std::optional<VolumeDeviceNumber> device;  // nothing when its disk cannot be told
};

std::vector<LetteredVolume> OrderedVolumes(std::string_view mountsText, const DiscoverySource& source);
// The same, from this machine's /proc/self/mounts.
std::vector<LetteredVolume> OrderedVolumes(const DiscoverySource& source);
// The disk behind a device path ("/dev/sdb", "sim:sdb"); nothing when it names none.
std::optional<VolumeDeviceNumber> VolumeDeviceOf(const std::string& devicePath, const DiscoverySource& source);
// The letter of the volume mounted at /, or 0.
char SystemVolumeLetter(const std::vector<LetteredVolume>& volumes);

// True when `path` lies on a network file system (NFS, SMB/CIFS, AFS, 9P,
// Ceph, Coda).
bool IsOnRemoteDisk(const std::filesystem::path& path);

}  // namespace platform
