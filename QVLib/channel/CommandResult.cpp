#include "QVLib/channel/CommandResult.h"

SenseFacts DecodeSense(std::span<const uint8_t> sense) {
  if (sense.empty()) return {};
  const uint8_t format = sense[0] & 0x7F;
  if ((format == 0x70 || format == 0x71) && sense.size() >= 14)
    return {static_cast<uint8_t>(sense[2] & 0x0F), sense[12], sense[13]};
  if ((format == 0x72 || format == 0x73) && sense.size() >= 4)
    return {static_cast<uint8_t>(sense[1] & 0x0F), sense[2], sense[3]};
  return {};
}

int DevCmdCodeOf(const CommandResult& result) {
  switch (result.outcome) {
    case CommandOutcome::Good: return 1;
    case CommandOutcome::NoDevice: return -1;
    case CommandOutcome::CheckCondition:
    case CommandOutcome::DeviceStatus: return result.read ? 1 : -2;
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
  return "?";
}
