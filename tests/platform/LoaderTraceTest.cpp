// The loader's own account of a program's libraries: its list mode's text
// read, and the libraries of libraries held to the rule by it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
