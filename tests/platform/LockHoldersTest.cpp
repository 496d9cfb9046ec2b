#include "platform/LockHolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../LockHolding.h"
#include "../OtherUser.h"
#include "TempFolder.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/TrustedPath.h"

namespace fs = std::filesystem;

namespace {

using lock_holding::AllEnded;
using lock_holding::EndAll;
using lock_holding::Hold;
using lock_holding::Holding;
using lock_holding::Kind;
using platform::FileLock;
using platform::InstanceLock;
using platform::InstanceLockState;

std::string LastLine(const std::string& text) {
  const std::string body = text.ends_with("\n") ? text.substr(0, text.size() - 1) : text;
  const size_t start = body.rfind('\n');
  return start == std::string::npos ? std::string() : body.substr(start + 1);
}

int RunShell(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

// A station's try of one of its lock files: whether it was refused as
// held, the box's text on who holds it, and whether it was had.
struct Try {
  bool refusedAsHeld = false;
  std::string text;
  bool had = false;
};

struct LockKind {
  const char* name;
  const char* lockName;
  std::function<Try(const fs::path& folder)> take;
};

const LockKind kLockKinds[] = {
    {"the line's settings", "ZARODU.ini.lock",
     [](const fs::path& folder) {
       const FileLock lock = FileLock::Take(folder / "ZARODU.ini", {0, {}, {}});
       return Try{lock.GetState() == FileLock::State::Busy, lock.HeldText({"a station", "the next START", 0}),
                  lock.GetState() == FileLock::State::Held};
     }},
    {"the daily logs", "DailyLog.lock",
     [](const fs::path& folder) {
       const FileLock lock = FileLock::TakeRefusingLinks(folder / "DailyLog", {0, {}, {}});
       return Try{lock.GetState() == FileLock::State::Busy, lock.HeldText({"a copy", "the next run", 0}),
                  lock.GetState() == FileLock::State::Held};
     }},
    {"the program folder", "peltrix.lock",
     [](const fs::path& folder) {
       const InstanceLock lock = InstanceLock::Acquire(platform::ProgramFolderLockFile(folder),
                                                       platform::kProgramFolderLockMode, "the next START");
       return Try{lock.State() == InstanceLockState::Unavailable, lock.Why(),
                  lock.State() == InstanceLockState::Acquired};
     }},
};

// A lock file that a program other than a station holds (a previous
// release's 0644 one, as another user or a shell could hold it) names
// every process that holds it, however the lock was handed on, and its
// mend frees it: once what the box asks is done (its command run as told,
// the user it names ending theirs), the station takes the lock, and the
// lock file is one only the station's user may open, as the box said.
void ExpectEveryHolderNamedAndFreed(bool anotherUsers) {
  const uid_t me = ::geteuid();
  constexpr uid_t kPlainStation = other_user::kUid + 1;
  struct Case {
    const char* what;
    Kind kind;
    uid_t holder;
    uid_t station;
    // What the text names, given the holders' ids.
    std::function<std::string(const Holding&)> names;
    // The mend's last line, given the holders and the lock file.
    std::function<std::string(const Holding&, const fs::path&)> lastLine;
  };
  const std::string mine = "user " + platform::UserNameOf(me) + "'s process";
  const std::string theirs = "user " + platform::UserNameOf(other_user::kUid) + "'s process";
  const auto both = [](const Holding& h) { return std::to_string(h.taker) + " (sleep) and " + std::to_string(h.child); };
  const Case cases[] = {
      {"this user's process", Kind::Own, me, me,
       [&](const Holding& h) { return mine + " " + std::to_string(h.taker) + " (sleep), not by a station"; },
       [](const Holding& h, const fs::path&) { return "kill " + std::to_string(h.taker); }},
      {"a child that inherited the descriptor", Kind::Inherited, me, me,
       [&](const Holding& h) { return mine + "es " + both(h) + " (sleep), not by a station"; },
       [](const Holding& h, const fs::path&) {
         return "kill " + std::to_string(h.taker) + " " + std::to_string(h.child);
       }},
      {"a descriptor passed on, its taker ended", Kind::Passed, me, me,
       [&](const Holding& h) { return mine + " " + std::to_string(h.child) + " (sleep), not by a station"; },
       [](const Holding& h, const fs::path&) { return "kill " + std::to_string(h.child); }},
      {"another user's processes", Kind::Inherited, other_user::kUid, me,
       [&](const Holding& h) { return theirs + "es " + both(h) + " (sleep), not by a station"; },
       [](const Holding& h, const fs::path&) {
         return "kill " + std::to_string(h.taker) + " " + std::to_string(h.child);
       }},
      // A plain user's station may not look at another user's processes,
      // nor replace or narrow root's lock file in root's folder.
      {"another user's processes, a plain user's station in root's folder", Kind::Inherited, other_user::kUid,
       kPlainStation,
       [&](const Holding& h) {
         return theirs + " " + std::to_string(h.taker) + " (sleep) and any process of theirs it handed the lock to";
       },
       [](const Holding&, const fs::path& lockFile) {
         return "chown " + std::to_string(kPlainStation) + " " + platform::ShellQuoted(lockFile) + " && chmod 600 " +
                platform::ShellQuoted(lockFile);
       }},
  };
  for (const Case& c : cases) {
    if ((c.holder != me || c.station != me) != anotherUsers) continue;
    for (const LockKind& lock : kLockKinds) {
      SCOPED_TRACE(std::string(c.what) + ", " + lock.name);
      TempFolder folder;
      ::chmod(folder.path().c_str(), 0755);
      const fs::path lockFile = folder / lock.lockName;
      std::ofstream(lockFile).close();
      ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
      const Holding holding = Hold(lockFile, c.kind, c.holder);
      ASSERT_TRUE(holding.ok) << "the holders did not start";
      Try refused;
      {
        const other_user::ActingAs station(c.station == me ? 0 : c.station);
        ASSERT_TRUE(station.Ok());
        refused = lock.take(folder.path());
      }
      EXPECT_TRUE(refused.refusedAsHeld) << refused.text;
      EXPECT_NE(refused.text.find(platform::Quoted(lockFile) + " is held locked by " + c.names(holding)),
                std::string::npos)
          << refused.text;
      const std::string mend = LastLine(refused.text);
      EXPECT_EQ(mend, c.lastLine(holding, lockFile)) << refused.text;
      // The mend done: its command run as it says (as root where it says
      // so), and a user it asks ends theirs.
      if (mend.starts_with("kill ") || mend.starts_with("chown ")) {
        EXPECT_EQ(RunShell(mend), 0) << mend;
      }
      if (refused.text.find("Ask user") != std::string::npos) EndAll(holding);
      const bool freed = AllEnded({holding.taker, holding.child});
      EXPECT_TRUE(freed) << "waited 10 s for the holders to end after the mend: " << refused.text;
      if (!freed) EndAll(holding);
      Try again;
      {
        const other_user::ActingAs station(c.station == me ? 0 : c.station);
        ASSERT_TRUE(station.Ok());
        again = lock.take(folder.path());
      }
      EXPECT_TRUE(again.had) << "after the mend of: " << refused.text << "\n" << again.text;
      struct stat st {};
      ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << "the lock file after the mend of: " << refused.text;
      EXPECT_TRUE(st.st_uid == c.station || st.st_uid == 0) << st.st_uid;
    }
  }
}

TEST(LockHolders, ThisUsersProgramsHoldingALockFileAreNamedAndTheMendFreesIt) {
  ExpectEveryHolderNamedAndFreed(false);
}

TEST(LockHolders, AnotherUsersProgramsHoldingALockFileAreNamedAndTheMendFreesIt) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  ExpectEveryHolderNamedAndFreed(true);
}

}  // namespace
