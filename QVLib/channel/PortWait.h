#pragma once
// Waits of the device operations. Every pause a drive procedure takes (jump
// waits, poll intervals) runs on the platform clock and ends early when the
// stop of the port's worker is requested.
#include <cstdint>
#include <stop_token>

// The stop of the worker that drives `port`, kept in the port's context:
// the transport's command waiting on the device honours it too. The worker
// sets it when it starts and clears it when it ends; a port without a worker
// has a stop that is never requested.
void SetPortStop(int port, std::stop_token stop);
std::stop_token PortStop(int port);

// Sleeps `ms` of the platform clock on behalf of `port`. False when the
// port's stop was requested before or during the wait.
bool PortSleepMs(uint8_t port, uint32_t ms);

// True once the port's stop was requested: loops of the device operations
// end early then.
bool PortStopRequested(uint8_t port);
