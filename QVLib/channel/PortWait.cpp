#include "QVLib/channel/PortWait.h"

#include <mutex>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"

namespace {
std::mutex stopMutex;
std::stop_token portStops[MAX_PORT_NUM];
}  // namespace

void SetPortStop(int port, std::stop_token stop) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  SetPortStopToken(port, stop);  // a command waiting on the device ends early too
  std::lock_guard lock(stopMutex);
  portStops[port] = std::move(stop);
}

std::stop_token PortStop(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return {};
  std::lock_guard lock(stopMutex);
  return portStops[port];
}

bool PortSleepMs(uint8_t port, uint32_t ms) { return platform::SleepMs(ms, PortStop(port)); }

bool PortStopRequested(uint8_t port) { return PortStop(port).stop_requested(); }
