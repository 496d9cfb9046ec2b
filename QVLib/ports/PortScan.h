#pragma once
// The port model's data and its lowest operations: the per-port record in
// its scan and live tables, the scan pass (hub walk, then disk listing), the
// 16 device-number slots that order the drives of a run, the drive letters
// of the disk-format step and the message-pumping wait of long UI commands.
// Everything here runs on the UI thread; the window supplies the texts and
// check marks of its controls through plain functions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QVLib/ports/ChipId.h"
#include "QVLib/ports/Discovery.h"
#include "QVLib/channel/PortInstance.h"
#include "platform/Notice.h"

// Port states (nExecuteStatus).
inline constexpr int32_t STATUS_NONE = 0;
inline constexpr int32_t STATUS_PASS = 1;
inline constexpr int32_t STATUS_RUNNING = 2;
inline constexpr int32_t STATUS_SORTING = 3;
inline constexpr int32_t STATUS_SORTED = 4;
inline constexpr int32_t STATUS_GPIO_FAIL = 5;
inline constexpr int32_t STATUS_SATA_TIMEOUT = 6;
inline constexpr int32_t STATUS_SN_FAIL = 7;
inline constexpr int32_t STATUS_WWN_FAIL = 8;
// The run stopped on a file of the station's own it could not write: the
// drive was not judged and counts neither as passed nor as failed.
inline constexpr int32_t STATUS_STATION_FAULT = 9;
inline constexpr int32_t STATUS_FAIL = -1;

inline constexpr int BUS_KIND_IDE = 1;
inline constexpr int BUS_KIND_SCSI = 2;      // a UAS bridge
inline constexpr int BUS_KIND_USBSTOR = 3;   // a usb-storage (bulk-only) bridge

inline constexpr int ITEM_STATUS_COUNT = 45;
inline constexpr int DEVICE_SLOT_COUNT = 16;
inline constexpr int32_t PORTS_AFTER_FAILED_WALK = 100;

struct PortDevInfo_t {
  int32_t bPresent;
  int32_t bActive;
  int32_t nChipType;
  int32_t nBusKind;
  uint64_t hHubAtScan;  // informational only
  char sDriverKey[80];  // driver of the device's interface ("usb-storage", "uas")
  char sDeviceId[80];   // sysfs name of the USB device on the port ("3-2.4")
  char sDevicePath[264];
  int32_t nCapacityMB;
  int32_t nErrorCode;
  int32_t nStepDetail;
  int32_t nResult;
  int32_t nFailItem;
  int32_t nBadChCeIndex;
  int32_t nBadChCeCount;
  uint8_t bPartitionInfo;
  char sSN[50];
  char sWWN[18];
  char sPPID[25];
  char sPSID[34];
  uint8_t bTemperature;
  uint32_t dwDiskDevInst;
  uint32_t dwParentDevInst;
  int32_t anItemStatus[ITEM_STATUS_COUNT];
  int32_t nExecuteStatus;
  int32_t nSortState;
  int32_t nSortStatus;
  // The step letter and detail byte of a failed flash interface test (the
  // preformat leaves its failure code in bFailStep).
  uint8_t bFailStep;
  uint8_t bErrCB;
  // The earlier edition's scan: the first letters of the volumes on the
  // port's disk (only the first is compared).
  char sDiskLetters[4];
};

// The live table (everything but the scan uses it) and the scan table that
// only the scan pass and the hub walk write.
extern PortDevInfo_t PortDevInfo[MAX_PORT_NUM];
extern PortDevInfo_t ScanPortDevInfo[MAX_PORT_NUM];

// Ports numbered by the last hub walk (100 after a failed one); every
// per-port loop runs over 0 .. g_TotalPortCount - 1, at most 128.
extern int32_t g_TotalPortCount;

// One drive letter 'G'-'Z' per port, kept from scan to scan.
extern uint8_t tbl_DiskLetter[MAX_PORT_NUM];

// The shared state of the device scan and the port manager.
struct _AP_GOLBAL {
  ::DevInfo DevInfo[MAX_DEVINFO];
  // A barcode entry (serial number, WWN, PPID, PSID) is pending: scans wait.
  int32_t barcodePending[4];
  int32_t engineeringMode;
  // Set by the command-line parser.
  uint8_t bClearInitFunc;
  uint8_t bAutoExecute;
  uint8_t bAutoExecuteQuit;
  int32_t tbl_PortTimerID[MAX_PORT_NUM];
};
extern _AP_GOLBAL gQVGlobal;

enum class ScanPassStatus {
  Ok,            // the walk completed and the disks were listed
  Busy,          // ten walks without completing: 100 ports assumed, no disks
  TooManyPorts,  // more than 128 ports: the program must end with exit code 1
};

// The scan pass: zeroes the scan table, walks the hubs (up to ten times, one
// second apart, until a walk completes), then lists the disks into
// gQVGlobal.DevInfo. Returns the number of disks listed; `status` says how
// it ended. Showing ScanPassNotice and ending the program on TooManyPorts
// are the caller's.
int32_t iScanUSBDevice(ScanPassStatus* status = nullptr);

// The operator's notice for a scan pass that did not end well.
std::optional<platform::Notice> ScanPassNotice(ScanPassStatus status);

// The Seq. edits: the text of port p's edit. A text that is not a decimal
// integer throws std::invalid_argument with the operator's message.
using SeqTextOf = std::function<std::string(int port)>;
// Rebuilds DevicePortNum from the Seq. edits of the active ports. 1 when
// every one holds a unique number 1-16; 0 at the first empty, out-of-range
// or repeated one (DevicePortNum unchanged). With port mapping off the
// slots all become 0.
int32_t CheckDevicePortNum(const SeqTextOf& seqText);

// Gives the 1-based `port` the first free device slot. 1 when it has or got
// one, 0 when all 16 are taken by other ports.
int32_t AssignDevice2PortNum(uint8_t port);

// Port p's check box is ticked.
using PortChecked = std::function<bool(int port)>;
// Gives each checked active port a letter 'G'-'Z' that no other entry holds.
void FillDiskLetterTable(const PortChecked& checked);

// Waits `ms` while the window keeps handling its events; returns the elapsed
// milliseconds (at least ms).
unsigned DelayWithMessages(unsigned ms);
// The window's event pump (the Qt application installs it); nothing by default.
void SetMessagePump(std::function<void()> pump);

// The drive count over a finished scan pass of `diskCount` disks: copies
// presence and device names from the scan table into the live table, pairs
// each present port with the first untaken disk whose USB device is the
// port's (the lower port wins), identifies the chip, opens the vendor
// channel, reads the capacity and keeps the power-on slots. A port whose
// drive has gone or is unknown is booked (see SetResultBooker) and zeroed.
// Returns the number of drives whose vendor channel answered (also left in
// g_nQVChipConnectedNum). Lives in QVLib/PortMerge.cpp.
int32_t MergeScanAndIdentify(int32_t diskCount);
