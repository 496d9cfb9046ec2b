// Who may write, as a property of every kind of object the station trusts:
// objects generated from a seed (owners and groups among root, the
// station's user and another user; modes; ACL entries: named users and
// groups for all three, masks that take write away, "other" entries, and
// a folder's default entries) are put, one at a time, in a folder only
// root may write, and each is judged by the check the station makes of
// its kind. An oracle written from the rule alone says what each check
// must say:
//
//   The station takes a file or folder only where it belongs to root or
//   the station's user and no one else may write it. Without an ACL that
//   is the mode's group and other bits; with one, its entries: a named
//   user's, the owning group's and a named group's write count where the
//   mask lets it through, the "other" entry's always; a named entry for
//   root or the station's user gives no one else write. A folder's
//   default entries give no one write to the folder. The runtime folder
//   is stricter: the user's own, mode 0700.
//
// The oracle reads nothing from the disk and shares no code with the
// station's: only the object it laid out.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AclEntries.h"
#include "OtherUser.h"
#include "TempFolder.h"
#include "forms/main/AppStartup.h"
#include "platform/AtomicFile.h"
#include "platform/LibraryFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/RuntimeFolder.h"
#include "platform/TrustedPath.h"

namespace trusted_objects {

namespace fs = std::filesystem;
using namespace acl_entries;

constexpr uid_t kRoot = 0;
constexpr uid_t kStation = 1236;  // the station's user, where it is not root
constexpr uid_t kOther = other_user::kUid;
constexpr int kObjects = 1200;

// One object as laid out.
struct Object {
  bool folder = false;
  uid_t owner = kRoot;
  gid_t group = kRoot;
  mode_t mode = 0644;
  std::vector<AclEntry> acl;          // none when empty: the mode alone
  std::vector<AclEntry> defaultAcl;   // a folder's default entries
};

// --- The oracle, from the rule alone -------------------------------------

bool Trusted(uid_t uid, uid_t station) { return uid == kRoot || uid == station; }

bool OthersWrite(const Object& o, uid_t station) {
  if (o.acl.empty()) return (o.mode & 022) != 0;
  return acl_entries::OthersWrite(o.acl, [station](uint32_t id) { return Trusted(id, station); });
}

bool RuleRefuses(const Object& o, uid_t station) { return !Trusted(o.owner, station) || OthersWrite(o, station); }

bool RuntimeRuleRefuses(const Object& o, uid_t station) { return o.owner != station || (o.mode & 07777) != 0700; }

// --- Generating ----------------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // `runtime`: a runtime folder, often made 0700 as the station makes it.
  Object Make(bool folder, bool runtime) {
    Object o;
    o.folder = folder;
    o.owner = Someone();
    o.group = Someone();
    o.mode = folder ? (runtime && Chance(0.5) ? 0700 : 0755) : 0644;
    if (Chance(0.15)) o.mode |= 020;
    if (Chance(0.15)) o.mode |= 002;
    if (Chance(0.55)) {
      // Every entry lets the station read (and a folder's enter), so what is
      // judged is who may write, not whether the station may look.
      const uint16_t low = folder ? 5 : 4, high = folder ? 7 : 6;
      const auto perm = [&] { return Chance(0.5) ? high : low; };
      const uint16_t mask = Chance(0.25) ? 0 : Chance(0.65) ? high : low;
      o.acl.push_back({kUserObj, high, kNoId});
      for (const uid_t user : {kRoot, kStation, kOther})
        if (Chance(0.45)) o.acl.push_back({kUser, perm(), user});
      o.acl.push_back({kGroupObj, perm(), kNoId});
      for (const uid_t group : {kRoot, kStation, kOther})
        if (Chance(0.2)) o.acl.push_back({kGroup, perm(), group});
      o.acl.push_back({kMask, mask, kNoId});
      o.acl.push_back({kOtherTag, Chance(0.15) ? high : runtime && Chance(0.5) ? uint16_t{0} : low, kNoId});
      // The mode's group bits are the mask's, its last bits the "other" entry's.
      o.mode = (o.mode & ~077u) | static_cast<mode_t>(mask << 3) | o.acl.back().perm;
    }
    if (folder && Chance(0.4)) {
      // Default entries: what a file made there would get, never the folder's own rights.
      o.defaultAcl = {{kUserObj, 7, kNoId}, {kUser, 7, kOther}, {kGroupObj, 7, kNoId}, {kGroup, 7, kOther},
                      {kMask, 7, kNoId},    {kOtherTag, 7, kNoId}};
    }
    return o;
  }

  uid_t Station() { return Chance(0.25) ? kRoot : kStation; }

 private:
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  uid_t Someone() {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random_);
    return pick < 4 ? kRoot : pick < 8 ? kStation : kOther;
  }
  std::mt19937 random_;
};

// Puts `o` at `path`; false with errno where it cannot, `aclTaken` false
// where the file system takes no ACL.
bool LayOut(const Object& o, const fs::path& path, bool& aclTaken) {
  if (o.folder ? ::mkdir(path.c_str(), 0700) != 0 : !(std::ofstream(path) << "[Paths]\n")) return false;
  if (::lchown(path.c_str(), o.owner, o.group) != 0 || ::chmod(path.c_str(), o.mode) != 0) return false;
  const auto set = [&](const char* name, const std::vector<AclEntry>& acl) {
    if (acl.empty()) return true;
    const std::string bytes = AclBytes(acl);
    if (::setxattr(path.c_str(), name, bytes.data(), bytes.size(), 0) == 0) return true;
    if (errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    aclTaken = false;
    return true;
  };
  return set("system.posix_acl_access", o.acl) && set("system.posix_acl_default", o.defaultAcl);
}

// --- The station's checks, one per kind ------------------------------------

using other_user::ActingAs;

constexpr const char* kProbe = "PELTRIX_RUNTIME_FOLDER_PROBE";

// Whether the runtime folder taken, run as `station` in a process of its
// own (the choice is made once a process: this test program started anew
// for RuntimeFolderProbe), is `folder` in `temporary`.
bool RuntimeFolderTaken(uid_t station, const fs::path& temporary, const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (station != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(station) != 0 || ::setuid(station) != 0)) ::_exit(3);
    // The test program's own start takes no runtime folder of its own where one is set.
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    ::setenv(kProbe, folder.c_str(), 1);
    (void)temporary;
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execl("/proc/self/exe", "test_forms", "--gtest_filter=TrustedObjects.RuntimeFolderProbe", nullptr);
    ::_exit(4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Kind {
  const char* name;
  bool folder;
  const char* placed;  // its name in the closed folder
  // Whether the station's check refuses what is at `path` in `within`.
  std::function<bool(const fs::path& within, const fs::path& path)> refuses;
  bool runtime = false;
};

std::vector<Kind> Kinds() {
  return {
      {"settings file", false, "ZARODU.ini",
       [](const fs::path&, const fs::path& path) {
         return platform::TrustedFileRefusal(path, "the settings file", "choose the numbers").has_value();
       }},
      {"share folder", true, "share",
       [](const fs::path&, const fs::path& path) { return platform::WriteFolderRefusal(path).has_value(); }},
      {"program folder", true, "program",
       [](const fs::path&, const fs::path& path) { return ProgramFolderRefusal(path).has_value(); }},
      {"file in the program folder", false, "Dram.ini",
       [](const fs::path& within, const fs::path&) {
         return platform::ProgramFilesRefusal(within, {}).has_value();
       }},
      {"folder in the program folder", true, "BIN",
       [](const fs::path& within, const fs::path&) {
         return platform::ProgramFilesRefusal(within, {}).has_value();
       }},
      {"library folder", true, "lib",
       [](const fs::path& within, const fs::path& path) {
         return platform::LoaderVariablesRefusal(path.c_str(), nullptr, within).has_value();
       }},
      {"preloaded library", false, "libpre.so",
       [](const fs::path& within, const fs::path& path) {
         return platform::LoaderVariablesRefusal(nullptr, path.c_str(), within).has_value();
       }},
      {"qt.conf", false, "qt.conf",
       [](const fs::path& within, const fs::path&) { return QtConfRefusal(within).has_value(); }},
      {"plugin folder", true, "platformthemes",
       [](const fs::path& within, const fs::path&) { return QtConfRefusal(within).has_value(); }},
      {"lock file", false, "ZARODU.ini.lock",
       [](const fs::path&, const fs::path& path) {
         struct stat st {};
         return ::lstat(path.c_str(), &st) == 0 && platform::FaultsOfStationsFile(path, st, "hold it").has_value();
       }},
      {"record", false, "peltrix.counters",
       [](const fs::path&, const fs::path& path) {
         std::string out, error, notOwn;
         (void)platform::ReadStationsOwnFile(path, out, &error, 1 << 20, notOwn);
         return !notOwn.empty();
       }},
      {"runtime folder", true, "", {}, true},
  };
}

std::string Described(const Object& o, uid_t station) {
  std::string text = std::string(o.folder ? "folder" : "file") + " uid " + std::to_string(o.owner) + " gid " +
                     std::to_string(o.group) + " mode " + std::to_string(o.mode >> 6 & 7) +
                     std::to_string(o.mode >> 3 & 7) + std::to_string(o.mode & 7) + " station " +
                     std::to_string(station);
  for (const AclEntry& e : o.acl)
    text += " acl(" + std::to_string(e.tag) + "," + std::to_string(e.perm) + "," +
            (e.id == kNoId ? std::string("-") : std::to_string(e.id)) + ")";
  if (!o.defaultAcl.empty()) text += " with default entries";
  return text;
}

}  // namespace trusted_objects

using namespace trusted_objects;

// Each kind's check says what the rule says of every generated object,
// as the station's own user and as root.
TEST(TrustedObjects, EveryKindsCheckSaysWhatTheRuleSaysOfWhoMayWrite) {
  if (!other_user::Available()) GTEST_SKIP() << "laying out other users' files and ACLs needs root";
  uint32_t seed = 20261218;
  if (const char* given = std::getenv("PELTRIX_TREE_SEED")) seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  TempFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  Generator generate(seed);
  const std::vector<Kind> kinds = Kinds();
  std::map<std::string, int> apart, judged;
  int differ = 0, withAcl = 0;
  bool aclTaken = true;
  std::string told;
  for (int n = 0; n < kObjects; ++n) {
    const Kind& kind = kinds[static_cast<size_t>(n) % kinds.size()];
    const fs::path within = scratch / ("o" + std::to_string(n));
    ASSERT_EQ(::mkdir(within.c_str(), 0755), 0);
    const uid_t station = generate.Station();
    const Object o = generate.Make(kind.folder, kind.runtime);
    withAcl += !o.acl.empty();
    // The runtime folder is the station's user's "peltrix-<uid>" in the temporary folder.
    const fs::path path = within / (kind.runtime ? "peltrix-" + std::to_string(station) : std::string(kind.placed));
    ASSERT_TRUE(LayOut(o, path, aclTaken)) << kind.name << ": " << std::strerror(errno);
    bool refused = false, looked = true;
    if (kind.runtime) {
      refused = !RuntimeFolderTaken(station, within, path);
    } else {
      ActingAs acting(station);
      ASSERT_TRUE(acting.Ok());
      // Where its entries keep the station from reading it (a mask of none
      // over the station's own entry), it is not taken for that, whoever
      // may write: the rule is not asked.
      looked = ::faccessat(AT_FDCWD, path.c_str(), R_OK | (kind.folder ? X_OK : 0), AT_EACCESS) == 0;
      refused = kind.refuses(within, path);
    }
    if (!looked) {
      fs::remove_all(within);
      continue;
    }
    const bool rule = kind.runtime ? RuntimeRuleRefuses(o, station) : RuleRefuses(o, station);
    ++judged[kind.name];
    if (refused != rule) {
      ++apart[kind.name];
      if (++differ <= 12)
        told += std::string(kind.name) + " " + std::to_string(n) + ": station " + (refused ? "refuses" : "takes") +
                ", rule " + (rule ? "refuses" : "takes") + ": " + Described(o, station) + "\n";
    }
    fs::remove_all(within);
  }
  if (!aclTaken) GTEST_SKIP() << "this file system takes no ACL entries";
  std::string tally;
  for (const auto& [name, count] : apart)
    tally += "  " + name + ": " + std::to_string(count) + " of " + std::to_string(judged[name]) + "\n";
  EXPECT_EQ(differ, 0) << differ << " of " << kObjects << " objects judged apart (seed " << seed << "):\n"
                       << tally << told;
  EXPECT_GT(withAcl, kObjects / 3);
}

// Run by the property above in a process of its own: ends with 0 where the
// runtime folder taken is the one it names.
TEST(TrustedObjects, RuntimeFolderProbe) {
  const char* probe = std::getenv(kProbe);
  if (!probe) GTEST_SKIP() << "run by EveryKindsCheckSaysWhatTheRuleSaysOfWhoMayWrite";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", fs::path(probe).parent_path().c_str(), 1);
  ::_exit(platform::RuntimeFolder() == fs::path(probe) ? 0 : 1);
}
