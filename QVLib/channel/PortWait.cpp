/*
 * Keeps each port's stop token in its device context and looks it up for sleeps and polls; an
 * invalid port stores nothing and gets an empty token, which never reports a stop.
 */
#include "QVLib/channel/PortWait.h"

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/PortInstance.h"
#include "platform/Clock.h"

void SetPortStop(int port, std::stop_token stop) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  PortContext(port).SetStop(std::move(stop));  // a command waiting on the device ends early too
}

std::stop_token PortStop(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return {};
  return PortContext(port).Stop();
}

bool PortSleepMs(uint8_t port, uint32_t ms) { return platform::SleepMs(ms, PortStop(port)); }

bool PortStopRequested(uint8_t port) { return PortStop(port).stop_requested(); }
