#pragma once
// The run's timers without their window: the elapsed-time text and the
// automatic START press.
#include <cstdint>
#include <string>

// "1 Hour 2 Min 5 Sec": each part only when not 0, "0 Sec" when all are.
std::string ElapsedText(uint64_t seconds);

enum class AutoTestAction { Nothing, PressStart, Retry };
// One tick of the automatic start: a pending request presses START once it
// is enabled (the request is consumed), else the tick is retried later.
AutoTestAction AutoTestTick(uint8_t& request, bool startEnabled);
