#include "platform/SingleInstance.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"

namespace {
using platform::InstanceLock;
using platform::InstanceLockState;

// The state a fresh process sees when it tries the lock, as its exit code.
int StateSeenByAnotherProcess(const std::filesystem::path& file) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(static_cast<int>(InstanceLock::Acquire(file).State()));
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, SecondCopyIsRefusedWhileTheFirstHoldsTheLock) {
  TempFolder folder;
  const auto file = folder / "peltrix.lock";
  {
    InstanceLock first = InstanceLock::Acquire(file);
    ASSERT_EQ(first.State(), InstanceLockState::Acquired);
    EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::HeldByAnother));
    EXPECT_EQ(InstanceLock::Acquire(file).State(), InstanceLockState::HeldByAnother);
    InstanceLock moved = std::move(first);  // the lock travels with the object
    EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::HeldByAnother));
  }
  // Once the holder is gone (a crashed copy included) the next copy runs.
  EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::Acquired));
}

// The program folder's lock file: another user's copy must be able to open
// it to be refused by the lock, whatever this process's umask.
TEST(SingleInstance, TheProgramFolderLockIsReadableByAll) {
  TempFolder folder;
  const auto file = platform::ProgramFolderLockFile(folder.path());
  const mode_t old = ::umask(077);
  InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
  ::umask(old);
  ASSERT_EQ(lock.State(), InstanceLockState::Acquired);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(platform::kProgramFolderLockMode));
  EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::HeldByAnother));
}

TEST(SingleInstance, UnopenableLockFileRunsWithoutTheGuard) {
  TempFolder folder;
  EXPECT_EQ(InstanceLock::Acquire(folder / "missing" / "peltrix.lock").State(), InstanceLockState::Unavailable);
}

}  // namespace
