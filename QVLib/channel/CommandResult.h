#pragma once
// What became of one command on a port, by kind, and the transport's return
// code that follows from it (computed here only).
#include <cstdint>
#include <span>

enum class CommandOutcome : uint8_t {
  Good,
  CheckCondition,  // the device answered with CHECK CONDITION (sense decoded)
  DeviceStatus,    // another non-good SCSI status (busy, reservation conflict)
  NoData,          // a read that brought no data at all
  TransportError,  // host or driver status: the command did not get through
  OsError,         // the system refused the call or the device could not be opened
  TimedOut,        // outlasted its time-out, whatever the device said later
  NoDevice,        // the port has no device path: nothing was sent
  BadRequest,      // the request itself was malformed: nothing was sent
};

struct SenseFacts {
  uint8_t key = 0, asc = 0, ascq = 0;
};

struct CommandResult {
  CommandOutcome outcome = CommandOutcome::Good;
  bool read = false;
  uint8_t status = 0;
  int osError = 0;
  SenseFacts sense;
};

namespace platform {
struct SenseInfo;
}

// Sense key, ASC and ASCQ of fixed or descriptor sense data; zero when the
// bytes are too short or of another format.
SenseFacts DecodeSense(std::span<const uint8_t> sense);
SenseFacts SenseFactsOf(const platform::SenseInfo& info);

// The code ExecDeviceCommand returns: 1 success, -1 no device, -2 any other
// failure. A read whose CHECK CONDITION sense says the work was done (a
// recovered error) ends as Good; any other status fails it.
int DevCmdCodeOf(const CommandResult& result);

const char* OutcomeName(CommandOutcome outcome);
