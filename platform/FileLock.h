#pragma once
// An advisory lock on a kept file that several programs share (a settings
// file that stations reach through links): taken on the file the links
// lead to, and only on the file that is in place. An atomic save puts a new
// file where the old one was, so a lock that was granted on a file a save
// replaced meanwhile is let go and taken again on the new one. The kernel
// drops the lock when the process ends, however it ends.
//
// A second lock of this process on a file it holds already is granted at
// once and gives nothing back when it ends (the first holder keeps it).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// How long to try (milliseconds of real time) and how to pass the
// time between tries: `pause` waits about `ms` and returns false when the
// wait was stopped. Without one, SleepMs.
struct FileLockWait {
  uint32_t limitMs = 5000;
  std::function<bool(uint32_t ms)> pause;
};

class FileLock {
 public:
  enum class State {
    Held,           // this process holds the file's lock
    NothingToLock,  // no file there (nothing to share yet)
    Busy,           // another program held it for the whole wait (or the wait was stopped)
    Failed,         // the file could not be opened or locked: `Error()` says why
  };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  static FileLock Take(const std::filesystem::path& file, const FileLockWait& wait = {});

  State GetState() const { return state_; }
  const std::string& Error() const { return error_; }
  // The file the lock is on (the end of `file`'s links).
  const std::filesystem::path& File() const { return file_; }

 private:
  void Release();

  uint64_t dev_ = 0, ino_ = 0;
  State state_ = State::Failed;
  std::string error_;
  std::filesystem::path file_;
};

}  // namespace platform
