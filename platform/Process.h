#pragma once
// Starting other programs: always an argument vector, never a shell
// command line, so no text of ours or of a drive can change what runs.
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/TrustedPath.h"

namespace platform {

// Why `program` may not be started, or nothing when it may. A program is
// started only from an absolute path to a regular file that belongs to root
// or to this program's user and that no one else may write, reached as the
// kernel reaches it through links and folders no other user may change
// (WalkTrusted: a link of theirs on the way is refused, a folder others may
// write is taken only with its sticky bit and an entry of ours). A script's
// interpreter (its #! line) is held to the same rule, as the system starts
// it in the script's place; for `#!/usr/bin/env name`, env itself and the
// `name` env would find on PATH, each folder of PATH looked in before it
// too (one others may write could get a `name` of theirs first); env's
// options are not read, so such a line is refused. An ELF program's
// interpreter (the loader its PT_INTERP header names) is held to the rule
// too, and a file that starts as ELF but does not read as one is refused.
// So are the folders its loader searches for its libraries (LibraryFolders:
// its RUNPATH and RPATH, $ORIGIN its folder, and the LD_LIBRARY_PATH and
// LD_PRELOAD it is started with), each held to the rule of a folder the
// station writes into; and then, by the loader's own account (its list
// mode with its search trace, which maps the libraries but runs none of
// their code), every folder it searches, every file it looks at and every
// library it loads, those of the libraries' own lists too. A program whose
// loader gives no such account is refused.
// So no file another user may write names what the station runs, nor takes
// its place.
std::optional<std::string> ProgramRefusal(const std::filesystem::path& program);

// A program checked as above and held open: the file started is the file
// checked, whatever its path names by the time it starts.
struct CheckedProgram {
  OwnedFd file;
  std::string refused;  // the refusal (as ProgramRefusal's); empty when it may start
};
CheckedProgram CheckProgram(const std::filesystem::path& program);

struct CapturedRun {
  bool started = false;
  std::string refused;      // not started because of this (ProgramRefusal)
  int exitStatus = -1;  // -1 unless it exited by itself
  bool timedOut = false;
  bool stopped = false;     // the stop token asked for it
  std::string output;       // its standard output, at most the limit
  bool outputCut = false;   // it wrote more than that
};

// Runs argv[0] (a path, not looked up on PATH, checked by ProgramRefusal)
// with standard input from /dev/null and standard output captured. It runs
// under a keeper process of its own that adopts whatever it leaves behind
// (also a child in a session of its own): when it ends, when `timeout`
// passes or when `stop` is requested, every process it started is killed
// and reaped. Output beyond `maxOutput` bytes is read and dropped, so the
// program never blocks on a full pipe.
CapturedRun RunProgramCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                              std::stop_token stop = {}, size_t maxOutput = 64 * 1024);
// The same for a program checked earlier: `program` is started, with
// `argv` as its words (argv[0] its name for itself).
CapturedRun RunCheckedProgramCapture(const CheckedProgram& program, const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout, std::stop_token stop = {},
                                     size_t maxOutput = 64 * 1024);
// The same without its output: a program still running after `timeoutMs`
// is killed and reaped with all it started, and the result says so.
struct ProgramOutcome {
  bool started = false;
  std::string refused;  // not started because of this (ProgramRefusal)
  bool timedOut = false;
  int exitCode = -1;  // -1 unless it exited normally
  bool Succeeded() const { return started && !timedOut && exitCode == 0; }
};
ProgramOutcome RunProgramFor(const std::vector<std::string>& argv, uint32_t timeoutMs);

}  // namespace platform
