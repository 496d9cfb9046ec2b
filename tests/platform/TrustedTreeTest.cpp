// The trust rule as a property: trees generated from a seed (owners among
// root, the station's user and another user; modes; ACL entries; symbolic
// and hard links; names missing on the way) are walked by the station's
// check, and what it says of each path is compared with an oracle written
// from the rule alone, on the tree as it was laid out:
//
//   Every file the station trusts, and every folder above it, belongs to
//   root or the station's user and no one else may write it (ACL entries
//   read as ACL entries). A sticky folder on the way may be open to others'
//   writes, never the folder that holds the end. A name missing anywhere on
//   a path is one another user could make wherever the folder it would be
//   made in lets them.
//
// The oracle shares no code with platform/: it reads nothing from the
// disk, only the tree it laid out.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AclEntries.h"
#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/AtomicFile.h"
#include "platform/Process.h"
#include "platform/TrustedPath.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kRoot = 0;
constexpr uid_t kStation = 1236;  // the station's user, where it is not root
constexpr uid_t kOther = other_user::kUid;
constexpr int kTrees = 600;

using namespace acl_entries;

struct Node {
  enum Kind { Folder, File, Link } kind = Folder;
  uid_t owner = kRoot;
  gid_t group = kRoot;
  mode_t mode = 0755;
  std::vector<AclEntry> acl;  // none when empty: the mode alone
  std::string target;         // a link's text
  std::map<std::string, int> names;
  int parent = -1;
};

// A tree as laid out, and what is asked of it.
struct Tree {
  fs::path base;  // node 0
  std::vector<Node> nodes;
  std::vector<fs::path> pathOf;  // each node's first name
};

enum class Said { Refused, Reached, Missing, Stopped };

const char* Name(Said said) {
  switch (said) {
    case Said::Refused: return "refused";
    case Said::Reached: return "reached";
    case Said::Missing: return "missing";
    case Said::Stopped: return "stopped";
  }
  return "?";
}

// --- The oracle, from the rule alone -------------------------------------

bool Trusted(uid_t uid, uid_t station) { return uid == kRoot || uid == station; }

// Whether anyone but root and the station's user may write `n`.
bool OthersWrite(const Node& n, uid_t station) {
  if (n.acl.empty()) return (n.mode & 022) != 0;
  return acl_entries::OthersWrite(n.acl, [station](uint32_t id) { return Trusted(id, station); });
}

bool Sticky(const Node& n) { return (n.mode & S_ISVTX) != 0; }

// What the rule says of `path` (a folder's path when `asFolder`, else a
// file's): the names are looked up in the tree as the kernel would.
Said Oracle(const Tree& tree, const fs::path& path, bool asFolder, uid_t station) {
  std::deque<std::string> left;
  for (const fs::path& part : path.lexically_relative(tree.base)) left.push_back(part.string());
  // The base is entered from the shared temporary folder above it.
  const auto enters = [&](const Node& n) { return Trusted(n.owner, station) && (!OthersWrite(n, station) || Sticky(n)); };
  if (!enters(tree.nodes[0])) return Said::Refused;
  int at = 0, links = 0;
  while (!left.empty()) {
    const std::string name = left.front();
    left.pop_front();
    if (name.empty() || name == ".") continue;
    const Node& here = tree.nodes[static_cast<size_t>(at)];
    if (name == "..") {
      at = here.parent;  // never above the base here
      continue;
    }
    const bool last = left.empty();
    const auto found = here.names.find(name);
    if (found == here.names.end()) {
      if (OthersWrite(here, station)) return Said::Refused;  // another user may make it
      return last ? Said::Missing : Said::Stopped;
    }
    const Node& next = tree.nodes[static_cast<size_t>(found->second)];
    if (next.kind == Node::Link) {
      if (!Trusted(next.owner, station)) return Said::Refused;
      if (++links > 40) return Said::Stopped;
      const fs::path target(next.target);
      std::deque<std::string> names;
      const fs::path inside = target.is_absolute() ? target.lexically_relative(tree.base) : target;
      for (const fs::path& part : inside) names.push_back(part.string());
      left.insert(left.begin(), names.begin(), names.end());
      if (target.is_absolute()) {
        at = 0;
        if (!enters(tree.nodes[0])) return Said::Refused;
      }
      continue;
    }
    if (!last) {
      if (next.kind != Node::Folder) return Said::Stopped;
      if (!enters(next)) return Said::Refused;
      at = found->second;
      continue;
    }
    if (asFolder && next.kind == Node::Folder) {
      if (!enters(next) || OthersWrite(next, station)) return Said::Refused;
      return Said::Reached;
    }
    if (OthersWrite(here, station)) return Said::Refused;  // the folder that holds the end
    // A folder's walk that ends at a file trusts no file: the caller finds
    // no folder there.
    if (asFolder) return Said::Reached;
    if (!Trusted(next.owner, station) || OthersWrite(next, station)) return Said::Refused;
    return Said::Reached;
  }
  return Said::Stopped;  // not asked: every path ends in a name
}

// --- Laying out a tree ---------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  Tree Make(const fs::path& base) {
    Tree tree;
    tree.base = base;
    tree.nodes.push_back(Attributes(Node{}));
    tree.pathOf.push_back(base);
    const int folders = Pick(1, 5), files = Pick(1, 4), links = Pick(0, 3);
    for (int i = 0; i < folders; ++i) Add(tree, Node::Folder, "d" + std::to_string(i));
    for (int i = 0; i < files; ++i) Add(tree, Node::File, "f" + std::to_string(i));
    if (Chance(0.4)) {  // a second name of a file elsewhere
      const int file = FileNode(tree);
      const int folder = FolderNode(tree);
      tree.nodes[static_cast<size_t>(folder)].names["h0"] = file;
    }
    for (int i = 0; i < links; ++i) {
      Node link;
      link.kind = Node::Link;
      link.owner = Owner();
      const int folder = FolderNode(tree);
      link.target = LinkTarget(tree, folder);
      link.parent = folder;
      tree.nodes.push_back(link);
      tree.nodes[static_cast<size_t>(folder)].names["l" + std::to_string(i)] = static_cast<int>(tree.nodes.size() - 1);
      tree.pathOf.push_back(tree.pathOf[static_cast<size_t>(folder)] / ("l" + std::to_string(i)));
    }
    return tree;
  }

  // Paths to ask of the tree: its names, with missing names put in.
  std::vector<fs::path> Questions(const Tree& tree) {
    std::vector<fs::path> asked;
    for (size_t i = 1; i < tree.nodes.size(); ++i) asked.push_back(tree.pathOf[i]);
    for (int i = 0; i < 4; ++i) {
      const fs::path folder = tree.pathOf[static_cast<size_t>(FolderNode(tree))];
      asked.push_back(folder / "gone");
      asked.push_back(folder / "gone" / "f");
      asked.push_back(folder / "gone" / "deeper" / "f");
    }
    for (size_t i = 1; i < tree.nodes.size(); ++i)
      if (tree.nodes[i].kind == Node::Link) asked.push_back(tree.pathOf[i] / "f0");
    return asked;
  }

  // Puts the tree on disk; false where the file system takes no ACL.
  static bool LayOut(const Tree& tree, bool& aclTaken) {
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
      const Node& n = tree.nodes[i];
      const fs::path& at = tree.pathOf[i];
      if (n.kind == Node::Folder && ::mkdir(at.c_str(), 0700) != 0) return false;
      if (n.kind == Node::File) std::ofstream(at) << "x";
      if (n.kind == Node::Link && ::symlink(n.target.c_str(), at.c_str()) != 0) return false;
    }
    // Second names, after their files are there.
    for (size_t i = 0; i < tree.nodes.size(); ++i)
      for (const auto& [name, index] : tree.nodes[i].names)
        if (tree.pathOf[static_cast<size_t>(index)] != tree.pathOf[i] / name &&
            ::link(tree.pathOf[static_cast<size_t>(index)].c_str(), (tree.pathOf[i] / name).c_str()) != 0)
          return false;
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
      const Node& n = tree.nodes[i];
      const fs::path& at = tree.pathOf[i];
      if (::lchown(at.c_str(), n.owner, n.group) != 0) return false;
      if (n.kind == Node::Link) continue;
      if (::chmod(at.c_str(), n.mode) != 0) return false;
      if (n.acl.empty()) continue;
      if (!SetAcl(at, n.acl)) {
        if (errno == ENOTSUP || errno == EOPNOTSUPP) {
          aclTaken = false;
          continue;
        }
        return false;
      }
    }
    return true;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  uid_t Owner() {
    const int pick = Pick(0, 9);
    return pick < 4 ? kRoot : pick < 8 ? kStation : kOther;
  }

  Node Attributes(Node n) {
    n.owner = Owner();
    n.group = Owner();
    const bool folder = n.kind == Node::Folder;
    n.mode = folder ? 0755 : 0644;
    if (Chance(0.2)) n.mode |= 020;
    if (Chance(0.2)) n.mode |= 002;
    if (folder && Chance(0.25)) n.mode |= S_ISVTX;
    if (Chance(0.3)) {
      // ACL entries; a folder's always let everyone through (x), so what
      // is asked is the rule, not whether the station may look.
      const uint16_t low = folder ? 5 : 4, high = folder ? 7 : 6;
      const auto perm = [&] { return Chance(0.5) ? high : low; };
      const uint16_t groupPerm = perm(), mask = Chance(0.7) ? high : low;
      n.acl.push_back({kUserObj, 7, kNoId});
      for (const uid_t user : {kRoot, kStation, kOther})
        if (Chance(0.4)) n.acl.push_back({kUser, perm(), user});
      n.acl.push_back({kGroupObj, groupPerm, kNoId});
      if (Chance(0.3)) n.acl.push_back({kGroup, perm(), kOther});
      n.acl.push_back({kMask, mask, kNoId});
      n.acl.push_back({kOtherTag, static_cast<uint16_t>((n.mode & 002) ? high : low), kNoId});
      // The mode's group bits are the mask's.
      n.mode = (n.mode & ~070u) | (mask << 3);
    }
    return n;
  }

  int FolderNode(const Tree& tree) {
    std::vector<int> folders;
    for (size_t i = 0; i < tree.nodes.size(); ++i)
      if (tree.nodes[i].kind == Node::Folder) folders.push_back(static_cast<int>(i));
    return folders[static_cast<size_t>(Pick(0, static_cast<int>(folders.size()) - 1))];
  }
  int FileNode(const Tree& tree) {
    std::vector<int> files;
    for (size_t i = 0; i < tree.nodes.size(); ++i)
      if (tree.nodes[i].kind == Node::File) files.push_back(static_cast<int>(i));
    return files[static_cast<size_t>(Pick(0, static_cast<int>(files.size()) - 1))];
  }

  void Add(Tree& tree, Node::Kind kind, const std::string& name) {
    Node n;
    n.kind = kind;
    n = Attributes(n);
    // Folders nest at most three deep below the base.
    int folder = FolderNode(tree);
    while (tree.pathOf[static_cast<size_t>(folder)].lexically_relative(tree.base).string().size() > 6) folder = 0;
    n.parent = folder;
    tree.nodes.push_back(n);
    const int index = static_cast<int>(tree.nodes.size() - 1);
    tree.nodes[static_cast<size_t>(folder)].names[name] = index;
    tree.pathOf.push_back(tree.pathOf[static_cast<size_t>(folder)] / name);
  }

  // Where a link leads: a node of the tree (by its absolute path, by a
  // name beside the link, or up one folder), or a name that is missing.
  std::string LinkTarget(const Tree& tree, int folder) {
    const int to = Pick(1, static_cast<int>(tree.nodes.size()) - 1);
    const fs::path target = tree.pathOf[static_cast<size_t>(to)];
    switch (Pick(0, 3)) {
      case 0: return target.string();
      case 1: return (target / "gone").string();
      case 2: return (tree.pathOf[static_cast<size_t>(folder)] / "gone" / "f").lexically_relative(tree.pathOf[static_cast<size_t>(folder)]).string();
      default: {
        const Node& n = tree.nodes[static_cast<size_t>(folder)];
        if (folder == 0 || n.names.empty()) return target.string();
        return "../" + tree.pathOf[static_cast<size_t>(folder)].filename().string() + "/" + n.names.begin()->first;
      }
    }
  }

  std::mt19937 random_;
};

// --- The station's check -------------------------------------------------

Said StationSays(const fs::path& path, bool asFolder) {
  const platform::TrustedPath walked = asFolder ? platform::WalkTrustedFolder(path) : platform::WalkTrustedFile(path);
  if (walked.Refused()) return Said::Refused;
  if (walked.Reached()) return Said::Reached;
  if (walked.missing) return Said::Missing;
  return Said::Stopped;
}

using other_user::ActingAs;

std::string Described(const Tree& tree) {
  std::ostringstream out;
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& n = tree.nodes[i];
    out << "  " << tree.pathOf[i].lexically_relative(tree.base.parent_path()).string() << ": "
        << (n.kind == Node::Folder ? "folder" : n.kind == Node::File ? "file" : "link") << " uid " << n.owner << " gid "
        << n.group << " mode " << std::oct << n.mode << std::dec;
    for (const AclEntry& e : n.acl) out << " acl(" << e.tag << "," << e.perm << "," << (e.id == kNoId ? -1 : static_cast<int64_t>(e.id)) << ")";
    if (n.kind == Node::Link) out << " -> " << n.target;
    out << "\n";
  }
  return out.str();
}

}  // namespace

// Each tree is walked by the station, running as its own user (or as
// root: then the other two users are both others), and every path the
// tree holds or misses is judged by the oracle too.
TEST(TrustedTree, TheStationsCheckSaysWhatTheRuleSaysOfEveryGeneratedTree) {
  if (!other_user::Available()) GTEST_SKIP() << "laying out other users' files and ACLs needs root";
  uint32_t seed = 20261217;
  if (const char* given = std::getenv("PELTRIX_TREE_SEED")) seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  TempFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  Generator generate(seed);
  std::mt19937 stations(seed);
  int judged = 0, differ = 0, withAcl = 0;
  bool aclTaken = true;
  std::string told;
  std::map<std::string, int> kinds;  // how they differ: walk, station's word, the rule's
  for (int t = 0; t < kTrees; ++t) {
    const fs::path base = scratch / ("t" + std::to_string(t));
    const Tree tree = generate.Make(base);
    ASSERT_TRUE(Generator::LayOut(tree, aclTaken)) << "tree " << t << ": " << std::strerror(errno);
    for (const Node& n : tree.nodes) withAcl += !n.acl.empty();
    const uid_t station = stations() % 5 == 0 ? kRoot : kStation;
    std::vector<fs::path> asked = generate.Questions(tree);
    std::vector<std::pair<Said, Said>> said;
    {
      ActingAs acting(station);
      ASSERT_TRUE(acting.Ok());
      for (const fs::path& path : asked)
        for (const bool asFolder : {false, true}) said.emplace_back(StationSays(path, asFolder), Said::Stopped);
    }
    size_t k = 0;
    for (const fs::path& path : asked)
      for (const bool asFolder : {false, true}) {
        said[k].second = aclTaken ? Oracle(tree, path, asFolder, station) : said[k].first;
        ++judged;
        if (said[k].first != said[k].second)
          ++kinds[std::string(asFolder ? "folder" : "file") + " " + Name(said[k].first) + "/" + Name(said[k].second)];
        if (said[k].first != said[k].second && ++differ <= 12)
          told += "tree " + std::to_string(t) + " (station uid " + std::to_string(station) + ") " +
                  (asFolder ? "folder " : "file ") + path.lexically_relative(scratch.path()).string() + ": station " +
                  Name(said[k].first) + ", rule " + Name(said[k].second) + "\n" + Described(tree);
        ++k;
      }
    fs::remove_all(base);
  }
  if (!aclTaken) GTEST_SKIP() << "this file system takes no ACL entries";
  std::string tally;
  for (const auto& [kind, count] : kinds) tally += "  " + kind + " (station/rule): " + std::to_string(count) + "\n";
  EXPECT_EQ(differ, 0) << differ << " of " << judged << " paths judged apart (seed " << seed << "):\n"
                       << tally << told;
  EXPECT_GT(withAcl, kTrees / 4);
}

// Ordinary administration, as a station run as its own user sees it: a
// share whose ACL gives only the station's user write is no share others
// may write (its mode's group bits are the mask); a group share is told as
// its group's, and its mend gives it to the station before it takes the
// group's write, so the station keeps its own; another user's ACL entry is
// taken away as an entry.
TEST(TrustedTree, ACLEntriesAreReadAsEntriesAndTheMendKeepsTheStationsWrite) {
  if (!other_user::Available()) GTEST_SKIP() << "laying out other users' files and ACLs needs root";
  TempFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const std::string station = std::to_string(kStation);
  struct Case {
    const char* what;
    gid_t group;
    mode_t mode;
    std::vector<AclEntry> acl;
    std::string who;   // empty: not refused
    std::string note;
    std::string mend;  // its command, `{}` for the folder
    std::string could = "another local user could";  // who the refusal says could choose
  };
  const std::vector<AclEntry> stationOnly = {
      {kUserObj, 7, kNoId}, {kUser, 7, kStation}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId}, {kOtherTag, 5, kNoId}};
  std::vector<AclEntry> theirsToo = stationOnly;
  theirsToo.insert(theirsToo.begin() + 2, {kUser, 7, kOther});
  const Case cases[] = {
      {"an ACL giving the station's user write", kRoot, 0775, stationOnly, "", "", ""},
      {"a group share of the station's group", kStation, 02775, {}, "its group " + station + " may write its folder",
       "(mode 2775)",
       "chown " + station + " {} && chmod g-w {}", "a user of its group " + station + " could"},
      {"an ACL giving another user write too", kRoot, 0775, theirsToo,
       "user 1234 may write its folder", "(mode 0775, by its ACL entries)", "setfacl -x u:1234 {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path share = scratch / c.what;
    ASSERT_EQ(::mkdir(share.c_str(), 0755), 0);
    ASSERT_EQ(::chown(share.c_str(), kRoot, c.group), 0);
    ASSERT_EQ(::chmod(share.c_str(), c.mode), 0);
    if (!c.acl.empty()) {
      if (!SetAcl(share, c.acl))
        GTEST_SKIP() << "this file system takes no ACL entries";
    }
    std::optional<std::string> refusal;
    {
      ActingAs acting(kStation);
      ASSERT_TRUE(acting.Ok());
      refusal = platform::WriteFolderRefusal(share);
    }
    ASSERT_EQ(refusal.has_value(), !c.who.empty()) << refusal.value_or("");
    if (!refusal) continue;
    for (const std::string& text : {c.who, c.note, c.could}) EXPECT_NE(refusal->find(text), std::string::npos) << *refusal;
    // Only the station's user may be in its group: no other user is said to be there.
    if (c.could != "another local user could") {
      EXPECT_EQ(refusal->find("another local user"), std::string::npos) << *refusal;
    }
    EXPECT_EQ(refusal->find("others may write"), std::string::npos) << *refusal;
    std::string mend = c.mend;
    for (size_t at; (at = mend.find("{}")) != std::string::npos;) mend.replace(at, 2, platform::ShellQuoted(share));
    EXPECT_NE(refusal->find("\n" + mend + "\n"), std::string::npos) << *refusal;
    if (mend.rfind("setfacl", 0) == 0) continue;  // not installed here
    // Pasted as root, it closes the share and leaves the station its write.
    const platform::CapturedRun run = platform::RunProgramCapture({"/bin/bash", "-c", mend}, std::chrono::seconds(20));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    ActingAs acting(kStation);
    ASSERT_TRUE(acting.Ok());
    EXPECT_EQ(platform::WriteFolderRefusal(share), std::nullopt);
    EXPECT_EQ(::access(share.c_str(), W_OK), 0);
  }
  // A settings file of the station's own group, which its group may write:
  // said as so, no other user said to be in it.
  const fs::path file = scratch / "ZARODU.ini";
  std::ofstream(file) << "[Line]\n";
  ASSERT_EQ(::chown(file.c_str(), kStation, kStation), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  ActingAs acting(kStation);
  ASSERT_TRUE(acting.Ok());
  const std::string told = platform::TrustedFileRefusal(file, "the settings file", "choose the numbers").value_or("");
  EXPECT_NE(told.find(": its group " + station + " may write it (mode 0664), so a user of its group " + station +
                      " could choose the numbers.\n"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("\nchmod g-w " + platform::ShellQuoted(file) + "\n"), std::string::npos) << told;
}

// A lock file's ACL entries are read as entries: root's file whose ACL
// gives the station's user write is the station's to lock (its mode's
// group bits are the mask), and the mend of one others may write takes
// their write away as entries, never the station's own.
TEST(TrustedTree, ALockFilesAclEntriesAreReadAsEntriesAndItsMendKeepsTheStationsWrite) {
  if (!other_user::Available()) GTEST_SKIP() << "laying out other users' files and ACLs needs root";
  TempFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const std::string station = std::to_string(kStation);
  const std::vector<AclEntry> stationWrites = {{kUserObj, 6, kNoId}, {kUser, 6, kStation}, {kUser, 6, kRoot},
                                               {kGroupObj, 4, kNoId}, {kMask, 6, kNoId},     {kOtherTag, 4, kNoId}};
  std::vector<AclEntry> othersToo = stationWrites;
  othersToo.back().perm = 6;
  std::vector<AclEntry> groupToo = stationWrites;
  groupToo[3].perm = 6;
  const struct {
    const char* what;
    uid_t owner;
    std::vector<AclEntry> acl;
    std::string why;   // empty: the station's to lock
    std::string mend;  // `{}` for the file
  } cases[] = {
      {"root's, the station's user writing by its entry", kRoot, stationWrites, "", ""},
      {"the station's, its group writing by its entry", kStation, groupToo,
       "may be written by its group " + station + " (mode 0664, by its ACL entries)", "setfacl -m g::r-- {}"},
      {"root's, others writing too", kRoot, othersToo, "may be written by others (mode 0666, by its ACL entries)",
       "chmod o-w {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path lock = scratch / (std::string(c.what) + ".lock");
    std::ofstream(lock) << "";
    ASSERT_EQ(::chown(lock.c_str(), c.owner, kStation), 0);
    if (!SetAcl(lock, c.acl)) GTEST_SKIP() << "this file system takes no ACL entries";
    std::optional<platform::StationsFileFaults> faults;
    {
      ActingAs acting(kStation);
      ASSERT_TRUE(acting.Ok());
      struct stat st {};
      ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
      faults = platform::FaultsOfStationsFile(lock, st, "they could hold it locked");
    }
    ASSERT_EQ(faults.has_value(), !c.why.empty()) << (faults ? faults->why : "");
    if (!faults) continue;
    EXPECT_EQ(faults->why, c.why + ": they could hold it locked");
    std::string mend = c.mend;
    for (size_t at; (at = mend.find("{}")) != std::string::npos;) mend.replace(at, 2, platform::ShellQuoted(lock));
    EXPECT_EQ(faults->mend.command, mend);
    if (mend.rfind("setfacl", 0) == 0) continue;  // not installed here
    // Pasted as root, it closes the file and leaves the station its write.
    const platform::CapturedRun run = platform::RunProgramCapture({"/bin/bash", "-c", mend}, std::chrono::seconds(20));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    ActingAs acting(kStation);
    ASSERT_TRUE(acting.Ok());
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_FALSE(platform::FaultsOfStationsFile(lock, st, "they could hold it locked").has_value());
    EXPECT_EQ(::faccessat(AT_FDCWD, lock.c_str(), W_OK, AT_EACCESS), 0);
  }
}

// A save keeps what the file it replaces gave: a line's settings file of
// root's in root's share, the station's user writing both by ACL entries
// only, saved by the station, keeps those entries and their mask (not the
// mask as its group's write), so the check after it takes the station's
// own save; and a file of another group keeps its group and mode where
// the station (root here) may set them.
TEST(TrustedTree, ASaveKeepsTheAclModeAndGroupOfTheFileItReplaces) {
  if (!other_user::Available()) GTEST_SKIP() << "laying out other users' files and ACLs needs root";
  TempFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const fs::path share = scratch / "share", file = share / "ZARODU.ini";
  ASSERT_EQ(::mkdir(share.c_str(), 0755), 0);
  std::ofstream(file) << "[Line]\n";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const std::vector<AclEntry> fileAcl = {
      {kUserObj, 6, kNoId}, {kUser, 6, kStation}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId}, {kOtherTag, 4, kNoId}};
  if (!SetAcl(share, {{kUserObj, 7, kNoId}, {kUser, 7, kStation}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId},
                      {kOtherTag, 5, kNoId}}) ||
      !SetAcl(file, fileAcl))
    GTEST_SKIP() << "this file system takes no ACL entries";
  const std::string text = "[Line]\nLineId=1\n";
  {
    ActingAs acting(kStation);
    ASSERT_TRUE(acting.Ok());
    ASSERT_EQ(platform::TrustedFileRefusal(file, "the settings file", "choose the numbers"), std::nullopt);
    const platform::WriteResult saved = platform::WriteFileAtomically(file, text);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(platform::TrustedFileRefusal(file, "the settings file", "choose the numbers").value_or(""), "");
    EXPECT_EQ(::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS), 0);
  }
  char bytes[512];
  const ssize_t n = ::getxattr(file.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(std::max<ssize_t>(n, 0))), AclBytes(fileAcl));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u) << "the mask in the group bits, as the entries give it";

  // Root's station over a file of another group: its group and mode stay.
  const fs::path theirs = share / "Dram.ini";
  std::ofstream(theirs) << "x";
  ASSERT_EQ(::chown(theirs.c_str(), kRoot, kOther), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0640), 0);
  ASSERT_TRUE(platform::WriteFileAtomically(theirs, std::string_view("y")).ok);
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kOther);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_LT(::getxattr(theirs.c_str(), "system.posix_acl_access", bytes, sizeof bytes), 0);
}
