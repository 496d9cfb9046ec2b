#pragma once
// The one clock every wait goes through. Tests speed it up so that a run of
// seconds takes milliseconds; every wait returns early when its stop is
// requested (STOP, the watchdog, an unplug).
#include <cstdint>
#include <stop_token>

namespace platform {

// Milliseconds since the process started, on the scaled clock. Deadlines and
// time-outs measured with it agree with the waits below.
uint64_t TickCountMs();

// Waits `ms` milliseconds of scaled time. Returns false when the stop was
// requested before (or during) the wait, true after a full wait.
bool SleepMs(uint32_t ms, std::stop_token stop = {});

// How many times faster than real time the clock runs (1 = real time).
// Only tests and the simulator's demo change it.
void SetClockSpeedup(double factor);
double ClockSpeedup();

}  // namespace platform
