// Replies and command blocks from outside: INQUIRY replies through the chip
// table, and arbitrary CDBs with their data through both simulated drive
// personalities (which decode SAT pass-through and vendor blocks).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "QVLib/ports/ChipId.h"
#include "sim/SatCommand.h"
#include "sim/SimDrive.h"

namespace {

void RunCdb(sim::SimDrive& drive, const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t cdbLen = data[0] % 17;
  const uint8_t dirByte = data[1];
  data += 2, size -= 2;
  if (size < cdbLen) return;
  std::vector<uint8_t> cdb(data, data + cdbLen);
  std::vector<uint8_t> buffer(data + cdbLen, data + size);
  buffer.resize(buffer.size() + (dirByte & 0x0F) * 512);
  platform::ScsiCommand command;
  command.cdb = cdb.data();
  command.cdbLen = static_cast<int>(cdbLen);
  command.dir = dirByte & 0x10 ? platform::Direction::FromDevice
                : dirByte & 0x20 ? platform::Direction::ToDevice
                                 : platform::Direction::None;
  command.data = buffer.empty() ? nullptr : buffer.data();
  command.len = command.dir == platform::Direction::None ? 0 : static_cast<uint32_t>(buffer.size());
  command.timeoutSec = 1;
  drive.Execute(command, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChipTypeFromInquiry(data, size);
  sim::DecodeAtaPassThrough(data, size);
  // Fresh drives for every input: a drive keeps the history of every
  // command it answered, which would grow without end over a fuzzing run.
  sim::SimDriveConfig bridgeConfig;
  bridgeConfig.capacitySectors = 4096;
  sim::SimDrive bridge(bridgeConfig);
  sim::SimDriveConfig controllerConfig;
  controllerConfig.personality = sim::Personality::UsbController;
  controllerConfig.capacitySectors = 4096;
  sim::SimDrive controller(controllerConfig);
  RunCdb(bridge, data, size);
  RunCdb(controller, data, size);
  return 0;
}
