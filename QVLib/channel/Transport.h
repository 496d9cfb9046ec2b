#pragma once
// The one door to a drive: one SCSI command and its data on one port.
#include <cstdint>
#include <stop_token>

// Results of ExecDeviceCommand.
inline constexpr int DEVCMD_OK = 1;
inline constexpr int DEVCMD_NO_DEVICE = -1;
inline constexpr int DEVCMD_FAILED = -2;

// Sends `cdb` (12 or 16 bytes) to the drive of `port`. `direction` non-zero
// reads `length` bytes into `buffer`; zero writes them (or sends no data when
// `length` is 0). Returns 1 on success, -1 when the port has no device path
// (nothing sent), -2 for any failure, logged with its details and decoded
// sense. A read's buffer is zeroed before the command, so a failed or short
// read never hands back earlier bytes. A read fails on any SCSI status but
// GOOD, except CHECK CONDITION whose sense reports RECOVERED ERROR or an ATA
// status without ERR and DF; it fails when no data arrived, and of a short
// read only the bytes the device counted are data (the rest stays zero). A
// command that outlasts its time-out fails even when the device ended it
// later. A data phase above the port's transfer limit is refused unsent.
int ExecDeviceCommand(uint8_t port, int direction, const uint8_t* cdb, int cdbLength, void* buffer, uint32_t length);

// The time-out the transport gives a command on `port`, in seconds.
uint32_t CommandTimeoutSec(uint8_t port, int direction);

// 1 when `text` contains `part` ignoring ASCII case, else 0.
int StrFindNoCase(const char* text, const char* part);

// A drive appeared on `port` at `path`: sets the path, starts on the USB
// command path (chip identification decides) and gives the port the
// process-wide command set. A handle left open for an earlier path is closed.
void AttachPortDevice(int port, const char* path);
// The port's transfer limit is read from the system here and logged once.
// The drive left: empties the path and closes the port's handle.
void DetachPortDevice(int port);
// Closes the port's handle; the next command opens the device again.
void ClosePortDevice(int port);

// The bytes one command may move on `port` (read from the disk's queue
// limits when the drive was attached); 0 when the system names no limit.
uint32_t PortTransferLimit(int port);

// The stop of the port's worker, the one its waits honour too (SetPortStop;
// one stop per port, kept in its context): a command waiting on the device
// returns early when it is requested.
void SetPortStopToken(int port, std::stop_token stop);
