/*
 * Reduces decoded sense data and command outcomes to the small forms callers use: three sense
 * bytes, a return code and a name for the log. Both sense functions meet in SenseFactsOf, so
 * invalid sense reads as all zeros on either path.
 */
#include "QVLib/channel/CommandResult.h"

#include "platform/ScsiSense.h"

SenseFacts SenseFactsOf(const platform::SenseInfo& info) {
  if (!info.valid) return {};
  return {info.key, info.asc, info.ascq};
}

SenseFacts DecodeSense(std::span<const uint8_t> sense) {
  return SenseFactsOf(platform::DecodeSense(sense.data(), sense.size()));
}

int DevCmdCodeOf(const CommandResult& result) {
  switch (result.outcome) {
    case CommandOutcome::Good: return 1;
    case CommandOutcome::NoDevice: return -1;
    // BadRequest lands here too, although nothing was sent; only NoDevice has its own code.
    default: return -2;
  }
}

const char* OutcomeName(CommandOutcome outcome) {
  switch (outcome) {
    case CommandOutcome::Good: return "good";
    case CommandOutcome::CheckCondition: return "check condition";
    case CommandOutcome::DeviceStatus: return "device status";
    case CommandOutcome::NoData: return "no data";
    case CommandOutcome::TransportError: return "transport error";
    case CommandOutcome::OsError: return "OS error";
    case CommandOutcome::TimedOut: return "timed out";
    case CommandOutcome::NoDevice: return "no device";
    case CommandOutcome::BadRequest: return "bad request";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}
