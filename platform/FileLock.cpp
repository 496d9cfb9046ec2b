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
#include "platform/LockFileRenewal.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"
#include "platform/WriteFaults.h"

namespace platform {
namespace {

constexpr uint32_t kRetryMs = 50;

using FileId = std::pair<uint64_t, uint64_t>;

// The lock files this process holds locked: the descriptor that holds the
// lock, whether it may be written, and how many holders share it; the last
// one to go closes it.
struct Held {
  int fd = -1;
  bool writable = false;
  int holders = 0;
};
std::mutex g_heldLock;
std::map<FileId, Held> g_held;

std::optional<Held> JoinHolders(const FileId& id) {
  std::lock_guard lock(g_heldLock);
  auto it = g_held.find(id);
  if (it == g_held.end()) return std::nullopt;
  ++it->second.holders;
  return it->second;
}

bool HeldHere(const FileId& id) {
  std::lock_guard lock(g_heldLock);
  return g_held.count(id) > 0;
}

void NoteHeld(const FileId& id, int fd, bool writable) {
  std::lock_guard lock(g_heldLock);
  g_held[id] = Held{fd, writable, 1};
}

bool Writable(const FileId& id) {
  std::lock_guard lock(g_heldLock);
  auto it = g_held.find(id);
  return it != g_held.end() && it->second.writable;
}

void DropHolder(const FileId& id) {
  std::lock_guard lock(g_heldLock);
  auto it = g_held.find(id);
  if (it == g_held.end() || --it->second.holders > 0) return;
  ::close(it->second.fd);
  g_held.erase(it);
}

std::string Reason(const std::filesystem::path& lockFile, const std::string& what) {
  return "The lock file " + Quoted(lockFile) + " " + what;
}

// No program can lock such a lock file, so none holds it: removing it is
// safe at any time, and the next START or save makes a proper one.
constexpr const char* kMadeAnew = ", and the next START or save makes the lock file anew";

std::string NotAFileReason(const std::filesystem::path& lockFile, unsigned mode) {
  return Reason(lockFile, std::string("is not a regular file (") + FileTypeName(mode) + "): remove it" + kMadeAnew +
                              ":\n" + RemoveCommand(lockFile, mode) + "\n");
}

// Why an existing lock file could not be opened (errno `error`), and what
// to do where the operator can mend it.
std::string OpenReason(const std::filesystem::path& lockFile, int error) {
  if (error == ELOOP)
    return Reason(lockFile, std::string("is a symbolic link: remove the link (what it leads to is not touched)") +
                                kMadeAnew + ":\n" + RemoveCommand(lockFile, S_IFLNK) + "\n");
  struct stat st {};
  if (error == EISDIR && ::lstat(lockFile.c_str(), &st) == 0) return NotAFileReason(lockFile, st.st_mode);
  return Reason(lockFile, std::string("cannot be opened: ") + std::strerror(error));
}

// Only the station's user (and root) may open a lock file it makes: whoever
// may open one may hold it locked, and stop every station of the line.
constexpr mode_t kLockFileMode = 0600;

// The lock file open, made when missing (0600, whatever the mode of the
// file it guards), never through a link, its status in `opened`; or -1
// with `error` set, ENOENT left in errno when it went between the tries
// (try again).
int OpenLockFile(const std::filesystem::path& lockFile, bool& writable, struct stat& opened, std::string& error) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  writable = true;
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, kLockFileMode);
  if (fd >= 0) {
    ::fchmod(fd, kLockFileMode);
  } else if (errno == EEXIST) {
    fd = ::open(lockFile.c_str(), O_RDWR | kFlags);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      writable = false;
      fd = ::open(lockFile.c_str(), O_RDONLY | kFlags);
    }
    if (fd < 0 && errno != ENOENT) error = OpenReason(lockFile, errno);
  } else if (errno != ENOENT) {
    error = Reason(lockFile, std::string("cannot be made: ") + std::strerror(errno));
  }
  if (fd < 0) return -1;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    error = NotAFileReason(lockFile, opened.st_mode);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Why the lock file opened (`st`) is not the station's to take, all at
// once, with what mends it: another user's, or one others may write, who
// could rewrite the line's record in it or hold it locked. The command
// stands alone on its line, so it runs as pasted.
std::optional<std::string> NotOwnReason(const std::filesystem::path& lockFile, const struct stat& st) {
  const std::optional<StationsFileFaults> faults =
      FaultsOfStationsFile(lockFile, st, "they could rewrite what it holds or hold it locked");
  if (!faults) return std::nullopt;
  return faults->Told("The lock file " + Quoted(lockFile) + " ", "this station's own");
}

// The file `file` leads to, its way walked by the program check's rule
// (platform/TrustedPath), so no lock file is made or written where another
// user pointed it; nothing, with `error` set, where the rule refuses the
// way or a link leads nowhere.
std::optional<std::filesystem::path> TrustedFileBehindLinks(const std::filesystem::path& file, std::string& error) {
  const TrustedPath walked = WalkTrusted(file);
  if (std::optional<std::string> refused = WritePlaceRefusal(file, walked)) {
    error = *refused;
    return std::nullopt;
  }
  struct stat st {};
  const bool linkToNothing = walked.missing && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (walked.Reached() || (walked.missing && !linkToNothing)) return walked.reached;
  // A link that leads nowhere, or a way that cannot be looked at: said as
  // before, or by the lock file's open.
  return FileBehindLinks(file, &error);
}

// Whether the lock file open on `fd` is still the one at `path`: one
// removed or replaced between its open and its lock guards nothing, and
// another program may hold the one in its place.
bool SameFile(int fd, const std::filesystem::path& path, FileId& id) {
  struct stat held {}, now {};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &now) != 0) return false;
  id = {held.st_dev, held.st_ino};
  return held.st_nlink > 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

std::mutex g_openedWatchLock;
std::function<void(const std::filesystem::path&)> g_openedWatch;

void LockFileOpenedForTests(const std::filesystem::path& lockFile) {
  std::function<void(const std::filesystem::path&)> watch;
  {
    std::lock_guard lock(g_openedWatchLock);
    watch = g_openedWatch;
  }
  if (watch) watch(lockFile);
}

int FlockNow(int fd, int how) {
  int rc;
  do rc = ::flock(fd, how | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// The lock file held on `fd` (status `opened`), which another user could
// have opened, replaced by a fresh one (`fd` then is that one). Where it
// cannot be (a folder this user may not write), it is narrowed as before:
// every holder is named when it is busy (platform/LockHolders).
bool RenewHeld(int& fd, const std::filesystem::path& lockFile, const struct stat& opened, const RenewedNote& renewNote) {
  std::string error;
  const int fresh = RenewLockFile(fd, lockFile, kLockFileMode, renewNote, error);
  if (fresh < 0) {
    NarrowStationsLockFile(fd, opened, kLockFileMode);
    return false;
  }
  ::close(fd);
  fd = fresh;
  return true;
}

}  // namespace

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : dev_(other.dev_),
      ino_(other.ino_),
      fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::Failed)),
      error_(std::move(other.error_)),
      holders_(std::move(other.holders_)),
      busy_(other.busy_),
      file_(std::move(other.file_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    dev_ = other.dev_;
    ino_ = other.ino_;
    fd_ = std::exchange(other.fd_, -1);
    state_ = std::exchange(other.state_, State::Failed);
    error_ = std::move(other.error_);
    holders_ = std::move(other.holders_);
    busy_ = other.busy_;
    file_ = std::move(other.file_);
  }
  return *this;
}

void FileLock::Release() {
  if (state_ != State::Held) return;
  state_ = State::Failed;
  fd_ = -1;
  DropHolder({dev_, ino_});
}

std::filesystem::path FileLock::LockFileOf(const std::filesystem::path& file) {
  std::filesystem::path lockFile = file;
  lockFile += ".lock";
  return lockFile;
}

FileLock FileLock::Take(const std::filesystem::path& file, const FileLockWait& wait) {
  std::string error;
  const std::optional<std::filesystem::path> behind = TrustedFileBehindLinks(file, error);
  if (!behind) {
    FileLock lock;
    lock.error_ = error;
    return lock;
  }
  return TakeAt(*behind, wait);
}

FileLock FileLock::TakeRefusingLinks(const std::filesystem::path& file, const FileLockWait& wait) {
  // The lock file is made in the log's folder: never one another user
  // could choose, as no log is written there either.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::optional<std::string> refused = WriteFolderRefusal(folder);
  if (!refused) refused = LinkInPlaceRefusal(file);
  if (refused) {
    FileLock lock;
    lock.error_ = *refused;
    return lock;
  }
  return TakeAt(file, wait);
}

FileLock FileLock::TakeAt(const std::filesystem::path& file, const FileLockWait& wait) {
  FileLock lock;
  lock.file_ = file;
  const std::filesystem::path lockFile = LockFileOf(lock.file_);
  const std::filesystem::path folder = lock.file_.parent_path().empty() ? "." : lock.file_.parent_path();
  // Real time: the holder is another program saving a file, which no
  // speed-up of the simulated bench makes faster.
  const auto start = std::chrono::steady_clock::now();
  bool heldElsewhere = false;
  // Busy means another program held the lock file in place at the last
  // look. A file replaced or removed between the open and the lock is no
  // holder: it is tried again however long the wait has run (a slow machine
  // spends the wait on one try), until another program has changed it
  // this many times after the wait, which only one that keeps changing it
  // does.
  const auto waitOver = [&] { return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(wait.limitMs); };
  constexpr int kChangesAfterWait = 8;
  int changesAfterWait = 0;
  const auto changedAgain = [&] { return !waitOver() || ++changesAfterWait <= kChangesAfterWait; };
  for (;;) {
    struct stat inPlace {};
    if (::lstat(lockFile.c_str(), &inPlace) == 0) {
      if (const std::optional<Held> held = JoinHolders({inPlace.st_dev, inPlace.st_ino})) {
        lock.dev_ = inPlace.st_dev;
        lock.ino_ = inPlace.st_ino;
        lock.fd_ = held->fd;
        lock.state_ = State::Held;
        return lock;
      }
    }
    bool writable = false;
    struct stat opened {};
    int fd = OpenLockFile(lockFile, writable, opened, lock.error_);
    if (fd >= 0) {
      if (std::optional<std::string> refused = NotOwnReason(lockFile, opened)) {
        ::close(fd);
        lock.error_ = *refused;
        return lock;
      }
    }
    if (fd < 0) {
      if (!lock.error_.empty()) return lock;
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        lock.state_ = State::NothingToLock;
        return lock;
      }
      // Removed between the tries: again.
      if (changedAgain()) continue;
      break;
    }
    LockFileOpenedForTests(lockFile);
    const int rc = FlockNow(fd, LOCK_EX);
    if (rc != 0 && errno != EWOULDBLOCK) {
      lock.error_ = Reason(lockFile, std::string("cannot be locked: ") + std::strerror(errno));
      ::close(fd);
      return lock;
    }
    // Only the lock file in place counts: one removed and made again while
    // it was held guards nothing.
    FileId id{};
    if (rc == 0 && SameFile(fd, lockFile, id)) {
      if (OthersMayHaveOpened(opened) && RenewHeld(fd, lockFile, opened, wait.renewNote)) {
        writable = true;
        SameFile(fd, lockFile, id);
      }
      lock.dev_ = id.first;
      lock.ino_ = id.second;
      lock.fd_ = fd;
      NoteHeld(id, fd, writable);
      lock.state_ = State::Held;
      return lock;
    }
    heldElsewhere = rc != 0;
    if (heldElsewhere) lock.busy_ = opened;
    ::close(fd);
    if (rc == 0) {
      if (changedAgain()) continue;  // replaced meanwhile: the new one at once
      break;
    }
    if (waitOver()) break;
    const bool waited = wait.pause ? wait.pause(kRetryMs) : SleepMs(kRetryMs);
    if (!waited) break;
  }
  lock.state_ = State::Busy;
  // Looked for once, at the end of the wait: every process is looked at.
  if (heldElsewhere) lock.holders_ = HoldersOfLock(lock.busy_);
  return lock;
}

std::string FileLock::HeldText(const LockUse& use) const {
  return HeldLockText(LockFile(), busy_, holders_, use);
}

void FileLock::SetOpenedWatchForTests(std::function<void(const std::filesystem::path& lockFile)> watch) {
  std::lock_guard lock(g_openedWatchLock);
  g_openedWatch = std::move(watch);
}

bool FileLock::HeldByAnother(const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> behind = FileBehindLinks(file, nullptr);
  if (!behind) return false;
  const std::filesystem::path lockFile = LockFileOf(*behind);
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool another = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !HeldHere({st.st_dev, st.st_ino})) {
    another = FlockNow(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
  }
  ::close(fd);
  return another;
}

bool FileLock::ReadNote(std::string& note, std::string* error) const {
  constexpr size_t kLongestNote = 4096;
  note.clear();
  if (state_ != State::Held) return false;
  char buffer[kLongestNote + 1];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::pread(fd_, buffer + got, sizeof buffer - got, static_cast<off_t>(got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = Reason(LockFile(), std::string("cannot be read: ") + std::strerror(errno));
      return false;
    }
    got += static_cast<size_t>(n);
  }
  if (got > kLongestNote) {
    if (error) *error = Reason(LockFile(), "holds more than " + std::to_string(kLongestNote) + " bytes");
    return false;
  }
  note.assign(buffer, got);
  return true;
}

bool FileLock::MayWriteNote() const { return state_ == State::Held && Writable({dev_, ino_}); }

std::optional<FileSeat> FileLock::LockFileSeat() const {
  if (state_ != State::Held) return std::nullopt;
  return SeatOf(fd_);
}

uint64_t FileLock::LockFileNames() const {
  struct stat st {};
  if (state_ != State::Held) return 0;
  if (::fstat(fd_, &st) != 0) return 0;
  return st.st_nlink;
}

bool FileLock::WriteNote(std::string_view note, std::string* error) const {
  if (state_ != State::Held) return false;
  const auto fail = [&](const char* step) {
    if (error) *error = Reason(LockFile(), std::string("cannot be ") + step + ": " + std::strerror(errno));
    return false;
  };
  if (!Writable({dev_, ino_})) {
    errno = EACCES;
    return fail("written");
  }
  // Over a longer note (of a note's size) the new one goes with line ends
  // up to the old length, so a process killed before the file is cut to it
  // leaves the new note whole with only line ends after it, never the old
  // one's tail.
  constexpr off_t kLongestNote = 64 * 1024;
  struct stat st {};
  std::string bytes(note);
  if (::fstat(fd_, &st) == 0 && st.st_size > static_cast<off_t>(bytes.size()) && st.st_size <= kLongestNote)
    bytes.resize(static_cast<size_t>(st.st_size), '\n');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("written");
    }
    done += static_cast<size_t>(n);
  }
  // A test's fault here is a process killed between the two steps.
  if (const int fault = bytes.size() > note.size() ? InjectedWriteFault(LockFile()) : 0) {
    errno = fault;
    return fail("cut to its length");
  }
  if (::ftruncate(fd_, static_cast<off_t>(note.size())) != 0) return fail("written");
  if (::fsync(fd_) != 0) return fail("flushed");
  return true;
}

}  // namespace platform
