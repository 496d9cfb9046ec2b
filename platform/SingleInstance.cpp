#include "platform/SingleInstance.h"

#include "platform/AtomicFile.h"
#include "platform/LockFileRenewal.h"
#include "platform/LockHolders.h"
#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"
#include "platform/TrustedPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Whether `fd` is the file at `lockFile` now (its link not followed).
bool SameFileAt(int fd, const std::filesystem::path& lockFile) {
  struct stat held {}, inPlace {};
  if (::fstat(fd, &held) != 0 || ::lstat(lockFile.c_str(), &inPlace) != 0) return false;
  return held.st_dev == inPlace.st_dev && held.st_ino == inPlace.st_ino;
}

// What the operator does about a lock file that is in the way: the next
// START makes it anew.
constexpr const char* kRemoveIt = ": remove it, and the next START makes the lock file anew";

// Why opening `lockFile` failed with `error`, and what to do; `making` when
// it was to be made.
std::string OpenFailure(const std::filesystem::path& lockFile, int error, bool making) {
  const std::string named = Quoted(lockFile);
  if (error == ELOOP)
    return named + " is a symbolic link: remove the link (what it leads to is not touched), and the next START makes "
                   "the lock file anew:\n" + RemoveCommand(lockFile, S_IFLNK) + "\n";
  const bool denied = error == EACCES || error == EPERM || error == EROFS;
  if (making && !denied) return named + " cannot be made (" + std::strerror(error) + ")";
  // Where this user may not make or open it, only root may put it there.
  const Mend made{MakeLockFileCommand(lockFile), ::geteuid() != 0, {}};
  if (making)
    return named + " cannot be made (" + std::strerror(error) +
           "): let this user write in the program folder, or make an empty lock file there that only this user may "
           "open, " + RunLines(made);
  return named + " cannot be opened (" + std::strerror(error) +
         "): replace it with an empty lock file that only this user may open, " + RunLines(made);
}

// The lock file's descriptor, or -1 with `why` set.
int OpenLockFile(const std::filesystem::path& lockFile, unsigned mode, std::string& why) {
  // Non-blocking: a named pipe in its place must not hold the start.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(lockFile.c_str(), kFlags | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  if (fd >= 0) {
    (void)::fchmod(fd, static_cast<mode_t>(mode));  // the umask may have narrowed it
    return fd;
  }
  if (errno != EEXIST) {
    why = OpenFailure(lockFile, errno, true);
    return -1;
  }
  fd = ::open(lockFile.c_str(), kFlags);
  if (fd < 0) {
    why = OpenFailure(lockFile, errno, false);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = Quoted(lockFile) + " is not a regular file (" + FileTypeName(st.st_mode) + ")" + kRemoveIt + ":\n" +
          RemoveCommand(lockFile, st.st_mode) + "\n";
    ::close(fd);
    return -1;
  }
  // Another user's, or one they may write, could be held by them for good.
  if (const std::optional<StationsFileFaults> faults =
          FaultsOfStationsFile(lockFile, st, "they could hold it locked and keep the station from starting")) {
    why = faults->Told(Quoted(lockFile) + " ", "this station's own");
    ::close(fd);
    return -1;
  }
  return fd;
}

// The lock of `fd` (the lock file at `lockFile`, status `st`), which
// another user could have opened, moved to a fresh file of `mode` in its
// place; where the folder takes no new file, the old one is narrowed.
int Renewed(int fd, const std::filesystem::path& lockFile, const struct stat& st, unsigned mode) {
  if (!OthersMayHaveOpened(st)) return fd;
  std::string error;
  const int fresh = RenewLockFile(fd, lockFile, mode, {}, error);
  if (fresh < 0) {
    NarrowStationsLockFile(fd, st, mode);
    return fd;
  }
  ::close(fd);
  return fresh;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_), why_(std::move(other.why_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
    why_ = std::move(other.why_);
  }
  return *this;
}

bool InstanceLock::IsOn(const std::filesystem::path& lockFile) const {
  return state_ == InstanceLockState::Acquired && SameFileAt(fd_, lockFile);
}

InstanceLock InstanceLock::Acquire(const std::filesystem::path& lockFile, unsigned mode, const char* nextTake) {
  InstanceLock lock;
  if (lockFile.empty()) return lock;  // no runtime folder: Unavailable
  // A lock file replaced between its open and its lock (another copy
  // renewed it) is opened again: only the one in place counts.
  constexpr int kTries = 8;
  int rc = -1, error = 0, fd = -1;
  struct stat st {};
  for (int tries = 0; tries < kTries; ++tries) {
    fd = OpenLockFile(lockFile, mode, lock.why_);
    if (fd < 0) return lock;  // Unavailable
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    error = errno;
    (void)::fstat(fd, &st);
    if (rc == 0 && SameFileAt(fd, lockFile)) {
      lock.fd_ = Renewed(fd, lockFile, st, mode);
      lock.state_ = InstanceLockState::Acquired;
      return lock;
    }
    ::close(fd);
    if (rc != 0) break;
    error = ESTALE;
  }
  if (error == EWOULDBLOCK) {
    // Only a copy of this program is another copy; any other holder is
    // named, with what frees it: the copy runs, but not on this lock.
    const LockHolders holders = HoldersOfLock(st);
    const bool copy = holders.AllCopies() || (holders.seen.empty() && !holders.unseen);
    lock.state_ = copy ? InstanceLockState::HeldByAnother : InstanceLockState::Unavailable;
    lock.why_ = copy ? Quoted(lockFile) + " is held by another copy"
                     : HeldLockText(lockFile, st, holders, {"another copy", nextTake, 0});
  } else {
    lock.why_ = Quoted(lockFile) + " cannot be locked (" + std::strerror(error) +
                "): keep the program folder on a file system that locks files";
  }
  return lock;
}

std::filesystem::path DefaultInstanceLockFile() {
  const std::filesystem::path folder = RuntimeFolder();
  return folder.empty() ? std::filesystem::path() : folder / "peltrix-QVMP.lock";
}

std::filesystem::path ProgramFolderLockFile(const std::filesystem::path& programFolder) {
  return programFolder / "peltrix.lock";
}

namespace {

struct FolderHold {
  std::filesystem::path folder;
  InstanceLock lock;
};

FolderHold& TheFolderHold() {
  static FolderHold hold;
  return hold;
}

}  // namespace

const InstanceLock& HoldProgramFolder(const std::filesystem::path& programFolder) {
  FolderHold& hold = TheFolderHold();
  const std::filesystem::path lockFile = ProgramFolderLockFile(programFolder);
  if (hold.folder != programFolder || !hold.lock.IsOn(lockFile)) {
    hold.folder = programFolder;
    hold.lock = InstanceLock::Acquire(lockFile, kProgramFolderLockMode, "the next START");
  }
  return hold.lock;
}

const std::filesystem::path& ProgramFolderTried() { return TheFolderHold().folder; }

}  // namespace platform
