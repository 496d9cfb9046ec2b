#include "platform/SingleInstance.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "../OtherUser.h"
#include "TempFolder.h"
#include "platform/Paths.h"

namespace {
using platform::InstanceLock;
using platform::InstanceLockState;
namespace fs = std::filesystem;

// The state a fresh process sees when it tries the lock, as its exit code.
int StateSeenByAnotherProcess(const fs::path& file) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(static_cast<int>(InstanceLock::Acquire(file).State()));
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Seen {
  int state = -1;   // an InstanceLockState; -1 when the other user could not be had
  std::string why;
};

// What a process of another user (nobody) sees when it tries the program
// folder's lock, told through a pipe. Root only: run as a plain user, the
// caller skips.
Seen SeenByAnotherUser(const fs::path& file) {
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
    const InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
    const std::string told = std::to_string(static_cast<int>(lock.State())) + lock.Why();
    const bool all = ::write(fds[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
    ::_exit(all ? 0 : 1);
  }
  ::close(fds[1]);
  std::string told;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || told.empty()) return {};
  return {told[0] - '0', told.substr(1)};
}

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root"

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

// The program folder's lock file, made under a narrow umask: a copy of
// another user must be refused by the lock, not left without it.
TEST(SingleInstance, AnotherUsersCopyIsRefusedByTheProgramFolderLock) {
  SKIP_UNLESS_ROOT();
  TempFolder folder;
  fs::permissions(folder.path(), fs::perms(0755), fs::perm_options::replace);
  const auto file = platform::ProgramFolderLockFile(folder.path());
  const mode_t old = ::umask(077);
  InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
  ::umask(old);
  ASSERT_EQ(lock.State(), InstanceLockState::Acquired);
  const Seen seen = SeenByAnotherUser(file);
  EXPECT_EQ(seen.state, static_cast<int>(InstanceLockState::HeldByAnother)) << seen.why;
  EXPECT_EQ(seen.why, "\"" + file.string() + "\" is held by another copy");
}

// A lock file that cannot be had is Unavailable at once, saying why, and
// is left as it is: nothing follows a link or waits on a named pipe. In a
// program folder others may write, another user's lock file (they could
// hold it for good) and a second name of a file are not the folder's.
TEST(SingleInstance, ALockFileThatCannotBeHadSaysWhy) {
  TempFolder folder;
  const fs::path target = folder / "target.txt";
  std::ofstream(target) << "kept";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string why;  // after the lock file's path
    bool anotherUser = false;
    bool removed = false;  // the command that removes it follows on a line of its own
  };
  const std::string kRemove = ": remove it, and the next START makes the lock file anew";
  const std::string kLink = " is a symbolic link: remove the link (what it leads to is not touched), and the next "
                            "START makes the lock file anew";
  const Case cases[] = {
      {"link", [&](const fs::path& f) { fs::create_symlink(target, f); }, kLink},
      {"link to nothing", [&](const fs::path& f) { fs::create_symlink(folder / "gone", f); }, kLink},
      {"pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       " is not a regular file (a named pipe)" + kRemove},
      {"folder", [](const fs::path& f) { fs::create_directory(f); }, " is not a regular file (a folder)" + kRemove},
      {"no folder", [](const fs::path& f) { fs::remove(f.parent_path()); }, " cannot be made (No such file or directory)"},
      {"a second name", [&](const fs::path& f) { fs::create_hard_link(target, f); },
       " has 2 hard links (names of one file), so what is written to it lands in a file of another name too: remove "
       "this name of it, and the next START makes the lock file anew",
       false, true},
      {"another user's",
       [](const fs::path& f) {
         other_user::MakeShared(f.parent_path());
         ASSERT_TRUE(other_user::WriteFile(f, "", 0644));
       },
       " belongs to user 1234, neither root nor this station's user: remove it (its owner or root may), and the next "
       "START makes the lock file anew",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.anotherUser && !other_user::Available()) continue;  // acting as another user needs root
    const fs::path file = folder / "Line 3 station 12" / c.what / "peltrix.lock";
    fs::create_directories(file.parent_path());
    c.make(file);
    const InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
    EXPECT_EQ(lock.State(), InstanceLockState::Unavailable);
    EXPECT_EQ(lock.Why(), "\"" + file.string() + "\"" + c.why +
                              (c.removed ? ":\nrm " + platform::ShellQuoted(file) + "\n" : std::string()));
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  EXPECT_FALSE(fs::exists(folder / "gone"));
}

// Another user's lock file it may not read, and a program folder it may
// not write: that user's copy is told why.
TEST(SingleInstance, AnotherUserWhoCannotOpenOrMakeTheLockIsToldWhy) {
  SKIP_UNLESS_ROOT();
  TempFolder folder;
  fs::permissions(folder.path(), fs::perms(0755), fs::perm_options::replace);
  const fs::path unreadable = folder / "unreadable" / "peltrix.lock", unwritable = folder / "unwritable" / "peltrix.lock";
  for (const fs::path& file : {unreadable, unwritable}) {
    fs::create_directory(file.parent_path());
    fs::permissions(file.parent_path(), fs::perms(0755), fs::perm_options::replace);
  }
  std::ofstream(unreadable).close();
  fs::permissions(unreadable, fs::perms(0600), fs::perm_options::replace);
  const Seen denied = SeenByAnotherUser(unreadable), readOnly = SeenByAnotherUser(unwritable);
  EXPECT_EQ(denied.state, static_cast<int>(InstanceLockState::Unavailable));
  EXPECT_EQ(denied.why, "\"" + unreadable.string() +
                            "\" cannot be opened (Permission denied): remove it, or replace it with an empty file that "
                            "this user may read");
  EXPECT_EQ(readOnly.state, static_cast<int>(InstanceLockState::Unavailable));
  EXPECT_EQ(readOnly.why, "\"" + unwritable.string() +
                              "\" cannot be made (Permission denied): let this user write in the program folder, or "
                              "put an empty file of that name there that this user may read");
}

// The program's hold on its folder: tried again while not held, so a cause
// mended meanwhile lets the next START have it.
TEST(SingleInstance, TheProgramFolderHoldIsTriedAgainUntilHeld) {
  TempFolder folder;
  const fs::path file = platform::ProgramFolderLockFile(folder.path());
  fs::create_symlink(folder / "elsewhere", file);
  EXPECT_EQ(platform::HoldProgramFolder(folder.path()).State(), InstanceLockState::Unavailable);
  EXPECT_EQ(platform::ProgramFolderTried(), folder.path());
  fs::remove(file);
  EXPECT_EQ(platform::HoldProgramFolder(folder.path()).State(), InstanceLockState::Acquired);
  EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::HeldByAnother));
  EXPECT_EQ(platform::HoldProgramFolder(folder.path()).State(), InstanceLockState::Acquired);
}

// A lock file removed or replaced under the hold: the hold moves to the
// file in place, and while another holds that one, this copy holds none.
TEST(SingleInstance, TheProgramFolderHoldFollowsTheLockFileInPlace) {
  TempFolder folder;
  const fs::path file = platform::ProgramFolderLockFile(folder.path());
  ASSERT_EQ(platform::HoldProgramFolder(folder.path()).State(), InstanceLockState::Acquired);
  const auto replace = [&file] {
    fs::remove(file);
    std::ofstream(file).close();
  };
  replace();
  EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::Acquired)) << "before the next call";
  EXPECT_EQ(platform::HoldProgramFolder(folder.path()).State(), InstanceLockState::Acquired);
  EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::HeldByAnother));

  replace();
  const InstanceLock another = InstanceLock::Acquire(file);
  ASSERT_EQ(another.State(), InstanceLockState::Acquired);
  const InstanceLock& hold = platform::HoldProgramFolder(folder.path());
  EXPECT_EQ(hold.State(), InstanceLockState::HeldByAnother);
  EXPECT_EQ(hold.Why(), platform::Quoted(file) + " is held by another copy");
}

}  // namespace
