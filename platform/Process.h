#pragma once
// Starting other programs: always an argument vector, never a shell
// command line, so no text of ours or of a drive can change what runs.
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Runs argv[0] (a path, not looked up on PATH) with its arguments and waits
// for it. Its exit status, or -1 when it could not be started or did not
// exit normally.
int RunProgram(const std::vector<std::string>& argv);

struct CapturedRun {
  bool started = false;
  int exitStatus = -1;  // -1 unless it exited by itself
  bool timedOut = false;
  bool stopped = false;     // the stop token asked for it
  std::string output;       // its standard output, at most the limit
  bool outputCut = false;   // it wrote more than that
};

// Runs argv[0] (a path, not looked up on PATH) in a process group of its
// own with standard input from /dev/null and standard output captured.
// When `timeout` passes or `stop` is requested, the whole group is killed
// and waited for. Output beyond `maxOutput` bytes is read and dropped, so
// the program never blocks on a full pipe.
CapturedRun RunProgramCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                              std::stop_token stop = {}, size_t maxOutput = 64 * 1024);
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
