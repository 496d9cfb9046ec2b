#pragma once
// Port 0 behind a fake device that answers every read with the bytes a fuzz
// target put into Replies() (cycled; zeros while it is empty) and takes
// every write. The clock runs a million times faster, so a procedure's
// waits cost nothing, and the log lines go nowhere.
#include <cstdint>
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

class ReplyDevice final : public platform::PassThrough {
 public:
  platform::PassThroughResult execute(const platform::ScsiCommand& c, std::stop_token) override {
    const std::vector<uint8_t>& r = Replies();
    if (c.dir == platform::Direction::FromDevice && c.data)
      for (uint32_t i = 0; i < c.len; ++i) c.data[i] = r.empty() ? 0 : r[i % r.size()];
    return {};
  }
};

// Once per process, before the first input. The waits still go through
// the clock, but no wait is held past its (scaled) end by the kernel's
// default timer slack of 50 us, which a procedure's hundreds of waits per
// input would add up.
inline void AttachReplyDevice() {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  platform::SetClockSpeedup(1e6);
  platform::SetDebugOutputSink([](std::string_view) {});
  platform::SetSimulatedDeviceOpener(
      [](std::string_view) { return platform::OpenResult{std::make_unique<ReplyDevice>(), 0, {}}; });
  AttachPortDevice(0, "sim:replies");
}

}  // namespace fuzzsupport
