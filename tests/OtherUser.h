#pragma once
// Acting as another user of a shared folder (uid 1234), which the tests can
// only where they run as root: the callers skip with the reason elsewhere.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace other_user {

inline constexpr uid_t kUid = 1234;
inline constexpr const char* kNeedsRoot = "acting as another user needs root";

inline bool Available() { return ::geteuid() == 0; }

// A folder every user may write, with the sticky bit (a share as /tmp is
// one): a station keeps nothing in it.
inline void MakeShared(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 01777);
}

// A file `text` at `file` with `mode`, the other user's, in a folder only
// root may write: left there by an administrator (or by the line's user,
// where the station now runs as root).
inline bool LeaveFile(const std::filesystem::path& file, const std::string& text, mode_t mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written && ::chmod(file.c_str(), mode) == 0 &&
         ::lchown(file.c_str(), kUid, kUid) == 0;
}

// `folder` and all it holds made the other user's (a home of theirs).
inline bool GiveTree(const std::filesystem::path& folder) {
  bool given = ::lchown(folder.c_str(), kUid, kUid) == 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    given = ::lchown(entry.path().c_str(), kUid, kUid) == 0 && given;
  return given;
}

// A symbolic link at `link` to `target`, the other user's (made for them:
// where they may write the folder they could have made it; in a folder
// only root may write, it stands for one left there).
inline bool PlantLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0 && ::lchown(link.c_str(), kUid, kUid) == 0;
}

// A folder no one but its owner (root here) may write: where a station
// keeps its files.
inline void MakeClosed(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
}

// The other user puts a link to `target` in the place of `file` (made
// beside it, then renamed over it), as anyone who may write its folder can.
inline bool SwapForLink(const std::filesystem::path& target, const std::filesystem::path& file) {
  const std::string made = file.string() + ".swap";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUid) != 0 || ::setuid(kUid) != 0) ::_exit(1);
    ::_exit(::symlink(target.c_str(), made.c_str()) == 0 && ::rename(made.c_str(), file.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file `text` at `file` with `mode`, written by the other user.
inline bool WriteFile(const std::filesystem::path& file, const std::string& text, mode_t mode) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUid) != 0 || ::setuid(kUid) != 0) ::_exit(1);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(1);
    ::_exit(::fchmod(fd, mode) == 0 && ::close(fd) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A station's user (`uid`) for a while (its effective ids), root again after.
class ActingAs {
 public:
  explicit ActingAs(uid_t uid) : uid_(uid) {
    if (uid_ != 0) ok_ = ::setegid(uid_) == 0 && ::seteuid(uid_) == 0;
  }
  ~ActingAs() {
    if (uid_ != 0) {
      (void)!::seteuid(0);
      (void)!::setegid(0);
    }
  }
  bool Ok() const { return ok_; }

 private:
  uid_t uid_;
  bool ok_ = true;
};

// A process of the other user that opens `file` and holds it locked
// (shared, as `flock -s` does) until it is killed; its id once it holds
// it, or -1.
inline pid_t HoldLocked(const std::filesystem::path& file) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUid) != 0 || ::setuid(kUid) != 0) ::_exit(1);
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0 || ::write(ready[1], "x", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool holds = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!holds && child > 0) ::waitpid(child, nullptr, 0);
  return holds ? child : -1;
}

// Ends a process HoldLocked started.
inline void EndHold(pid_t holder) {
  if (holder <= 0) return;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

}  // namespace other_user
