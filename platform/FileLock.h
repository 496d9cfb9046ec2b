#pragma once
// An advisory lock that several programs sharing a kept file agree on (a
// settings file that stations reach through links). It is not on the file
// itself, which every save replaces by a rename, but on a lock file beside
// the file the links lead to, "<name>.lock", made at the first lock and
// never renamed or replaced, so no save of the file moves it. The lock file
// may hold a short note of the holders' own, read and rewritten in place
// while the lock is held. The kernel drops the lock when the process ends,
// however it ends. A lock file is never opened through a link, and only
// the station's own is taken: one of root's or the station's user that no
// one else may write (another user's could be rewritten or held by them).
// It is made 0600 whatever the mode of the file it guards, and one left
// wider (an earlier release made them 0644) is replaced by a fresh 0600 one
// as it is taken (platform/LockFileRenewal): whoever may read a lock file
// may hold it locked, through a descriptor kept however it is narrowed.
//
// A second lock of this process on a file it holds already is granted at
// once and gives nothing back when it ends (the first holder keeps it).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/FileSeat.h"
#include "platform/LockFileRenewal.h"
#include "platform/LockHolders.h"

namespace platform {

// How long to try (milliseconds of real time) and how to pass the
// time between tries: `pause` waits about `ms` and returns false when the
// wait was stopped. Without one, SleepMs.
struct FileLockWait {
  uint32_t limitMs = 5000;
  std::function<bool(uint32_t ms)> pause;
  // What the note becomes in a lock file replaced as it is taken (one
  // another user could have opened), given the seats of the old lock file
  // and of the new one; without it, the note is kept as it is.
  RenewedNote renewNote = {};
};

class FileLock {
 public:
  enum class State {
    Held,           // this process holds the lock
    NothingToLock,  // the file's folder is not there (nothing to share yet)
    Busy,           // another program held it for the whole wait (or the wait was stopped)
    Failed,         // the lock file could not be made, opened or locked: `Error()` says why
  };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The lock of the file `file` leads to now; its links are followed once,
  // here, and File() names where they ended. The way there is held to the
  // program check's rule (platform/TrustedPath): one another user could
  // change is refused (Failed, `Error()` says why and what mends it).
  static FileLock Take(const std::filesystem::path& file, const FileLockWait& wait = {});
  // The same for a file of a log folder: a link in its place is refused
  // (Failed, `Error()` says so), so no lock file is ever made beside where
  // a link planted there leads; so is a folder another user could choose
  // (WriteFolderRefusal), as for the log itself.
  static FileLock TakeRefusingLinks(const std::filesystem::path& file, const FileLockWait& wait = {});
  // The lock file of a file: "<name>.lock" beside it.
  static std::filesystem::path LockFileOf(const std::filesystem::path& file);
  // Whether another process holds the lock of `file` (the end of its links)
  // at this moment; never waits, and takes nothing.
  static bool HeldByAnother(const std::filesystem::path& file);

  // Tests: `watch` is called with the lock file between its open and its
  // lock, where another program may replace or remove it; an empty
  // function ends it.
  static void SetOpenedWatchForTests(std::function<void(const std::filesystem::path& lockFile)> watch);

  State GetState() const { return state_; }
  const std::string& Error() const { return error_; }
  // When Busy: the processes that held it at the end of the wait.
  const LockHolders& Holders() const { return holders_; }
  // When Busy: who held it and what frees it (HeldLockText).
  std::string HeldText(const LockUse& use) const;
  // The file the lock guards (the end of `file`'s links when it was taken).
  const std::filesystem::path& File() const { return file_; }
  std::filesystem::path LockFile() const { return LockFileOf(file_); }

  // The lock file's note, while held: false with `error` set when it cannot
  // be read or written (a lock file opened read-only cannot be written).
  bool ReadNote(std::string& note, std::string* error) const;
  bool WriteNote(std::string_view note, std::string* error) const;
  // While held: whether this process may write the note (a lock file it may
  // only read is locked all the same), where the lock file sits (a copy of
  // it sits elsewhere) and its names (hard links).
  bool MayWriteNote() const;
  std::optional<FileSeat> LockFileSeat() const;
  uint64_t LockFileNames() const;

 private:
  static FileLock TakeAt(const std::filesystem::path& file, const FileLockWait& wait);
  void Release();

  uint64_t dev_ = 0, ino_ = 0;
  int fd_ = -1;  // shared by this process's holders; the last one closes it
  State state_ = State::Failed;
  std::string error_;
  LockHolders holders_;
  struct stat busy_ {};  // when Busy: the lock file as last opened
  std::filesystem::path file_;
};

}  // namespace platform
