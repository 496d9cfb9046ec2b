#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr uint32_t kRetryMs = 50;

using FileId = std::pair<uint64_t, uint64_t>;

// The files this process holds locked: the descriptor that holds the lock
// and how many holders share it; the last one to go closes it.
struct Held {
  int fd = -1;
  int holders = 0;
};
std::mutex g_heldLock;
std::map<FileId, Held> g_held;

bool JoinHolders(const FileId& id) {
  std::lock_guard lock(g_heldLock);
  auto it = g_held.find(id);
  if (it == g_held.end()) return false;
  ++it->second.holders;
  return true;
}

void NoteHeld(const FileId& id, int fd) {
  std::lock_guard lock(g_heldLock);
  g_held[id] = Held{fd, 1};
}

void DropHolder(const FileId& id) {
  std::lock_guard lock(g_heldLock);
  auto it = g_held.find(id);
  if (it == g_held.end() || --it->second.holders > 0) return;
  ::close(it->second.fd);
  g_held.erase(it);
}

std::string Reason(const std::filesystem::path& file, const char* what, int error) {
  return "Cannot " + std::string(what) + " " + Quoted(file) + " (" + std::strerror(error) + ")";
}

}  // namespace

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : dev_(other.dev_),
      ino_(other.ino_),
      state_(std::exchange(other.state_, State::Failed)),
      error_(std::move(other.error_)),
      file_(std::move(other.file_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    dev_ = other.dev_;
    ino_ = other.ino_;
    state_ = std::exchange(other.state_, State::Failed);
    error_ = std::move(other.error_);
    file_ = std::move(other.file_);
  }
  return *this;
}

void FileLock::Release() {
  if (state_ != State::Held) return;
  state_ = State::Failed;
  DropHolder({dev_, ino_});
}

FileLock FileLock::Take(const std::filesystem::path& file, const FileLockWait& wait) {
  FileLock lock;
  std::string linkError;
  const std::optional<std::filesystem::path> behind = FileBehindLinks(file, &linkError);
  if (!behind) {
    lock.error_ = linkError;
    return lock;
  }
  lock.file_ = *behind;
  // Real time: the holder is another program saving a file, which no
  // speed-up of the simulated bench makes faster.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    struct stat inPlace {};
    if (::stat(lock.file_.c_str(), &inPlace) != 0) {
      if (errno == ENOENT) {
        lock.state_ = State::NothingToLock;
        return lock;
      }
      lock.error_ = Reason(lock.file_, "look at", errno);
      return lock;
    }
    const FileId id{inPlace.st_dev, inPlace.st_ino};
    if (JoinHolders(id)) {
      lock.dev_ = id.first;
      lock.ino_ = id.second;
      lock.state_ = State::Held;
      return lock;
    }
    const int fd = ::open(lock.file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // replaced between the look and the open
      lock.error_ = Reason(lock.file_, "open", errno);
      return lock;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EWOULDBLOCK) {
      lock.error_ = Reason(lock.file_, "lock", errno);
      ::close(fd);
      return lock;
    }
    struct stat locked {}, now {};
    const bool stillInPlace = rc == 0 && ::fstat(fd, &locked) == 0 && ::stat(lock.file_.c_str(), &now) == 0 &&
                              locked.st_dev == now.st_dev && locked.st_ino == now.st_ino;
    if (stillInPlace) {
      lock.dev_ = locked.st_dev;
      lock.ino_ = locked.st_ino;
      NoteHeld({lock.dev_, lock.ino_}, fd);
      lock.state_ = State::Held;
      return lock;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(wait.limitMs)) break;
    if (rc == 0) continue;  // a save replaced the file meanwhile: the new one at once
    const bool waited = wait.pause ? wait.pause(kRetryMs) : SleepMs(kRetryMs);
    if (!waited) break;
  }
  lock.state_ = State::Busy;
  return lock;
}

}  // namespace platform
