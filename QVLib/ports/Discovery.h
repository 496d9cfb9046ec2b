#pragma once
// What is plugged in: the hub walk that numbers every USB port 1, 2, 3 ...
// depth first and records the devices it meets in the scan table, and the
// disk listing that the port manager pairs with those ports.
//
// Linux numbering: root hubs of USB 2 and above in the order of their host
// controller's address, then their bus number; the ports of a hub in
// ascending order, the ports of a hub on port j numbered before port j + 1.
// Every port takes a number, occupied or not, except a port leading to a hub,
// which hands its number to the hub's first port. A USB 3 port and its USB 2
// peer (one connector, two root hubs or two hub halves) share one number, so
// a drive keeps its port whatever speed it came up at.
#include <cstdint>
#include <string>

#include "QVLib/channel/PortInstance.h"

inline constexpr int MAX_DEVINFO = 256;
inline constexpr uint8_t USB_WALK_DONE = 255;

// One disk found by the listing.
struct DevInfo {
  char sParentId[128];  // sysfs name of the USB device above the disk ("3-2.4"), lower case; empty when none
  char DevicePath[DEVICE_PATH_SIZE];  // "/dev/sdb", or "sim:sdb" for a simulated drive
  uint32_t dwDiskDevInst;    // the disk's device number (major << 20 | minor)
  uint32_t dwParentDevInst;  // 0: unused on this system
  int32_t bTaken;            // set by the chip count when a port takes the record
};

// One disk behind USB with the USB device above it: the table the listing
// pairs its records with.
struct DiskDriveEntry {
  char sParentId[256];       // sysfs name of the USB device above the disk ("3-2.4"), lower case
  char sInstance[256];       // the disk's block name ("sdb")
  uint32_t dwDevInst;        // the disk's device number (major << 20 | minor)
  uint32_t dwParentDevInst;  // 0: unused on this system
};
inline constexpr int MAX_DISK_DRIVE_ENTRIES = 256;

// The last port number given out by the walk.
extern int32_t g_StartUSBPortIndex;
// Set to 0 by the scan pass before a walk; 255 when the last hub to finish
// completed its ports; a failed query adds 1.
extern uint8_t g_UsbWalkDone;

// Walks every root hub and fills the scan table (ScanPortDevInfo). Returns
// the number of ports numbered.
int32_t SetupDi_DisplayUSB();

// Lists the disks (system disks never) into `records`: `count` is the
// capacity in, the number listed out. 1 after listing, 0 without a count.
int GetUSBDiskDevInfo(DevInfo* records, int* count);

// Fills `entries` (room for MAX_DISK_DRIVE_ENTRIES) with the disks that sit
// behind a USB device (system disks never) and `count` with their number.
// Returns 1.
int GetDiskDriveParents(DiskDriveEntry* entries, int* count);

// Lower-cases the ASCII letters of `text` in place (the C locale's rule;
// other bytes stay) and returns it.
std::string& StrLower(std::string& text);
