#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "../OtherUser.h"
#include "TempFolder.h"
#include "platform/Paths.h"

namespace {
using platform::FileLock;

constexpr int kFree = 0, kBusy = 1;

// What another program gets when it tries the lock file once (a fork would
// share this process's note of what it holds).
int LockSeenByAnotherProgram(const std::filesystem::path& lockFile) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(lockFile.c_str(), O_RDONLY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? kFree : kBusy);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock is on a lock file beside the file a link leads to, made at the
// first lock: a save that replaces the file by a rename does not move it.
TEST(FileLock, HeldOnALockFileBesideTheFileBehindTheLink) {
  TempFolder folder;
  const auto file = folder / "ZARODU.ini", link = folder / "station.ini", lockFile = folder / "ZARODU.ini.lock";
  std::ofstream(file) << "[Setting]\n";
  std::filesystem::permissions(file, std::filesystem::perms(0660), std::filesystem::perm_options::replace);
  std::filesystem::create_symlink(file, link);
  {
    FileLock held = FileLock::Take(link);
    ASSERT_EQ(held.GetState(), FileLock::State::Held) << held.Error();
    EXPECT_EQ(held.File(), file);
    EXPECT_EQ(held.LockFile(), lockFile);
    EXPECT_EQ(std::filesystem::status(lockFile).permissions(), std::filesystem::perms(0660)) << "the file's own";
    EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kBusy);
    EXPECT_TRUE(FileLock::HeldByAnother(link) == false) << "this process holds it";
    {
      // A second holder of this process (a save inside START's hold) does
      // not wait for its own lock, and its end does not let it go.
      FileLock nested = FileLock::Take(link, {0, {}});
      EXPECT_EQ(nested.GetState(), FileLock::State::Held);
    }
    EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kBusy);
    std::ofstream(folder / "new") << "[Setting]\n";
    std::filesystem::rename(folder / "new", file);
    EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kBusy) << "a save's rename moved the lock";
    EXPECT_EQ(FileLock::Take(file, {0, {}}).GetState(), FileLock::State::Held);
  }
  EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kFree);
  EXPECT_EQ(FileLock::Take(folder / "none" / "ZARODU.ini").GetState(), FileLock::State::NothingToLock);
  std::filesystem::create_symlink(folder / "gone.ini", folder / "dangling.ini");
  const FileLock dangling = FileLock::Take(folder / "dangling.ini");
  EXPECT_EQ(dangling.GetState(), FileLock::State::Failed);
  EXPECT_NE(dangling.Error().find("which does not exist"), std::string::npos) << dangling.Error();
}

// The note is read and rewritten in place, through the lock; a lock file
// that is a link or no regular file is refused and never followed or
// waited on.
TEST(FileLock, TheNoteStaysInTheLockFileAndABadLockFileIsRefused) {
  TempFolder folder;
  const auto file = folder / "ZARODU.ini";
  std::ofstream(file) << "[Setting]\n";
  {
    const FileLock held = FileLock::Take(file);
    ASSERT_EQ(held.GetState(), FileLock::State::Held) << held.Error();
    std::string note, error;
    ASSERT_TRUE(held.ReadNote(note, &error)) << error;
    EXPECT_EQ(note, "");
    ASSERT_TRUE(held.WriteNote("a longer note\n", &error)) << error;
    ASSERT_TRUE(held.WriteNote("short\n", &error)) << error;
    ASSERT_TRUE(held.ReadNote(note, &error)) << error;
    EXPECT_EQ(note, "short\n");
  }
  const struct stat before = [&] {
    struct stat st {};
    ::stat((folder / "ZARODU.ini.lock").c_str(), &st);
    return st;
  }();
  EXPECT_EQ(FileLock::Take(file).GetState(), FileLock::State::Held);
  struct stat after {};
  ::stat((folder / "ZARODU.ini.lock").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the lock file is made once";

  // Each says what the operator does about it.
  std::ofstream(folder / "elsewhere") << "keep";
  const std::string kMadeAnew = ", and the next START or save makes the lock file anew";
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string says;
  } bad[] = {
      {"linked.ini", [&](const auto& f) { std::filesystem::create_symlink(folder / "elsewhere", f); },
       "is a symbolic link: remove the link (what it leads to is not touched)" + kMadeAnew},
      {"folder.ini", [](const auto& f) { std::filesystem::create_directory(f); },
       "is not a regular file (a folder): remove it" + kMadeAnew},
      {"piped.ini", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "is not a regular file (a named pipe): remove it" + kMadeAnew},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder / c.name) << "x";
    c.make(FileLock::LockFileOf(folder / c.name));
    const FileLock refused = FileLock::Take(folder / c.name);
    EXPECT_EQ(refused.GetState(), FileLock::State::Failed);
    EXPECT_EQ(refused.Error(), "The lock file " + platform::Quoted(FileLock::LockFileOf(folder / c.name)) + " " + c.says);
  }
  std::ifstream in(folder / "elsewhere");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

// In a folder others may write (1777), a lock file that is not the
// station's own is refused with what mends it, by the settings file's lock
// and by a log folder's: another user's (they could rewrite its note or
// hold it locked), or one with a second name (a hard link to a file of
// root's, whose bytes a note would replace). Nothing is written to either,
// and no lock file is made beside the end of another user's link on the
// way.
TEST(FileLock, ALockFileNotTheStationsOwnIsRefused) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const auto folder = scratch / "share", secret = scratch / "secret";
  other_user::MakeShared(folder);
  std::ofstream(secret) << "root only";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::function<bool(const std::filesystem::path& lockFile)> make;
    std::string says;
  } cases[] = {
      {"another user's", [](const auto& f) { return other_user::WriteFile(f, "", 0666); },
       "belongs to user 1234, neither root nor this station's user, who could rewrite what it holds or hold it locked"},
      {"a second name of root's file",
       [&](const auto& f) { return ::link(secret.c_str(), f.c_str()) == 0; },
       "has 2 hard links (names of one file), so what is written to it lands in a file of another name too: remove "
       "this name of it, and the next START or save makes the lock file anew"},
  };
  using Take = FileLock (*)(const std::filesystem::path&, const platform::FileLockWait&);
  for (const auto& [way, take] : {std::pair<const char*, Take>{"settings", &FileLock::Take},
                                  std::pair<const char*, Take>{"log", &FileLock::TakeRefusingLinks}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way) + ", " + c.name);
      const auto file = folder / (std::string(way) + " " + c.name);
      std::ofstream(file) << "x";
      const auto lockFile = FileLock::LockFileOf(file);
      ASSERT_TRUE(c.make(lockFile));
      const FileLock refused = take(file, {0, {}});
      EXPECT_EQ(refused.GetState(), FileLock::State::Failed);
      EXPECT_NE(refused.Error().find("The lock file " + platform::Quoted(lockFile) + " " + c.says), std::string::npos)
          << refused.Error();
      EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kFree);
      std::filesystem::remove(lockFile);  // root's file keeps one other name at a time
    }
  }
  std::ifstream in(secret);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root only");

  const auto planted = folder / "ZARODU.ini";
  ASSERT_TRUE(other_user::PlantLink(secret, planted));
  const FileLock linked = FileLock::Take(planted);
  EXPECT_EQ(linked.GetState(), FileLock::State::Failed);
  EXPECT_NE(linked.Error().find("the link " + platform::Quoted(planted) + " on its way belongs to user 1234"),
            std::string::npos)
      << linked.Error();
  EXPECT_FALSE(std::filesystem::exists(FileLock::LockFileOf(secret)));
}

}  // namespace
