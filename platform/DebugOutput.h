#pragma once
// The debugger output channel of the log lines. By default lines go to
// standard error only when PELTRIX_DEBUG_OUTPUT is set in the environment;
// tests install a sink to capture them. Both take the text with its control
// bytes escaped (platform/ControlBytes): a line may carry text from outside.
#include <functional>
#include <string_view>

namespace platform {

void OutputDebugText(std::string_view text);

// Whether a line sent now goes anywhere: a sink is installed, or standard
// error was asked for.
bool DebugOutputWanted();

// Replaces the sink; an empty function restores the default.
void SetDebugOutputSink(std::function<void(std::string_view)> sink);

// Writes `text` to standard error, its control bytes escaped: every text
// the program writes there goes through here.
void WriteStandardError(std::string_view text);

}  // namespace platform
