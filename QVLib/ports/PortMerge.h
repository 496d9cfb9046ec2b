#pragma once
// The rescan's merge of the scan table into the live port records, the drive
// count with its power-on slots, and the command path of a port.
#include <cstdint>
#include <functional>
#include <mutex>

#include "QVLib/ports/PortScan.h"

// Drives counted by the last drive count, and that count as the last rescan
// stored it.
extern int32_t g_nQVChipConnectedNum;
extern int32_t g_nPortConnectedNum;

// The lock around a rescan and around a panel redraw. Only the UI thread
// takes it, and it may take it again inside a nested rescan; a lock of this
// process only (the program runs once per machine), so no other program can
// hold the window up.
std::recursive_mutex& PortTableLock();

// Books a finished run's result of `port` into the yield counters once (the
// panel redraw's booking). The merge calls it before it zeroes a record, so
// a drive unplugged before the redraw keeps its result. Nothing by default.
using ResultBooker = std::function<void(int port)>;
void SetResultBooker(ResultBooker booker);

// Merges the scan table in its present state into the live table for the
// ports below `previousPortCount`: a port the scan holds keeps its record
// (presence and device name refreshed, inactive until counted again); any
// other is booked and zeroed.
void MergeScanIntoLive(int32_t previousPortCount);

// A new scan pass, then the drive count over it (MergeScanAndIdentify).
// `status` says how the scan pass ended.
int32_t GetQVChipConnectedNum(ScanPassStatus* status = nullptr);

// The power-on order slots (AP_INIState.PowerOnSeq_DevicePortNum): the
// taken ones at the front in the order their ports were first found, 255
// behind them.
void TakePowerOnSlot(int port);
void ReleasePowerOnSlot(int port);

// Vendor commands of `port` go as the SCSI command itself (USB path) or as
// ATA pass-through sectors (SATA path), by the port's chip, identified again.
// Bridges of chip types 1 and 14 keep command set 1 for this port only.
void SataUsbSwitch(int port);

// Sorting status byte -> port state: 0/1 still sorting, 8 none, else sorted.
int32_t StatusOfSortByte(uint8_t status);
