// The loader's own account of a program's libraries: its list mode's text
// read, and the libraries of libraries held to the rule by it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/LibraryFolders.h"
#include "platform/LoaderTrace.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Captured from the system's loader (LD_DEBUG=libs,files, --list): a
// program with a RUNPATH whose library has a RUNPATH of its own, needs a
// library by a path, and finds another in a glibc-hwcaps subfolder.
constexpr const char* kLayeredTrace =
    "     14070:\tfile=/opt/m/prog [0];  generating link map\n"
    "     14070:\t  dynamic: 0x00007ff56bb0cdc0  base: 0x00007ff56bb09000   size: 0x0000000000004020\n"
    "     14070:\t\n"
    "     14070:\tfile=libm9.so [0];  needed by /opt/m/prog [0]\n"
    "     14070:\tfind library=libm9.so [0]; searching\n"
    "     14070:\t search path=/opt/m/glibc-hwcaps/x86-64-v2:/opt/m\t\t(RUNPATH from file /opt/m/prog)\n"
    "     14070:\t  trying file=/opt/m/glibc-hwcaps/x86-64-v2/libm9.so\n"
    "     14070:\t  trying file=/opt/m/libm9.so\n"
    "     14070:\t\n"
    "     14070:\tfile=libc.so.6 [0];  needed by /opt/m/prog [0]\n"
    "     14070:\tfind library=libc.so.6 [0]; searching\n"
    "     14070:\t search path=/opt/m\t\t(RUNPATH from file /opt/m/prog)\n"
    "     14070:\t  trying file=/opt/m/libc.so.6\n"
    "     14070:\t search cache=/etc/ld.so.cache\n"
    "     14070:\t  trying file=/lib/x86_64-linux-gnu/libc.so.6\n"
    "     14070:\tfile=/tmp/mesx/libz.so [0];  needed by /opt/m/libm9.so [0]\n"
    "     14070:\tfile=/tmp/mesx/libz.so [0];  generating link map\n"
    "     14070:\tfile=libq.so [0];  needed by /opt/m/libm9.so [0]\n"
    "     14070:\tfind library=libq.so [0]; searching\n"
    "     14070:\t search path=/opt/q/glibc-hwcaps/x86-64-v2:/opt/q:/tmp/meslibs\t\t(RUNPATH from file "
    "/opt/m/libm9.so)\n"
    "     14070:\t  trying file=/opt/q/glibc-hwcaps/x86-64-v2/libq.so\n"
    "\tlinux-vdso.so.1 (0x00007fb6eece3000)\n"
    "\tlibm9.so => /opt/m/libm9.so (0x00007fb6eecd1000)\n"
    "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007fb6eeae3000)\n"
    "\t/tmp/mesx/libz.so (0x00007fb6eeade000)\n"
    "\tlibq.so => /opt/q/glibc-hwcaps/x86-64-v2/libq.so (0x00007fb6eead9000)\n"
    "\t/lib64/ld-linux-x86-64.so.2 (0x00007fb6eece5000)\n";

}  // namespace

// Every folder searched (the hwcaps subfolders and a library's own RUNPATH
// among them), every file looked at (a library needed by a path too) and
// every library loaded is read from the account; what is no part of it
// (the loader's error, a line cut by a line feed in a path) is kept apart.
TEST(LoaderTrace, TheLoadersAccountIsReadWhole) {
  const platform::LoaderTrace layered = platform::ReadLoaderTrace(kLayeredTrace);
  EXPECT_EQ(layered.folders, (Texts{"/opt/m/glibc-hwcaps/x86-64-v2", "/opt/m", "/opt/m", "/opt/q/glibc-hwcaps/x86-64-v2",
                                    "/opt/q", "/tmp/meslibs"}));
  EXPECT_EQ(layered.files,
            (Texts{"/opt/m/glibc-hwcaps/x86-64-v2/libm9.so", "/opt/m/libm9.so", "/opt/m/libc.so.6", "/etc/ld.so.cache",
                   "/lib/x86_64-linux-gnu/libc.so.6", "/tmp/mesx/libz.so", "/opt/q/glibc-hwcaps/x86-64-v2/libq.so"}));
  EXPECT_EQ(layered.loaded, (Texts{"/opt/m/libm9.so", "/lib/x86_64-linux-gnu/libc.so.6", "/tmp/mesx/libz.so",
                                   "/opt/q/glibc-hwcaps/x86-64-v2/libq.so", "/lib64/ld-linux-x86-64.so.2"}));
  EXPECT_EQ(layered.foundByName, (Texts{"libm9.so", "libc.so.6", "libq.so"}));
  EXPECT_EQ(layered.searchedFor, (Texts{"libm9.so", "libc.so.6", "libq.so"}));
  EXPECT_TRUE(layered.otherLines.empty());

  const struct {
    const char* what;
    const char* text;
    Texts notFound, otherLines;
  } cases[] = {
      {"a library not found, and the loader's error",
       "\tlibgone.so => not found\n/opt/m/prog: error while loading shared libraries: libgone.so: cannot open shared "
       "object file: No such file or directory\n",
       {"libgone.so"},
       {"/opt/m/prog: error while loading shared libraries: libgone.so: cannot open shared object file: No such file "
        "or directory"}},
      {"a path with a line feed", "     1:\t  trying file=/opt/a\nb/libx.so\n\tlibx.so => /opt/a\nb/libx.so (0x1)\n",
       {},
       {"b/libx.so", "\tlibx.so => /opt/a", "b/libx.so (0x1)"}},
      {"no trace line without its tab", "  123: find library=x [0]\n", {}, {"  123: find library=x [0]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::LoaderTrace trace = platform::ReadLoaderTrace(c.text);
    EXPECT_EQ(trace.notFound, c.notFound);
    EXPECT_EQ(trace.otherLines, c.otherLines);
  }
}

// A loader that lists what it found but printed no search trace (LD_DEBUG
// not heeded) leaves the folders it searched unknown: refused.
TEST(LoaderTrace, AnAccountWithoutItsSearchIsRefused) {
  const platform::LoaderTrace listOnly =
      platform::ReadLoaderTrace("\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f3e0e4d9000)\n");
  const auto refused = platform::LoaderTraceRefusal(listOnly);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->why.find("not where it searched for it"), std::string::npos) << refused->why;
}

namespace {

// The bytes of a built part with its placeholders written over.
class PartBytes {
 public:
  explicit PartBytes(const fs::path& built) {
    std::ifstream in(built, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
  }
  PartBytes& Write(const std::string& placeholder, const std::string& text) {
    const size_t at = bytes_.find(placeholder + '\0');
    EXPECT_NE(at, std::string::npos) << placeholder;
    EXPECT_LT(text.size(), placeholder.size());
    if (at != std::string::npos && text.size() < placeholder.size()) bytes_.replace(at, text.size() + 1, text + '\0');
    return *this;
  }
  void To(const fs::path& file) const {
    std::ofstream(file, std::ios::binary) << bytes_;
    ::chmod(file.c_str(), 0755);
  }

 private:
  std::string bytes_;
};

bool SearchesX8664V2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace

// A program of root's whose own RUNPATH is root's folder (0755) loads a
// library that loads others in turn: by its own RUNPATH, by a path it
// names, from a glibc-hwcaps subfolder the loader looks in first. Each
// folder the loader searches and each file it looks at or loads, as it
// says itself, is held to the rule: a case another user could choose is
// refused, naming it, and nothing is started.
TEST(LoaderTrace, TheLibrariesALibraryLoadsAreHeldToTheRule) {
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path bin = scratch / "bin", vendor = scratch / "vendor", vendor2 = scratch / "vendor2",
                 shared = scratch / "shared";
  const fs::path hwcaps = vendor2 / "glibc-hwcaps" / "x86-64-v2";
  for (const fs::path& folder : {bin, vendor, hwcaps}) fs::create_directories(folder);
  other_user::MakeShared(shared);

  struct Case {
    std::string what;
    std::string middleRunpath;  // the middle library's own RUNPATH
    std::string neededAt;       // the path it needs a library by (one named libz.so is not there)
    std::function<void()> make = {};
    std::string why = {};  // empty: it runs
  };
  const std::string neededInVendor = (vendor / "libloader_needed.so").string();
  std::vector<Case> cases = {
      {"all in root's folders", vendor.string(), neededInVendor},
      {"its RUNPATH names a folder not there in a folder all may write", (shared / "meslibs").string() + ":" +
       vendor.string(), neededInVendor, {}, "others may write the folder \"" + shared.string() + "\""},
      {"a library needed by a path in a folder all may write", vendor.string(),
       (shared / "libloader_needed.so").string(), {}, "others may write the folder \"" + shared.string() + "\""},
      {"a library needed by a path not there in a folder all may write", vendor.string(),
       (shared / "libz.so").string(), {}, "\"" + (shared / "libz.so").string() + "\""},
      {"a library needed by a path not there in root's folder", vendor.string(), (vendor / "libz.so").string(), {},
       "its loader cannot load its libraries ("},
      {"a library others may write", vendor.string(), neededInVendor,
       [&] { ::chmod((vendor / "libloader_leaf.so").c_str(), 0666); }, "may be written by others (mode 0666)"},
  };
  if (SearchesX8664V2())
    cases.push_back({"its RUNPATH's glibc-hwcaps subfolder all may write", vendor2.string(), neededInVendor,
                     [&] { ::chmod(hwcaps.c_str(), 0777); }, "\"" + hwcaps.string() + "\""});
  if (other_user::Available()) {
    cases.push_back({"a library of another user's", vendor.string(), neededInVendor,
                     [&] { ASSERT_EQ(::lchown((vendor / "libloader_leaf.so").c_str(), other_user::kUid, 0), 0); },
                     "\"" + (vendor / "libloader_leaf.so").string() + "\" belongs to user 1234"});
    if (SearchesX8664V2())
      cases.push_back({"its RUNPATH's glibc-hwcaps subfolder another user's", vendor2.string(), neededInVendor,
                       [&] { ASSERT_EQ(::lchown(hwcaps.c_str(), other_user::kUid, 0), 0); }, "belongs to user 1234"});
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {vendor, vendor2})
      for (const char* part : {"libloader_middle.so", "libloader_leaf.so", "libloader_needed.so"})
        fs::remove(folder / part);
    fs::remove(shared / "libloader_needed.so");
    ::chmod(hwcaps.c_str(), 0755);
    ::lchown(hwcaps.c_str(), 0, 0);
    PartBytes(PELTRIX_LOADER_MIDDLE)
        .Write(PELTRIX_LOADER_MIDDLE_PLACEHOLDER, c.middleRunpath)
        .Write(PELTRIX_LOADER_NEEDED_PLACEHOLDER, c.neededAt)
        .To(vendor / "libloader_middle.so");
    PartBytes(PELTRIX_LOADER_LEAF).To(vendor / "libloader_leaf.so");
    PartBytes(PELTRIX_LOADER_LEAF).To(vendor2 / "libloader_leaf.so");
    if (!c.neededAt.ends_with("libz.so")) PartBytes(PELTRIX_LOADER_NEEDED).To(c.neededAt);
    if (c.make) c.make();
    const fs::path program = bin / ("p" + std::to_string(++n));
    PartBytes(PELTRIX_LOADER_PROGRAM).Write(PELTRIX_RUNPATH_PLACEHOLDER, vendor.string()).To(program);
    const platform::CapturedRun run = platform::RunProgramCapture({program.string()}, std::chrono::seconds(20));
    if (c.why.empty()) {
      EXPECT_EQ(run.refused, "");
      EXPECT_EQ(run.exitStatus, 0);
      continue;
    }
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(run.refused.starts_with("The program \"" + program.string() + "\" is not started: ")) << run.refused;
    EXPECT_NE(run.refused.find(c.why), std::string::npos) << run.refused;
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's library and folder";
}

// The rule as a property over library layouts generated from a seed: where
// each library lies (root's folder, the station's, a sticky folder all may
// write, another user's; or a folder below one of them), the middle
// library's RUNPATH (entries there, missing, missing two levels deep), the
// library it needs by a path (there or not), glibc-hwcaps subfolders (there
// or not; owner; mode) and the libraries' owners and modes. Whether the
// program is started is compared with an oracle written from the rule
// alone, on the layout as it was made:
//
//   Every folder the loader searches and every folder above it, and every
//   library it loads, belongs to root or the station's user and no one
//   else may write it. A sticky folder on the way may be open to others'
//   writes, never the folder that holds the end. A name missing anywhere is
//   one another user could make wherever the folder it would be made in
//   lets them. A program whose libraries are not all found is not started.
//
// The oracle shares no code with platform/ and reads nothing from the disk.
namespace {

constexpr int kLayouts = 200;
constexpr const char* kLeaf = "libloader_leaf.so";

bool SearchesX8664V3() {
#if defined(__x86_64__)
  return SearchesX8664V2() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("fma") && __builtin_cpu_supports("movbe");
#else
  return false;
#endif
}

// The folders the loader searches for a library in one RUNPATH entry, in
// its order: the glibc-hwcaps subfolders it supports, highest first, the
// legacy subfolders of loaders before 2.37, then the entry itself. The
// layouts never make x86-64-v3 or the legacy ones: they are names missing.
std::vector<fs::path> SearchedFor(const fs::path& entry) {
  std::vector<fs::path> folders;
  if (SearchesX8664V3()) folders.push_back(entry / "glibc-hwcaps" / "x86-64-v3");
  if (SearchesX8664V2()) folders.push_back(entry / "glibc-hwcaps" / "x86-64-v2");
#if defined(__x86_64__) && defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ < 37
  for (const char* legacy : {"tls/x86_64/x86_64", "tls/x86_64", "tls", "x86_64/x86_64", "x86_64"})
    folders.push_back(entry / legacy);
#endif
  folders.push_back(entry);
  return folders;
}

struct Made {
  bool folder = true;
  uid_t owner = 0;
  mode_t mode = 0755;
};

// One layout: every folder and file made below `base`, and what the
// program and its middle library name.
struct Layout {
  fs::path base;
  std::map<fs::path, Made> made;
  fs::path middleAt;               // the program's RUNPATH: the middle library's folder
  std::vector<fs::path> runpath;   // the middle library's RUNPATH
  fs::path needed;                 // the path it needs a library by
};

bool OthersWrite(const Made& m) { return (m.mode & 022) != 0; }

// What the rule says of `path` (a folder the loader searches when
// `asFolder`, else a file it loads): every folder above it held to the
// rule of the way, the folder that holds the end (or the folder itself)
// and the file to the rule of the end.
bool RuleAllows(const Layout& layout, const fs::path& path, bool asFolder, uid_t station) {
  const auto trusted = [&](const Made& m) { return m.owner == 0 || m.owner == station; };
  std::vector<fs::path> steps;
  for (fs::path at = path; at != layout.base; at = at.parent_path()) steps.insert(steps.begin(), at);
  const Made* above = &layout.made.at(layout.base);
  if (!trusted(*above) || OthersWrite(*above)) return false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto found = layout.made.find(steps[i]);
    if (found == layout.made.end()) return !OthersWrite(*above);
    const Made& here = found->second;
    const bool end = asFolder ? i + 1 == steps.size() : i + 2 >= steps.size();
    if (!trusted(here) || (OthersWrite(here) && (end || !(here.mode & S_ISVTX)))) return false;
    above = &here;
  }
  return true;
}

// Whether the rule lets the program start: every library found, every
// folder searched and every library loaded allowed.
bool RuleStarts(const Layout& layout, uid_t station) {
  std::vector<fs::path> folders = SearchedFor(layout.middleAt), loaded = {layout.middleAt / "libloader_middle.so",
                                                                           layout.needed};
  if (!layout.made.contains(layout.needed)) return false;
  std::optional<fs::path> leaf;
  for (const fs::path& entry : layout.runpath)
    for (const fs::path& folder : SearchedFor(entry)) {
      folders.push_back(folder);
      if (!leaf && layout.made.contains(folder / kLeaf)) leaf = folder / kLeaf;
    }
  if (!leaf) return false;
  loaded.push_back(*leaf);
  for (const fs::path& folder : folders)
    if (!RuleAllows(layout, folder, true, station)) return false;
  for (const fs::path& file : loaded)
    if (!RuleAllows(layout, file, false, station)) return false;
  return true;
}

class LayoutGenerator {
 public:
  // Root's places are root's where the test may give root a file (as
  // root); a plain user makes them their own, the modes alike.
  LayoutGenerator(uint32_t seed, uid_t station, bool otherUser)
      : random_(seed), station_(station), root_(otherUser ? 0 : station) {
    owners_ = {root_, station};
    if (otherUser) owners_.push_back(other_user::kUid);
  }

  Layout Make(const fs::path& base) {
    Layout layout;
    layout.base = base;
    layout.made[base] = {true, station_, 0755};
    std::vector<fs::path> homes;  // the folders a library may lie in
    const std::vector<std::pair<const char*, Made>> places = {
        {"root", {true, root_, 0755}}, {"stn", {true, station_, 0755}}, {"shr", {true, root_, 01777}},
        {"oth", {true, other_user::kUid, 0755}}};
    for (const auto& [name, made] : places) {
      if (made.owner == other_user::kUid && owners_.size() < 3) continue;
      const fs::path place = base / name;
      layout.made[place] = made;
      layout.made[place / "sub"] = {true, Pick(2) ? station_ : root_, Pick(4) == 0 ? mode_t{0775} : mode_t{0755}};
      homes.push_back(place);
      homes.push_back(place / "sub");
    }
    for (const fs::path& home : homes) {
      const unsigned hwcaps = Pick(6);  // none, glibc-hwcaps only, x86-64-v2, x86-64-v2 with the leaf
      if (hwcaps < 3) continue;
      layout.made[home / "glibc-hwcaps"] = {true, root_, 0755};
      if (hwcaps == 3) continue;
      const fs::path v2 = home / "glibc-hwcaps" / "x86-64-v2";
      static constexpr mode_t kFolderModes[] = {0755, 0755, 0755, 0755, 0755, 0775, 0777, 01777};
      layout.made[v2] = {true, Owner(), kFolderModes[Pick(8)]};
      if (hwcaps == 5) layout.made[v2 / kLeaf] = Library();
    }
    // Mostly root's and the station's folders.
    const auto home = [&] { return homes[Pick(4) == 0 ? Pick(homes.size()) : Pick(4)]; };
    layout.middleAt = home();
    layout.made[layout.middleAt / "libloader_middle.so"] = Library();
    const fs::path leafAt = home();
    layout.made[leafAt / kLeaf] = Library();
    const fs::path neededAt = home();
    layout.needed = neededAt / "libloader_needed.so";
    if (Pick(8) != 0) layout.made[layout.needed] = Library();
    for (unsigned n = 1 + Pick(2); n > 0; --n) {
      const unsigned kind = Pick(6);  // the leaf's folder, another, one missing, one missing two deep
      layout.runpath.push_back(kind < 3   ? leafAt
                               : kind < 4 ? (Pick(2) ? leafAt : home())
                               : kind < 5 ? home() / "gone"
                                          : home() / "gone" / "deeper");
    }
    return layout;
  }

  // Makes the layout on the disk.
  static void LayOut(const Layout& layout) {
    std::string middleRunpath;
    for (const fs::path& entry : layout.runpath) middleRunpath += (middleRunpath.empty() ? "" : ":") + entry.string();
    for (const auto& [path, made] : layout.made) {  // a folder before all it holds
      if (made.folder) {
        ASSERT_TRUE(fs::create_directory(path)) << path;
      } else if (path.filename() == "libloader_middle.so") {
        PartBytes(PELTRIX_LOADER_MIDDLE)
            .Write(PELTRIX_LOADER_MIDDLE_PLACEHOLDER, middleRunpath)
            .Write(PELTRIX_LOADER_NEEDED_PLACEHOLDER, layout.needed.string())
            .To(path);
      } else {
        PartBytes(path.filename() == kLeaf ? PELTRIX_LOADER_LEAF : PELTRIX_LOADER_NEEDED).To(path);
      }
      ASSERT_EQ(::chmod(path.c_str(), made.mode), 0) << path;
      if (made.owner != ::geteuid()) {
        ASSERT_EQ(::lchown(path.c_str(), made.owner, made.owner), 0) << path;
      }
    }
  }

 private:
  unsigned Pick(size_t n) { return static_cast<unsigned>(random_() % n); }
  uid_t Owner() { return Pick(10) == 0 ? owners_[Pick(owners_.size())] : Pick(2) ? station_ : root_; }
  Made Library() {
    static constexpr mode_t kModes[] = {0644, 0644, 0644, 0644, 0644, 0644, 0644, 0644, 0664, 0666};
    return {false, Owner(), kModes[Pick(10)]};
  }

  std::mt19937 random_;
  uid_t station_, root_;
  std::vector<uid_t> owners_;
};

std::string Described(const Layout& layout) {
  std::ostringstream out;
  const fs::path top = layout.base.parent_path();
  out << "  program RUNPATH " << layout.middleAt.lexically_relative(top).string() << "; middle RUNPATH";
  for (const fs::path& entry : layout.runpath) out << " " << entry.lexically_relative(top).string();
  out << "; needs " << layout.needed.lexically_relative(top).string() << "\n";
  for (const auto& [path, made] : layout.made)
    out << "  " << path.lexically_relative(top).string() << ": uid " << made.owner << " mode " << std::oct
        << made.mode << std::dec << "\n";
  return out.str();
}

}  // namespace

// Each generated layout is run by the station (as root: another user's
// folders and files among them; else as its own user, with its own
// folders only) and judged by the oracle.
TEST(LoaderTrace, GeneratedLayoutsStartAsTheRuleSays) {
  uint32_t seed = 20261217;
  if (const char* given = std::getenv("PELTRIX_TREE_SEED"))
    seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  TempFolder scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const fs::path bin = scratch / "bin";
  fs::create_directories(bin);
  const uid_t station = ::geteuid();
  LayoutGenerator generate(seed, station, other_user::Available());
  int started = 0, differ = 0;
  std::string told;
  for (int n = 0; n < kLayouts; ++n) {
    const Layout layout = generate.Make(scratch / ("L" + std::to_string(n)));
    ASSERT_NO_FATAL_FAILURE(LayoutGenerator::LayOut(layout));
    const fs::path program = bin / ("p" + std::to_string(n));
    PartBytes(PELTRIX_LOADER_PROGRAM).Write(PELTRIX_RUNPATH_PLACEHOLDER, layout.middleAt.string()).To(program);
    const platform::CapturedRun run = platform::RunProgramCapture({program.string()}, std::chrono::seconds(20));
    const bool rule = RuleStarts(layout, station), stationStarts = run.refused.empty();
    started += rule;
    if (rule && stationStarts) {
      EXPECT_EQ(run.exitStatus, 0) << Described(layout);
    }
    if (rule != stationStarts && ++differ <= 6)
      told += "layout " + std::to_string(n) + ": station " + (stationStarts ? "starts it" : "refuses: " + run.refused) +
              "; rule " + (rule ? "starts it" : "refuses") + "\n" + Described(layout);
    fs::remove_all(layout.base);
  }
  EXPECT_EQ(differ, 0) << differ << " of " << kLayouts << " layouts judged apart (seed " << seed << "):\n" << told;
  EXPECT_GT(started, kLayouts / 20) << "too few layouts the rule lets start to tell anything";
  EXPECT_LT(started, kLayouts * 19 / 20);
}
