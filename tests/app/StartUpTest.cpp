// The program as it starts: what its start-up puts in place before its
// first message, seen from outside, in the built program started as a
// child process (no fixture installs anything here).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AclEntries.h"
#include "ChildProgram.h"
#include "OtherUser.h"
#include "PrintedMend.h"
#include "TempFolder.h"

// A namespace of its own: the unity build puts this file beside others.
namespace start_up {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::minutes(4);  // the job under the sanitizers, on a busy machine

class StartUpTest : public ::testing::Test {
 protected:
  // Runs the program with `words` and `env` to its end; its wait status.
  std::optional<int> Run(const std::vector<std::string>& words, const std::vector<std::string>& env) {
    child_program::Start start;
    start.program = program_;
    start.words = words;
    start.folders = folders_;
    start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20"};
    start.env.insert(start.env.end(), env.begin(), env.end());
    start.output = Output();
    std::string failure;
    const std::optional<int> status = child_program::RunToEnd(start, kLimit, failure);
    if (!status) ADD_FAILURE() << failure << "\n" << Tail();
    return status;
  }

  fs::path Output() const { return scratch_ / "program.txt"; }
  std::string Tail() const { return child_program::OutputTail(Output()); }

  TempFolder scratch_;
  const child_program::Folders folders_ = child_program::MakeFolders(scratch_.path(), PELTRIX_TEST_DATA "/job");
  const fs::path job_ = folders_.job;
  const fs::path program_ = child_program::PlaceProgram(job_, PELTRIX_PROGRAM);
};

// Qt's messages while the application object is made (the platform
// plugin's, which names the display or platform it was given) reach
// standard error with their control bytes escaped: an ESC sequence there
// would clear or retitle the terminal of whoever reads it.
TEST_F(StartUpTest, QtsMessagesWhileTheApplicationIsMadeReachStandardErrorEscaped) {
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string told;  // as it must stand on standard error
  } cases[] = {
      {"a display name with ESC bytes", {"QT_QPA_PLATFORM=xcb", "DISPLAY=\x1B[2J\x1B]0;owned\x07:99"},
       "could not connect to display \\x1B[2J\\x1B]0;owned\\x07:99"},
      {"a platform name with ESC bytes", {"QT_QPA_PLATFORM=offscreen\x1B[31m"}, "offscreen\\x1B[31m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a platform the program cannot start.
    ASSERT_TRUE(Run({"AutoExecuteQuit"}, c.env));
    const std::string output = child_program::ReadOutput(Output());
    EXPECT_NE(output.find(c.told), std::string::npos) << output;
    EXPECT_EQ(output.find('\x1B'), std::string::npos) << output;
    EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
  }
}

// A start with no display to show its window on (DISPLAY and
// WAYLAND_DISPLAY unset) cannot go on: it ends with 1 and says why on
// its last line, where Qt would abort.
TEST_F(StartUpTest, AStartWithNoDisplayEndsWithOneSayingWhy) {
  child_program::Start start;
  start.program = program_;
  start.words = {"AutoExecuteQuit"};
  start.folders = folders_;
  start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "QT_QPA_PLATFORM=xcb"};
  start.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  start.output = Output();
  std::string failure;
  const std::optional<int> status = child_program::RunToEnd(start, kLimit, failure);
  ASSERT_TRUE(status) << failure << "\n" << Tail();
  const std::string output = child_program::ReadOutput(Output());
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << output;
  EXPECT_EQ(WEXITSTATUS(*status), 1) << output;
  EXPECT_NE(output.find("Peltrix does not start: the window system \"xcb\" could not be started, so there is no "
                        "screen to show its window on (DISPLAY is not set, WAYLAND_DISPLAY is not set)"),
            std::string::npos)
      << output;
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), '\n');
  EXPECT_EQ(output.substr(output.rfind('\n', output.size() - 2) + 1).rfind("Peltrix does not start: ", 0), 0u)
      << output;
}

// What Qt loads as the application object is made, beside the program: a
// qt6.conf or qt.conf (the folders plugins come from) or a folder of the
// platform's plugins another user could have put there or changed stops
// the start, naming it, with the command that mends it alone on its line:
// the station's own is closed to others' writes, never removed; another
// user's is removed, never given to the station (what they put there would
// be loaded as its own). The mend pasted, the program starts. ACL entries
// are read as entries: a named entry for root or the station's user gives
// no one else write (the mode's group bits are then the mask).
TEST_F(StartUpTest, WhatQtLoadsAtStartThatAnotherUserCouldHaveChosenRefusesTheStart) {
  using namespace acl_entries;
  const fs::path conf = job_ / "qt.conf", conf6 = job_ / "qt6.conf", themes = job_ / "platformthemes",
                 theirs = scratch_ / "theirs";
  fs::create_directories(theirs / "platforms");
  const std::string text = "[Paths]\nPlugins=" + theirs.string() + "\n";
  // One the station takes: Qt's own plugins.
  const std::string own = "[Paths]\nPlugins=" + std::string(PELTRIX_QT_PLUGINS) + "\n";
  // The station runs as root here: its own entries and root's are one.
  const auto ownAcl = [](uint16_t all) {
    return std::vector<AclEntry>{{kUserObj, all, kNoId}, {kUser, all, 0},  {kGroupObj, static_cast<uint16_t>(all & 5), kNoId},
                                 {kMask, all, kNoId},    {kOtherTag, static_cast<uint16_t>(all & 5), kNoId}};
  };
  std::vector<AclEntry> theirsToo = ownAcl(6);
  theirsToo.insert(theirsToo.begin() + 2, {kUser, 6, other_user::kUid});
  bool aclTaken = true;
  const auto withAcl = [&](const fs::path& path, const std::vector<AclEntry>& acl) {
    if (!SetAcl(path, acl)) aclTaken = false;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path named;
    const char* says;
    std::string why;   // empty: the start goes on
    std::string mend;  // `{}` for the path named; pasted unless it is a setfacl
  };
  const char* confSays = "\" names the folders";
  const char* folderSays = "\" may hold plugins of the window system";
  std::vector<Case> cases = {
      {"a qt.conf all may write",
       [&] {
         std::ofstream(conf) << own;
         ::chmod(conf.c_str(), 0666);
       },
       conf, confSays, "others may write it", "chmod go-w {}"},
      {"a qt6.conf all may write",
       [&] {
         std::ofstream(conf6) << own;
         ::chmod(conf6.c_str(), 0666);
       },
       conf6, confSays, "others may write it", "chmod go-w {}"},
      {"a plugin folder all may write",
       [&] {
         fs::create_directories(themes);
         ::chmod(themes.c_str(), 0777);
       },
       themes, folderSays, "others may write it", "chmod go-w {}"},
      {"a qt.conf whose ACL gives only root and the station write",
       [&] {
         std::ofstream(conf) << own;
         withAcl(conf, ownAcl(6));
       },
       conf, confSays, "", ""},
      {"a plugin folder whose ACL gives only root and the station write",
       [&] {
         fs::create_directories(themes);
         withAcl(themes, ownAcl(7));
       },
       themes, folderSays, "", ""},
      {"a qt.conf whose ACL gives another user write",
       [&] {
         std::ofstream(conf) << own;
         withAcl(conf, theirsToo);
       },
       conf, confSays, "user 1234 may write it (mode 0664, by its ACL entries)", "setfacl -x u:1234 {}"}};
  if (other_user::Available()) {
    cases.push_back({"another user's qt.conf", [&] { ASSERT_TRUE(other_user::LeaveFile(conf, text, 0644)); }, conf,
                     confSays, "belongs to user 1234", "rm -f {}"});
    cases.push_back({"another user's qt6.conf", [&] { ASSERT_TRUE(other_user::LeaveFile(conf6, text, 0644)); },
                     conf6, confSays, "belongs to user 1234", "rm -f {}"});
    cases.push_back({"another user's plugin folder",
                     [&] {
                       fs::create_directories(themes / "styles");
                       std::ofstream(themes / "styles" / "libqtheirs.so") << "not a plugin";
                       ASSERT_TRUE(other_user::GiveTree(themes));
                     },
                     themes, folderSays, "belongs to user 1234", "rm -rf {}"});
  }
  ::chmod(job_.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& made : {conf, conf6, themes}) fs::remove_all(made);
    c.make();
    if (!aclTaken) GTEST_SKIP() << "this file system takes no ACL entries";
    std::optional<int> status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(status);
    const std::string output = child_program::ReadOutput(Output());
    if (c.why.empty()) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Tail();
      EXPECT_EQ(output.find("Peltrix does not start"), std::string::npos) << output;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Tail();
    EXPECT_NE(output.find("Peltrix does not start: \"" + c.named.string() + c.says), std::string::npos) << output;
    EXPECT_NE(output.find(c.why), std::string::npos) << output;
    std::string mend = c.mend;
    for (size_t at; (at = mend.find("{}")) != std::string::npos;) mend.replace(at, 2, "'" + c.named.string() + "'");
    EXPECT_NE(output.find("\n" + mend + "\n"), std::string::npos) << output;
    // Another user's is removed, never given; the station's own closed.
    EXPECT_EQ(output.find(mend.rfind("rm -", 0) == 0 ? "chown" : "rm -"), std::string::npos) << output;
    EXPECT_EQ(output.find("platform plugin"), std::string::npos) << output;
    if (mend.rfind("setfacl", 0) == 0) continue;  // no setfacl here
    ASSERT_TRUE(printed_mend::Pasted(mend)) << mend;
    status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Tail();
  }
  for (const fs::path& made : {conf, conf6, themes}) fs::remove_all(made);
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's qt.conf and folder";
}

// Every folder Qt searches for plugins, wherever it is named (qt6.conf's
// or qt.conf's Plugins, QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH), is
// held to the rule before the window system starts, and what is in it: a
// start with one another user could have chosen is refused saying so,
// never the window system's failure, and no mend gives what another user
// put there to the station. Qt 6 reads qt6.conf first: the folder it names
// is the one looked at, whatever qt.conf names (the open folder holds Qt's
// own platform plugins, so a start that did not look there would start).
// One of the station's own starts.
TEST_F(StartUpTest, APluginFolderFromAnywhereThatAnotherUserCouldHaveChosenRefusesTheStart) {
  const fs::path open = scratch_ / "open-plugins", filled = scratch_ / "filled-plugins", own = scratch_ / "own-plugins";
  for (const fs::path& folder : {open, filled / "platforms", own / "platforms"}) fs::create_directories(folder);
  for (const fs::path& folder : {scratch_.path(), filled, filled / "platforms", own, own / "platforms"})
    ::chmod(folder.c_str(), 0755);
  ::chmod(open.c_str(), 0777);
  fs::create_directory_symlink(fs::path(PELTRIX_QT_PLUGINS) / "platforms", open / "platforms");
  std::ofstream(filled / "platforms" / "libqtheirs.so") << "not a plugin";
  ::chmod((filled / "platforms" / "libqtheirs.so").c_str(), 0666);
  ::chmod(job_.c_str(), 0755);
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string conf;  // qt.conf's text, or none
    fs::path folder;
    std::string namedBy, why;
    std::string conf6 = {};  // qt6.conf's text, or none
    std::string mend = {};   // the command on the last line, where one is given
  };
  const std::string qtsOwn = "[Paths]\nPlugins=" + std::string(PELTRIX_QT_PLUGINS) + "\n";
  const std::string leftOut = "What another user put there is not given to the station: ";
  std::vector<Case> cases = {
      {"qt.conf's Plugins", {}, "[Paths]\nPlugins=" + open.string() + "\n", open,
       "qt.conf's [Paths] Prefix and Plugins", "\"" + open.string() + "\": "},
      {"qt.conf's Prefix", {}, "[Paths]\nPrefix=" + scratch_.path().string() + "\nPlugins=open-plugins\n", open,
       "qt.conf's [Paths] Prefix and Plugins", "\"" + open.string() + "\": "},
      {"qt6.conf's Plugins", {}, "", open, "qt6.conf's [Paths] Prefix and Plugins", "\"" + open.string() + "\": ",
       "[Paths]\nPlugins=" + open.string() + "\n"},
      {"qt6.conf's Plugins beside a qt.conf of Qt's own", {}, qtsOwn, open, "qt6.conf's [Paths] Prefix and Plugins",
       "\"" + open.string() + "\": ", "[Paths]\nPlugins=" + open.string() + "\n"},
      {"QT_PLUGIN_PATH", {"QT_PLUGIN_PATH=" + own.string() + ":" + open.string()}, "", open, "QT_PLUGIN_PATH",
       "\"" + open.string() + "\": "},
      {"a plugin others may write", {"QT_QPA_PLATFORM_PLUGIN_PATH=" + filled.string()}, "", filled,
       "QT_QPA_PLATFORM_PLUGIN_PATH", "\"" + (filled / "platforms" / "libqtheirs.so").string() + "\": "},
  };
  if (other_user::Available()) {
    const fs::path theirs = scratch_ / "their-plugins";
    fs::create_directories(theirs / "platforms");
    ASSERT_TRUE(other_user::GiveTree(theirs));
    cases.push_back({"another user's QT_PLUGIN_PATH", {"QT_PLUGIN_PATH=" + theirs.string()}, "", theirs,
                     "QT_PLUGIN_PATH", leftOut + "start it without that folder among the plugin folders.\n"});
    cases.push_back({"qt6.conf naming another user's folder", {}, "", theirs, "qt6.conf's [Paths] Prefix and Plugins",
                     leftOut + "name a folder of the station's own in \"" + (job_ / "qt6.conf").string() + "\"",
                     "[Paths]\nPlugins=" + theirs.string() + "\n", "rm -f '" + (job_ / "qt6.conf").string() + "'"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(job_ / "qt.conf");
    fs::remove(job_ / "qt6.conf");
    if (!c.conf.empty()) std::ofstream(job_ / "qt.conf") << c.conf;
    if (!c.conf6.empty()) std::ofstream(job_ / "qt6.conf") << c.conf6;
    std::vector<std::string> env = c.env;
    env.push_back("QT_QPA_PLATFORM=offscreen");
    const std::optional<int> status = Run({"AutoExecuteQuit"}, env);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Tail();
    const std::string output = child_program::ReadOutput(Output());
    EXPECT_NE(output.find("Peltrix does not start: the window system loads plugins, program code, from \"" +
                          c.folder.string() + "\", which " + c.namedBy + " names"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(c.why), std::string::npos) << output;
    EXPECT_EQ(output.find("could not be started"), std::string::npos) << output;
    EXPECT_EQ(output.find("chown"), std::string::npos) << output;
    if (!c.mend.empty()) {
      EXPECT_EQ(printed_mend::PrintedMend(output), c.mend) << output;
    }
  }
  fs::remove(job_ / "qt.conf");
  fs::remove(job_ / "qt6.conf");
  const std::optional<int> status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen", "QT_PLUGIN_PATH=" + own.string()});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Tail();
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's plugin folder";
}

// Another user's plugin in the station's own plugin folder (root's, 0755)
// would be loaded as Qt is told to load a theme (QT_QPA_PLATFORMTHEME, or
// the desktop's): the start is refused before Qt loads any plugin, naming
// it and its owner. A program folder another user made and filled is
// refused with the mend that gives all it holds to the station; pasted as
// it stands, the program starts.
TEST_F(StartUpTest, AnotherUsersFileInTheProgramFolderRefusesTheStart) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  ::chmod(job_.c_str(), 0755);
  const fs::path themes = job_ / "platformthemes", plugin = themes / "libqgtk3.so";
  fs::create_directories(themes);
  ::chmod(themes.c_str(), 0755);
  ASSERT_TRUE(other_user::LeaveFile(plugin, "not a plugin", 0755));
  for (const char* env : {"QT_QPA_PLATFORMTHEME=gtk3", "XDG_CURRENT_DESKTOP=GNOME"}) {
    SCOPED_TRACE(env);
    const std::optional<int> status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen", env});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Tail();
    const std::string output = child_program::ReadOutput(Output());
    EXPECT_NE(output.find("Peltrix does not start: what it loads or reads from its program folder"), std::string::npos)
        << output;
    EXPECT_NE(output.find("\"" + plugin.string() + "\" belongs to user 1234"), std::string::npos) << output;
  }
  fs::remove_all(themes);

  // Their folder, and all in it but the program (a link to the build's).
  ASSERT_EQ(::lchown(job_.c_str(), other_user::kUid, other_user::kUid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(job_))
    if (entry.path() != program_) {
      ASSERT_EQ(::lchown(entry.path().c_str(), other_user::kUid, other_user::kUid), 0);
    }
  std::optional<int> status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Tail();
  const std::string output = child_program::ReadOutput(Output());
  const std::string mend = "chown -R -P root '" + job_.string() + "' && chmod -R go-w '" + job_.string() + "'";
  EXPECT_NE(output.find("\n" + mend + "\n"), std::string::npos) << output;
  ASSERT_TRUE(printed_mend::Pasted(mend));
  status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Tail();
}

// A program folder others may write, sticky bit or not: another user could
// put a plugin folder or a qt.conf there between any look and Qt's own
// open. The start is refused before the window system loads anything, with
// the folder and its mend; the mend pasted, the program runs.
TEST_F(StartUpTest, AProgramFolderOthersMayWriteRefusesTheStartBeforeAnythingLoads) {
  for (const mode_t mode : {01777, 0777}) {
    SCOPED_TRACE(mode);
    ::chmod(job_.c_str(), mode);
    const std::optional<int> status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Tail();
    const std::string output = child_program::ReadOutput(Output());
    EXPECT_NE(output.find("Peltrix does not start: its program folder is the station's alone"), std::string::npos)
        << output;
    EXPECT_NE(output.find("\nchmod go-w '" + job_.string() + "'\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("platform plugin"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(job_ / "peltrix.lock")) << "nothing is made there";
    EXPECT_FALSE(fs::exists(job_ / "log"));
  }
  ::chmod(job_.c_str(), 0755);
  const std::optional<int> status = Run({"AutoExecuteQuit"}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Tail();
}

// With XDG_RUNTIME_DIR unset the runtime folder is one of the program's own
// in the temporary folder: "peltrix-<uid>", or where that name is another
// user's folder or link, or a folder of ours others may enter, the next
// name ("-2" and on), the same for every copy of this user, said on
// standard error with the folder passed over and why. The instance lock
// and the profile socket are made in the folder taken, nothing in one
// passed over; when every name is taken the start ends, as it would run
// without its per-user lock.
// (A short name: the scratch folder's path is part of the socket's, which
// a socket address limits to 107 bytes.)
TEST_F(StartUpTest, RuntimeFolderNotOursIsPassedOver) {
  const fs::path tmp = folders_.tmp, theirs = scratch_ / "theirs";
  const std::string uid = std::to_string(::getuid());
  auto name = [&](int index) { return tmp / ("peltrix-" + uid + (index == 1 ? "" : "-" + std::to_string(index))); };
  auto theirFolder = [&](const fs::path& folder) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    ASSERT_TRUE(other_user::GiveTree(folder));
  };
  struct Case {
    const char* what;
    bool otherUser;
    std::function<void()> make;
    std::string why;  // of the first name
    int taken;        // the index of the name taken; 0: none, the start ends
  };
  const Case cases[] = {
      {"our folder others may enter", false,
       [&] {
         fs::create_directories(name(1));
         ::chmod(name(1).c_str(), 0755);
       },
       "its mode is 0755, not 0700", 2},
      {"another user's folder", true, [&] { theirFolder(name(1)); }, "it belongs to user 1234", 2},
      {"another user's link", true,
       [&] {
         fs::create_directories(theirs);
         ::chmod(theirs.c_str(), 0700);
         fs::create_directory_symlink(theirs, name(1));
         ASSERT_EQ(::lchown(name(1).c_str(), other_user::kUid, other_user::kUid), 0);
       },
       "it is a symbolic link, which is never followed", 2},
      {"every name another user's", true,
       [&] {
         for (int index = 1; index <= 20; ++index) theirFolder(name(index));
       },
       "it belongs to user 1234", 0},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !other_user::Available()) {
      skipped = true;
      continue;
    }
    for (const auto& entry : fs::directory_iterator(tmp)) fs::remove_all(entry.path());
    fs::remove_all(theirs);
    c.make();
    child_program::Start start;
    start.program = program_;
    start.folders = folders_;
    start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20",
                 "PELTRIX_DEBUG_OUTPUT=1"};
    start.unset = {"XDG_RUNTIME_DIR"};
    start.output = Output();
    const pid_t pid = child_program::Spawn(start);
    ASSERT_GT(pid, 0);
    const fs::path socket = name(c.taken) / "peltrix-profile.sock";
    // Up until the first scan, or the program's end; then the profile
    // socket, made as the window is shown, while the program runs (its end
    // removes it).
    int status = 0;
    bool ended = false;
    auto waitFor = [&](std::chrono::seconds limit, const std::function<bool()>& seen) {
      machine_time::Deadline deadline(limit);
      while (!(ended = child_program::Ended(pid, status)) && !seen() && !deadline.Passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    waitFor(kLimit, [&] { return child_program::ReadOutput(Output()).find("TotalUSBPortCount") != std::string::npos; });
    bool socketSeen = false;
    if (c.taken) waitFor(std::chrono::seconds(30), [&] { return socketSeen = fs::is_socket(socket); });
    if (!ended) {
      ::kill(pid, SIGTERM);
      const std::optional<int> end = child_program::WaitWithin(pid, kLimit);
      ASSERT_TRUE(end) << Tail();
      status = *end;
    }
    const std::string output = child_program::ReadOutput(Output());
    const std::string passedOver = "\"" + name(1).string() + "\" is not taken as the runtime folder: " + c.why;
    EXPECT_NE(output.find(passedOver), std::string::npos) << output;
    if (c.taken) {
      EXPECT_NE(output.find("; using \"" + name(c.taken).string() + "\"\n"), std::string::npos) << output;
      EXPECT_TRUE(socketSeen) << output;
      EXPECT_TRUE(fs::is_regular_file(name(c.taken) / "peltrix-QVMP.lock")) << output;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n" << output;
      EXPECT_NE(output.find("Peltrix does not start: it would run without its per-user instance lock"),
                std::string::npos)
          << output;
    }
    std::error_code ec;
    EXPECT_TRUE(!fs::is_directory(name(1), ec) || fs::is_empty(name(1), ec)) << "nothing made in a folder passed over";
  }
  if (skipped) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's folder and link";
}

}  // namespace start_up
