#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TempFolder.h"

namespace {
using platform::FileLock;

constexpr int kFree = 0, kBusy = 1;

// What another program gets when it tries the file's lock once (a fork
// would share this process's note of what it holds).
int LockSeenByAnotherProgram(const std::filesystem::path& file) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? kFree : kBusy);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock is on the file a link leads to, and on the file in place: a
// save that replaced it leaves the old file's lock guarding nothing.
TEST(FileLock, HeldOnTheFileInPlaceBehindTheLink) {
  TempFolder folder;
  const auto file = folder / "ZARODU.ini", link = folder / "station.ini";
  std::ofstream(file) << "[Setting]\n";
  std::filesystem::create_symlink(file, link);
  {
    FileLock held = FileLock::Take(link);
    ASSERT_EQ(held.GetState(), FileLock::State::Held) << held.Error();
    EXPECT_EQ(held.File(), file);
    EXPECT_EQ(LockSeenByAnotherProgram(file), kBusy);
    {
      // A second holder of this process (a save inside START's hold) does
      // not wait for its own lock, and its end does not let it go.
      FileLock nested = FileLock::Take(link, {0, {}});
      EXPECT_EQ(nested.GetState(), FileLock::State::Held);
    }
    EXPECT_EQ(LockSeenByAnotherProgram(link), kBusy);
    std::ofstream(folder / "new") << "[Setting]\n";
    std::filesystem::rename(folder / "new", file);
    EXPECT_EQ(LockSeenByAnotherProgram(link), kFree) << "the replaced file's lock held the new one";
  }
  EXPECT_EQ(LockSeenByAnotherProgram(link), kFree);
  EXPECT_EQ(FileLock::Take(folder / "none.ini").GetState(), FileLock::State::NothingToLock);
  std::filesystem::create_symlink(folder / "gone.ini", folder / "dangling.ini");
  const FileLock dangling = FileLock::Take(folder / "dangling.ini");
  EXPECT_EQ(dangling.GetState(), FileLock::State::Failed);
  EXPECT_NE(dangling.Error().find("which does not exist"), std::string::npos) << dangling.Error();
}

}  // namespace
