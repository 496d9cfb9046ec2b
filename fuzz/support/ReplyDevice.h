#pragma once
// Port 0 behind a fake device that answers every read with the bytes a fuzz
// target put into Replies() (cycled; zeros while it is empty) and takes
// every write. The clock runs a million times faster, so a procedure's
// waits cost nothing, and the log lines go nowhere.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/prctl.h>

#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/PassThrough.h"

namespace fuzzsupport {

inline std::vector<uint8_t>& Replies() {
  static std::vector<uint8_t> replies;
  return replies;
}

// `out` filled with `bytes` over and over (zeros when there are none): the
// bytes once, then what is filled copied behind itself, doubling. A
// byte-by-byte loop here was most of some targets' time.
inline void Cycle(const std::vector<uint8_t>& bytes, uint8_t* out, size_t len) {
  if (bytes.empty()) {
    std::memset(out, 0, len);
    return;
  }
  size_t at = std::min(bytes.size(), len);
  std::memcpy(out, bytes.data(), at);
  while (at < len) {
    const size_t n = std::min(at, len - at);  // `at` stays a whole number of cycles
    std::memcpy(out + at, out, n);
    at += n;
  }
}

class ReplyDevice final : public platform::PassThrough {
 public:
  platform::PassThroughResult execute(const platform::ScsiCommand& c, std::stop_token) override {
    if (c.dir == platform::Direction::FromDevice && c.data) Cycle(Replies(), c.data, c.len);
    return {};
  }
};

// Once per process, before the first input: port 0 behind a `Device`. The
// waits still go through the clock, but no wait is held past its (scaled)
// end by the kernel's default timer slack of 50 us, which a procedure's
// hundreds of waits per input would add up.
template <typename Device>
void AttachFakeDevice(const char* path) {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  platform::SetClockSpeedup(1e6);
  platform::SetDebugOutputSink([](std::string_view) {});
  platform::SetSimulatedDeviceOpener(
      [](std::string_view) { return platform::OpenResult{std::make_unique<Device>(), 0, {}}; });
  AttachPortDevice(0, path);
}

inline void AttachReplyDevice() { AttachFakeDevice<ReplyDevice>("sim:replies"); }

}  // namespace fuzzsupport
