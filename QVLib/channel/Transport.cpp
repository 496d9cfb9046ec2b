#include "QVLib/channel/Transport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Logger.h"
#include "QVLib/channel/CommandResult.h"
#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/PortInstance.h"
#include "platform/Clock.h"
#include "platform/PassThrough.h"
#include "platform/ScsiSense.h"
#include "platform/TransferLimit.h"
#include "platform/UsbSysfs.h"
#include "settings/ApIniState.h"

namespace {

// What the transport keeps per port beside the record: the open device. The
// mutex also guards the record's device path. The worker's stop is the one
// in the port's context.
struct PortLink {
  std::mutex mutex;
  std::string openPath;
  std::unique_ptr<platform::PassThrough> device;
  uint32_t transferLimit = 0;  // bytes one command may move; 0 when the system names none
};

PortLink& Link(int port) {
  static PortLink links[MAX_PORT_NUM];
  return links[port];
}

const char* CallName(bool read) {
  return read ? "ReadSCSICommandWithTimeOutValue" : "WriteSCSICommandWithTimeOutValue";
}

// An ATA PASS-THROUGH(12) or (16): its sense carries the ATA registers.
bool IsAtaPassThrough(const uint8_t* cdb) { return cdb[0] == 0xA1 || cdb[0] == 0x85; }

platform::SenseInfo DecodedSense(const platform::PassThroughResult& r, const uint8_t* cdb) {
  return platform::DecodeSense(r.sense.data(), r.sense.size(), IsAtaPassThrough(cdb));
}

void LogDetails(const platform::PassThroughResult& r, const uint8_t* cdb, uint32_t elapsedMs) {
  std::string sense;
  char hex[4];
  for (uint8_t b : r.sense) {
    std::snprintf(hex, sizeof hex, "%02X ", b);
    sense += hex;
  }
  MptDbgPrint("  status 0x%02X host 0x%04X driver 0x%04X resid %d duration %u ms elapsed %u ms sense [%s]\r\n",
              r.status, r.hostStatus, r.driverStatus, r.resid, r.durationMs, elapsedMs, sense.c_str());
  if (!r.sense.empty())
    MptDbgPrint("  %s\r\n", platform::DescribeSense(DecodedSense(r, cdb)).c_str());
}

// A read ends well on GOOD, or on CHECK CONDITION whose sense says the
// command still did its work; a failed ATA command behind the SAT layer
// comes back as CHECK CONDITION with its error in the sense and no data
// counted as missing, so the status alone must not be ignored.
bool ReadStatusAccepted(const platform::PassThroughResult& r, const uint8_t* cdb) {
  if (r.status == platform::kStatusGood) return true;
  if (r.status != platform::kStatusCheckCondition) return false;
  return platform::CheckConditionStillSucceeded(DecodedSense(r, cdb));
}

// Opens the port's device when no handle is open for its current path.
platform::PassThrough* DeviceFor(PortLink& link, const std::string& path, bool read) {
  if (link.device && link.openPath == path) return link.device.get();
  link.device.reset();
  platform::OpenResult opened = platform::OpenPassThrough(path);
  if (!opened.device) {
    MptDbgPrint("%s(INVALID_HANDLE_VALUE) = %s\r\n", CallName(read), path.c_str());
    MptDbgPrint("  open failed: %s (errno %d)\r\n", opened.reason.c_str(), opened.osError);
    return nullptr;
  }
  link.device = std::move(opened.device);
  link.openPath = path;
  return link.device.get();
}

bool DeviceGone(int osError) { return osError == ENODEV || osError == ENXIO || osError == ENOENT || osError == EBADF; }

CommandResult Outcome(CommandOutcome outcome, bool read, const platform::PassThroughResult* r = nullptr,
                      const uint8_t* cdb = nullptr) {
  CommandResult result;
  result.outcome = outcome;
  result.read = read;
  if (r) {
    result.status = r->status;
    result.osError = r->osError;
    if (outcome == CommandOutcome::CheckCondition)
      result.sense = SenseFactsOf(platform::DecodeSense(r->sense.data(), r->sense.size(), cdb && IsAtaPassThrough(cdb)));
  }
  return result;
}

// Sends the command and tells what became of it; the return code follows
// from the outcome alone (DevCmdCodeOf).
CommandResult SendScsiCommand(PortLink& link, const std::string& path, platform::ScsiCommand& command, bool read,
                              const std::stop_token& stop) {
  platform::PassThrough* device = DeviceFor(link, path, read);
  if (!device) return Outcome(CommandOutcome::OsError, read);
  // A failed read never hands back what the buffer held before.
  if (read && command.len > 0) std::memset(command.data, 0, command.len);
  const uint64_t started = platform::TickCountMs();
  platform::PassThroughResult r = device->execute(command, stop);
  const uint32_t elapsedMs = static_cast<uint32_t>(platform::TickCountMs() - started);
  const bool delivered = r.osError == 0 && r.hostStatus == platform::kHostOk &&
                         (r.driverStatus & ~platform::kDriverSense) == 0;
  if (!delivered) {
    MptDbgPrint("LastError(%s)[1] = %d\r\n", CallName(read), r.osError != 0 ? r.osError : r.hostStatus);
    LogDetails(r, command.cdb, elapsedMs);
    if (DeviceGone(r.osError)) link.device.reset();
    return Outcome(r.osError != 0 ? CommandOutcome::OsError : CommandOutcome::TransportError, read, &r, command.cdb);
  }
  // The kernel may stretch a short time-out; a command that took longer than
  // we allowed counts as timed out whatever the device answered at the end.
  // The device's own duration counts, not the time this thread waited to run.
  if (command.timeoutSec != 0 && r.durationMs > uint64_t{command.timeoutSec} * 1000) {
    MptDbgPrint("%s timed out after %u ms (limit %u s)\r\n", CallName(read), r.durationMs, command.timeoutSec);
    LogDetails(r, command.cdb, elapsedMs);
    return Outcome(CommandOutcome::TimedOut, read, &r, command.cdb);
  }
  CommandOutcome outcome = CommandOutcome::Good;
  if (r.status != platform::kStatusGood) {
    outcome = r.status == platform::kStatusCheckCondition ? CommandOutcome::CheckCondition
                                                          : CommandOutcome::DeviceStatus;
    if (!read) {
      MptDbgPrint("SCSI Status Fail = %d\n", r.status);
      LogDetails(r, command.cdb, elapsedMs);
      return Outcome(outcome, read, &r, command.cdb);
    }
    if (!ReadStatusAccepted(r, command.cdb)) {
      MptDbgPrint("%s: SCSI status %d, the read failed\r\n", CallName(read), r.status);
      LogDetails(r, command.cdb, elapsedMs);
      return Outcome(outcome, read, &r, command.cdb);
    }
    MptDbgPrint("%s: SCSI status %d accepted on a read\r\n", CallName(read), r.status);
    LogDetails(r, command.cdb, elapsedMs);
    // The sense says the command still did its work.
    outcome = CommandOutcome::Good;
  }
  if (read && command.len > 0) {
    const uint32_t missing = r.resid <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(r.resid), command.len);
    if (missing == command.len) {
      MptDbgPrint("%s: no data received (%u bytes asked)\r\n", CallName(read), command.len);
      LogDetails(r, command.cdb, elapsedMs);
      return Outcome(CommandOutcome::NoData, read, &r, command.cdb);
    }
    // Only what the device counted as moved is data: the rest stays zero,
    // whatever the kernel's own buffer held from an earlier command.
    if (missing > 0) {
      std::memset(command.data + (command.len - missing), 0, missing);
      MptDbgPrint("%s: short read, %u of %u bytes\r\n", CallName(read), command.len - missing, command.len);
    }
  }
  return Outcome(outcome, read, &r, command.cdb);
}

// The one door's answer: remembered as the port's last result, coded.
int Answer(uint8_t port, const CommandResult& result) {
  PortContext(port).SetLastResult(result);
  return DevCmdCodeOf(result);
}

}  // namespace

uint32_t CommandTimeoutSec(uint8_t port, int direction) {
  if (direction) return ChannelOf(port).ReadTimeoutSec();
  return AP_INIState.SCSICMDTOValue;
}

int ExecDeviceCommand(uint8_t port, int direction, const uint8_t* cdb, int cdbLength, void* buffer, uint32_t length) {
  if (port >= MAX_PORT_NUM) return DEVCMD_NO_DEVICE;
  PortLink& link = Link(port);
  std::lock_guard lock(link.mutex);
  const std::string path = AP_Instance[port].pDevicePath;
  const bool read = direction != 0;
  if (path.empty()) return Answer(port, Outcome(CommandOutcome::NoDevice, read));
  if ((length > 0 && !buffer) || !cdb || cdbLength < 6 || cdbLength > 16) {
    MptDbgPrint("ExecDeviceCommand: bad request (cdb length %d, %u bytes, buffer %s)\r\n", cdbLength, length,
                buffer ? "set" : "missing");
    return Answer(port, Outcome(CommandOutcome::BadRequest, read));
  }

  uint8_t cdb16[16] = {};
  std::memcpy(cdb16, cdb, cdbLength);
  // A one-byte transfer goes as two bytes: a read keeps the first, a write
  // sends the byte followed by 0.
  uint8_t scratch[2] = {};
  uint8_t* data = static_cast<uint8_t*>(buffer);
  uint32_t len = length;
  if (length == 1) {
    if (!read) scratch[0] = data[0];
    data = scratch;
    len = 2;
  }
  if (link.transferLimit != 0 && len > link.transferLimit) {
    MptDbgPrint("ExecDeviceCommand: %u bytes exceed the transfer limit of %u bytes (%u KiB) of %s; nothing sent\r\n",
                len, link.transferLimit, link.transferLimit / 1024, path.c_str());
    return Answer(port, Outcome(CommandOutcome::BadRequest, read));
  }
  platform::ScsiCommand command;
  command.cdb = cdb16;
  command.cdbLen = cdbLength;
  command.dir = len == 0 ? platform::Direction::None
                : read   ? platform::Direction::FromDevice
                         : platform::Direction::ToDevice;
  command.data = data;
  command.len = len;
  command.timeoutSec = CommandTimeoutSec(port, direction);
  const CommandResult result = SendScsiCommand(link, path, command, read, PortContext(port).Stop());
  const int code = Answer(port, result);
  if (code != DEVCMD_OK) {
    // The kernel may have copied its own buffer back even though the command
    // failed (a SCSI generic node's reserve buffer holds the last command's
    // data): a failed read hands back zeros.
    if (read && length > 0) std::memset(buffer, 0, length);
    return code;
  }
  if (length == 1 && read) static_cast<uint8_t*>(buffer)[0] = scratch[0];
  return code;
}

int StrFindNoCase(const char* text, const char* part) {
  const size_t textLen = std::strlen(text);
  const size_t partLen = std::strlen(part);
  if (partLen > textLen) return 0;
  for (size_t start = 0; start + partLen <= textLen; ++start) {
    size_t i = 0;
    while (i < partLen && std::tolower(static_cast<unsigned char>(text[start + i])) ==
                              std::tolower(static_cast<unsigned char>(part[i])))
      ++i;
    if (i == partLen) return 1;
  }
  return 0;
}

void AttachPortDevice(int port, const char* path) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  PortLink& link = Link(port);
  std::lock_guard lock(link.mutex);
  AP_Instance_t& rec = AP_Instance[port];
  if (link.openPath != path) link.device.reset();
  std::snprintf(rec.pDevicePath, sizeof rec.pDevicePath, "%s", path);
  const std::optional<uint32_t> limit = platform::TransferLimitBytes(path, platform::CurrentDiscoverySource().sysfsRoot);
  link.transferLimit = limit.value_or(0);
  if (limit)
    MptDbgPrint("Port %d: %s moves at most %u KiB per command\r\n", port + 1, path, *limit / 1024);
  else
    MptDbgPrint("Port %d: %s names no transfer limit\r\n", port + 1, path);
  PortContext(port).Channel().Attach(bSATACmdMode);
  PortContext(port).Forget();
}

void DetachPortDevice(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  PortLink& link = Link(port);
  std::lock_guard lock(link.mutex);
  link.device.reset();
  link.openPath.clear();
  link.transferLimit = 0;
  AP_Instance[port].pDevicePath[0] = '\0';
}

void ClosePortDevice(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  PortLink& link = Link(port);
  std::lock_guard lock(link.mutex);
  link.device.reset();
  link.openPath.clear();
}

uint32_t PortTransferLimit(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return 0;
  PortLink& link = Link(port);
  std::lock_guard lock(link.mutex);
  return link.transferLimit;
}

void SetPortStopToken(int port, std::stop_token stop) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  PortContext(port).SetStop(std::move(stop));
}
