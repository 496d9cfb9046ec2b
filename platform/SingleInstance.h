#pragma once
// One copy of the program per user and one per program folder: exclusive
// locks on lock files, held for the life of the process (the kernel drops
// them when the process ends, however it ends, so a killed copy leaves no
// stale lock).
#include <filesystem>

namespace platform {

enum class InstanceLockState {
  Acquired,       // this is the only copy
  HeldByAnother,  // another copy runs
  Unavailable,    // the lock file could not be opened: run without the guard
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

  // Tries the lock without waiting. A lock file made here gets `mode`;
  // it is opened for reading only, so another user who may read it is
  // refused by the lock rather than by its permissions.
  static InstanceLock Acquire(const std::filesystem::path& lockFile, unsigned mode = 0600);

 private:
  int fd_ = -1;
  InstanceLockState state_ = InstanceLockState::Unavailable;
};

// The lock file of the program, in the user's runtime folder; empty when
// there is none (Acquire then gives Unavailable).
std::filesystem::path DefaultInstanceLockFile();

// The lock file of a program folder: copies started by other users, or with
// other runtime folders, still share it. Readable by all (see Acquire).
std::filesystem::path ProgramFolderLockFile(const std::filesystem::path& programFolder);
inline constexpr unsigned kProgramFolderLockMode = 0644;

}  // namespace platform
