// Who may paste a refusal's mend. Only root may change the owner, mode or
// ACL entries of what the station's user does not own (root's or another
// user's): such a mend says "(as root)" where the station does not run as
// root, and only there. Pasted by whom it names, it mends the refusal;
// one that names no one runs for the station's own user. A mend that
// gives another user's file, folder or link to the station says to look
// at it first.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "PrintedMend.h"
#include "TempFolder.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"

// A namespace of its own: the unity build puts this file beside others.
namespace who_runs_the_mend {

namespace fs = std::filesystem;

constexpr uid_t kStation = 1236;  // the station's user, where the tests run as root
constexpr uid_t kOther = other_user::kUid;
constexpr const char* kAsRoot = "run (as root):\n";
constexpr const char* kCheckedFirst = "once what it holds is known to be this station's";

// `command` pasted into a shell by user `uid` (root, or a plain user with
// no groups but its own); true when it ran to a good end.
bool PastedBy(uid_t uid, const std::string& command) {
  if (uid == ::geteuid()) return printed_mend::Pasted(command);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Owned(const fs::path& path, uid_t owner, mode_t mode) {
  return ::lchown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// The refusal `ask` gives, asked as a station of user `station`.
std::optional<std::string> AskedAs(uid_t station, const std::function<std::optional<std::string>()>& ask) {
  if (station == ::geteuid()) return ask();
  other_user::ActingAs acting(station);
  EXPECT_TRUE(acting.Ok()) << "acting as uid " << station;
  return ask();
}

bool MakeFile(const fs::path& file, uid_t owner, mode_t mode) {
  std::ofstream(file) << "[Setting]\n";
  return Owned(file, owner, mode);
}

bool MakeFolder(const fs::path& folder, uid_t owner, mode_t mode) {
  fs::create_directories(folder);
  return Owned(folder, owner, mode);
}

// The station's user as the row lays out its files: `Station` stands for
// whoever the station runs as.
constexpr uid_t Station = static_cast<uid_t>(-2);

struct Row {
  const char* what;
  uid_t owner;  // of what the mend changes: 0, kOther or Station
  // Lays out the situation in `at` for a station of user `station`.
  std::function<bool(const fs::path& at, uid_t station)> make;
  // The refusal, asked as the station.
  std::function<std::optional<std::string>(const fs::path& at)> ask;
  // Said before the command where it gives another user's to the station,
  // at a plain user's station and at root's.
  const char* checkFirst;
  const char* checkFirstAtRoot;
};

TEST(WhoRunsTheMend, AMendSaysAsRootWhereOnlyRootMayRunItAndRunsForWhomItNames) {
  const auto share = [](const fs::path& at) { return at / "share"; };
  const std::vector<Row> rows = {
      {"another user's share", kOther,
       [&](const fs::path& at, uid_t) { return MakeFolder(share(at), kOther, 0755); },
       [&](const fs::path& at) { return platform::WriteFolderRefusal(share(at)); }, kCheckedFirst,
       kCheckedFirst},
      {"root's share its group may write", 0,
       [&](const fs::path& at, uid_t) { return MakeFolder(share(at), 0, 0775); },
       [&](const fs::path& at) { return platform::WriteFolderRefusal(share(at)); }, nullptr, nullptr},
      {"the station's own share others may write", Station,
       [&](const fs::path& at, uid_t station) { return MakeFolder(share(at), station, 0777); },
       [&](const fs::path& at) { return platform::WriteFolderRefusal(share(at)); }, nullptr, nullptr},
      {"another user's link on the way", kOther,
       [&](const fs::path& at, uid_t station) {
         return MakeFolder(share(at), station, 0755) && MakeFile(share(at) / "ZARODU.ini", station, 0644) &&
                other_user::PlantLink(share(at), at / "line");
       },
       [&](const fs::path& at) { return platform::WritePlaceRefusal(at / "line" / "ZARODU.ini"); },
       "once the link is known to lead where it should", "once the link is known to lead where it should"},
      {"another user's settings file", kOther,
       [&](const fs::path& at, uid_t station) {
         return MakeFolder(share(at), station, 0755) && MakeFile(share(at) / "ZARODU.ini", kOther, 0644);
       },
       [&](const fs::path& at) {
         return platform::TrustedFileRefusal(share(at) / "ZARODU.ini", "the settings file", "choose the numbers");
       },
       kCheckedFirst, kCheckedFirst},
      {"root's settings file its group may write", 0,
       [&](const fs::path& at, uid_t station) {
         return MakeFolder(share(at), station, 0755) && MakeFile(share(at) / "ZARODU.ini", 0, 0664);
       },
       [&](const fs::path& at) {
         return platform::TrustedFileRefusal(share(at) / "ZARODU.ini", "the settings file", "choose the numbers");
       },
       nullptr, nullptr},
      {"another user's lock file", kOther,
       [&](const fs::path& at, uid_t station) {
         return MakeFolder(share(at), station, 0755) && MakeFile(share(at) / "ZARODU.ini.lock", kOther, 0600);
       },
       [&](const fs::path& at) -> std::optional<std::string> {
         const fs::path lock = share(at) / "ZARODU.ini.lock";
         struct stat st {};
         if (::lstat(lock.c_str(), &st) != 0) return std::nullopt;
         const auto faults = platform::FaultsOfStationsFile(lock, st, "they could hold it locked");
         if (!faults) return std::nullopt;
         return faults->Told("The lock file ", "this station's own");
       },
       kCheckedFirst, "where it is this station's own"},
      {"the station's own plugin others may write, in its program folder", Station,
       [&](const fs::path& at, uid_t station) {
         return MakeFolder(at / "program" / "platforms", station, 0755) && Owned(at / "program", station, 0755) &&
                MakeFile(at / "program" / "platforms" / "libq.so", station, 0666);
       },
       [&](const fs::path& at) { return platform::ProgramFilesRefusal(at / "program", {}); }, nullptr, nullptr},
      {"another user's plugin in the program folder", kOther,
       [&](const fs::path& at, uid_t station) {
         return MakeFolder(at / "program" / "platforms", station, 0755) && Owned(at / "program", station, 0755) &&
                MakeFile(at / "program" / "platforms" / "libq.so", kOther, 0755);
       },
       [&](const fs::path& at) { return platform::ProgramFilesRefusal(at / "program", {}); },
       kCheckedFirst, kCheckedFirst},
  };
  TempFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  // As root both stations are tried, a plain user's (acting as it) and
  // root's; as a plain user, only its own station, and only the rows whose
  // files it may lay out (its own).
  std::vector<uid_t> stations = {::geteuid()};
  if (other_user::Available()) stations = {kStation, 0};
  int skipped = 0, n = 0;
  for (const uid_t station : stations) {
    for (const Row& row : rows) {
      const uid_t owner = row.owner == Station ? station : row.owner;
      SCOPED_TRACE(std::string(row.what) + ", at a station of uid " + std::to_string(station));
      if (!other_user::Available() && owner != ::geteuid()) {
        ++skipped;
        continue;
      }
      const fs::path at = scratch / ("row" + std::to_string(n++));
      ASSERT_TRUE(MakeFolder(at, station, 0755));
      ASSERT_TRUE(row.make(at, station)) << "laying out";
      const std::optional<std::string> told = AskedAs(station, [&] { return row.ask(at); });
      ASSERT_TRUE(told) << "no refusal";
      const std::string mend = printed_mend::PrintedMend(*told);
      ASSERT_FALSE(mend.empty()) << *told;
      // Only root may change what the station's user does not own.
      const bool rootOnly = station != 0 && owner != station;
      EXPECT_EQ(told->find(kAsRoot) != std::string::npos, rootOnly) << *told;
      EXPECT_EQ(told->find("(as root"), rootOnly ? told->find(kAsRoot) + 4 : std::string::npos) << *told;
      if (const char* check = station == 0 ? row.checkFirstAtRoot : row.checkFirst) {
        EXPECT_NE(told->find(std::string(check) + ", run"), std::string::npos) << *told;
      } else {
        EXPECT_EQ(told->find(kCheckedFirst), std::string::npos) << *told;
      }
      // Pasted by the station's user: it runs where no one is named, and
      // fails where root is.
      EXPECT_EQ(PastedBy(station, mend), !rootOnly) << mend;
      if (rootOnly) {
        ASSERT_TRUE(PastedBy(0, mend)) << mend;
      }
      const std::optional<std::string> after = AskedAs(station, [&] { return row.ask(at); });
      EXPECT_FALSE(after) << mend << "\n" << after.value_or("");
    }
  }
  if (skipped > 0)
    GTEST_SKIP() << skipped << " rows need files of root's or another user's, which only root may lay out";
}

}  // namespace who_runs_the_mend
