#pragma once
// The volume helpers the production run uses before it writes to a drive
// that carries a file system. A port's "drive letter" (tbl_DiskLetter) names
// the port's block device; the disks holding /, /boot or swap are refused.
#include <cstdint>

// The storage device number of a device path: what kind of device it is,
// which disk (two paths name the same disk when type and number are equal)
// and which partition of it (0: the whole disk).
struct STORAGE_DEVICE_NUMBER {
  uint32_t DeviceType;
  uint32_t DeviceNumber;  // the whole disk's device number (major << 20 | minor)
  uint32_t PartitionNumber;
};
inline constexpr uint32_t FILE_DEVICE_DISK = 7;

// Fills `record` for a disk or partition path ("/dev/sdb", "/dev/sdb1", a
// simulated drive's path): 1 when filled, else 0 with `record` untouched.
int GetStorageDeviceNumber(const char* devicePath, STORAGE_DEVICE_NUMBER* record);

// The letter of the port whose disk is `devicePath`, when that disk has a
// mounted partition: 1 and the letter, else 0.
int GetDriveLetterOfDevice(const char* devicePath, char* letter);

// The device path of the port holding `letter`, or nullptr.
const char* DevicePathOfDiskLetter(char letter);

// Unmounts every mounted partition of the disk. Non-zero on success; logs
// "DismountVolume Error: %ld\n" on failure.
int DismountDiskVolumes(const char* devicePath);

// Deletes the disk's partition table and has the kernel re-read it. 1 on
// success, else 0 after logging the failed step.
int DeleteDriveLayout(const char* devicePath);
