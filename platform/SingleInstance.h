#pragma once
// One copy of the program per user and one per program folder: exclusive
// locks on lock files, held for the life of the process (the kernel drops
// them when the process ends, however it ends, so a killed copy leaves no
// stale lock).
#include <filesystem>
#include <string>

namespace platform {

enum class InstanceLockState {
  Acquired,       // this is the only copy
  HeldByAnother,  // another copy runs
  Unavailable,    // the lock file could not be opened or locked (`Why()` says why)
};

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  InstanceLockState State() const { return state_; }
  // What kept the lock from this copy, naming the file ("... is a symbolic
  // link"); empty when it was acquired or there was no file to try.
  const std::string& Why() const { return why_; }
  // Whether the held lock is on the file at `lockFile` now (its link not
  // followed): a lock file removed or replaced leaves this copy holding a
  // file no other copy can find.
  bool IsOn(const std::filesystem::path& lockFile) const;

  // Tries the lock without waiting. A lock file made here gets `mode`;
  // it is opened for reading only. Another program that holds it is named
  // (who, and what frees it, by `nextTake`). Nothing blocks on
  // the file and no link is followed: a symbolic link, a named pipe or any
  // other file that is not a regular file is Unavailable, left as it is.
  static InstanceLock Acquire(const std::filesystem::path& lockFile, unsigned mode = 0600,
                              const char* nextTake = "the next start");

 private:
  int fd_ = -1;
  InstanceLockState state_ = InstanceLockState::Unavailable;
  std::string why_;
};

// The lock file of the program, in the user's runtime folder; empty when
// there is none (Acquire then gives Unavailable).
std::filesystem::path DefaultInstanceLockFile();

// The lock file of a program folder: copies with other runtime folders
// still share it. Made 0600: whoever may open it may hold it locked and
// keep the station from starting; one that is not the station's own, or
// that others may write, is refused (Why() says so, with the mend).
std::filesystem::path ProgramFolderLockFile(const std::filesystem::path& programFolder);
inline constexpr unsigned kProgramFolderLockMode = 0600;

// This process's lock of its program folder, kept until the process ends.
// The start takes it; each later call, while it is not held or no longer on
// the folder's lock file (the file was removed or replaced), tries it again
// (what stood in the way may be mended meanwhile).
const InstanceLock& HoldProgramFolder(const std::filesystem::path& programFolder);
// The folder the process has tried to hold; empty before the first
// HoldProgramFolder (code run without the program's start).
const std::filesystem::path& ProgramFolderTried();

}  // namespace platform
