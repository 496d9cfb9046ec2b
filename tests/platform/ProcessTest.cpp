#include "platform/Process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "AccountNames.h"
#include "OtherUser.h"
#include "PastedText.h"
#include "TempFolder.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"

TEST(Process, RunsAnArgumentVectorWithoutAShell) {
  EXPECT_EQ(platform::RunProgramFor({"/bin/true"}, 20000).exitCode, 0);
  EXPECT_EQ(platform::RunProgramFor({"/bin/false"}, 20000).exitCode, 1);
  EXPECT_FALSE(platform::RunProgramFor({"/no/such/program"}, 20000).started);
  EXPECT_FALSE(platform::RunProgramFor({}, 20000).started);
  // Shell characters reach the program as they are.
  EXPECT_EQ(platform::RunProgramFor({"/usr/bin/test", "a;b $(x)", "=", "a;b $(x)"}, 20000).exitCode, 0);
}

namespace {

platform::CapturedRun Shell(const char* script, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                            std::stop_token stop = {}, size_t limit = 64 * 1024) {
  return platform::RunProgramCapture({"/bin/sh", "-c", script}, timeout, stop, limit);
}

}  // namespace

TEST(Process, CaptureTakesOutputAndExitStatus) {
  const platform::CapturedRun run = Shell("printf 'a b\\n'; exit 3");
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.output, "a b\n");
  EXPECT_FALSE(run.timedOut || run.stopped || run.outputCut);
  EXPECT_FALSE(platform::RunProgramCapture({"/no/such/program"}, std::chrono::seconds(1)).started);
  EXPECT_FALSE(platform::RunProgramCapture({}, std::chrono::seconds(1)).started);
}

TEST(Process, CaptureBoundsTheOutputAndStillReadsToTheEnd) {
  // 200 KB through a 10-byte limit: the writer is never blocked on the pipe.
  const platform::CapturedRun run = Shell("head -c 200000 /dev/zero | tr '\\0' x; exit 0", std::chrono::seconds(20), {}, 10);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "xxxxxxxxxx");
  EXPECT_TRUE(run.outputCut);
}

TEST(Process, CaptureKillsTheGroupOnTimeOutAndStop) {
  // A child that keeps the pipe open past the end of the shell ends too.
  const platform::CapturedRun late = Shell("sleep 30 & echo started; wait", std::chrono::seconds(3));
  EXPECT_TRUE(late.timedOut);
  EXPECT_EQ(late.exitStatus, -1);
  EXPECT_EQ(late.output, "started\n");

  std::stop_source stop;
  stop.request_stop();
  const platform::CapturedRun stopped = Shell("sleep 30", std::chrono::seconds(20), stop.get_token());
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.exitStatus, -1);
}

TEST(Process, TimeLimitedRunKillsAProgramThatOverstays) {
  const auto ok = platform::RunProgramFor({"/bin/true"}, 5000);
  EXPECT_TRUE(ok.Succeeded());
  const auto failed = platform::RunProgramFor({"/bin/false"}, 5000);
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(platform::RunProgramFor({"/no/such/program"}, 5000).started);
  const auto slow = platform::RunProgramFor({"/bin/sleep", "30"}, 50);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_FALSE(slow.Succeeded());
}

namespace {

// Whether a process of this id is still there (a zombie counts as gone).
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

// A child that leaves the program's group and session is ended with it: when
// the program's time runs out and when it ends by itself, leaving the child.
TEST(Process, WhatTheProgramStartedInASessionOfItsOwnEndsWithIt) {
  TempFolder scratch;
  const std::string pidFile = (scratch / "pid").string();
  const std::string started = "setsid sh -c 'echo $$ > " + pidFile + ".new; mv " + pidFile + ".new " + pidFile +
                              "; exec sleep 60' & while [ ! -s " + pidFile + " ]; do sleep 0.05; done; ";
  const auto Child = [&] {
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    std::filesystem::remove(pidFile);
    return child;
  };

  const platform::ProgramOutcome late = platform::RunProgramFor({"/bin/sh", "-c", started + "sleep 60"}, 3000);
  EXPECT_TRUE(late.timedOut);
  const pid_t first = Child();
  ASSERT_GT(first, 0);
  EXPECT_FALSE(Running(first)) << "the child in a session of its own still runs after the time-out";

  const platform::CapturedRun ended = Shell((started + "exit 4").c_str(), std::chrono::seconds(60));
  EXPECT_FALSE(ended.timedOut) << "its output was held open by what it left running";
  EXPECT_EQ(ended.exitStatus, 4);
  const pid_t second = Child();
  ASSERT_GT(second, 0);
  EXPECT_FALSE(Running(second)) << "the child in a session of its own outlived the program";
  for (pid_t child : {first, second})
    if (Running(child)) kill(child, SIGKILL);
}

// Only a program no one else may change is started, and the refusal says
// why; another user's program or a place another user may write is
// refused, where the tests run as root.
TEST(Process, AProgramAnotherUserMayWriteIsRefusedAndSaysWhy) {
  TempFolder scratch;
  const std::filesystem::path folder = scratch / "bin";
  std::filesystem::create_directories(folder);
  chmod(scratch.path().c_str(), 0755);
  chmod(folder.c_str(), 0755);
  const auto Program = [](const std::filesystem::path& file, mode_t mode) {
    std::ofstream(file) << "#!/bin/sh\necho ran\n";
    chmod(file.c_str(), mode);
    return file;
  };
  EXPECT_EQ(Shell("true").exitStatus, 0);
  const std::filesystem::path mine = Program(folder / "mine", 0755);
  EXPECT_EQ(platform::RunProgramCapture({mine.string()}, std::chrono::seconds(20)).output, "ran\n");

  struct Case {
    std::string what;
    std::filesystem::path program;
    std::string why;
  };
  // Its group is the one of the user who made it, named as the system names it.
  const std::filesystem::path group = Program(folder / "group", 0775);
  std::vector<Case> cases = {
      {"relative", "bin/mine", "no absolute path"},
      {"writable by all", Program(folder / "open", 0777), "others may write it (mode 0777)"},
      {"writable by its group", group, "its group " + account_names::GroupOf(group) + " may write it (mode 0775)"},
      {"a folder", folder, "a folder"},
  };
  const std::filesystem::path share = scratch / "share";
  std::filesystem::create_directories(share);
  chmod(share.c_str(), 0777);
  cases.push_back({"in a folder all may write", Program(share / "tool", 0755), "others may write its folder"});
  const std::filesystem::path linked = folder / "linked";
  std::filesystem::create_symlink(share / "tool", linked);
  cases.push_back({"a link into such a folder", linked, "others may write its folder"});
  if (geteuid() == 0) {
    const std::filesystem::path theirs = Program(folder / "theirs", 0755);
    ASSERT_EQ(chown(theirs.c_str(), 1234, 1234), 0);
    cases.push_back({"another user's", theirs, "belongs to user 1234"});
    // ".." after another user's link climbs from where the link leads: the
    // text names a program of root's, the kernel would start theirs.
    const std::filesystem::path home = scratch / "home" / "u2";
    std::filesystem::create_directories(home / "d1" / "d2" / "d3");
    std::filesystem::create_directories(home / "usr" / "bin");
    std::filesystem::create_directories(scratch / "usr" / "bin");
    Program(scratch / "usr" / "bin" / "true", 0755);
    std::ofstream(home / "usr" / "bin" / "true") << "#!/bin/sh\necho theirs\n";
    chmod((home / "usr" / "bin" / "true").c_str(), 0755);
    ASSERT_TRUE(other_user::GiveTree(home));
    ASSERT_TRUE(other_user::PlantLink(home / "d1" / "d2" / "d3", home / "l"));
    cases.push_back({"\"..\" after their link", home / "l" / ".." / ".." / ".." / "usr" / "bin" / "true",
                     "belongs to user 1234"});
    // Their link in a folder all may write with the sticky bit, leading to
    // a program of root's: its owner may point it elsewhere at any time.
    const std::filesystem::path sticky = scratch / "sticky";
    other_user::MakeShared(sticky);
    ASSERT_TRUE(other_user::PlantLink(mine, sticky / "tool"));
    cases.push_back({"their link in a sticky folder", sticky / "tool", "the link"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::CapturedRun run = platform::RunProgramCapture({c.program.string()}, std::chrono::seconds(20));
    EXPECT_FALSE(run.started) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.refused.find(c.why), std::string::npos) << run.refused;
    EXPECT_NE(run.refused.find(c.program.string()), std::string::npos) << run.refused;
    EXPECT_NE(platform::RunProgramFor({c.program.string()}, 20000).refused, "");
  }
  // Its sticky bit keeps others from replacing what is not theirs, but not
  // from adding what the program loads beside it: a program of ours there
  // is refused all the same.
  chmod(share.c_str(), 01777);
  const platform::CapturedRun sticky = platform::RunProgramCapture({(share / "tool").string()}, std::chrono::seconds(20));
  EXPECT_FALSE(sticky.started);
  EXPECT_NE(sticky.refused.find("sticky bit or not"), std::string::npos) << sticky.refused;
  if (geteuid() != 0) GTEST_SKIP() << "another user's program needs root to be made here";
}

// PATH set for one test, then put back.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) {
    if (const char* was = std::getenv("PATH")) was_ = was;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() {
    if (was_) ::setenv("PATH", was_->c_str(), 1);
    else ::unsetenv("PATH");
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> was_;
};

// A script of root's, in root's folder, is started by the interpreter its
// #! line names: that interpreter (and for env, the program env finds on
// PATH) is held to the program's own rule. Refused, it is never run.
TEST(Process, AScriptsInterpreterIsHeldToTheProgramsRule) {
  TempFolder scratch;
  chmod(scratch.path().c_str(), 0755);
  const std::filesystem::path bin = scratch / "bin", ran = scratch / "ran";
  std::filesystem::create_directories(bin);
  const auto Script = [&](const std::string& name, const std::string& line) {
    const std::filesystem::path file = bin / name;
    std::ofstream(file) << line << "\necho ran\n";
    chmod(file.c_str(), 0755);
    return file;
  };
  // Their interpreter, were it run, leaves a mark.
  const auto Theirs = [&](const std::filesystem::path& file) {
    std::ofstream(file) << "#!/bin/sh\ntouch " << ran << "\n";
    chmod(file.c_str(), 0755);
    return file;
  };
  const std::filesystem::path sticky = scratch / "sticky";
  other_user::MakeShared(sticky);

  struct Case {
    std::string what;
    std::string line;  // the script's first line
    std::string path;  // PATH while it is checked and run
    const char* why;   // empty: it runs
  };
  const std::string system = "/usr/bin:/bin";
  std::vector<Case> cases = {
      {"the system's shell", "#!/bin/sh", system, ""},
      {"env finding the system's shell", "#!/usr/bin/env sh", system, ""},
      {"a relative interpreter", "#!sh", system, "no absolute path"},
      {"env with an option", "#!/usr/bin/env -S sh -e", system, "which this station does not read"},
      {"env looking in a folder all may write", "#!/usr/bin/env peltrix-none", sticky.string() + ":" + system,
       "where others may write the folder"},
      {"env finding nothing", "#!/usr/bin/env peltrix-none", system, "on no folder of PATH"},
      // A folder of PATH missing in a shared one, one or two names deep:
      // another user may make it, and put their sh there.
      {"env looking in a folder missing in a shared one", "#!/usr/bin/env sh", (sticky / "vt1").string() + ":" + system,
       "vt1\" is not there, and others may write the folder"},
      {"env looking two missing folders deep", "#!/usr/bin/env sh", (sticky / "vbuild" / "bin").string() + ":" + system,
       "vbuild\" is not there, and others may write the folder"},
  };
  if (other_user::Available()) {
    const std::filesystem::path home = scratch / "home";
    std::filesystem::create_directories(home / "bin");
    Theirs(home / "bin" / "interp");
    Theirs(home / "bin" / "peltrix-sh");
    ASSERT_TRUE(other_user::GiveTree(home));
    cases.push_back({"an interpreter in their folder", "#!" + (home / "bin" / "interp").string() + " -e", system,
                     "belongs to user 1234"});
    cases.push_back({"env finding theirs first", "#!/usr/bin/env peltrix-sh", (home / "bin").string() + ":" + system,
                     "belongs to user 1234"});
    ASSERT_TRUE(other_user::PlantLink(home / "bin" / "interp", sticky / "interp"));
    cases.push_back({"their link to an interpreter", "#!" + (sticky / "interp").string(), system, "the link"});
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path script = Script("script" + std::to_string(++n), c.line);
    const ScopedPath path(c.path);
    const platform::CapturedRun run = platform::RunProgramCapture({script.string()}, std::chrono::seconds(20));
    if (*c.why == '\0') {
      EXPECT_EQ(run.refused, "");
      EXPECT_EQ(run.output, "ran\n");
      continue;
    }
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.refused.find(c.why), std::string::npos) << run.refused;
    EXPECT_NE(run.refused.find(script.string()), std::string::npos) << run.refused;
    EXPECT_NE(run.refused.find("#!"), std::string::npos) << run.refused;
    EXPECT_FALSE(std::filesystem::exists(ran)) << run.refused;
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
}

// What was checked is what starts: the link to the program and the program
// itself are replaced while the checked program is held, and the program
// checked runs all the same.
TEST(Process, TheProgramStartedIsTheProgramChecked) {
  TempFolder scratch;
  chmod(scratch.path().c_str(), 0755);
  const auto Script = [&](const char* name, const char* says) {
    const std::filesystem::path file = scratch / name;
    std::ofstream(file) << "#!/bin/sh\necho " << says << "\n";
    chmod(file.c_str(), 0755);
    return file;
  };
  const std::filesystem::path checked = Script("checked", "checked"), other = Script("other", "other");
  const std::filesystem::path link = scratch / "tool";
  std::filesystem::create_symlink(checked, link);
  const platform::CheckedProgram program = platform::CheckProgram(link);
  ASSERT_EQ(program.refused, "");

  std::filesystem::remove(link);
  std::filesystem::create_symlink(other, link);
  EXPECT_EQ(platform::RunCheckedProgramCapture(program, {link.string()}, std::chrono::seconds(20)).output, "checked\n");
  std::filesystem::rename(other, checked);
  EXPECT_EQ(platform::RunCheckedProgramCapture(program, {link.string()}, std::chrono::seconds(20)).output, "checked\n");
  EXPECT_EQ(platform::RunProgramCapture({checked.string()}, std::chrono::seconds(20)).output, "other\n")
      << "a new check takes the file in place now";
}

// The walk reaches what the kernel reaches, ".." after a link included, and
// holds what it reached.
TEST(TrustedPath, ReachesWhatTheKernelReaches) {
  TempFolder scratch;
  const std::filesystem::path base = scratch / "base";
  std::filesystem::create_directories(base / "d1" / "d2" / "d3");
  std::filesystem::create_directories(base / "x");
  std::ofstream(base / "x" / "file") << "x";
  std::ofstream(base / "d1" / "file") << "d1";
  std::filesystem::create_symlink(base / "d1" / "d2" / "d3", base / "deep");
  std::filesystem::create_symlink("d1/d2", base / "rel");
  std::filesystem::create_symlink("../rel/../file", base / "x" / "back");
  for (const std::filesystem::path& path : {base / "deep" / ".." / ".." / "file", base / "rel" / ".." / "file",
                                           base / "x" / "back", base / "deep" / ".." / ".." / ".." / "x" / "file"}) {
    SCOPED_TRACE(path.string());
    struct stat kernel {};
    ASSERT_EQ(::stat(path.c_str(), &kernel), 0);
    const platform::TrustedPath walked = platform::WalkTrusted(path);
    EXPECT_EQ(walked.refusal, "");
    ASSERT_GE(walked.file.Get(), 0);
    struct stat held {};
    ASSERT_EQ(::fstat(walked.file.Get(), &held), 0);
    EXPECT_EQ(held.st_ino, kernel.st_ino);
    EXPECT_EQ(walked.status.st_ino, kernel.st_ino);
  }
  const platform::TrustedPath missing = platform::WalkTrusted(base / "deep" / "none");
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(missing.reached, base / "d1" / "d2" / "d3" / "none");
}

namespace {

// The command a refusal prints: alone on the line that ends it.
std::string PrintedCommand(const std::string& refusal) {
  if (refusal.empty() || refusal.back() != '\n') return {};
  const size_t cut = refusal.rfind('\n', refusal.size() - 2);
  return cut == std::string::npos ? std::string() : refusal.substr(cut + 1, refusal.size() - cut - 2);
}

uid_t OwnerOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Each mend a refusal prints runs as pasted into a shell, whatever the
// path holds, also copied from a terminal that showed it, and changes the
// place it names: not a folder the shell would make of the text ("sh" of
// "sh$1", "nb sp" of a name with a no-break space), and the refusal is gone
// after it.
TEST(TrustedPath, EachPrintedMendRunsAsPastedAndMendsThePlaceNamed) {
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  struct Name {
    // The decoy: what the text would name unquoted, in double quotes or
    // copied from a terminal; none where that is no name.
    std::string name, decoy;
  };
  const Name names[] = {{"sh$1", "sh"},
                        {"it's", "its"},
                        {"a b", "a"},
                        {"new\nline", "line"},
                        {"back`true`", "back"},
                        {"esc\x1B[0m", "esc"},
                        {"\xC3\x9C" "bung", ""},
                        {"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5", ""},
                        {"nb\xC2\xA0sp", "nb sp"},
                        {"nel\xC2\x85", "nel"},
                        {"ff\xFF", "ff\xEF\xBF\xBD"}};
  const std::filesystem::path sticky = scratch / "sticky";
  std::filesystem::create_directories(sticky);
  ::chmod(sticky.c_str(), 01777);
  const std::filesystem::path target = scratch / "target";
  std::ofstream(target) << "x";
  struct Mend {
    const char* what;
    bool needsRoot;
    std::filesystem::path in;
    // Makes the place at `at` to be refused; returns the path walked.
    std::function<std::filesystem::path(const std::filesystem::path& at)> make;
    std::function<bool(const std::filesystem::path& at)> mended;
  };
  const Mend mends[] = {
      {"a folder its group may write", false, scratch.path(),
       [](const std::filesystem::path& at) {
         std::filesystem::create_directories(at);
         ::chmod(at.c_str(), 0775);
         return at / "ZARODU.ini";
       },
       [](const std::filesystem::path& at) { return ModeOf(at) == 0755; }},
      {"another user's folder", true, scratch.path(),
       [](const std::filesystem::path& at) {
         std::filesystem::create_directories(at);
         ::chmod(at.c_str(), 0755);
         EXPECT_EQ(::lchown(at.c_str(), other_user::kUid, other_user::kUid), 0);
         return at / "ZARODU.ini";
       },
       [](const std::filesystem::path& at) { return OwnerOf(at) == 0; }},
      {"another user's link in a sticky folder", true, sticky,
       [&](const std::filesystem::path& at) {
         EXPECT_TRUE(other_user::PlantLink(target, at));
         return at;
       },
       [](const std::filesystem::path& at) { return OwnerOf(at) == 0; }},
  };
  for (const Mend& mend : mends) {
    if (mend.needsRoot && !other_user::Available()) continue;
    for (const Name& n : names) {
      SCOPED_TRACE(std::string(mend.what) + ": " + n.name);
      const std::filesystem::path at = mend.in / n.name, decoy = mend.in / n.decoy;
      const std::filesystem::path walked = mend.make(at);
      if (!n.decoy.empty()) mend.make(decoy);
      const std::optional<std::string> refusal = platform::WritePlaceRefusal(walked);
      ASSERT_TRUE(refusal);
      const std::string command = PrintedCommand(*refusal);
      ASSERT_NE(command, "") << *refusal;
      const pasted::Text pasted = pasted::AsPasted(command);
      EXPECT_TRUE(pasted.valid) << command << " is no UTF-8";
      const platform::CapturedRun run = platform::RunProgramCapture(
          {"/bin/bash", "-c", "cd " + platform::ShellQuoted(scratch.path()) + " && " + pasted.text}, std::chrono::seconds(20));
      EXPECT_EQ(run.exitStatus, 0) << command;
      EXPECT_TRUE(mend.mended(at)) << command;
      if (!n.decoy.empty()) {
        EXPECT_FALSE(mend.mended(decoy)) << command;
      }
      EXPECT_EQ(platform::WritePlaceRefusal(walked), std::nullopt) << command;
      std::filesystem::remove_all(at);
      if (!n.decoy.empty()) std::filesystem::remove_all(decoy);
    }
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for the chown mends";
}
