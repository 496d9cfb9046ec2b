#include "QVLib/ports/Volumes.h"

#include <cstring>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "platform/Volumes.h"

int GetDriveLetterOfDevice(const char* devicePath, char* letter) {
  if (!devicePath || !letter) return 0;
  const auto source = platform::CurrentDiscoverySource();
  const std::string disk = platform::DiskNameOfPath(devicePath, source);
  if (disk.empty() || platform::IsProtectedDisk(devicePath, source)) return 0;
  if (platform::MountedPartitionsOf(disk, source).empty()) return 0;
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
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
  const auto result = platform::UnmountPartitions(devicePath ? devicePath : "", platform::CurrentDiscoverySource());
  if (!result.ok) MptDbgPrint("DismountVolume Error: %ld\n", static_cast<long>(result.osError));
  return result.ok ? 1 : 0;
}

int DeleteDriveLayout(const char* devicePath) {
  const auto result = platform::WipePartitionTable(devicePath ? devicePath : "", platform::CurrentDiscoverySource());
  if (result.ok) return 1;
  if (result.step == "open" || result.step == "protected disk")
    MptDbgPrint("CreateFile Error: %ld\n", static_cast<long>(result.osError));
  else if (result.step == "re-read partition table")
    MptDbgPrint("IOCTL_DISK_UPDATE_PROPERTIES Error: %ld\n", static_cast<long>(result.osError));
  else
    MptDbgPrint("IOCTL_DISK_DELETE_DRIVE_LAYOUT Error: %ld\n", static_cast<long>(result.osError));
  return 0;
}
