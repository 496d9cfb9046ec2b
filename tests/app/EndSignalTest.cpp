// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the program through its normal
// shutdown: the window's places, the settings and the counters are saved,
// the simulated bench's folder is removed, and the exit code is 128 plus the
// signal's number. A signal during a run lets the run finish first, as a
// close of the window does; one while a box of the start is open ends the
// start before the window shows.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "MachineTime.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::minutes(4);

std::string SignalName(const ::testing::TestParamInfo<int>& info) { return "SIG" + std::string(sigabbrev_np(info.param)); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Whether process `pid` has `signal` ignored (its SigIgn mask in /proc).
bool Ignores(pid_t pid, int signal) {
  const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nSigIgn:");
  return at != std::string::npos && (std::stoull(status.substr(at + 8), nullptr, 16) >> (signal - 1) & 1) != 0;
}

class EndSignalTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    PlaceProgram(PELTRIX_PROGRAM);
    settingsTime_ = fs::last_write_time(job_ / "ZARODU.ini");
  }

  // The job's settings file with EnAutoTest=`value` in place of 0; gives
  // the file's text.
  std::string SetAutoTest(const std::string& value) {
    std::string settings = ReadText(job_ / "ZARODU.ini");
    const size_t at = settings.find("EnAutoTest=0");
    if (at != std::string::npos) settings.replace(at, 12, "EnAutoTest=" + value);
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;
    return settings;
  }

  // Switches the program's log (DebugViewLog.txt in the job folder) on in
  // the job's settings file; gives the file's text.
  std::string SwitchLogOn() {
    std::string settings = ReadText(job_ / "ZARODU.ini");
    const size_t at = settings.find("DumpDBG=0");
    if (at != std::string::npos) settings.replace(at, 9, "DumpDBG=1");
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;
    return settings;
  }

  // The next start on a platform whose boxes wait for an answer (its
  // plugin does not free its screen at exit, which is none of the
  // program's leaks), with `more` in its environment.
  void ShowBoxesThatWait(const std::vector<std::string>& more = {}) {
    const fs::path suppressions = scratch_.path() / "leaks.supp";
    std::ofstream(suppressions) << "leak:libqvnc.so\n";
    env_ = {"QT_QPA_PLATFORM=vnc:size=1280x1024:port=0", "LSAN_OPTIONS=suppressions=" + suppressions.string()};
    env_.insert(env_.end(), more.begin(), more.end());
  }

  // Whether a box closed at the end was told on standard error and in the
  // log: "Message (the program is ending, closed unanswered): <text>", as
  // it stands in the output and as a line of the log (its stamp before it).
  void ExpectToldAsClosedUnanswered(const std::string& text) {
    const std::string closed = "Message (the program is ending, closed unanswered): " + text;
    const std::string output = ReadText(Output());
    bool told = false;
    for (size_t at = output.find(closed); at != std::string::npos && !told; at = output.find(closed, at + 1))
      told = at < 2 || output.compare(at - 2, 2, "] ") != 0;
    EXPECT_TRUE(told) << "not on standard error\n" << Tail();
    EXPECT_NE(ReadText(job_ / "DebugViewLog.txt").find("] " + closed), std::string::npos) << "not in the log";
  }

  // Puts the program into the job folder; Start starts the last one placed.
  void PlaceProgram(const fs::path& program) { program_ = child_program::PlaceProgram(job_, program); }

  // Starts the program in the job folder on the job's simulated bench.
  bool Start(const std::vector<std::string>& words) {
    child_program::Start start;
    start.program = program_;
    start.words = words;
    start.folders = folders_;
    start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20",
                 "PELTRIX_DEBUG_OUTPUT=1"};
    start.env.insert(start.env.end(), env_.begin(), env_.end());
    start.unset = unset_;
    start.output = Output();
    pid_ = child_program::Spawn(start);
    return pid_ > 0;
  }

  // Waits until the program's output holds `line`; false when it ended or
  // the limit passed first.
  bool WaitForOutput(const std::string& line) {
    machine_time::Deadline deadline(kLimit);
    while (!deadline.Passed()) {
      if (ReadText(Output()).find(line) != std::string::npos) return true;
      int status = 0;
      if (child_program::Ended(pid_, status)) {
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits until the program has stopped itself (SIGSTOP); false when it
  // ended or the limit passed first.
  bool WaitForStop() {
    machine_time::Deadline deadline(kLimit);
    while (!deadline.Passed()) {
      const std::string stat = ReadText("/proc/" + std::to_string(pid_) + "/stat");
      const size_t end = stat.rfind(')');
      if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T') return true;
      if (stat.empty()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The wait status; the program is killed at the limit.
  std::optional<int> WaitForEnd(std::chrono::steady_clock::duration limit = kLimit) {
    const std::optional<int> status = child_program::WaitWithin(pid_, limit);
    pid_ = 0;
    return status;
  }

  // Sends `signal` and expects the program to end through its shutdown with
  // 128 plus the signal's number.
  void ExpectEndOn(int signal, std::chrono::steady_clock::duration limit = kLimit) {
    ASSERT_EQ(::kill(pid_, signal), 0);
    const std::optional<int> status = WaitForEnd(limit);
    ASSERT_TRUE(status) << "did not end\n" << Tail();
    ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << Tail();
    EXPECT_EQ(WEXITSTATUS(*status), 128 + signal) << Tail();
  }

  void TearDown() override {
    if (pid_ > 0) child_program::Kill(pid_);
  }

  fs::path Output() const { return scratch_ / "program.txt"; }
  std::string Tail() const { return child_program::OutputTail(Output()); }

  TempFolder scratch_;
  const child_program::Folders folders_ = child_program::MakeFolders(scratch_.path(), PELTRIX_TEST_DATA "/job");
  const fs::path job_ = folders_.job, tmp_ = folders_.tmp;
  fs::file_time_type settingsTime_;
  fs::path program_;
  std::vector<std::string> env_, unset_;  // the next start's own settings
  pid_t pid_ = 0;
};

TEST_P(EndSignalTest, AnIdleWindowClosesThroughItsShutdown) {
  const int signal = GetParam();
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(signal));
  EXPECT_TRUE(fs::exists(job_ / "Style.cs"));
  EXPECT_NE(fs::last_write_time(job_ / "ZARODU.ini"), settingsTime_) << "the settings were not saved";
  EXPECT_NE(ReadText(job_ / "log" / "ORVSSD.log").find("TotalTestCount="), std::string::npos) << "the counters were not saved";
  EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder: " << fs::directory_iterator(tmp_)->path();
}

TEST_P(EndSignalTest, ASignalDuringTheRunEndsTheProgramAfterTheRun) {
  const int signal = GetParam();
  ASSERT_TRUE(Start({"AutoExecute"}));
  // The first worker has started, so the run is under way: the signal is
  // taken either during the run's join (held to its end) or after it. (A lean
  // simulated run can end before the run's one-second clock first ticks.)
  ASSERT_TRUE(WaitForOutput("Port(1) ExecuteThread")) << Tail();
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(signal));
  // The run went to its end: each of the four drives has its result.
  EXPECT_EQ(ReadText(job_ / "result.ini"),
            "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  EXPECT_TRUE(fs::exists(job_ / "Style.cs"));
  EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder: " << fs::directory_iterator(tmp_)->path();
}

// A signal while the automatic START waits (EnAutoTest armed it when the
// scan found the four drives) ends the program without a run.
TEST_P(EndSignalTest, ASignalInTheAutomaticStartsWaitStartsNoRun) {
  ASSERT_NE(SetAutoTest("4").find("EnAutoTest=4"), std::string::npos);
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForOutput("Enable AutoTestTimer")) << Tail();
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(GetParam()));
  EXPECT_EQ(ReadText(Output()).find("ExecuteThread"), std::string::npos) << Tail();
  EXPECT_FALSE(fs::exists(job_ / "result.ini"));
}

// A signal while the start's scan asks for the drives' serial numbers
// (EnBarCode=1, a window for each port in turn): the window open is
// cancelled, no later port is asked (the scan once asked each, the close
// waiting on it) and the program ends through its shutdown.
TEST_P(EndSignalTest, ASignalWhileTheScanAsksForSerialNumbersEndsTheProgram) {
  std::string settings = ReadText(job_ / "ZARODU.ini");
  const size_t at = settings.find("EnBarCode=0");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, 11, "EnBarCode=1");
  std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForOutput("USBDevice  new")) << Tail();
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(GetParam(), std::chrono::seconds(60)));
  EXPECT_EQ(ReadText(Output()).find(" SN is "), std::string::npos) << Tail();
}

// Both editions' programs start on the same job and show their own version
// text in the caption, then end through the normal shutdown.
using EditionProgramTest = EndSignalTest;

TEST_P(EditionProgramTest, EachProgramStartsWithItsEditionsVersionText) {
  const struct {
    const char* program;
    const char* caption;
  } programs[] = {{PELTRIX_PROGRAM, "Caption: Quarn RQ47V02/RQ47V01 MP/SORT Tool V1.0.0"},
                  {PELTRIX_EARLIER_PROGRAM, "Caption: Quarn RQ47V02/RQ47V01 MP/SORT Tool V0.9.12 R2101"}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    PlaceProgram(p.program);
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitForOutput(p.caption)) << Tail();
    ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
    ExpectEndOn(GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Term, EditionProgramTest, ::testing::Values(SIGTERM));

// Started under nohup (SIGHUP ignored), the program keeps running when its
// terminal goes away and still ends on SIGTERM.
using IgnoredHangupTest = EndSignalTest;

TEST_P(IgnoredHangupTest, AnIgnoredHangupStaysIgnored) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, &before);  // the child inherits it, as from nohup
  const bool started = Start({});
  ::sigaction(SIGHUP, &before, nullptr);
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
  // Still ignored now that it runs: the kernel drops a SIGHUP unseen.
  EXPECT_TRUE(Ignores(pid_, SIGHUP)) << "the program took SIGHUP back from ignored\n" << Tail();
  ASSERT_EQ(::kill(pid_, SIGHUP), 0);
  ExpectEndOn(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Term, IgnoredHangupTest, ::testing::Values(SIGTERM));

// A damaged Style.cs (a window far larger than any screen, places at the
// ends of int's range) starts a window of sane size that paints and closes
// as usual; what was brought into range is said.
using StyleFileTest = EndSignalTest;

TEST_P(StyleFileTest, ExtremePlacesStartAWindowThatPaints) {
  std::ofstream(job_ / "Style.cs", std::ios::binary)
      << "[Main]\r\nLeft=2147483647\r\nTop=2147483600\r\nWidth=100000\r\nHeight=100000\r\n[Style]\r\n"
         "PortPanel0=Left 2147483600 Top 2147483600 Width 2147483647 Height 2147483647\r\n";
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
  const std::string output = ReadText(Output());
  EXPECT_NE(output.find("Style.cs: [Main] Left 2147483647 Top 2147483600 Width 100000 Height 100000 is out of range"),
            std::string::npos);
  EXPECT_NE(output.find("Style.cs: PortPanel0 "), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(GetParam()));
  EXPECT_EQ(ReadText(job_ / "Style.cs").find("Width=100000"), std::string::npos) << "the clamped box is saved";
}

INSTANTIATE_TEST_SUITE_P(Term, StyleFileTest, ::testing::Values(SIGTERM));

// Without a usable runtime or temporary folder the program still starts:
// the runtime folder falls back to a private folder in the temporary
// folder, the temporary folder to /tmp, and a variable that names no folder
// is said in one line. The profile socket is where the fallback puts it.
using RuntimeFolderTest = EndSignalTest;

TEST_P(RuntimeFolderTest, MissingFoldersFallBackAndTheProgramRuns) {
  const std::string uid = std::to_string(::getuid());
  // Each case its own: Qt makes a missing runtime folder as it starts.
  const fs::path missingXdg = scratch_.path() / "no-xdg", missingTmp = scratch_.path() / "no-tmp";
  const struct {
    const char* name;
    std::vector<std::string> env, unset;
    std::string said;       // a line of the output, or empty
    fs::path socket;        // where the profile socket must be
  } cases[] = {
      {"runtime folder unset", {}, {"XDG_RUNTIME_DIR"}, "", tmp_ / ("peltrix-" + uid) / "peltrix-profile.sock"},
      {"runtime folder missing",
       {"XDG_RUNTIME_DIR=" + missingXdg.string()},
       {},
       "XDG_RUNTIME_DIR=" + missingXdg.string() + " is not a folder",
       tmp_ / ("peltrix-" + uid) / "peltrix-profile.sock"},
      {"temporary folder missing", {"TMPDIR=" + missingTmp.string()}, {}, "TMPDIR=" + missingTmp.string() + " is not a folder; using /tmp",
       folders_.xdg / "peltrix-profile.sock"},
      {"temporary folder unset", {}, {"TMPDIR"}, "", folders_.xdg / "peltrix-profile.sock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_ = c.env;
    unset_ = c.unset;
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
    if (!c.said.empty()) {
      EXPECT_NE(ReadText(Output()).find(c.said), std::string::npos) << Tail();
    }
    EXPECT_TRUE(fs::is_socket(c.socket)) << Tail();
    ExpectEndOn(GetParam());
  }
}

// A runtime folder that is not the user's own, mode 0700, is not taken:
// the per-user lock made there could be held by another user. The start is
// refused saying why, and nothing is made there.
TEST_P(RuntimeFolderTest, ARuntimeFolderNotTheUsersOwnRefusesTheStart) {
  const fs::path open = scratch_.path() / "open-xdg", theirs = scratch_.path() / "their-xdg";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0777);
  std::vector<std::pair<fs::path, std::string>> cases = {{open, "its mode is 0777, not 0700"}};
  if (::geteuid() == 0) {
    fs::create_directories(theirs);
    ::chmod(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 1234, 1234), 0);
    cases.push_back({theirs, "it belongs to user 1234"});
  }
  for (const auto& [folder, why] : cases) {
    SCOPED_TRACE(folder.string());
    env_ = {"XDG_RUNTIME_DIR=" + folder.string()};
    ASSERT_TRUE(Start({}));
    const std::optional<int> status = WaitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Tail();
    const std::string output = ReadText(Output());
    EXPECT_NE(output.find("XDG_RUNTIME_DIR=" + folder.string() + " is not taken as the runtime folder: " + why),
              std::string::npos)
        << Tail();
    EXPECT_NE(output.find("Peltrix does not start"), std::string::npos) << Tail();
    EXPECT_TRUE(fs::is_empty(folder)) << "made in it: " << fs::directory_iterator(folder)->path();
  }
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
}

INSTANTIATE_TEST_SUITE_P(Term, RuntimeFolderTest, ::testing::Values(SIGTERM));

// A signal while a box of the start is open (the warning about a settings
// file that is incomplete, on a platform that shows boxes and waits for
// them) closes the box and ends the program before its window shows, with
// 128 plus the signal's number; the box's text goes to standard error and
// the log, as the texts of the boxes after the signal do. Nothing has
// changed since the start read the files, so none is written: the damaged
// settings file stays as it was.
using StartupBoxSignalTest = EndSignalTest;

TEST_P(StartupBoxSignalTest, ASignalDuringTheSettingsWarningEndsTheStart) {
  ASSERT_NE(SetAutoTest("x").find("EnAutoTest=x"), std::string::npos);
  const std::string settings = SwitchLogOn();
  ASSERT_NE(settings.find("DumpDBG=1"), std::string::npos);
  ShowBoxesThatWait();
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForOutput("MessageBox: The settings file")) << Tail();
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(GetParam(), std::chrono::seconds(60)));
  EXPECT_EQ(ReadText(Output()).find("TotalUSBPortCount"), std::string::npos) << "the window showed\n" << Tail();
  ExpectToldAsClosedUnanswered("The settings file");
  EXPECT_EQ(ReadText(job_ / "ZARODU.ini"), settings);
  for (const fs::directory_entry& entry : fs::directory_iterator(job_)) EXPECT_NE(entry.path().extension(), ".orig") << entry.path();
  EXPECT_FALSE(fs::exists(job_ / "Style.cs"));
  EXPECT_FALSE(fs::exists(job_ / "log" / "ORVSSD.log"));
  EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder: " << fs::directory_iterator(tmp_)->path();
}

INSTANTIATE_TEST_SUITE_P(Signals, StartupBoxSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         SignalName);

// The box that says another copy runs on the program folder comes before
// anything else of the start: a signal closes it too, and the copy ends
// with 128 plus the signal's number.
using SecondCopyBoxSignalTest = EndSignalTest;

// A first copy on the folder, as the program knows one: a process of this
// user's by the program's name holding the folder's lock (a child of the
// test, which holds nothing itself).
class FirstCopyHolding {
 public:
  FirstCopyHolding(const fs::path& lockFile, const std::string& name) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string file = lockFile.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_NAME, name.c_str());
      const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
      const char held = 1;
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
  }
  ~FirstCopyHolding() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST_P(SecondCopyBoxSignalTest, ASignalClosesTheSecondCopysBox) {
  const FirstCopyHolding first(job_ / "peltrix.lock", fs::path(PELTRIX_PROGRAM).filename().string());
  ASSERT_TRUE(first.Held()) << "no child could hold the folder's lock";
  ShowBoxesThatWait();
  ASSERT_TRUE(Start({}));
  EXPECT_TRUE(WaitForOutput("Another copy of Peltrix is already running on the program folder")) << Tail();
  ExpectEndOn(GetParam(), std::chrono::seconds(60));
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondCopyBoxSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

// A signal to a window on a platform that shows boxes, whose settings file
// others were let write meanwhile: the quit's save is refused, and that is
// said on standard error and in the log, not in a box no one waits for; the
// program ends, and the file keeps its mode and its text.
using QuitSaveSignalTest = EndSignalTest;

TEST_P(QuitSaveSignalTest, ASaveRefusedAtTheSignalIsToldWithoutABox) {
  ShowBoxesThatWait();
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(WaitForOutput("TotalUSBPortCount")) << Tail();
  const fs::path settings = job_ / "ZARODU.ini";
  fs::permissions(settings, fs::perms::others_write, fs::perm_options::add);
  const std::string before = ReadText(settings);
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(GetParam(), std::chrono::seconds(60)));
  const std::string output = ReadText(Output());
  EXPECT_NE(output.find("Message (the program is ending, closed unanswered): The tool settings file could not be "
                        "written: Save Ini refused"),
            std::string::npos)
      << Tail();
  EXPECT_NE(output.find("The tool settings file not written: Save Ini refused"), std::string::npos) << Tail();
  EXPECT_NE(fs::status(settings).permissions() & fs::perms::others_write, fs::perms::none);
  EXPECT_EQ(ReadText(settings), before);
}

// A box open in the window when the signal comes (START's save refused:
// the program is held at the step where START took its counters while
// another program changes the file) is closed, and its text goes to
// standard error and the log as the later boxes' texts do: a script sees
// why the program ended, not only its status.
TEST_P(QuitSaveSignalTest, TheBoxOpenAtTheSignalIsToldAsItCloses) {
  const fs::path settings = job_ / "ZARODU.ini";
  std::string text = SwitchLogOn();
  ShowBoxesThatWait({"PELTRIX_STOP_AT=counters-taken"});
  ASSERT_TRUE(Start({"AutoExecute"}));
  ASSERT_TRUE(WaitForOutput("Stopped for a test at counters-taken\n")) << Tail();
  ASSERT_TRUE(WaitForStop()) << Tail();
  // Another program's save of a raised counter, by copy and rename.
  const size_t serial = text.find("SerialNum=0000000001");
  ASSERT_NE(serial, std::string::npos);
  text.replace(serial, 20, "SerialNum=0000000013");
  std::ofstream(scratch_.path() / "edited.ini", std::ios::binary) << text;
  fs::rename(scratch_.path() / "edited.ini", settings);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);
  ASSERT_TRUE(WaitForOutput("MessageBox: START refused: the serial numbers could not be saved")) << Tail();
  ASSERT_NO_FATAL_FAILURE(ExpectEndOn(GetParam(), std::chrono::seconds(60)));
  ExpectToldAsClosedUnanswered(
      "START refused: the serial numbers could not be saved, so no drive was started and no number was used.");
  EXPECT_EQ(ReadText(Output()).find("ExecuteThread"), std::string::npos) << "a drive was started\n" << Tail();
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSaveSignalTest, ::testing::Values(SIGTERM), SignalName);

// A signal while the start walks for the other names of its hard-linked
// settings file on a share that hangs (every look an hour): the walk lets
// go at once and the program ends before its window shows, through its
// shutdown, without waiting for the share.
using NamesWalkSignalTest = EndSignalTest;

TEST_P(NamesWalkSignalTest, ASignalDuringTheNamesWalkEndsTheStart) {
  const fs::path other = scratch_.path() / "elsewhere" / "ZARODU.ini";
  fs::create_directories(other.parent_path());
  fs::create_hard_link(job_ / "ZARODU.ini", other);
  // A look far longer than the end may take on a loaded machine.
  env_ = {"PELTRIX_STOP_AT=names-walk", "PELTRIX_SLOW_NAME_LOOKS_MS=3600000"};
  ASSERT_TRUE(Start({}));
  bool stopped = false;
  for (machine_time::Deadline deadline(kLimit); !stopped && !deadline.Passed();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(ReadText(Output()).find("TotalUSBPortCount"), std::string::npos) << "no walk\n" << Tail();
    stopped = ReadText(Output()).find("Stopped for a test at names-walk") != std::string::npos;
  }
  ASSERT_TRUE(stopped) << Tail();
  ASSERT_TRUE(WaitForStop()) << Tail();
  ASSERT_EQ(::kill(pid_, GetParam()), 0);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);
  const std::optional<int> status = WaitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "did not end\n" << Tail();
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << Tail();
  EXPECT_EQ(WEXITSTATUS(*status), 128 + GetParam()) << Tail();
  EXPECT_EQ(ReadText(Output()).find("TotalUSBPortCount"), std::string::npos) << "the window showed\n" << Tail();
  EXPECT_EQ(fs::hard_link_count(other), 2u);
}

INSTANTIATE_TEST_SUITE_P(Signals, NamesWalkSignalTest, ::testing::Values(SIGTERM), SignalName);

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         SignalName);

}  // namespace
