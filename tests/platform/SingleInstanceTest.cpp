#include "platform/SingleInstance.h"

#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "../OtherUser.h"
#include "../RivalCopies.h"
#include "TempFolder.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"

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
uid_t NobodyUid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? nobody->pw_uid : 65534;
}

Seen SeenByAnotherUser(const fs::path& file) {
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = NobodyUid();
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

// The program folder's lock file is the station user's alone: another
// user can neither hold it (and so keep the station from starting) nor
// run a copy of theirs on the folder, which is refused with the reason.
TEST(SingleInstance, AnotherUserCannotOpenTheProgramFolderLock) {
  SKIP_UNLESS_ROOT();
  TempFolder folder;
  fs::permissions(folder.path(), fs::perms(0755), fs::perm_options::replace);
  const auto file = platform::ProgramFolderLockFile(folder.path());
  {
    const InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
    ASSERT_EQ(lock.State(), InstanceLockState::Acquired);
  }
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  // Free now: another user still cannot take it.
  const Seen seen = SeenByAnotherUser(file);
  EXPECT_EQ(seen.state, static_cast<int>(InstanceLockState::Unavailable)) << seen.why;
  EXPECT_NE(seen.why.find("cannot be opened (Permission denied)"), std::string::npos) << seen.why;
}

// A lock file that an earlier release left open to others' reads (0644)
// is replaced by a fresh 0600 one as it is taken, the program folder's and
// the runtime folder's alike: a descriptor another user opened before
// holds a file no copy locks any more. One only its owner may open stays.
TEST(SingleInstance, ALockFileLeftWiderIsReplacedAsItIsTaken) {
  TempFolder folder;
  for (const unsigned mode : {0644u, 0640u, 0604u, 0400u, 0600u}) {
    for (const fs::path& file : {platform::ProgramFolderLockFile(folder.path()), folder / "peltrix-QVMP.lock"}) {
      SCOPED_TRACE(file.filename().string() + ", mode " + std::to_string(mode));
      std::ofstream(file).close();
      ASSERT_EQ(::chmod(file.c_str(), mode), 0);
      const int early = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(early, 0);
      const bool othersCould = (mode & 077u) != 0;
      {
        const InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
        EXPECT_EQ(lock.State(), InstanceLockState::Acquired) << lock.Why();
        EXPECT_TRUE(lock.IsOn(file));
        EXPECT_EQ(StateSeenByAnotherProcess(file), static_cast<int>(InstanceLockState::HeldByAnother));
        EXPECT_EQ(::flock(early, LOCK_EX | LOCK_NB) == 0, othersCould) << "what was opened before is what is locked";
      }
      ::close(early);
      EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), othersCould ? 0600u : mode);
      fs::remove(file);
    }
  }
}

// Copies started together on a previous release's lock file, each
// replacing it where it holds it first: one runs, the others are told
// another copy does.
TEST(SingleInstance, CopiesReplacingOneLockFileAtOnceExcludeEachOther) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder folder;
    const fs::path file = platform::ProgramFolderLockFile(folder.path());
    std::ofstream(file).close();
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    static InstanceLock kept;
    EXPECT_EQ(rival_copies::TakenAtOnce(4, [&] {
                kept = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
                return kept.State() == InstanceLockState::Acquired;
              }),
              1);
    EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0600u);
  }
}

// A previous release's lock file that another user opened and holds is
// told as theirs, naming them and their process, never as another copy;
// once they let go it is replaced.
TEST(SingleInstance, ALockFileAnotherUserHoldsNamesThem) {
  SKIP_UNLESS_ROOT();
  TempFolder folder;
  fs::permissions(folder.path(), fs::perms(0755), fs::perm_options::replace);
  const fs::path file = platform::ProgramFolderLockFile(folder.path());
  std::ofstream(file).close();
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const pid_t holder = other_user::HoldLocked(file);
  ASSERT_GT(holder, 0);
  {
    const InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
    EXPECT_EQ(lock.State(), InstanceLockState::Unavailable);
    EXPECT_EQ(lock.Why().find("another copy"), std::string::npos) << lock.Why();
    EXPECT_NE(lock.Why().find(platform::Quoted(file) + " is held locked by user " +
                              platform::UserNameOf(other_user::kUid) + "'s process " + std::to_string(holder)),
              std::string::npos)
        << lock.Why();
    EXPECT_TRUE(lock.Why().ends_with("\nkill " + std::to_string(holder) + "\n")) << lock.Why();
  }
  other_user::EndHold(holder);
  EXPECT_EQ(InstanceLock::Acquire(file, platform::kProgramFolderLockMode).State(), InstanceLockState::Acquired);
  EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0600u);
}

// A lock file that cannot be had is Unavailable at once, saying why and
// everything wrong with it, with the command that mends it, and is left as
// it is: nothing follows a link or waits on a named pipe. Another user's
// lock file, or one others may write, could be held by them for good. A
// second name is no fault (a hard-link snapshot of the station made it).
TEST(SingleInstance, ALockFileThatCannotBeHadSaysWhy) {
  TempFolder folder;
  const fs::path target = folder / "target.txt";
  std::ofstream(target) << "kept";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string why;  // after the lock file's path; empty: acquired
    std::function<std::string(const fs::path&)> command;  // the last line, when one mends it
    bool anotherUser = false;
  };
  const std::string kRemove = ": remove it, and the next START makes the lock file anew";
  const std::string kLink = " is a symbolic link: remove the link (what it leads to is not touched), and the next "
                            "START makes the lock file anew";
  const auto rm = [](const fs::path& f) { return "rm -f " + platform::ShellQuoted(f); };
  const Case cases[] = {
      {"link", [&](const fs::path& f) { fs::create_symlink(target, f); }, kLink, rm},
      {"link to nothing", [&](const fs::path& f) { fs::create_symlink(folder / "gone", f); }, kLink, rm},
      {"pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       " is not a regular file (a named pipe)" + kRemove, rm},
      {"folder", [](const fs::path& f) { fs::create_directory(f); }, " is not a regular file (a folder)" + kRemove,
       [](const fs::path& f) { return "rm -rf " + platform::ShellQuoted(f); }},
      {"no folder", [](const fs::path& f) { fs::remove(f.parent_path()); }, " cannot be made (No such file or directory)",
       {}},
      {"a second name", [&](const fs::path& f) { fs::create_hard_link(target, f); }, "", {}},
      {"open to others' writes",
       [](const fs::path& f) {
         std::ofstream(f).close();
         ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
       },
       " may be written by others (mode 0666): they could hold it locked and keep the station from starting",
       [](const fs::path& f) { return "chmod go-w " + platform::ShellQuoted(f); }},
      {"another user's",
       [](const fs::path& f) {
         std::ofstream(f).close();
         ASSERT_EQ(::lchown(f.c_str(), other_user::kUid, other_user::kUid), 0);
       },
       " belongs to user 1234, neither root nor this station's user: they could hold it locked and keep the station "
       "from starting",
       [](const fs::path& f) { return "chown root " + platform::ShellQuoted(f); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.anotherUser && !other_user::Available()) continue;  // acting as another user needs root
    const fs::path file = folder / "Line 3 station 12" / c.what / "peltrix.lock";
    fs::create_directories(file.parent_path());
    c.make(file);
    const InstanceLock lock = InstanceLock::Acquire(file, platform::kProgramFolderLockMode);
    if (c.why.empty()) {
      EXPECT_EQ(lock.State(), InstanceLockState::Acquired) << lock.Why();
      continue;
    }
    EXPECT_EQ(lock.State(), InstanceLockState::Unavailable);
    const std::string named = "\"" + file.string() + "\"" + c.why;
    EXPECT_EQ(lock.Why().substr(0, named.size()), named) << lock.Why();
    if (!c.command) continue;
    const std::string last = c.command(file) + "\n";
    ASSERT_GE(lock.Why().size(), last.size());
    EXPECT_EQ(lock.Why().substr(lock.Why().size() - last.size()), last) << lock.Why();
    EXPECT_EQ(lock.Why()[lock.Why().size() - last.size() - 1], '\n') << "the command stands alone on its line";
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
  const std::string user = platform::UserNameOf(NobodyUid());
  EXPECT_EQ(denied.why, "\"" + unreadable.string() +
                            "\" cannot be opened (Permission denied): replace it with an empty lock file that only this "
                            "user may open, run (as root):\ninstall -m 600 -o " + user + " /dev/null " +
                            platform::ShellQuoted(unreadable) + "\n");
  EXPECT_EQ(readOnly.state, static_cast<int>(InstanceLockState::Unavailable));
  EXPECT_EQ(readOnly.why, "\"" + unwritable.string() +
                              "\" cannot be made (Permission denied): let this user write in the program folder, or "
                              "make an empty lock file there that only this user may open, run (as root):\ninstall -m "
                              "600 -o " + user + " /dev/null " + platform::ShellQuoted(unwritable) + "\n");
  // The command run as told gives a lock file that user holds, and no one else may open.
  for (const fs::path& file : {unreadable, unwritable}) {
    ASSERT_EQ(std::system(("install -m 600 -o " + user + " /dev/null " + platform::ShellQuoted(file)).c_str()), 0);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    EXPECT_EQ(SeenByAnotherUser(file).state, static_cast<int>(InstanceLockState::Acquired)) << file;
  }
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
