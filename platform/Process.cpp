#include "platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {

namespace {

bool Spawn(const std::vector<std::string>& argv, pid_t& pid) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
  pid_t pid = 0;
  if (!Spawn(argv, pid)) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return ExitCodeOf(status);
}

ProgramOutcome RunProgramFor(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  ProgramOutcome outcome;
  pid_t pid = 0;
  if (!Spawn(argv, pid)) return outcome;
  outcome.started = true;
  // Real time, not the scaled clock: a child program runs at its own speed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      outcome.exitCode = ExitCodeOf(status);
      return outcome;
    }
    if (done < 0 && errno != EINTR) return outcome;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.timedOut = true;
  return outcome;
}

}  // namespace platform
