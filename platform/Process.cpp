#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::vector<char*> ArgPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args = ArgPointers(argv);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return WaitStatus(pid);
}

CapturedRun RunProgramCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                              std::stop_token stop, size_t maxOutput) {
  CapturedRun run;
  if (argv.empty()) return run;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args = ArgPointers(argv);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return run;
  run.started = true;
  close(writeEnd.fd);
  writeEnd.fd = -1;

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    if (stop.stop_requested()) {
      run.stopped = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      break;
    }
    // Short slices, so a stop is seen soon.
    pollfd p{readEnd.fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output: it closed its standard output
    const size_t room = maxOutput - run.output.size();
    run.output.append(buffer, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    if (static_cast<size_t>(n) > room) run.outputCut = true;
  }
  if (run.stopped || run.timedOut) {
    kill(-pid, SIGKILL);
    WaitStatus(pid);
    return run;
  }
  // Output ended; the program may still run (it closed its output early).
  // Its exit is seen without reaping it, so the group id cannot be reused
  // before whatever it left running in its group is killed.
  for (;;) {
    siginfo_t info{};
    const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0 && info.si_pid == pid) break;
    if (waited < 0 && errno != EINTR) break;
    if (stop.stop_requested() || Clock::now() >= deadline) {
      (stop.stop_requested() ? run.stopped : run.timedOut) = true;
      break;
    }
    usleep(10 * 1000);
  }
  kill(-pid, SIGKILL);
  const int status = WaitStatus(pid);
  if (!run.stopped && !run.timedOut) run.exitStatus = status;
  return run;
}

ProgramOutcome RunProgramFor(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  ProgramOutcome outcome;
  if (argv.empty()) return outcome;
  std::vector<char*> args = ArgPointers(argv);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return outcome;
  outcome.started = true;
  // Real time, not the scaled clock: a child program runs at its own speed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
