#pragma once
// The one door below the drive transport: a SCSI command with its data phase,
// sent on an open device. A Linux node (/dev/sgN, /dev/sdX) goes through
// SG_IO; a path "sim:..." goes to a simulated drive that the simulator
// registers in-process, so tests see the exact bytes the tool sends.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Direction { None, ToDevice, FromDevice };

struct ScsiCommand {
  const uint8_t* cdb = nullptr;
  int cdbLen = 0;  // 6 to 16
  Direction dir = Direction::None;
  uint8_t* data = nullptr;
  uint32_t len = 0;
  uint32_t timeoutSec = 0;
};

// Host and driver status values as Linux reports them; the simulator uses the
// same numbers so the transport reads both alike.
inline constexpr uint16_t kHostOk = 0x00;
inline constexpr uint16_t kHostNoConnect = 0x01;
inline constexpr uint16_t kHostTimeOut = 0x03;
inline constexpr uint16_t kHostError = 0x07;
inline constexpr uint16_t kDriverSense = 0x08;
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;

struct PassThroughResult {
  int osError = 0;  // errno of the call itself; 0 when the command was delivered
  uint8_t status = kStatusGood;
  uint16_t hostStatus = kHostOk;
  uint16_t driverStatus = 0;
  std::vector<uint8_t> sense;
  int32_t resid = 0;  // bytes of the data phase that did not move
  uint32_t durationMs = 0;
};

class PassThrough {
 public:
  virtual ~PassThrough() = default;
  // Sends one command. The stop is honoured where the backend can wait
  // (a simulated drive); a kernel call in flight is not interrupted.
  virtual PassThroughResult execute(const ScsiCommand& command, std::stop_token stop) = 0;
};

struct OpenResult {
  std::unique_ptr<PassThrough> device;  // empty when the open failed
  int osError = 0;
  std::string reason;  // why the open failed, for the log
};

// Opens the device behind a port's path: "sim:..." through the simulated
// opener, anything else through SG_IO.
OpenResult OpenPassThrough(std::string_view path);

bool IsSimulatedDevicePath(std::string_view path);

// The simulator installs its opener here; an empty function removes it.
using SimulatedDeviceOpener = std::function<OpenResult(std::string_view path)>;
void SetSimulatedDeviceOpener(SimulatedDeviceOpener opener);

}  // namespace platform
