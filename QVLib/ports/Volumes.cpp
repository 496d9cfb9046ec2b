/*
 * Translates between device paths, device numbers and port letters, and passes unmounting and
 * partition table deletion on to the platform layer. The letter lookups scan tbl_DiskLetter and
 * PortDevInfo side by side, where one index means one port in both tables. Platform results are
 * reduced to 1 or 0, with the system error going to the log.
 */
#include "QVLib/ports/Volumes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "platform/UsbSysfs.h"
#include "platform/Volumes.h"

namespace fs = std::filesystem;

namespace {

// "8:17" -> (8 << 20) | 17; nullopt when the text is no such pair.
std::optional<uint32_t> PackedDeviceNumber(const std::optional<std::string>& dev) {
  if (!dev) return std::nullopt;
  unsigned major = 0, minor = 0;
  char tail = 0;
  // The extra %c detects trailing text: "8:17" converts two values, while "8:17x" or a trailing
  // newline converts three and is refused. The limit on minor keeps it inside the low 20 bits,
  // clear of major.
  if (std::sscanf(dev->c_str(), "%u:%u%c", &major, &minor, &tail) != 2 || minor > 0xFFFFF) return std::nullopt;
  return (major << 20) | minor;
}

}  // namespace

int GetStorageDeviceNumber(const char* devicePath, STORAGE_DEVICE_NUMBER* record) {
  if (!devicePath || !record) return 0;
  const auto source = platform::CurrentDiscoverySource();
  const std::string name = platform::DiskNameOfPath(devicePath, source);
  if (name.empty()) return 0;
  std::error_code ec;
  // The entries under class/block are links. Resolving them gives the real folder, without which
  // parent_path below would not lead from a partition to its disk.
  const fs::path dir = fs::canonical(source.sysfsRoot / "class" / "block" / name, ec);
  if (ec) return 0;
  // A partition's folder sits in its disk's folder and holds its number.
  uint32_t partition = 0;
  if (const auto number = platform::ReadAttribute(dir / "partition")) {
    unsigned value = 0;
    // A partition number of 0 is refused because 0 stands for the whole disk in the record.
    if (std::sscanf(number->c_str(), "%u", &value) != 1 || value == 0) return 0;
    partition = value;
  }
  // The number comes from the whole disk even for a partition path: for partition 1 with 8:17 on
  // disk 8:16, DeviceNumber is (8 << 20) | 16 and PartitionNumber is 1.
  const auto disk = PackedDeviceNumber(platform::ReadAttribute((partition ? dir.parent_path() : dir) / "dev"));
  if (!disk) return 0;
  *record = {FILE_DEVICE_DISK, *disk, partition};
  return 1;
}

int GetDriveLetterOfDevice(const char* devicePath, char* letter) {
  if (!devicePath || !letter) return 0;
  const auto source = platform::CurrentDiscoverySource();
  const std::string disk = platform::DiskNameOfPath(devicePath, source);
  if (disk.empty() || platform::IsProtectedDisk(devicePath, source)) return 0;
  if (platform::MountedPartitionsOf(disk, source).empty()) return 0;
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    // The paths are compared as written, so "/dev/sdb1" does not find a port that holds
    // "/dev/sdb".
    if (tbl_DiskLetter[p] && std::strcmp(PortDevInfo[p].sDevicePath, devicePath) == 0) {
      *letter = static_cast<char>(tbl_DiskLetter[p]);
      return 1;
    }
  }
  return 0;
}

const char* DevicePathOfDiskLetter(char letter) {
  for (int p = 0; p < MAX_PORT_NUM; ++p)
    if (tbl_DiskLetter[p] == static_cast<uint8_t>(letter) && PortDevInfo[p].sDevicePath[0]) return PortDevInfo[p].sDevicePath;
  return nullptr;
}

int DismountDiskVolumes(const char* devicePath) {
  // A null path is passed on as empty text, since a string must not be built from a null pointer.
  const auto result = platform::UnmountPartitions(devicePath ? devicePath : "", platform::CurrentDiscoverySource());
  if (!result.ok) MptDbgPrint("DismountVolume Error: %ld\n", static_cast<long>(result.osError));
  return result.ok ? 1 : 0;
}

int DeleteDriveLayout(const char* devicePath) {
  const auto result = platform::WipePartitionTable(devicePath ? devicePath : "", platform::CurrentDiscoverySource());
  if (result.ok) return 1;
  // The log text is chosen by the platform's step names, so a step renamed there would fall
  // through to the last message.
  if (result.step == "open" || result.step == "protected disk")
    MptDbgPrint("CreateFile Error: %ld\n", static_cast<long>(result.osError));
  else if (result.step == "re-read partition table")
    MptDbgPrint("IOCTL_DISK_UPDATE_PROPERTIES Error: %ld\n", static_cast<long>(result.osError));
  else
    MptDbgPrint("IOCTL_DISK_DELETE_DRIVE_LAYOUT Error: %ld\n", static_cast<long>(result.osError));
  return 0;
}
