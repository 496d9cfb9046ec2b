#pragma once
// Starting other programs: always an argument vector, never a shell
// command line, so no text of ours or of a drive can change what runs.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Runs argv[0] (a path, not looked up on PATH) with its arguments and waits
// for it. Its exit status, or -1 when it could not be started or did not
// exit normally.
int RunProgram(const std::vector<std::string>& argv);

// The same with a time limit: a program still running after `timeoutMs` is
// killed and reaped, and the result says so.
struct ProgramOutcome {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;  // -1 unless it exited normally
  bool Succeeded() const { return started && !timedOut && exitCode == 0; }
};
ProgramOutcome RunProgramFor(const std::vector<std::string>& argv, uint32_t timeoutMs);

}  // namespace platform
