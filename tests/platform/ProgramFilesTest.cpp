// What the station loads or reads from its program folder (the program,
// its plugins, images, tables, ini files) is root's or the station user's
// and no one else may write it, whatever folder of it it lies in.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AccountNames.h"
#include "AclEntries.h"
#include "OtherUser.h"
#include "PrintedMend.h"
#include "TempFolder.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"

namespace {

namespace fs = std::filesystem;

using printed_mend::Pasted;
using printed_mend::PrintedMend;

using acl_entries::AclEntry;

// One entry of a generated program folder: where, what, whose, what mode,
// what ACL entries (none: the mode alone; else its group bits are the mask).
struct Entry {
  fs::path path;  // inside the folder
  bool folder = false;
  bool theirs = false;
  mode_t mode = 0644;
  bool passedOver = false;  // under a name the station guards where it opens it
  std::vector<AclEntry> acl{};
  // The station runs as root here: anyone else who may write it is another.
  bool OthersWrite() const {
    if (acl.empty()) return (mode & 022) != 0;
    return acl_entries::OthersWrite(acl, [](uint32_t id) { return id == 0; });
  }
  bool Faulty() const { return !passedOver && (theirs || OthersWrite()); }
};

// ACL entries for an entry of mode `mode` now and then: the other user, a
// group of theirs, the owning group, each with write or without, the mask
// letting it through or not. The mode's group bits become the mask.
void MayGiveAcl(Entry& e, std::mt19937& random) {
  using namespace acl_entries;
  const auto chance = [&](unsigned in) { return random() % in == 0; };
  if (e.passedOver || !chance(5)) return;
  const uint16_t low = e.folder ? 5 : 4, high = e.folder ? 7 : 6;
  const auto perm = [&] { return chance(2) ? high : low; };
  const uint16_t mask = chance(3) ? low : high;
  e.acl.push_back({kUserObj, 7, kNoId});
  if (chance(2)) e.acl.push_back({kUser, perm(), other_user::kUid});
  if (chance(4)) e.acl.push_back({kUser, high, 0});
  e.acl.push_back({kGroupObj, chance(3) ? high : low, kNoId});
  if (chance(3)) e.acl.push_back({kGroup, perm(), other_user::kUid});
  e.acl.push_back({kMask, mask, kNoId});
  e.acl.push_back({kOtherTag, static_cast<uint16_t>((e.mode & 002) ? high : low), kNoId});
  e.mode = (e.mode & ~070u) | (mask << 3);
}

// A program folder laid out from `seed`: the release's folders and files
// (plugins, BIN/SYS/DAT, ini files) a few levels deep, each root's or
// another user's, with a mode open to others' writes now and then, and the
// names the station guards elsewhere (lock files, its record, the settings
// file, log/) among them. Another user's entries only where the tests may
// make them.
std::vector<Entry> Generated(unsigned seed, bool otherUser) {
  std::mt19937 random(seed);
  const auto chance = [&](unsigned in) { return random() % in == 0; };
  const char* tops[] = {"platformthemes", "platforms", "BIN", "SYS", "DAT", "PARA", "Pirnow"};
  const char* files[] = {"libqgtk3.so", "fw.bin", "Dram.ini", "mem.ini", "table.dat", "GDP.bin"};
  const char* guarded[] = {"peltrix.lock", "ZARODU.ini.lock", "peltrix.counters", "ZARODU.ini", "ZARODU.ini.bak"};
  std::vector<Entry> entries;
  const auto owner = [&] { return otherUser && chance(12); };
  const auto mode = [&](bool folder) -> mode_t {
    if (!chance(12)) return folder ? 0755 : 0644;
    return folder ? (chance(2) ? 0775 : 0777) : (chance(2) ? 0664 : 0666);
  };
  for (const char* name : files)
    if (chance(2)) entries.push_back({name, false, owner(), mode(false)});
  for (const char* name : guarded)
    if (chance(3)) entries.push_back({name, false, otherUser && chance(2), static_cast<mode_t>(chance(2) ? 0666 : 0644), true});
  if (chance(3)) entries.push_back({"log", true, otherUser && chance(2), static_cast<mode_t>(chance(2) ? 0777 : 0755), true});
  for (const char* top : tops) {
    if (!chance(2)) continue;
    std::vector<fs::path> folders = {top};
    entries.push_back({top, true, owner(), mode(true)});
    for (int n = static_cast<int>(random() % 6); n > 0; --n) {
      const fs::path in = folders[random() % folders.size()];
      if (chance(3)) {
        const fs::path sub = in / ("sub" + std::to_string(n));
        folders.push_back(sub);
        entries.push_back({sub, true, owner(), mode(true)});
      } else {
        const fs::path file = in / files[random() % std::size(files)];
        if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == file; }))
          entries.push_back({file, false, owner(), mode(false)});
      }
    }
  }
  for (Entry& e : entries) MayGiveAcl(e, random);
  return entries;
}

// False where the file system takes no ACL entries (those entries then
// have none, judged by their mode).
bool Lay(const fs::path& root, std::vector<Entry>& entries) {
  bool aclTaken = true;
  for (Entry& e : entries) {
    const fs::path at = root / e.path;
    if (e.folder)
      fs::create_directories(at);
    else if (!fs::exists(at))
      std::ofstream(at) << "bytes";
  }
  // Modes and owners from the deepest up, so a folder is filled first.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    const fs::path at = root / e->path;
    ::chmod(at.c_str(), e->mode);
    if (!e->acl.empty() && !acl_entries::SetAcl(at, e->acl)) {
      e->acl.clear();
      aclTaken = false;
    }
    if (e->theirs) ::lchown(at.c_str(), other_user::kUid, other_user::kUid);
  }
  return aclTaken;
}

}  // namespace

// Trees generated from seeds, judged by the rule alone: the start is
// refused exactly where an entry it reads (not one it guards by name where
// it opens it) is another user's or open to others' writes, by its mode or
// by its ACL entries (the mode's group bits their mask); a tree with
// one such entry is refused naming it; and the mend printed, pasted as it
// stands, leaves a folder that is taken.
TEST(ProgramFiles, EveryEntryOfTheProgramFolderIsHeldToTheRule) {
  const bool otherUser = other_user::Available();
  bool aclTaken = true;
  int withAcl = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempFolder scratch;
    const fs::path folder = scratch / "station";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    std::vector<Entry> entries = Generated(seed, otherUser);
    aclTaken = Lay(folder, entries) && aclTaken;
    size_t faulty = 0;
    const Entry* named = nullptr;
    for (const Entry& e : entries) {
      if (e.Faulty()) ++faulty, named = &e;
      withAcl += !e.acl.empty();
    }
    const std::optional<std::string> refused = platform::ProgramFilesRefusal(folder, {});
    ASSERT_EQ(refused.has_value(), faulty > 0) << refused.value_or("taken");
    if (!refused) continue;
    if (faulty == 1) {
      EXPECT_NE(refused->find("\"" + (folder / named->path).string() + "\""), std::string::npos) << *refused;
      // Said as every trusted file's fault is, its ACL entries named.
      if (!named->acl.empty() && named->OthersWrite()) {
        EXPECT_NE(refused->find("may write it (mode 0"), std::string::npos) << *refused;
        EXPECT_NE(refused->find(", by its ACL entries)"), std::string::npos) << *refused;
      }
    }
    const std::string mend = PrintedMend(*refused);
    const std::string user = platform::StationUserName();
    EXPECT_EQ(mend, "chown -R -P " + user + " '" + folder.string() + "' && chmod -R go-w '" + folder.string() + "'");
    // All it holds is the station's user's (or the station is root's):
    // that user may paste it, and the box asks for no one else.
    EXPECT_EQ(refused->find("(as root"), std::string::npos) << *refused;
    ASSERT_TRUE(Pasted(mend)) << mend;
    EXPECT_EQ(platform::ProgramFilesRefusal(folder, {}), std::nullopt);
  }
  if (!aclTaken) GTEST_SKIP() << "this file system takes no ACL entries (modes and owners were checked)";
  if (!otherUser) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's entries (modes were checked)";
  EXPECT_GT(withAcl, 50) << "too few ACL entries generated to judge";
}

// Another user's plugin in the station's own plugin folder is named with
// its owner; a link is followed as the kernel follows it (another user's
// file it leads to is theirs to change), and the mend follows no link; the
// program file itself is held to the rule wherever it lies.
TEST(ProgramFiles, APluginALinkAndTheProgramFileOfAnotherUser) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const fs::path folder = scratch / "station", elsewhere = scratch / "elsewhere";
  fs::create_directories(folder / "platformthemes");
  fs::create_directories(elsewhere);
  ::chmod(folder.c_str(), 0755);
  ::chmod((folder / "platformthemes").c_str(), 0755);
  const fs::path plugin = folder / "platformthemes" / "libqgtk3.so";
  ASSERT_TRUE(other_user::LeaveFile(plugin, "code", 0755));
  std::string refusal = platform::ProgramFilesRefusal(folder, {}).value_or("");
  EXPECT_NE(refusal.find("\"" + plugin.string() + "\" belongs to user 1234, neither root nor this station's user"),
            std::string::npos)
      << refusal;
  fs::remove(plugin);

  ASSERT_TRUE(other_user::LeaveFile(elsewhere / "fw.bin", "image", 0644));
  fs::create_symlink(elsewhere / "fw.bin", folder / "fw.bin");
  refusal = platform::ProgramFilesRefusal(folder, {}).value_or("");
  EXPECT_NE(refusal.find("\"" + (folder / "fw.bin").string() + "\" leads to \"" + (elsewhere / "fw.bin").string() +
                         "\", which belongs to user 1234"),
            std::string::npos)
      << refusal;
  ASSERT_TRUE(Pasted(PrintedMend(refusal)));
  struct stat st {};
  ASSERT_EQ(::stat((elsewhere / "fw.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other_user::kUid) << "the mend followed the link";
  fs::remove(folder / "fw.bin");

  const fs::path program = elsewhere / "peltrix";
  ASSERT_TRUE(other_user::LeaveFile(program, "program", 0755));
  refusal = platform::ProgramFilesRefusal(folder, program).value_or("");
  EXPECT_NE(refusal.find("\"" + program.string() + "\" belongs to user 1234"), std::string::npos) << refusal;
  ASSERT_TRUE(Pasted(PrintedMend(refusal))) << refusal;
  EXPECT_EQ(platform::ProgramFilesRefusal(folder, program), std::nullopt);
}
