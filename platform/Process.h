#pragma once
// Starting other programs: always an argument vector, never a shell
// command line, so no text of ours or of a drive can change what runs.
#include <string>
#include <vector>

namespace platform {

// Runs argv[0] (a path, not looked up on PATH) with its arguments and waits
// for it. Its exit status, or -1 when it could not be started or did not
// exit normally.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace platform
