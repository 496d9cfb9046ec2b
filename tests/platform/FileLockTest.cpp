#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "../OtherUser.h"
#include "../RivalCopies.h"
#include "TempFolder.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"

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
  std::filesystem::permissions(file, std::filesystem::perms(0666), std::filesystem::perm_options::replace);
  std::filesystem::create_symlink(file, link);
  {
    FileLock held = FileLock::Take(link);
    ASSERT_EQ(held.GetState(), FileLock::State::Held) << held.Error();
    EXPECT_EQ(held.File(), file);
    EXPECT_EQ(held.LockFile(), lockFile);
    // Whoever may open a lock file may hold it: only the station's user,
    // whatever the mode of the file it guards.
    EXPECT_EQ(std::filesystem::status(lockFile).permissions(), std::filesystem::perms(0600));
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
    const auto lockFile = FileLock::LockFileOf(folder / c.name);
    c.make(lockFile);
    const FileLock refused = FileLock::Take(folder / c.name);
    EXPECT_EQ(refused.GetState(), FileLock::State::Failed);
    const std::string named = "The lock file " + platform::Quoted(lockFile) + " " + c.says + ":\n";
    ASSERT_EQ(refused.Error().substr(0, named.size()), named) << refused.Error();
    // The command that follows, pasted, clears the way for the next lock.
    const std::string command = refused.Error().substr(named.size(), refused.Error().size() - named.size() - 1);
    ASSERT_EQ(std::system(("cd " + platform::ShellQuoted(folder.path()) + " && " + command).c_str()), 0) << command;
    EXPECT_EQ(FileLock::Take(folder / c.name).GetState(), FileLock::State::Held);
  }
  std::ifstream in(folder / "elsewhere");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

// The command a refusal prints: alone on the line that ends it.
std::string LockMendLine(const std::string& refusal) {
  if (refusal.empty() || refusal.back() != '\n') return {};
  const size_t cut = refusal.rfind('\n', refusal.size() - 2);
  return cut == std::string::npos ? std::string() : refusal.substr(cut + 1, refusal.size() - cut - 2);
}

// A file of another user's in a folder of root's: root put it there.
bool TheirFile(const std::filesystem::path& file, mode_t mode) {
  std::ofstream(file).close();
  return ::chmod(file.c_str(), mode) == 0 && ::lchown(file.c_str(), other_user::kUid, other_user::kUid) == 0;
}

// A lock file that is not the station's own is refused, by the settings
// file's lock and by a log folder's, naming everything wrong with it at
// once and the one command that mends it all: another user's (they could
// hold it locked), or one others may write (they could rewrite the line's
// record in it). A second name is no fault: in a folder no one else may
// write, no one else made it (a hard-link snapshot of a station made it).
// A share others may write is refused as a folder, sticky bit or not, and
// no lock file is made there.
TEST(FileLock, ALockFileNotTheStationsOwnIsRefusedWithOneMend) {
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const auto folder = scratch / "share", snapshot = scratch / "snapshot";
  for (const auto& f : {folder, snapshot}) {
    std::filesystem::create_directories(f);
    ::chmod(f.c_str(), 0755);
  }
  const struct {
    const char* name;
    bool needsOther;
    std::function<bool(const std::filesystem::path& lockFile)> make;
    std::vector<std::string> says;  // empty: taken
  } cases[] = {
      {"a second name", false,
       [&](const auto& f) {
         const auto other = snapshot / f.filename();
         std::ofstream(other).close();
         ::chmod(other.c_str(), 0600);
         return ::link(other.c_str(), f.c_str()) == 0;
       },
       {}},
      {"open to others' writes", false,
       [](const auto& f) {
         std::ofstream(f).close();
         return ::chmod(f.c_str(), 0666) == 0;
       },
       {"may be written by others (mode 0666)"}},
      {"another user's", true, [](const auto& f) { return TheirFile(f, 0600); },
       {"belongs to user 1234, neither root nor this station's user", "start this station as that user"}},
      {"another user's, open to others' writes", true, [](const auto& f) { return TheirFile(f, 0666); },
       {"belongs to user 1234", ", and may be written by others (mode 0666)", "start this station as that user"}},
  };
  using Take = FileLock (*)(const std::filesystem::path&, const platform::FileLockWait&);
  for (const auto& [way, take] : {std::pair<const char*, Take>{"settings", &FileLock::Take},
                                  std::pair<const char*, Take>{"log", &FileLock::TakeRefusingLinks}}) {
    for (const auto& c : cases) {
      if (c.needsOther && !other_user::Available()) continue;
      SCOPED_TRACE(std::string(way) + ", " + c.name);
      const auto file = folder / (std::string(way) + " " + c.name);
      std::ofstream(file) << "x";
      const auto lockFile = FileLock::LockFileOf(file);
      ASSERT_TRUE(c.make(lockFile));
      if (c.says.empty()) {
        const FileLock taken = take(file, {0, {}});
        EXPECT_EQ(taken.GetState(), FileLock::State::Held) << taken.Error();
        continue;
      }
      const FileLock refused = take(file, {0, {}});
      EXPECT_EQ(refused.GetState(), FileLock::State::Failed);
      EXPECT_EQ(refused.Error().rfind("The lock file " + platform::Quoted(lockFile) + " ", 0), 0u) << refused.Error();
      for (const std::string& said : c.says) EXPECT_NE(refused.Error().find(said), std::string::npos) << refused.Error();
      EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kFree);
      // One paste mends all of it.
      const std::string command = LockMendLine(refused.Error());
      ASSERT_EQ(std::system(("cd " + platform::ShellQuoted(scratch.path()) + " && " + command).c_str()), 0) << command;
      const FileLock mended = take(file, {0, {}});
      EXPECT_EQ(mended.GetState(), FileLock::State::Held) << mended.Error();
    }
  }

  const auto open = scratch / "open share";
  other_user::MakeShared(open);
  std::ofstream(open / "ZARODU.ini") << "x";
  const FileLock inOpen = FileLock::Take(open / "ZARODU.ini");
  EXPECT_EQ(inOpen.GetState(), FileLock::State::Failed);
  EXPECT_NE(inOpen.Error().find("others may write the folder " + platform::Quoted(open)), std::string::npos)
      << inOpen.Error();
  EXPECT_FALSE(std::filesystem::exists(FileLock::LockFileOf(open / "ZARODU.ini")));

  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's lock files and links";
  const auto secret = scratch / "secret", planted = folder / "ZARODU.ini";
  std::ofstream(secret) << "root only";
  ::chown(folder.c_str(), other_user::kUid, other_user::kUid);
  ASSERT_TRUE(other_user::PlantLink(secret, planted));
  ::chown(folder.c_str(), 0, 0);
  const FileLock linked = FileLock::Take(planted);
  EXPECT_EQ(linked.GetState(), FileLock::State::Failed);
  EXPECT_NE(linked.Error().find("the link " + platform::Quoted(planted) + " on its way belongs to user 1234"),
            std::string::npos)
      << linked.Error();
  EXPECT_FALSE(std::filesystem::exists(FileLock::LockFileOf(secret)));
}

// Another program replaces or removes the lock file between the station's
// open and its lock, a few times, and may hold the one it put in place.
// Rule: whenever the station says it holds the lock, the file at the lock
// file's path is the one it holds, so no other program can hold it too;
// it says Busy only when another program holds the file in place.
TEST(FileLock, ALockFileReplacedBeforeItsLockIsNeverHeldTwice) {
  enum Rival { Nothing, RenameOver, Remove, RemoveAndMake };
  std::mt19937 rng(20251217);
  for (int round = 0; round < 200; ++round) {
    TempFolder folder;
    const auto file = folder / "ZARODU.ini", lockFile = FileLock::LockFileOf(file);
    std::ofstream(file) << "[Setting]\n";
    int changesLeft = static_cast<int>(rng() % 4);
    const bool rivalHolds = rng() % 2 == 0;
    std::vector<Rival> done;
    int rivalFd = -1;
    FileLock::SetOpenedWatchForTests([&](const std::filesystem::path& opened) {
      if (changesLeft == 0) return;
      --changesLeft;
      const auto rival = static_cast<Rival>(rng() % 4);
      done.push_back(rival);
      const auto fresh = folder / "fresh";
      if (rival == RenameOver) {
        std::ofstream(fresh).close();
        ::chmod(fresh.c_str(), 0600);
        ASSERT_EQ(::rename(fresh.c_str(), opened.c_str()), 0);
      } else if (rival == Remove || rival == RemoveAndMake) {
        ASSERT_EQ(::unlink(opened.c_str()), 0);
        if (rival == RemoveAndMake) {
          std::ofstream(opened).close();
          ::chmod(opened.c_str(), 0600);
        }
      }
      if (rivalHolds && rival != Nothing && rival != Remove) {
        if (rivalFd >= 0) ::close(rivalFd);
        rivalFd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(rivalFd, LOCK_EX | LOCK_NB), 0);
      }
    });
    const FileLock taken = FileLock::Take(file, {100, [](uint32_t) { return true; }});
    FileLock::SetOpenedWatchForTests({});
    std::string trace = "round " + std::to_string(round) + ", rival's steps:";
    for (Rival r : done) trace += " " + std::to_string(static_cast<int>(r));
    SCOPED_TRACE(trace);
    struct stat inPlace {};
    const bool rivalHoldsInPlace = rivalFd >= 0 && ::lstat(lockFile.c_str(), &inPlace) == 0 && [&] {
      struct stat rivals {};
      return ::fstat(rivalFd, &rivals) == 0 && rivals.st_ino == inPlace.st_ino && rivals.st_dev == inPlace.st_dev;
    }();
    if (rivalHoldsInPlace) {
      EXPECT_EQ(taken.GetState(), FileLock::State::Busy) << "held while another program holds the lock file in place";
    } else {
      ASSERT_EQ(taken.GetState(), FileLock::State::Held) << taken.Error();
      EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kBusy) << "another program could hold the lock file in place";
    }
    if (rivalFd >= 0) ::close(rivalFd);
  }
}

// A lock file that an earlier release left open to others' reads (0644)
// is replaced by a fresh 0600 one as it is taken, for the line's settings
// and for a log folder's, its note kept: a descriptor another user opened
// before holds a file no station locks any more. One only its owner may
// open stays as it is.
TEST(FileLock, ALockFileLeftWiderIsReplacedAsItIsTaken) {
  TempFolder folder;
  using Take = FileLock (*)(const std::filesystem::path&, const platform::FileLockWait&);
  for (const auto& [name, take] : {std::pair<const char*, Take>{"ZARODU.ini", &FileLock::Take},
                                   std::pair<const char*, Take>{"DailyLog", &FileLock::TakeRefusingLinks}}) {
    for (const unsigned mode : {0644u, 0640u, 0604u, 0400u, 0600u}) {
      SCOPED_TRACE(std::string(name) + ", mode " + std::to_string(mode));
      const auto file = folder / name, lockFile = FileLock::LockFileOf(file);
      std::ofstream(file) << "x";
      std::ofstream(lockFile) << "line=kept\n";
      ASSERT_EQ(::chmod(lockFile.c_str(), mode), 0);
      const int early = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(early, 0);
      {
        const FileLock taken = take(file, {0, {}});
        ASSERT_EQ(taken.GetState(), FileLock::State::Held) << taken.Error();
        const bool othersCould = (mode & 077u) != 0;
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(lockFile).permissions()), othersCould ? 0600u : mode);
        std::string note;
        EXPECT_TRUE(taken.ReadNote(note, nullptr));
        EXPECT_EQ(note, "line=kept\n");
        EXPECT_EQ(LockSeenByAnotherProgram(lockFile), kBusy);
        EXPECT_EQ(::flock(early, LOCK_SH | LOCK_NB) == 0, othersCould)
            << "what was opened before is what the station locks: " << othersCould;
      }
      ::close(early);
      std::filesystem::remove(lockFile);
    }
  }
}

// Stations that take a previous release's lock file at the same moment,
// each replacing it where it holds it first: never two hold the lock.
TEST(FileLock, StationsReplacingOneLockFileAtOnceExcludeEachOther) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder folder;
    const auto file = folder / "ZARODU.ini", lockFile = FileLock::LockFileOf(file);
    std::ofstream(file) << "x";
    std::ofstream(lockFile).close();
    ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
    // Each holds what it took until all have tried.
    static FileLock kept;
    const int held = rival_copies::TakenAtOnce(4, [&] {
      kept = FileLock::Take(file, {0, {}});
      return kept.GetState() == FileLock::State::Held;
    });
    EXPECT_EQ(held, 1);
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(lockFile).permissions()), 0600u);
  }
}

// A previous release's lock file that another user opened and holds: the
// station is Busy and names them and their process, for the line's
// settings and for a log folder's.
TEST(FileLock, ALockFileAnotherUserHoldsNamesThem) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  using Take = FileLock (*)(const std::filesystem::path&, const platform::FileLockWait&);
  for (const auto& [name, take] : {std::pair<const char*, Take>{"ZARODU.ini", &FileLock::Take},
                                   std::pair<const char*, Take>{"DailyLog", &FileLock::TakeRefusingLinks}}) {
    SCOPED_TRACE(name);
    const auto file = folder / name, lockFile = FileLock::LockFileOf(file);
    std::ofstream(file) << "x";
    std::ofstream(lockFile).close();
    ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
    const pid_t holder = other_user::HoldLocked(lockFile);
    ASSERT_GT(holder, 0);
    const FileLock taken = take(file, {0, {}});
    EXPECT_EQ(taken.GetState(), FileLock::State::Busy);
    ASSERT_EQ(taken.Holders().seen.size(), 1u);
    EXPECT_EQ(taken.Holders().seen[0].pid, holder);
    EXPECT_EQ(taken.Holders().seen[0].user, platform::UserNameOf(other_user::kUid));
    const std::string told = taken.HeldText({"a station", "the next START", 0});
    EXPECT_NE(told.find(" is held locked by user " + platform::UserNameOf(other_user::kUid) + "'s process " +
                        std::to_string(holder)),
              std::string::npos)
        << told;
    EXPECT_TRUE(told.ends_with("\nkill " + std::to_string(holder) + "\n")) << told;
    other_user::EndHold(holder);
    // Once they let go, the lock file is replaced as it is taken.
    EXPECT_EQ(take(file, {0, {}}).GetState(), FileLock::State::Held);
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(lockFile).permissions()), 0600u);
  }
}

}  // namespace
