#pragma once
// Programs other than a station that hold a lock file locked, as a shell's
// `flock -s LOCK sleep 600` holds it, for tests of what a station says of
// them.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lock_holding {

// How the lock file is held: by one process; by one and a child that
// inherited its descriptor (as `flock LOCK sleep` leaves it); or by a
// child the descriptor was passed to, the process that took the lock (the
// one /proc/locks names) ended.
enum class Kind { Own, Inherited, Passed };

struct Holding {
  pid_t taker = -1, child = -1;  // child: -1 for Own
  bool ok = false;
};

// Processes of user `uid` that hold `lockFile` locked (shared, as
// `flock -s` does), each a `sleep` by then; their ids once they all have
// started it.
inline Holding Hold(const std::filesystem::path& lockFile, Kind kind, uid_t uid) {
  Holding holding;
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return holding;
  const pid_t taker = ::fork();
  if (taker == 0) {
    ::close(ready[0]);
    if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(1);
    const int fd = ::open(lockFile.c_str(), O_RDONLY);  // kept across exec and fork
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0) ::_exit(1);
    pid_t pids[2] = {::getpid(), -1};
    if (kind != Kind::Own && (pids[1] = ::fork()) == 0) {
      ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(1);
    }
    if (::write(ready[1], pids, sizeof pids) != static_cast<ssize_t>(sizeof pids)) ::_exit(1);
    if (kind == Kind::Passed) ::_exit(0);
    ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(1);
  }
  ::close(ready[1]);
  pid_t pids[2] = {-1, -1};
  holding.ok = taker > 0 && ::read(ready[0], pids, sizeof pids) == static_cast<ssize_t>(sizeof pids);
  // The pipe ends at every holder's exec (or end): each is a `sleep` now.
  char byte;
  while (::read(ready[0], &byte, 1) > 0) {
  }
  ::close(ready[0]);
  holding.taker = pids[0];
  holding.child = pids[1];
  if (kind == Kind::Passed && taker > 0) ::waitpid(taker, nullptr, 0);
  return holding;
}

// Whether process `pid` runs (a zombie holds nothing).
inline bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Waits until none of `pids` runs; false after 10 s.
inline bool AllEnded(const std::vector<pid_t>& pids) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, WNOHANG);
    bool any = false;
    for (const pid_t pid : pids) any = any || (pid > 0 && Runs(pid));
    if (!any) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline void EndAll(const Holding& holding) {
  for (const pid_t pid : {holding.taker, holding.child})
    if (pid > 0) ::kill(pid, SIGKILL);
  AllEnded({holding.taker, holding.child});
}

}  // namespace lock_holding
