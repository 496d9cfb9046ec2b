#include "platform/SingleInstance.h"

#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
  }
  return *this;
}

InstanceLock InstanceLock::Acquire(const std::filesystem::path& lockFile, unsigned mode) {
  InstanceLock lock;
  if (lockFile.empty()) return lock;  // no runtime folder: Unavailable
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(lockFile.c_str(), kFlags | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  if (fd >= 0) {
    (void)::fchmod(fd, static_cast<mode_t>(mode));  // the umask may have narrowed it
  } else if (errno == EEXIST) {
    fd = ::open(lockFile.c_str(), kFlags);
  }
  if (fd < 0) return lock;  // Unavailable
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    lock.fd_ = fd;
    lock.state_ = InstanceLockState::Acquired;
    return lock;
  }
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  lock.state_ = held ? InstanceLockState::HeldByAnother : InstanceLockState::Unavailable;
  return lock;
}

std::filesystem::path DefaultInstanceLockFile() {
  const std::filesystem::path folder = RuntimeFolder();
  return folder.empty() ? std::filesystem::path() : folder / "peltrix-QVMP.lock";
}

std::filesystem::path ProgramFolderLockFile(const std::filesystem::path& programFolder) {
  return programFolder / "peltrix.lock";
}

}  // namespace platform
