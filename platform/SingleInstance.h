#pragma once
// One copy of the program per machine: an exclusive lock on a lock file,
// held for the life of the process (the kernel drops it when the process
// ends, however it ends).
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

  // Tries the lock without waiting.
  static InstanceLock Acquire(const std::filesystem::path& lockFile);

 private:
  int fd_ = -1;
  InstanceLockState state_ = InstanceLockState::Unavailable;
};

// The lock file of the program, in the user's runtime folder; empty when
// there is none (Acquire then gives Unavailable).
std::filesystem::path DefaultInstanceLockFile();

}  // namespace platform
