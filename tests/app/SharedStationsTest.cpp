// Copies of the program that meet on one station's files: two copies on one
// program folder (other users, other runtime folders), and stations whose
// ZARODU.ini is one file reached through links. No serial number may go on
// two drives, and a copy that is refused says why.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "MachineTime.h"
#include "StationOperator.h"
#include "platform/FileSeat.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kStationLimit = std::chrono::minutes(4);
// A station's folder as a line names it: a path with spaces.
const std::string kSpacedFolder = "Line 3 station 12/mass production program folder ";

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The value of [DeviceSetting] `key` in a settings text.
std::string DeviceSetting(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') inSection = line == "[DeviceSetting]";
    else if (inSection && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "(none)";
}

// A counter's value in a settings text (decimal or hexadecimal digits);
// nothing when it is not a number.
std::optional<uint64_t> CounterValue(const std::string& text, const std::string& key, int base) {
  const std::string value = DeviceSetting(text, key);
  const char* digits = base == 16 ? "0123456789ABCDEFabcdef" : "0123456789";
  if (value.empty() || value.size() > 15 || value.find_first_not_of(digits) != std::string::npos) return std::nullopt;
  return std::strtoull(value.c_str(), nullptr, base);
}

// The serial numbers of the passed drives' rows in the daily logs (No.,
// port, START, end, serial number, ..., the result last).
std::vector<std::string> LoggedPassSerials(const fs::path& logFolder) {
  std::vector<std::string> serials;
  const std::regex name(R"(\d{8}_\d{3,5}\.txt)");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logFolder, ec)) {
    if (!std::regex_match(entry.path().filename().string(), name)) continue;
    std::istringstream in(FileText(entry.path()));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields;
      std::istringstream row(line);
      for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
      if (fields.size() > 5 && fields.back() == "Pass") serials.push_back(fields[4]);
    }
  }
  return serials;
}

// The serial numbers of the drives that passed, from the result files' names.
std::vector<std::string> PassedSerials(const fs::path& logFolder) {
  std::vector<std::string> serials;
  const std::regex name(R"(MP_(.*)_\d{8}_\d{6}_PASS(\(\d+\))?\.log)");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logFolder, ec)) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name)) serials.push_back(m[1].str());
  }
  return serials;
}

// The same, sorted.
std::vector<std::string> SortedPassedSerials(const fs::path& logFolder) {
  std::vector<std::string> serials = PassedSerials(logFolder);
  std::sort(serials.begin(), serials.end());
  return serials;
}

// Points the symbolic link `link` at `file` in one step (ln -sfn).
void LinkTo(const fs::path& link, const fs::path& file) {
  const fs::path fresh = link.parent_path() / (link.filename().string() + ".relink");
  fs::create_symlink(file, fresh);
  fs::rename(fresh, link);
}

// An editor's save: the text with [DeviceSetting] `key` set to `value`,
// written as a new file and renamed over the old one.
void EditorSaves(const fs::path& file, const std::string& key, const std::string& value) {
  std::string text = FileText(file);
  const size_t at = text.find("\r\n" + key + "=");
  ASSERT_NE(at, std::string::npos) << key;
  const size_t end = text.find("\r\n", at + 2);
  text.replace(at, end - at, "\r\n" + key + "=" + value);
  const fs::path fresh = file.parent_path() / ".editor.tmp";
  std::ofstream(fresh, std::ios::binary) << text;
  fs::rename(fresh, file);
}

// Runs a tool as an operator would (`sed -i`, `cp -a`): true when it ended well.
bool RunTool(const std::vector<std::string>& words, const fs::path& folder, const fs::path& output) {
  child_program::Start start;
  start.program = words.front();
  start.words.assign(words.begin() + 1, words.end());
  start.folders = {folder, folder, folder};
  start.output = output;
  std::string failure;
  const std::optional<int> status = child_program::RunToEnd(start, std::chrono::seconds(30), failure);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The command a box printed for a shell (its line begins with "ln -s" or
// "mv "), the last one in `output`; empty when it printed none.
std::string PrintedCommand(const std::string& output) {
  std::istringstream in(output);
  std::string found;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ln -s", 0) == 0 || line.rfind("mv '", 0) == 0) found = line;
  return found;
}

// A path in single quotes, as a printed command gives one without a quote.
std::string SingleQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Follows a printed command as an operator pasting it into a shell does.
bool FollowPrinted(const std::string& command, const fs::path& folder, const fs::path& output) {
  return !command.empty() && RunTool({"/bin/sh", "-c", command}, folder, output);
}

// The first box in an operator's output whose text holds `text`; empty
// when none does.
std::string BoxWith(const std::string& output, const std::string& text) {
  const std::string begin = "==== box\n", end = "\n==== end of box";
  for (size_t at = output.find(begin); at != std::string::npos; at = output.find(begin, at + 1)) {
    const size_t from = at + begin.size(), to = output.find(end, from);
    if (to == std::string::npos) break;
    const std::string box = output.substr(from, to - from);
    if (box.find(text) != std::string::npos) return box;
  }
  return {};
}

// A step's name as a test's: save-noted, SaveNoted.
std::string CamelCase(const std::string& step) {
  std::string name;
  for (size_t i = 0; i < step.size(); ++i)
    if (step[i] != '-') name += i == 0 || step[i - 1] == '-' ? static_cast<char>(std::toupper(step[i])) : step[i];
  return name;
}

// Holds an advisory lock on a file as another program would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

bool LockedByAnother(const fs::path& file) { return !HeldLock(file).Held(); }

class SharedStationsTest : public ::testing::Test {
 protected:
  // A copy of the program started in `folders`: its process and its output.
  struct Copy {
    pid_t pid = 0;
    fs::path output;
  };

  // Folders for a station: its own job folder (a copy of the main job with
  // the program) and its own temporary and runtime folders.
  child_program::Folders Station(const std::string& name) {
    child_program::Folders f = child_program::MakeFolders(scratch_.path() / name, PELTRIX_TEST_DATA "/job");
    child_program::PlaceProgram(f.job, PELTRIX_PROGRAM);
    return f;
  }

  // Only the temporary and runtime folders of its own, in another's job folder.
  child_program::Folders OwnRuntime(const std::string& name, const fs::path& job) {
    child_program::Folders f{job, scratch_.path() / name / "tmp", scratch_.path() / name / "xdg"};
    for (const fs::path& folder : {f.tmp, f.xdg}) fs::create_directories(folder);
    fs::permissions(f.xdg, fs::perms::owner_all, fs::perm_options::replace);
    return f;
  }

  // With `user`, the copy runs as that user (its home the runtime folder).
  // With `stopAt`, it stops itself at that step (PELTRIX_STOP_AT).
  Copy Start(const child_program::Folders& folders, const std::vector<std::string>& words, const std::string& name,
             const passwd* user = nullptr, const std::string& stopAt = {}) {
    child_program::Start start;
    start.program = folders.job / fs::path(PELTRIX_PROGRAM).filename();
    start.words = words;
    start.folders = folders;
    start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20",
                 "PELTRIX_DEBUG_OUTPUT=1"};
    if (!stopAt.empty()) start.env.push_back("PELTRIX_STOP_AT=" + stopAt);
    if (user) {
      start.words = {"--reuid=" + std::to_string(user->pw_uid), "--regid=" + std::to_string(user->pw_gid),
                     "--clear-groups", start.program.string()};
      start.words.insert(start.words.end(), words.begin(), words.end());
      start.program = "/usr/bin/setpriv";
      start.env.push_back("HOME=" + folders.xdg.string());
    }
    start.output = scratch_.path() / (name + ".txt");
    Copy copy{child_program::Spawn(start), start.output};
    if (copy.pid > 0) started_.push_back(copy.pid);
    ended_.erase(copy.pid);
    return copy;
  }

  // The line's operator at the station's window, answering Yes to a first
  // question that holds `question`; with `stopAt`, stopped at that step.
  Copy YesAtTheWindow(const child_program::Folders& folders, const std::string& question, const std::string& name,
                      const std::string& stopAt = {}) {
    child_program::Start start = station_operator::OperatorStart(folders, {"--answer", "yes", "--expect", question},
                                                                 scratch_.path() / (name + ".txt"));
    if (!stopAt.empty()) start.env.push_back("PELTRIX_STOP_AT=" + stopAt);
    Copy copy{child_program::Spawn(start), start.output};
    if (copy.pid > 0) started_.push_back(copy.pid);
    ended_.erase(copy.pid);
    return copy;
  }

  // Waits until `ready` holds or the copy ends; false at its end or the limit.
  bool WaitUntil(const Copy& copy, const std::function<bool()>& ready) {
    machine_time::Deadline deadline(kStationLimit);
    while (!deadline.Passed()) {
      if (ready()) return true;
      int status = 0;
      if (::waitpid(copy.pid, &status, WNOHANG) == copy.pid) {
        Forget(copy.pid);
        ended_[copy.pid] = status;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The copy's exit code; nothing when it was killed at the limit.
  std::optional<int> ExitCode(const Copy& copy) {
    const auto reaped = ended_.find(copy.pid);
    const std::optional<int> status =
        reaped != ended_.end() ? std::optional<int>(reaped->second) : child_program::WaitWithin(copy.pid, kStationLimit);
    Forget(copy.pid);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
  }

  void Forget(pid_t pid) { std::erase(started_, pid); }

  // Waits for all `copies` to end, calling `meanwhile` every 20 ms, and
  // kills (kill -9) `copies[victim]` at `killAt` if it still runs then: their
  // wait statuses, nothing for a copy still running at the limit.
  std::vector<std::optional<int>> EndAll(const std::vector<Copy>& copies, size_t victim,
                                         std::chrono::steady_clock::time_point killAt,
                                         const std::function<void()>& meanwhile) {
    const auto now = std::chrono::steady_clock::now;
    machine_time::Deadline deadline(kStationLimit);
    std::vector<std::optional<int>> ends(copies.size());
    bool killed = false;
    while (std::count(ends.begin(), ends.end(), std::nullopt) > 0 && !deadline.Passed()) {
      meanwhile();
      // Not reaped yet (here or by a wait `meanwhile` made), so the process
      // id is still the victim's.
      if (!killed && !ends[victim] && !ended_.contains(copies[victim].pid) && now() >= killAt)
        killed = ::kill(copies[victim].pid, SIGKILL) == 0;
      for (size_t i = 0; i < copies.size(); ++i) {
        int status = 0;
        if (const auto reaped = ended_.find(copies[i].pid); !ends[i] && reaped != ended_.end()) {
          ends[i] = reaped->second;  // ended while it was waited for
          ended_.erase(reaped);
        } else if (!ends[i] && child_program::Ended(copies[i].pid, status)) {
          ends[i] = status;
          Forget(copies[i].pid);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    meanwhile();
    return ends;
  }

  void TearDown() override {
    for (pid_t pid : started_) child_program::Kill(pid);
  }

  // A shared settings file at line/ZARODU.ini (a copy of the job's) and
  // the stations whose ZARODU.ini is a symbolic link to it.
  fs::path SharedFile(const std::string& line = "line") {
    const fs::path shared = scratch_.path() / line / "ZARODU.ini";
    fs::create_directories(shared.parent_path());
    fs::copy_file(PELTRIX_TEST_DATA "/job/ZARODU.ini", shared);
    return shared;
  }
  child_program::Folders LinkedStation(const std::string& name, const fs::path& shared) {
    const child_program::Folders f = Station(name);
    fs::remove(f.job / "ZARODU.ini");
    fs::create_symlink(shared, f.job / "ZARODU.ini");
    return f;
  }

  // Station `name` set up as stations are: `from`'s job folder copied whole
  // (cp -a), with temporary and runtime folders of its own. Nothing where
  // the copy failed.
  std::optional<child_program::Folders> CopiedStation(const child_program::Folders& from, const std::string& name) {
    const fs::path job = scratch_.path() / name / "job";
    fs::create_directories(job.parent_path());
    if (!RunTool({"/usr/bin/cp", "-a", from.job.string(), job.string()}, scratch_.path(), scratch_.path() / "cp.txt"))
      return std::nullopt;
    return OwnRuntime(name, job);
  }

  // Started with AutoExecuteQuit and stopped by itself once its settings
  // are loaded, at its automatic START before START takes anything: false
  // when it ended first or did not stop within the limit.
  bool StoppedBeforeStart(const child_program::Folders& folders, const std::string& name, Copy& copy) {
    copy = Start(folders, {"AutoExecuteQuit"}, name, nullptr, "auto-start");
    return copy.pid > 0 && StoppedAt(copy, "auto-start");
  }

  // Started with AutoExecuteQuit, stopped by itself at `step` and killed
  // there (kill -9).
  Copy KilledAt(const child_program::Folders& folders, const std::string& name, const std::string& step) {
    const Copy copy = Start(folders, {"AutoExecuteQuit"}, name, nullptr, step);
    EXPECT_TRUE(StoppedAt(copy, step)) << Tail(copy);
    EXPECT_EQ(::kill(copy.pid, SIGKILL), 0);
    EXPECT_EQ(ExitCode(copy), std::nullopt);
    return copy;
  }

  // Started with AutoExecuteQuit and stopped by itself at `step`: false
  // when it ended first or did not stop within the limit.
  bool StoppedAt(const Copy& copy, const std::string& step) {
    return WaitUntil(copy, [&] {
      return FileText(copy.output).find("Stopped for a test at " + step + "\n") != std::string::npos &&
             ProcessState(copy.pid) == 'T';
    });
  }
  static char ProcessState(pid_t pid) {
    const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
  }

  static std::string Tail(const Copy& copy) {
    const std::string text = FileText(copy.output);
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
  }

  TempFolder scratch_;
  std::vector<pid_t> started_;
  std::map<pid_t, int> ended_;  // wait statuses WaitUntil took
};

// A copy on the folder of a running copy ends at once naming the folder,
// whatever its runtime folder; a copy with the runtime folder of a running
// copy says so in one line. Killed, a copy leaves no lock behind.
TEST_F(SharedStationsTest, ASecondCopyOnOneFolderEndsNamingTheFolder) {
  const child_program::Folders first = Station("first");
  const Copy running = Start(first, {}, "first");
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(WaitUntil(running, [&] { return FileText(running.output).find("TotalUSBPortCount") != std::string::npos; }))
      << Tail(running);

  const Copy sameFolder = Start(OwnRuntime("second", first.job), {"AutoExecuteQuit"}, "second");
  EXPECT_EQ(ExitCode(sameFolder), 1) << Tail(sameFolder);
  EXPECT_NE(FileText(sameFolder.output)
                .find("Another copy of Peltrix is already running on the program folder \"" + first.job.string() + "\":"),
            std::string::npos)
      << Tail(sameFolder);
  EXPECT_FALSE(fs::exists(first.job / "result.ini")) << "the second copy ran the job";

  const child_program::Folders other = Station("other");
  const Copy sameUser = Start({other.job, other.tmp, first.xdg}, {"AutoExecuteQuit"}, "same-user");
  EXPECT_EQ(ExitCode(sameUser), 1) << Tail(sameUser);
  EXPECT_EQ(FileText(sameUser.output),
            "Another copy of Peltrix is already running for this user (runtime folder \"" + first.xdg.string() +
                "\"): this copy ends.\n");

  // kill -9: the kernel drops the folder's lock with the process.
  ASSERT_TRUE(LockedByAnother(first.job / "peltrix.lock"));
  ASSERT_EQ(::kill(running.pid, SIGKILL), 0);
  ::waitpid(running.pid, nullptr, 0);
  Forget(running.pid);
  EXPECT_FALSE(LockedByAnother(first.job / "peltrix.lock"));
}

// peltrix.lock replaced (rm, touch) while a copy holds it, stopped before
// its START: a second copy on the folder takes the new file. The first
// copy's START finds its lock no longer the folder's and the new one held,
// and is refused; the second runs the job. One job's rows, four numbers.
TEST_F(SharedStationsTest, AReplacedProgramFolderLockIsCheckedAtStart) {
  const child_program::Folders first = Station("first");
  const fs::path lock = first.job / "peltrix.lock";
  Copy held;
  ASSERT_TRUE(StoppedBeforeStart(first, "first", held)) << Tail(held);
  ASSERT_TRUE(LockedByAnother(lock));
  fs::remove(lock);
  std::ofstream(lock).close();
  Copy second;
  ASSERT_TRUE(StoppedBeforeStart(OwnRuntime("second", first.job), "second", second)) << Tail(second);
  ASSERT_TRUE(LockedByAnother(lock)) << Tail(second);

  ASSERT_EQ(::kill(held.pid, SIGCONT), 0);
  EXPECT_EQ(ExitCode(held), 2) << Tail(held);
  EXPECT_NE(FileText(held.output)
                .find("START refused: this copy does not hold the lock of its program folder, so no drive was started "
                      "and no number was used.\n\"" +
                      lock.string() + "\" is held by another copy."),
            std::string::npos)
      << Tail(held);
  ASSERT_EQ(::kill(second.pid, SIGCONT), 0);
  EXPECT_EQ(ExitCode(second), 0) << Tail(second);
  EXPECT_EQ(LoggedPassSerials(first.job / "log").size(), 4u);
  std::vector<std::string> serials = PassedSerials(first.job / "log");
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::string>{"YJ0000000001", "YJ0000000002", "YJ0000000003", "YJ0000000004"}));
  EXPECT_EQ(DeviceSetting(FileText(first.job / "ZARODU.ini"), "SerialNum"), "0000000005");
}

// Gives `path` and all below it to `user`, but for the program: a second
// name of the built one, which every other test starts too (root's, it is
// the station's all the same).
void GiveTo(const fs::path& path, const passwd& user) {
  ASSERT_EQ(::lchown(path.c_str(), user.pw_uid, user.pw_gid), 0) << path;
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    std::error_code ec;
    if (fs::equivalent(entry.path(), PELTRIX_PROGRAM, ec)) continue;
    ASSERT_EQ(::lchown(entry.path().c_str(), user.pw_uid, user.pw_gid), 0) << entry.path();
  }
}

// A program-folder lock this copy cannot have: peltrix.lock a symbolic
// link (its target is left as it is) or a named pipe (which must not hold
// the start); and, for a copy of another user, a lock file of root's it may
// not open or a program folder it may not write. The copy says so at its
// start, naming the file and why, and refuses START: another copy could
// run on the folder meanwhile.
TEST_F(SharedStationsTest, AProgramFolderLockThatCannotBeHadRefusesStart) {
  const passwd* nobody = ::getpwnam("nobody");
  const fs::path elsewhere = scratch_.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "not a lock\n";
  fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // The station's folders as the other user gets them; the job folder
  // itself only with `jobFolderToo`.
  const auto giveToNobody = [&](const child_program::Folders& f, bool jobFolderToo) {
    fs::create_directory(f.job / "log");
    for (const fs::path& path : {f.tmp, f.xdg, f.job / "log", f.job / "ZARODU.ini"}) GiveTo(path, *nobody);
    if (jobFolderToo) GiveTo(f.job, *nobody);
  };
  struct Case {
    const char* name;
    std::function<void(const child_program::Folders&, const fs::path& lock)> make;
    const char* why;
    bool asNobody = false;
  };
  const Case cases[] = {
      {"link", [&](const child_program::Folders&, const fs::path& lock) { fs::create_symlink(elsewhere, lock); },
       " is a symbolic link: remove the link (what it leads to is not touched), and the next START makes the lock "
       "file anew:\nrm -f {lock}\n"},
      {"pipe", [](const child_program::Folders&, const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       " is not a regular file (a named pipe): remove it, and the next START makes the lock file anew:\nrm -f {lock}\n"},
      {"unreadable",
       [&](const child_program::Folders& f, const fs::path& lock) {
         giveToNobody(f, true);
         std::ofstream(lock).close();
         fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
       },
       " cannot be opened (Permission denied): replace it with an empty lock file that only this user may open, run "
       "(as root):\ninstall -m 600 -o nobody /dev/null {lock}\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asNobody && (::geteuid() != 0 || !nobody)) continue;  // another user needs root and nobody
    // A program folder whose path holds spaces: the texts quote it whole.
    // (The copies of another user keep plain names: run as nobody from such
    // a folder, fontconfig leaks and the sanitizer ends the copy.)
    const child_program::Folders station = Station((c.asNobody ? "" : kSpacedFolder) + c.name);
    const fs::path lock = station.job / "peltrix.lock";
    c.make(station, lock);
    const Copy copy = Start(station, {"AutoExecuteQuit"}, c.name, c.asNobody ? nobody : nullptr);
    EXPECT_EQ(ExitCode(copy), 2) << Tail(copy);
    const std::string output = FileText(copy.output);
    // A why that ends with its command's line takes no full stop after it.
    const std::string why = std::regex_replace(c.why, std::regex("\\{lock\\}"), SingleQuoted(lock));
    const std::string said = "\"" + lock.string() + "\"" + why + (why.ends_with("\n") ? "" : ".\n");
    EXPECT_NE(output.find("This copy of Peltrix cannot lock its program folder \"" + station.job.string() + "\": " +
                          said + "START is refused until it holds the lock"),
              std::string::npos)
        << Tail(copy);
    EXPECT_NE(output.find("START refused: this copy does not hold the lock of its program folder, so no drive was "
                          "started and no number was used.\n" + said + "Another copy"),
              std::string::npos)
        << Tail(copy);
    EXPECT_TRUE(PassedSerials(station.job / "log").empty());
    EXPECT_EQ(DeviceSetting(FileText(station.job / "ZARODU.ini"), "SerialNum"), "0000000001");
  }
  // A program folder this user may make no file in runs no copy that
  // could refuse START: the start ends (status 1) with the mend, and
  // makes no lock file there.
  if (::geteuid() == 0 && nobody) {
    SCOPED_TRACE("unwritable");
    const child_program::Folders station = Station("unwritable");
    giveToNobody(station, false);
    const Copy copy = Start(station, {"AutoExecuteQuit"}, "unwritable", nobody);
    EXPECT_EQ(ExitCode(copy), 1) << Tail(copy);
    EXPECT_NE(FileText(copy.output)
                  .find("\"" + station.job.string() + "\" takes no new file of this user's (Permission denied), as it "
                        "belongs to root: give it to this station's user, run (as root):\nchown 'nobody' " +
                        SingleQuoted(station.job) + "\n"),
              std::string::npos)
        << Tail(copy);
    EXPECT_FALSE(fs::exists(station.job / "peltrix.lock"));
  }
  EXPECT_TRUE(fs::is_symlink(scratch_.path() / (kSpacedFolder + "link") / "job" / "peltrix.lock"));
  EXPECT_EQ(FileText(elsewhere), "not a lock\n");
  EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_fifo(scratch_.path() / (kSpacedFolder + "pipe") / "job" / "peltrix.lock"));
}

// Two stations whose ZARODU.ini leads to one file. The first has loaded the
// file and is held before its START; the second runs its job meanwhile and
// saves the counters on. The first then numbers from the file, not from
// what it loaded: eight drives, eight numbers, the counters eight further.
TEST_F(SharedStationsTest, StationsSharingOneSettingsFileNumberFromItsCounters) {
  const fs::path shared = scratch_.path() / "line" / "ZARODU.ini";
  fs::create_directories(shared.parent_path());
  fs::copy_file(PELTRIX_TEST_DATA "/job/ZARODU.ini", shared);
  const std::string before = FileText(shared);
  ASSERT_EQ(DeviceSetting(before, "SerialNum"), "0000000001");
  ASSERT_EQ(DeviceSetting(before, "UID"), "000000001");
  const child_program::Folders a = Station("a"), b = Station("b");
  for (const fs::path& job : {a.job, b.job}) {
    fs::remove(job / "ZARODU.ini");
    fs::create_symlink(shared, job / "ZARODU.ini");
  }

  Copy first;
  ASSERT_TRUE(StoppedBeforeStart(a, "a", first)) << Tail(first);
  const fs::path lock = shared.parent_path() / "ZARODU.ini.lock";
  ASSERT_TRUE(!fs::exists(lock) || !LockedByAnother(lock)) << "station a holds the file's lock before its START";
  const Copy second = Start(b, {"AutoExecuteQuit"}, "b");
  const std::optional<int> secondEnd = ExitCode(second);
  ASSERT_EQ(::kill(first.pid, SIGCONT), 0);
  EXPECT_EQ(secondEnd, 0) << Tail(second);
  EXPECT_EQ(ExitCode(first), 0) << Tail(first);

  std::vector<std::string> serials = PassedSerials(a.job / "log");
  const std::vector<std::string> more = PassedSerials(b.job / "log");
  serials.insert(serials.end(), more.begin(), more.end());
  EXPECT_EQ(serials.size(), 8u);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 8u) << ::testing::PrintToString(serials);
  const std::string after = FileText(shared);
  EXPECT_EQ(DeviceSetting(after, "SerialNum"), "0000000009");
  EXPECT_EQ(DeviceSetting(after, "UID"), "000000009");
  EXPECT_TRUE(fs::is_symlink(a.job / "ZARODU.ini") && fs::is_symlink(b.job / "ZARODU.ini"));
}

// A line: three stations whose ZARODU.ini leads to one file (a's own; b's
// and c's are links to it), started round after round; in each round one
// of them is killed (kill -9) at a random moment, and between rounds an
// editor saves a higher counter. In each round one station is held right
// after its START took the counters, and the file is re-saved by rename
// meanwhile (cp, then mv) before the other two start; it goes on once
// another station waits for it (or after a few seconds). Another station's
// link is pointed at a stale copy of the file between its START save's
// start and its write (and back after the round), and the third's START
// save is held after its lock or after its temporary file is written while
// an editor raises the counter by rename: that START is refused. Before
// each round station a loads the file, which is then moved away until a's
// START has been refused. The file's counters only rise, read as often as
// a save could replace the file, and stay past every number handed out; no
// serial number that passed is on two drives, over every station's daily
// logs and markers. A killed station's numbers may be skipped, and a
// refused one hands out none. Stations a and b number once before the
// rounds. A new station n, linked but not numbered yet, has its link made a
// file (sed -i) while a numbers on: n is refused as numbering from a copy
// of the line's file, and once it runs the command its box prints, numbers
// with the line. a's folder is copied whole (cp -a) to make station d: d is
// refused for a copy of the line's record, then, its lock file removed, for
// a copy of the line's file; the printed command links it, and it numbers
// with the line. In the second round a linked station's link becomes a file
// (sed -i), in the third a folder stands in place of a station's own
// record: that station is refused, and numbers again once its printed
// command has run and the folder is removed. PELTRIX_LINE_TEST_SEED replays a run's choices of station,
// moment and counter.
TEST_F(SharedStationsTest, ALineOfStationsPutsEachSerialNumberOnOneDrive) {
  constexpr int kRounds = 4;
  const char* given = std::getenv("PELTRIX_LINE_TEST_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::cout << "PELTRIX_LINE_TEST_SEED=" << seed << std::endl;
  SCOPED_TRACE("PELTRIX_LINE_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  auto between = [&random](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };

  // Station a keeps the line's file in its folder; b and c reach it through links.
  const std::vector<std::string> names = {"a", "b", "c"};
  std::vector<child_program::Folders> stations;
  for (const std::string& name : names) stations.push_back(Station(name));
  const fs::path shared = stations[0].job / "ZARODU.ini";
  for (size_t i = 1; i < stations.size(); ++i) {
    fs::remove(stations[i].job / "ZARODU.ini");
    fs::create_symlink(shared, stations[i].job / "ZARODU.ini");
  }
  // Where each number that passed is written ("a log", "a marker"): its
  // drive leaves one row in its station's daily log and one marker.
  std::vector<std::pair<std::string, fs::path>> logs;
  for (size_t i = 0; i < stations.size(); ++i) logs.emplace_back(names[i], stations[i].job / "log");
  auto places = [&] {
    std::map<std::string, std::vector<std::string>> at;
    for (const auto& [station, log] : logs) {
      for (const std::string& sn : LoggedPassSerials(log)) at[sn].push_back(station + " log");
      for (const std::string& sn : PassedSerials(log)) at[sn].push_back(station + " marker");
    }
    return at;
  };
  const std::string lineFile = fs::canonical(shared).string();
  // The command that links a station whose settings file became a copy.
  const auto linkBack = [&](const fs::path& job) {
    const std::string settings = (fs::canonical(job) / "ZARODU.ini").string();
    return "mv '" + settings + "' '" + settings + ".copy' && ln -s '" + lineFile + "' '" + settings + "'";
  };
  // A refused station's printed command, run as an operator pastes it.
  const auto followPrinted = [&](const Copy& refused, const std::string& expected) {
    const std::string command = PrintedCommand(FileText(refused.output));
    EXPECT_EQ(command, expected) << Tail(refused);
    ASSERT_TRUE(FollowPrinted(command, scratch_.path(), scratch_.path() / "followed.txt")) << command;
  };
  // The file's counters, each reading against the one before it.
  uint64_t serial = 1, uid = 1;
  std::string before = "SerialNum=0000000001 UID=000000001";
  std::vector<std::string> wentBack;
  auto watch = [&] {
    const std::string text = FileText(shared);
    const std::optional<uint64_t> s = CounterValue(text, "SerialNum", 10), u = CounterValue(text, "UID", 16);
    const std::string reading = "SerialNum=" + DeviceSetting(text, "SerialNum") + " UID=" + DeviceSetting(text, "UID");
    if (!s || !u || *s < serial || *u < uid) wentBack.push_back(before + " went to " + reading);
    if (s && u) {
      serial = *s;
      uid = *u;
      before = reading;
    }
  };

  // Another line's file: a stale copy, which the relinked station's save
  // must not write in place of the file it locked.
  const fs::path stale = scratch_.path() / "stale" / "ZARODU.ini";
  fs::create_directories(stale.parent_path());
  fs::copy_file(shared, stale);

  // Stations a and b number once before the rounds, and keep a record
  // of the line's file.
  {
    const Copy first = Start(stations[0], {"AutoExecuteQuit"}, "a0"), second = Start(stations[1], {"AutoExecuteQuit"}, "b0");
    ASSERT_EQ(ExitCode(first), 0) << Tail(first);
    ASSERT_EQ(ExitCode(second), 0) << Tail(second);
    watch();
  }
  {
    // Station n: linked, its link made a file before it ever numbered,
    // while a numbers on from the line's file.
    const child_program::Folders n = Station("n");
    fs::remove(n.job / "ZARODU.ini");
    fs::create_symlink(shared, n.job / "ZARODU.ini");
    ASSERT_TRUE(RunTool({"/usr/bin/sed", "-i", "-e", "s/^ConnectDevNum=4/ConnectDevNum=4/", (n.job / "ZARODU.ini").string()},
                        n.job, scratch_.path() / "sed.txt"));
    ASSERT_FALSE(fs::is_symlink(n.job / "ZARODU.ini")) << "sed -i left the link";
    const Copy onward = Start(stations[0], {"AutoExecuteQuit"}, "a-onward");
    ASSERT_EQ(ExitCode(onward), 0) << Tail(onward);
    const Copy copyOfLine = Start(n, {"AutoExecuteQuit"}, "n-copy");
    EXPECT_EQ(ExitCode(copyOfLine), 2) << Tail(copyOfLine);
    EXPECT_NE(FileText(copyOfLine.output).find("it is a copy of the line's settings file \"" + lineFile + "\""),
              std::string::npos)
        << Tail(copyOfLine);
    EXPECT_TRUE(PassedSerials(n.job / "log").empty());
    followPrinted(copyOfLine, linkBack(n.job));
    const Copy linked = Start(n, {"AutoExecuteQuit"}, "n-linked");
    EXPECT_EQ(ExitCode(linked), 0) << Tail(linked);
    EXPECT_EQ(PassedSerials(n.job / "log").size(), 4u);
    logs.emplace_back("n", n.job / "log");
    watch();
  }
  {
    // Station d: a's folder copied whole while no station runs, its
    // daily logs and markers (a's) left behind.
    const fs::path copied = scratch_.path() / "d" / "job";
    fs::create_directories(copied.parent_path());
    ASSERT_TRUE(RunTool({"/usr/bin/cp", "-a", stations[0].job.string(), copied.string()}, scratch_.path(),
                        scratch_.path() / "cp.txt"));
    fs::remove_all(copied / "log");
    const child_program::Folders d = OwnRuntime("d", copied);
    const Copy lockCopied = Start(d, {"AutoExecuteQuit"}, "d-lock");
    EXPECT_EQ(ExitCode(lockCopied), 2) << Tail(lockCopied);
    EXPECT_NE(FileText(lockCopied.output).find("is a copy of the record of line"), std::string::npos) << Tail(lockCopied);
    EXPECT_EQ(PrintedCommand(FileText(lockCopied.output)), linkBack(copied)) << Tail(lockCopied);
    fs::remove(copied / "ZARODU.ini.lock");  // as an operator might, to be rid of the box
    const Copy fileCopied = Start(d, {"AutoExecuteQuit"}, "d-file");
    EXPECT_EQ(ExitCode(fileCopied), 2) << Tail(fileCopied);
    EXPECT_NE(FileText(fileCopied.output).find("it is a copy of the line's settings file"), std::string::npos)
        << Tail(fileCopied);
    EXPECT_TRUE(PassedSerials(copied / "log").empty());
    followPrinted(fileCopied, linkBack(copied));
    const Copy linked = Start(d, {"AutoExecuteQuit"}, "d-linked");
    EXPECT_EQ(ExitCode(linked), 0) << Tail(linked);
    EXPECT_EQ(PassedSerials(copied / "log").size(), 4u);
    logs.emplace_back("d", copied / "log");
    watch();
  }
  int raises = 0;  // rounds whose START save met the editor's raise
  auto killWithin = std::chrono::milliseconds(8000);  // then as long as a round took
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t relinked = static_cast<size_t>(1 + between(0, 1)), held = (relinked + 1 + between(0, 1)) % 3;
    const size_t raising = 3 - held - relinked;
    const std::string raiseAt = between(0, 1) ? "save-written" : "save-locked";
    std::vector<Copy> copies(stations.size());
    const auto name = [&](size_t i) { return names[i] + std::to_string(round); };
    {
      Copy early;
      ASSERT_TRUE(StoppedBeforeStart(stations[0], name(0) + "-away", early)) << Tail(early);
      const fs::path away = shared.parent_path() / "ZARODU.ini.away";
      fs::rename(shared, away);
      ::kill(early.pid, SIGCONT);
      EXPECT_EQ(ExitCode(early), 2) << Tail(early);
      EXPECT_NE(FileText(early.output).find("\" is not there, though this program read its counters from it"),
                std::string::npos)
          << Tail(early);
      EXPECT_FALSE(fs::exists(shared)) << "a station made the file of its own counters: " << FileText(shared);
      fs::rename(away, shared);
      watch();
    }
    // A station broken as the round's text says, and what its refusal tells.
    std::optional<std::pair<size_t, std::string>> broken;
    if (round == 2) {
      const size_t linked = static_cast<size_t>(1 + between(0, 1));
      const fs::path settings = stations[linked].job / "ZARODU.ini";
      ASSERT_TRUE(RunTool({"/usr/bin/sed", "-i", "-e", "s/^SerialNum=/SerialNum=/", settings.string()},
                          stations[linked].job, scratch_.path() / "sed.txt"));
      ASSERT_FALSE(fs::is_symlink(settings)) << "sed -i left the link";
      broken = {linked, linkBack(stations[linked].job)};
    } else if (round == 3) {
      const size_t station = static_cast<size_t>(between(0, 2));
      const fs::path record = stations[station].job / "peltrix.counters";
      fs::remove(record);
      fs::create_directory(record);
      broken = {station, "This station's record \"" + record.string() + "\" cannot be written"};
    }
    copies[held] = Start(stations[held], {"AutoExecuteQuit"}, name(held), nullptr, "counters-taken");
    bool heldStopped = StoppedAt(copies[held], "counters-taken");
    if (heldStopped) {
      const fs::path copy = shared.parent_path() / "ZARODU.ini.copy";
      fs::copy_file(shared, copy);
      fs::rename(copy, shared);
    }
    for (size_t i = 0; i < stations.size(); ++i)
      if (i != held)
        copies[i] = Start(stations[i], {"AutoExecuteQuit"}, name(i), nullptr,
                          i == relinked ? "save-locked" : i == raising ? raiseAt : "");
    const auto heldSince = std::chrono::steady_clock::now();
    bool relinkDone = false, raiseDone = false;
    auto meanwhile = [&] {
      watch();
      const bool another = std::any_of(copies.begin(), copies.end(), [&](const Copy& c) {
        return c.pid != copies[held].pid &&
               FileText(c.output).find("Waiting for the lock of " + shared.string()) != std::string::npos;
      });
      if (heldStopped && (another || std::chrono::steady_clock::now() - heldSince > std::chrono::seconds(4))) {
        if (ProcessState(copies[held].pid) == 'T') ::kill(copies[held].pid, SIGCONT);
        heldStopped = false;
      }
      if (!relinkDone && ProcessState(copies[relinked].pid) == 'T' &&
          FileText(copies[relinked].output).find("Stopped for a test at save-locked") != std::string::npos) {
        LinkTo(stations[relinked].job / "ZARODU.ini", stale);
        ::kill(copies[relinked].pid, SIGCONT);
        relinkDone = true;
      }
      if (!raiseDone && ProcessState(copies[raising].pid) == 'T' &&
          FileText(copies[raising].output).find("Stopped for a test at " + raiseAt) != std::string::npos) {
        // Past what any START save adds: a save that set it back is seen.
        const std::string raised = std::to_string(CounterValue(FileText(shared), "SerialNum", 10).value_or(serial) +
                                                  static_cast<uint64_t>(between(100, 500)));
        EditorSaves(shared, "SerialNum", std::string(10 - raised.size(), '0') + raised);
        ::kill(copies[raising].pid, SIGCONT);
        raiseDone = true;
      }
    };
    const size_t victim = static_cast<size_t>(between(0, 2));
    const auto begun = std::chrono::steady_clock::now();
    const std::vector<std::optional<int>> ends =
        EndAll(copies, victim, begun + std::chrono::milliseconds(between(0, killWithin.count())), meanwhile);
    LinkTo(stations[relinked].job / "ZARODU.ini", shared);
    if (broken && broken->first != victim) {
      const size_t i = broken->first;
      EXPECT_TRUE(WIFEXITED(*ends[i]) && WEXITSTATUS(*ends[i]) == 2) << names[i] << " numbered\n" << Tail(copies[i]);
      EXPECT_NE(FileText(copies[i].output).find(broken->second), std::string::npos) << Tail(copies[i]);
    }
    // The remedies: the printed command run, the folder removed.
    if (broken && round == 2 && broken->first != victim) followPrinted(copies[broken->first], broken->second);
    for (size_t i = 1; i < stations.size(); ++i) LinkTo(stations[i].job / "ZARODU.ini", shared);
    for (const child_program::Folders& station : stations)
      if (fs::is_directory(station.job / "peltrix.counters")) fs::remove(station.job / "peltrix.counters");
    killWithin = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    for (size_t i = 0; i < copies.size(); ++i) {
      ASSERT_TRUE(ends[i]) << names[i] << " did not end\n" << Tail(copies[i]);
      const bool doneOrRefused = WIFEXITED(*ends[i]) && (WEXITSTATUS(*ends[i]) == 0 || WEXITSTATUS(*ends[i]) == 2);
      EXPECT_TRUE(i == victim || doneOrRefused) << names[i] << " ended with " << *ends[i] << "\n" << Tail(copies[i]);
    }
    // A broken station is refused before its START's save; the raise met another save of it.
    if (raiseDone && raising != victim && !(broken && broken->first == raising)) {
      ++raises;
      EXPECT_TRUE(WIFEXITED(*ends[raising]) && WEXITSTATUS(*ends[raising]) == 2) << Tail(copies[raising]);
      EXPECT_NE(FileText(copies[raising].output).find("was changed by another program while this save was writing it"),
                std::string::npos)
          << Tail(copies[raising]);
    }
    EXPECT_TRUE(wentBack.empty()) << "the file's counters went back: " << ::testing::PrintToString(wentBack);
    wentBack.clear();
    for (const auto& [sn, where] : places())
      EXPECT_LT(std::strtoull(sn.substr(2).c_str(), nullptr, 10), serial) << sn << " is not below " << before;
    if (round < kRounds) {
      const std::string raised = std::to_string(serial + static_cast<uint64_t>(between(1, 20)));
      EditorSaves(shared, "SerialNum", std::string(10 - raised.size(), '0') + raised);
      watch();
    }
  }

  std::cout << "A START save met the editor's raise in " << raises << " of " << kRounds << " rounds" << std::endl;

  const auto passed = places();
  EXPECT_FALSE(passed.empty());
  for (const auto& [sn, where] : passed) {
    std::set<std::string> once, stationsOf;
    for (const std::string& place : where) {
      once.insert(place);
      stationsOf.insert(place.substr(0, place.find(' ')));
    }
    EXPECT_TRUE(once.size() == where.size() && stationsOf.size() == 1)
        << sn << " is on several drives: " << ::testing::PrintToString(where);
  }
}

// The line's file in a share, stations a, b and c linked to it, each run
// headless unless the step says the window: what an administrator does to
// the line's file, and what the stations then say, each remedy followed as
// printed or as README says.
// 1. The line moved on purpose (cp -a to a new disk, a and b relinked, c
//    forgotten): b is refused (a copy of the line's record); at a's window
//    START asks and Yes moves the line; b numbers; c, on the old file, is
//    refused for good with the command that links it to the new one.
// 2. The share moved to another file system with mv: refused with no
//    command and no Yes (its record names a place that is gone: it may be a
//    copy of a line that numbers on); moved back to where the record names
//    it, as the box says, Yes at b's window takes it on, and a and c number.
// 3. The share's folder renamed (the links repointed): the same line, no
//    question. Its lock file then made anew: refused (no record of the line),
//    Yes at c's window takes the file on, and a and b number.
// 4. The share restored from a copy made before a's last run: b, whose own
//    record agrees with the copy, is refused; the counters set to the highest
//    the stations keep for the line (README's flock edit), Yes at b's window,
//    and every station numbers on.
// No serial number that passed is on two drives. Each case begins with a
// new line: the share moved (1, then 2 moves it on from where 1 left it),
// and its folder renamed and restored (3, then 4 restores what 3 left).
enum class AdministratorDoes { kMoves, kRenamesAndRestores };
class AdministratorTest : public SharedStationsTest, public ::testing::WithParamInterface<AdministratorDoes> {};

TEST_P(AdministratorTest, WhatAnAdministratorDoesToTheLinesFileIsToldAndFollowed) {
  const fs::path share = SharedFile("share");
  const std::vector<std::string> names = {"a", "b", "c"};
  std::vector<child_program::Folders> stations;
  for (const std::string& name : names) stations.push_back(LinkedStation(name, share));
  int runs = 0, numbered = 0;  // every start, and those that numbered four drives
  const auto headless = [&](size_t i) {
    const Copy copy = Start(stations[i], {"AutoExecuteQuit"}, names[i] + "-" + std::to_string(++runs));
    const std::optional<int> end = ExitCode(copy);
    return std::make_pair(end, FileText(copy.output));
  };
  const auto numbers = [&](size_t i) {
    const auto [end, output] = headless(i);
    EXPECT_EQ(end, 0) << names[i] << "\n" << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
    ++numbered;
  };
  const auto refused = [&](size_t i, const std::string& told) {
    const auto [end, output] = headless(i);
    EXPECT_EQ(end, 2) << names[i] << " numbered\n" << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
    EXPECT_NE(output.find(told), std::string::npos) << told << "\n" << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
    return output;
  };
  // The window step: at station i, START and Yes to the question that holds `question`.
  const auto yesAtTheWindow = [&](size_t i, const std::string& question) {
    child_program::Start start = station_operator::OperatorStart(
        stations[i], {"--answer", "yes", "--expect", question}, scratch_.path() / (names[i] + "-window-" + std::to_string(++runs) + ".txt"));
    std::string failure;
    const std::optional<int> status = child_program::RunToEnd(start, kStationLimit, failure);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == station_operator::kRunEnded)
        << failure << FileText(start.output);
    ++numbered;
  };
  const auto relinkAll = [&](const fs::path& file, std::initializer_list<size_t> which) {
    for (size_t i : which) LinkTo(stations[i].job / "ZARODU.ini", file);
  };
  const auto settingsOf = [&](size_t i) { return (stations[i].job / "ZARODU.ini").string(); };
  for (size_t i = 0; i < stations.size(); ++i) numbers(i);
  // The share's folder as 3 finds it, removed with the test: 2 may move it
  // out of the scratch folder.
  fs::path other = share.parent_path();
  struct Removed {
    const fs::path& folder;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } const removed{other};
  const TempFolder shm;  // names the folder on /dev/shm; removed with the test

  if (GetParam() == AdministratorDoes::kMoves) {
  // 1. Moved on purpose.
  const fs::path newShare = scratch_.path() / "new disk" / "share";
  fs::create_directories(newShare.parent_path());
  ASSERT_TRUE(RunTool({"/usr/bin/cp", "-a", share.parent_path().string(), newShare.string()}, scratch_.path(),
                      scratch_.path() / "cp.txt"));
  const fs::path moved = newShare / "ZARODU.ini";
  relinkAll(moved, {0, 1});
  const std::string oldFile = fs::canonical(share).string(), newFile = fs::canonical(moved).string();
  const std::string copiedRecord = refused(1, "is a copy of the record of line");
  EXPECT_EQ(PrintedCommand(copiedRecord), "ln -sf '" + oldFile + "' '" + settingsOf(1) + "'");
  yesAtTheWindow(0, "Move line ");
  numbers(1);
  const std::string away = refused(2, "\" to \"" + newFile + "\" (its record in \"" + oldFile + ".lock\" says so)");
  ASSERT_TRUE(FollowPrinted(PrintedCommand(away), scratch_.path(), scratch_.path() / "ln.txt")) << away;
  EXPECT_EQ(PrintedCommand(away), "ln -sf '" + newFile + "' '" + settingsOf(2) + "'");
  numbers(2);

  // 2. Moved to another file system with mv (a copy and a removal where
  // the scratch folder and /dev/shm are one file system).
  struct stat scratchFs {}, shmFs {};
  const bool otherDevice = ::stat(scratch_.path().c_str(), &scratchFs) == 0 && ::stat("/dev/shm", &shmFs) == 0 &&
                           scratchFs.st_dev != shmFs.st_dev;
    other = otherDevice ? fs::path("/dev/shm") / (shm.path().filename().string() + "-share")
                                     : scratch_.path() / "other disk" / "share";
  fs::create_directories(other.parent_path());
  ASSERT_TRUE(RunTool({"/usr/bin/mv", newShare.string(), other.string()}, scratch_.path(), scratch_.path() / "mv.txt"));
  relinkAll(other / "ZARODU.ini", {0, 1, 2});
  const std::string movedRecord = refused(0, "was not written to this lock file");
  EXPECT_EQ(PrintedCommand(movedRecord), "") << movedRecord;
  const std::string putBack = "put it back with its lock file at \"" + newFile + "\"";
  EXPECT_NE(movedRecord.find(putBack), std::string::npos) << movedRecord;
  EXPECT_NE(movedRecord.find("serial numbers may meet the line's"), std::string::npos) << movedRecord;
  ASSERT_TRUE(RunTool({"/usr/bin/mv", other.string(), newShare.string()}, scratch_.path(), scratch_.path() / "mv.txt"));
  relinkAll(moved, {0, 1, 2});
  const std::string backRecord = refused(0, "was not written to this lock file, though it names this file");
  EXPECT_NE(backRecord.find("start the program without AutoExecuteQuit at one station and answer Yes"), std::string::npos);
  yesAtTheWindow(1, "Take the record in ");
  other = newShare;
  numbers(0);
  numbers(2);
  }

  if (GetParam() == AdministratorDoes::kRenamesAndRestores) {
  // 3. Renamed, then its lock file made anew.
  const fs::path renamed = other.parent_path() / (other.filename().string() + " renamed");
  fs::rename(other, renamed);
  relinkAll(renamed / "ZARODU.ini", {0, 1, 2});
  numbers(0);
  fs::remove(renamed / "ZARODU.ini.lock");
  const std::string lost = refused(1, "holds no record of the line. Either its lock file was removed or made anew");
  EXPECT_EQ(PrintedCommand(lost), "") << lost;
  yesAtTheWindow(2, "'s own file?");
  numbers(0);
  numbers(1);

  // 4. Restored from a copy made before a's last run.
  const fs::path backup = scratch_.path() / "backup";
  ASSERT_TRUE(RunTool({"/usr/bin/cp", "-a", renamed.string(), backup.string()}, scratch_.path(), scratch_.path() / "cp.txt"));
  numbers(0);
  fs::remove_all(renamed);
  ASSERT_TRUE(RunTool({"/usr/bin/cp", "-a", backup.string(), renamed.string()}, scratch_.path(), scratch_.path() / "cp.txt"));
  const std::string restored = refused(1, "restored here from a backup");
  EXPECT_EQ(PrintedCommand(restored), "") << restored;
  // The line's next numbers: the highest the stations keep for the line.
  const std::string line = DeviceSetting(FileText(renamed / "ZARODU.ini"), "LineId");
  uint64_t nextSerial = 0, nextUid = 0;
  for (const child_program::Folders& station : stations) {
    std::istringstream in(FileText(station.job / "peltrix.counters"));
    bool ours = false;
    for (std::string text; std::getline(in, text);) {
      if (text.rfind("[", 0) == 0) ours = false;
      if (text == "line=" + line) ours = true;
      if (ours && text.rfind("SerialNum=", 0) == 0) nextSerial = std::max<uint64_t>(nextSerial, std::stoull(text.substr(10)));
      if (ours && text.rfind("UID=", 0) == 0) nextUid = std::max<uint64_t>(nextUid, std::stoull(text.substr(4), nullptr, 16));
    }
  }
  ASSERT_EQ(nextSerial, 4u * numbered + 1) << "every run's four drives";
  char serial[16], uid[16];
  std::snprintf(serial, sizeof serial, "%010llu", static_cast<unsigned long long>(nextSerial));
  std::snprintf(uid, sizeof uid, "%09llX", static_cast<unsigned long long>(nextUid));
  ASSERT_TRUE(RunTool({"/usr/bin/flock", (renamed / "ZARODU.ini.lock").string(), "/usr/bin/sed", "-i", "-e",
                       std::string("s/^SerialNum=.*/SerialNum=") + serial + "\r/", "-e", std::string("s/^UID=.*/UID=") + uid + "\r/",
                       (renamed / "ZARODU.ini").string()},
                      scratch_.path(), scratch_.path() / "edit.txt"));
  yesAtTheWindow(1, "Take the record in ");
  numbers(0);
  numbers(2);
  }

  std::map<std::string, std::vector<std::string>> at;
  for (size_t i = 0; i < stations.size(); ++i)
    for (const std::string& sn : PassedSerials(stations[i].job / "log")) at[sn].push_back(names[i]);
  EXPECT_EQ(at.size(), 4u * numbered) << "every run's four drives";
  for (const auto& [sn, where] : at) EXPECT_EQ(where.size(), 1u) << sn << " is on several drives";
}

INSTANTIATE_TEST_SUITE_P(SharedStations, AdministratorTest,
                         ::testing::Values(AdministratorDoes::kMoves, AdministratorDoes::kRenamesAndRestores),
                         [](const ::testing::TestParamInfo<AdministratorDoes>& info) {
                           return info.param == AdministratorDoes::kMoves ? "Moves" : "RenamesAndRestores";
                         });

// A station that cannot have the shared file's lock within its wait refuses
// START with a box that says why, and hands out nothing.
TEST_F(SharedStationsTest, AStationThatCannotLockTheSharedFileRefusesStart) {
  const fs::path shared = scratch_.path() / "line" / "ZARODU.ini";
  fs::create_directories(shared.parent_path());
  fs::copy_file(PELTRIX_TEST_DATA "/job/ZARODU.ini", shared);
  const child_program::Folders a = Station("a");
  fs::remove(a.job / "ZARODU.ini");
  fs::create_symlink(shared, a.job / "ZARODU.ini");

  // The stations' lock is on the lock file beside the shared file.
  const fs::path lockFile = shared.parent_path() / "ZARODU.ini.lock";
  std::ofstream(lockFile).close();
  const HeldLock another(lockFile);
  ASSERT_TRUE(another.Held());
  const Copy station = Start(a, {"AutoExecuteQuit"}, "a");
  EXPECT_EQ(ExitCode(station), 2) << Tail(station);
  EXPECT_NE(FileText(station.output).find("START refused: the serial counters of the shared settings file could not be "
                                          "taken, so no drive was started and no number was used.\n\"" +
                                          shared.string() + "\" is held by another program"),
            std::string::npos)
      << Tail(station);
  EXPECT_TRUE(PassedSerials(a.job / "log").empty());
  EXPECT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000001");
}

}  // namespace

namespace {

// A counter an editor saved between the load and START is read as the
// load reads it: one not read as written refuses START with the load's
// texts, on a station's own file or a shared one, and nothing is handed out.
TEST_F(SharedStationsTest, ACounterSavedAfterTheLoadIsReadAsTheLoadReadsIt) {
  struct Case {
    const char* value;
    const char* became;
    bool shared;
  };
  const Case cases[] = {
      {"12345678901", "2345678901", false}, {" 0000000070", "0000000000", false}, {"", "0000000000", false},
      {"00012A4567", "0000000000", false},  {"10000000000", "0000000000", true},
  };
  ASSERT_EQ(DeviceSetting(FileText(PELTRIX_TEST_DATA "/job/ZARODU.ini"), "SNDecimal"), "1");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("SerialNum=") + c.value);
    const std::string name = "s" + std::to_string(++n);
    const child_program::Folders station = c.shared ? LinkedStation(name, SharedFile(name + "line")) : Station(name);
    const fs::path settings = c.shared ? scratch_.path() / (name + "line") / "ZARODU.ini" : station.job / "ZARODU.ini";
    Copy copy;
    ASSERT_TRUE(StoppedBeforeStart(station, name, copy)) << Tail(copy);
    EditorSaves(settings, "SerialNum", c.value);
    ASSERT_EQ(::kill(copy.pid, SIGCONT), 0);
    EXPECT_EQ(ExitCode(copy), 2) << Tail(copy);
    EXPECT_NE(FileText(copy.output).find(std::string("START refused: the counter \"Start SN\" ([DeviceSetting] "
                                                     "SerialNum) holds ") +
                                         c.became + ", made from \"" + c.value + "\""),
              std::string::npos)
        << Tail(copy);
    EXPECT_TRUE(PassedSerials(station.job / "log").empty());
    EXPECT_EQ(DeviceSetting(FileText(settings), "SerialNum"), c.value);
  }
}

// Station B is stopped right after its START saved the shared counters and
// let them go; station A runs a whole job meanwhile. B's end-of-run save
// leaves the counters where A took them: eight drives, eight numbers, the
// file at 9.
TEST_F(SharedStationsTest, NoSaveButStartsSetsTheSharedCountersBack) {
  const fs::path shared = SharedFile();
  const child_program::Folders a = LinkedStation("a", shared), b = LinkedStation("b", shared);
  const Copy second = Start(b, {"AutoExecuteQuit"}, "b", nullptr, "counters-let-go");
  ASSERT_GT(second.pid, 0);
  ASSERT_TRUE(StoppedAt(second, "counters-let-go")) << Tail(second);
  ASSERT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000005");
  const Copy first = Start(a, {"AutoExecuteQuit"}, "a");
  const std::optional<int> firstEnd = ExitCode(first);
  ASSERT_EQ(::kill(second.pid, SIGCONT), 0);
  EXPECT_EQ(firstEnd, 0) << Tail(first);
  EXPECT_EQ(ExitCode(second), 0) << Tail(second);

  std::vector<std::string> serials = PassedSerials(a.job / "log");
  const std::vector<std::string> more = PassedSerials(b.job / "log");
  serials.insert(serials.end(), more.begin(), more.end());
  EXPECT_EQ(serials.size(), 8u);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 8u) << ::testing::PrintToString(serials);
  EXPECT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000009");
  EXPECT_EQ(DeviceSetting(FileText(shared), "UID"), "000000009");
}

// The station's link is pointed at line 2's file after its load: START
// numbers from that file's counters, not from those line 1's file held.
TEST_F(SharedStationsTest, StartNumbersFromTheFileTheLinkLeadsToNow) {
  const fs::path line1 = SharedFile("line1"), line2 = SharedFile("line2");
  EditorSaves(line2, "SerialNum", "0000000005");
  EditorSaves(line2, "UID", "000000005");
  const child_program::Folders a = LinkedStation("a", line1);
  Copy station;
  ASSERT_TRUE(StoppedBeforeStart(a, "a", station)) << Tail(station);
  LinkTo(a.job / "ZARODU.ini", line2);
  ASSERT_EQ(::kill(station.pid, SIGCONT), 0);
  EXPECT_EQ(ExitCode(station), 0) << Tail(station);
  EXPECT_EQ(SortedPassedSerials(a.job / "log"),
            (std::vector<std::string>{"YJ0000000005", "YJ0000000006", "YJ0000000007", "YJ0000000008"}));
  EXPECT_EQ(DeviceSetting(FileText(line2), "SerialNum"), "0000000009");
  EXPECT_EQ(DeviceSetting(FileText(line1), "SerialNum"), "0000000001");
}

// The shared file re-saved by rename (a copy tool, an editor, sed -i) while
// station A's START holds the counters it took: station B, started then,
// waits for A's save, since the lock is on a lock file no rename moves. The
// same bytes: A's save goes on and B numbers after it. A raised counter:
// A's START is refused naming the file, hands out nothing, and B numbers
// from the file's new counter.
TEST_F(SharedStationsTest, AFileReplacedWhileAStartHoldsItsCountersHandsOutNoNumberTwice) {
  struct Case {
    const char* name;
    const char* serial;  // what the re-save holds; empty: the same bytes
    int firstEnd;
    std::vector<std::string> firstSerials, secondSerials;
    const char* after;
  };
  const Case cases[] = {
      {"same", "", 0, {"YJ0000000001", "YJ0000000002", "YJ0000000003", "YJ0000000004"},
       {"YJ0000000005", "YJ0000000006", "YJ0000000007", "YJ0000000008"}, "0000000009"},
      {"raised", "0000000013", 2, {}, {"YJ0000000013", "YJ0000000014", "YJ0000000015", "YJ0000000016"}, "0000000017"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shared = SharedFile(std::string("line-") + c.name);
    const child_program::Folders a = LinkedStation(std::string("a-") + c.name, shared);
    const child_program::Folders b = LinkedStation(std::string("b-") + c.name, shared);
    const Copy first = Start(a, {"AutoExecuteQuit"}, std::string("a-") + c.name, nullptr, "counters-taken");
    ASSERT_TRUE(StoppedAt(first, "counters-taken")) << Tail(first);
    // cp, then mv over the file.
    const fs::path copy = shared.parent_path() / "ZARODU.ini.copy";
    fs::copy_file(shared, copy);
    if (*c.serial) EditorSaves(copy, "SerialNum", c.serial);
    fs::rename(copy, shared);
    const Copy second = Start(b, {"AutoExecuteQuit"}, std::string("b-") + c.name);
    const bool waits = WaitUntil(second, [&] {
      return FileText(second.output).find("Waiting for the lock of " + shared.string()) != std::string::npos;
    });
    ASSERT_EQ(::kill(first.pid, SIGCONT), 0);
    EXPECT_TRUE(waits) << "station B did not wait for A's save\n" << Tail(second);
    EXPECT_EQ(ExitCode(first), c.firstEnd) << Tail(first);
    EXPECT_EQ(ExitCode(second), 0) << Tail(second);
    EXPECT_EQ(SortedPassedSerials(a.job / "log"), c.firstSerials);
    EXPECT_EQ(SortedPassedSerials(b.job / "log"), c.secondSerials);
    EXPECT_EQ(DeviceSetting(FileText(shared), "SerialNum"), c.after);
    if (c.firstEnd == 2) {
      EXPECT_NE(FileText(first.output)
                    .find("START refused: the serial numbers could not be saved, so no drive was started and no "
                          "number was used.\nSave Ini refused: \"" + shared.string() +
                          "\" was changed by another program after START took its counters (SerialNum=0000000001, "
                          "UID=000000001 then, SerialNum=" + c.serial + ", UID=000000001 now)"),
                std::string::npos)
          << Tail(first);
    }
  }
}

// The station's link is pointed at line 2's file between its START save's
// start (the lock taken on line 1's file) and its write: the save writes
// line 1's file, which it locked, and line 2's is left to its own counters.
TEST_F(SharedStationsTest, ASaveWritesTheFileItLockedWhereverTheLinkLeadsMeanwhile) {
  const fs::path line1 = SharedFile("line1"), line2 = SharedFile("line2");
  EditorSaves(line2, "SerialNum", "0000000050");
  const child_program::Folders a = LinkedStation("a", line1);
  const Copy station = Start(a, {"AutoExecuteQuit"}, "a", nullptr, "save-locked");
  ASSERT_TRUE(StoppedAt(station, "save-locked")) << Tail(station);
  LinkTo(a.job / "ZARODU.ini", line2);
  ASSERT_EQ(::kill(station.pid, SIGCONT), 0);
  EXPECT_EQ(ExitCode(station), 0) << Tail(station);
  EXPECT_EQ(SortedPassedSerials(a.job / "log"),
            (std::vector<std::string>{"YJ0000000001", "YJ0000000002", "YJ0000000003", "YJ0000000004"}));
  EXPECT_EQ(DeviceSetting(FileText(line1), "SerialNum"), "0000000005");
  EXPECT_EQ(DeviceSetting(FileText(line2), "SerialNum"), "0000000050");
}

// The remedy the refusals of a counter below what was handed out give.
std::string NumberOnFrom(const std::string& next) {
  return "A counter below what was handed out is numbered from only on the operator's Yes: START asks at the window "
         "(without AutoExecuteQuit). To number on from what was handed out instead, type " + next +
         " into \"Start SN\" ([DeviceSetting] SerialNum) on the Device Setting page; START then numbers from it.";
}

// A station hands out YJ...01-04 and quits; with no copy running, an
// editor sets SerialNum back to 2. The next start of any station is
// refused: the next numbers START saved are kept beside the file, in its
// lock file, and a counter below them hands out nothing. The refusal names
// what was handed out and a remedy that works unattended.
TEST_F(SharedStationsTest, ACounterSetBackWhileNoCopyRanRefusesStart) {
  const fs::path shared = SharedFile();
  const child_program::Folders a = LinkedStation("a", shared), b = LinkedStation("b", shared);
  const Copy run = Start(a, {"AutoExecuteQuit"}, "a");
  ASSERT_EQ(ExitCode(run), 0) << Tail(run);
  ASSERT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000005");
  EditorSaves(shared, "SerialNum", "0000000002");
  const std::string quoted = "\"" + shared.string() + "\"";
  for (const auto& [station, name] : {std::pair{a, "a-again"}, std::pair{b, "b"}}) {
    SCOPED_TRACE(name);
    const Copy again = Start(station, {"AutoExecuteQuit"}, name);
    EXPECT_EQ(ExitCode(again), 2) << Tail(again);
    EXPECT_NE(FileText(again.output)
                  .find("START refused, so no drive was started and no number was used:\n\"Start SN\" "
                        "([DeviceSetting] SerialNum) in " + quoted + " is 0000000002, below 0000000005, the next "
                        "number a START saved to " + quoted + " (its record in \"" + shared.string() +
                        ".lock\"); something set the file's counter back: the numbers 0000000002 to 0000000004 may "
                        "already be on drives.\n" + NumberOnFrom("0000000005")),
              std::string::npos)
        << Tail(again);
  }
  EXPECT_EQ(PassedSerials(a.job / "log").size(), 4u);
  EXPECT_TRUE(PassedSerials(b.job / "log").empty());
  EXPECT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000002");
}

// Line 1's lock file, which holds line 1's record, copied into line 2's
// folder or hard-linked there: a station of line 2 is told whose record it
// is and what to do, not that line 2's counter was set back. Done as told
// (linked to line 1's file, or the second name removed), START numbers.
TEST_F(SharedStationsTest, ALockFileOfAnotherSettingsFileIsToldAsSuch) {
  const fs::path line1 = SharedFile("line1");
  const Copy run = Start(LinkedStation("a", line1), {"AutoExecuteQuit"}, "a");
  ASSERT_EQ(ExitCode(run), 0) << Tail(run);
  const fs::path lock1 = line1.string() + ".lock";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string told;
  };
  const std::string lineFile = fs::canonical(line1).string();
  const Case cases[] = {
      {"copied", [&](const fs::path& lock) { fs::copy_file(lock1, lock); },
       "The record in \"" + (scratch_.path() / "line2-copied" / "ZARODU.ini.lock").string() +
           "\" is a copy of the record of line "},
      {"linked", [&](const fs::path& lock) { fs::create_hard_link(lock1, lock); },
       "START refused, so no drive was started and no number was used: the lock file \"" +
           (scratch_.path() / "line2-linked" / "ZARODU.ini.lock").string() +
           "\" has 2 hard links (names of one file): it is the lock and the record of another settings file too"},
  };
  std::vector<std::string> numbered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path line2 = SharedFile(std::string("line2-") + c.name);
    const fs::path lock2 = line2.string() + ".lock";
    c.make(lock2);
    const child_program::Folders b = LinkedStation(std::string("b-") + c.name, line2);
    const Copy refused = Start(b, {"AutoExecuteQuit"}, std::string("b-") + c.name);
    EXPECT_EQ(ExitCode(refused), 2) << Tail(refused);
    const std::string output = FileText(refused.output);
    EXPECT_NE(output.find(c.told), std::string::npos) << Tail(refused);
    EXPECT_EQ(output.find("may already be on drives"), std::string::npos) << "line 2's counter told set back\n"
                                                                         << Tail(refused);
    EXPECT_TRUE(PassedSerials(b.job / "log").empty());
    // The remedy as the box gives it: the station linked to line 1's file,
    // or the second name of the lock file removed.
    if (std::string command = PrintedCommand(output); !command.empty()) {
      EXPECT_EQ(command, "ln -sf '" + lineFile + "' '" + (b.job / "ZARODU.ini").string() + "'");
      ASSERT_TRUE(FollowPrinted(command, b.job, scratch_.path() / "ln.txt"));
    } else {
      // Its record is line 1's: this name is the one to go.
      const std::string remove = "rm -f " + SingleQuoted(lock2);
      EXPECT_NE(output.find("Remove this name of it"), std::string::npos) << Tail(refused);
      ASSERT_NE(output.find("\n" + remove + "\n"), std::string::npos) << Tail(refused);
      ASSERT_TRUE(FollowPrinted(remove, b.job, scratch_.path() / "rm.txt"));
      EXPECT_TRUE(fs::exists(lock1));
    }
    const Copy again = Start(b, {"AutoExecuteQuit"}, std::string("b-again-") + c.name);
    EXPECT_EQ(ExitCode(again), 0) << Tail(again);
    const std::vector<std::string> serials = SortedPassedSerials(b.job / "log");
    numbered.insert(numbered.end(), serials.begin(), serials.end());
  }
  EXPECT_EQ(numbered, (std::vector<std::string>{"YJ0000000005", "YJ0000000006", "YJ0000000007", "YJ0000000008",
                                                "YJ0000000001", "YJ0000000002", "YJ0000000003", "YJ0000000004"}))
      << "the copied station on line 1, the other a line of its own";
  EXPECT_EQ(DeviceSetting(FileText(line1), "SerialNum"), "0000000009");
  EXPECT_NE(FileText(lock1).find("SerialNum=0000000009\n"), std::string::npos);
}

// A station numbers from its own ZARODU.ini, and what it handed out goes
// back with the file's own record: the lock file removed (the record with
// it) and the counter set back, or the file and its lock file
// restored from before the last run. The station's own record refuses the
// next START, also when the mask is spelled anew for the same serial
// numbers. A file for another product (another serial mask) is not
// compared with it. Each case is a test of its own.
struct NumbersAgainCase {
    const char* name;
    std::function<void(const fs::path& settings)> before, after;  // around the second run
    const char* handedOut;  // the next number the station saved; nothing: START runs
    const char* mask = "YJ##########";
};
const std::vector<NumbersAgainCase>& NumbersAgainCases() {
  const auto keep = [](const fs::path& settings) {
    for (const std::string end : {"", ".lock"}) fs::copy_file(settings.string() + end, settings.string() + end + ".kept");
  };
  const auto restore = [](const fs::path& settings) {
    for (const std::string end : {"", ".lock"}) fs::rename(settings.string() + end + ".kept", settings.string() + end);
  };
  const auto removeLockAndSetBack = [](const fs::path& settings) {
    fs::remove(settings.string() + ".lock");
    EditorSaves(settings, "SerialNum", "0000000003");
  };
  const auto respelled = [](const fs::path& settings) {
    fs::remove(settings.string() + ".lock");
    EditorSaves(settings, "SerialString", "YJ0#########");
    EditorSaves(settings, "SerialNum", "000000001");
    EditorSaves(settings, "EndSerialNum", "999999999");
  };
  // A new file for another product: no line yet, no record.
  const auto anotherProduct = [](const fs::path& settings) {
    fs::remove(settings.string() + ".lock");
    EditorSaves(settings, "SerialString", "ZK##########");
    EditorSaves(settings, "SerialNum", "0000000001");
    EditorSaves(settings, "LineId", "");
  };
  // The lock file removed and the file put back as it came (no line, no
  // record): a new line at the same file, with the station's numbers.
  const auto pristine = [](const fs::path& settings) {
    fs::remove(settings.string() + ".lock");
    fs::copy_file(PELTRIX_TEST_DATA "/job/ZARODU.ini", settings, fs::copy_options::overwrite_existing);
  };
  static const std::vector<NumbersAgainCase> cases = {
      {"removed", nullptr, removeLockAndSetBack, "0000000009"},
      {"pristine", nullptr, pristine, "0000000009"},
      {"restored", keep, restore, "0000000009"},
      {"product", nullptr, anotherProduct, nullptr},
      {"respelled", nullptr, respelled, "000000009", "YJ0#########"},
  };
  return cases;
}
class NumbersAgainTest : public SharedStationsTest, public ::testing::WithParamInterface<NumbersAgainCase> {};

TEST_P(NumbersAgainTest, AStationNeverHandsOutItsNumbersAgainWithoutTheOperatorsWord) {
  const NumbersAgainCase& c = GetParam();
    const child_program::Folders station = Station(c.name);
    const fs::path settings = station.job / "ZARODU.ini";
    const Copy first = Start(station, {"AutoExecuteQuit"}, std::string(c.name) + "-1");
    ASSERT_EQ(ExitCode(first), 0) << Tail(first);
    if (c.before) c.before(settings);
    const Copy second = Start(station, {"AutoExecuteQuit"}, std::string(c.name) + "-2");
    ASSERT_EQ(ExitCode(second), 0) << Tail(second);
    ASSERT_EQ(PassedSerials(station.job / "log").size(), 8u);
    c.after(settings);
    const Copy again = Start(station, {"AutoExecuteQuit"}, std::string(c.name) + "-3");
    const std::optional<int> end = ExitCode(again);
    const std::vector<std::string> serials = PassedSerials(station.job / "log");
    if (!c.handedOut) {
      EXPECT_EQ(end, 0) << Tail(again);
      EXPECT_EQ(std::count_if(serials.begin(), serials.end(), [](const std::string& sn) { return sn.rfind("ZK", 0) == 0; }),
                4)
          << ::testing::PrintToString(serials);
    return;
    }
    EXPECT_EQ(end, 2) << Tail(again);
    EXPECT_NE(FileText(again.output)
                  .find(std::string("below ") + c.handedOut + ", the next number a START on this station saved for "
                        "the serial mask \"" + c.mask + "\" (its record in \"" + (station.job / "peltrix.counters").string() +
                        "\"); the file's counter went back"),
              std::string::npos)
        << Tail(again);
    EXPECT_EQ(serials.size(), 8u);
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 8u) << ::testing::PrintToString(serials);
}

INSTANTIATE_TEST_SUITE_P(SharedStations, NumbersAgainTest, ::testing::ValuesIn(NumbersAgainCases()),
                         [](const ::testing::TestParamInfo<NumbersAgainCase>& info) { return CamelCase(info.param.name); });

// Station a's first START on a line's file killed at each step of its
// save: the next START of a and of b numbers on with no question, and no
// serial number is on two drives.
class StartKilledTest : public SharedStationsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(StartKilledTest, AStartKilledAtAnyStepOfItsSaveLeavesTheLineNumbering) {
  const std::string step = GetParam();
    const fs::path shared = SharedFile("line-" + step);
    const child_program::Folders a = LinkedStation("a-" + step, shared), b = LinkedStation("b-" + step, shared);
    KilledAt(a, "a-killed-" + step, step);
    for (const auto& [station, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
      const Copy run = Start(station, {"AutoExecuteQuit"}, std::string(name) + "-" + step);
      ASSERT_EQ(ExitCode(run), 0) << Tail(run);
    }
    std::vector<std::string> serials = PassedSerials(a.job / "log");
    for (const std::string& sn : PassedSerials(b.job / "log")) serials.push_back(sn);
    EXPECT_EQ(serials.size(), 8u);
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size())
        << ::testing::PrintToString(serials);
}

INSTANTIATE_TEST_SUITE_P(SharedStations, StartKilledTest,
                         ::testing::Values("counters-taken", "save-locked", "save-written", "save-renamed", "save-noted"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return CamelCase(info.param); });

// A line set up as README says, and one station opened (its program
// started, then killed at its first START's hold, or in the first open's
// own save right after the file took its line) before an administrator
// edits a setting through station b's link (sed -i, which makes the link a
// file of its own). b's copy is told as one: refused with the command
// that links it back, which works; a numbers on, and no serial number or
// UID is handed out twice.
class EditedBeforeFirstStartTest : public SharedStationsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(EditedBeforeFirstStartTest, ALinkMadeAFileAfterTheFirstOpenIsToldAsACopy) {
  const std::string step = GetParam();
  const fs::path shared = SharedFile("line-" + step);
  const child_program::Folders a = LinkedStation("a-" + step, shared), b = LinkedStation("b-" + step, shared);
  KilledAt(a, "a-opened-" + step, step);
  const fs::path bFile = b.job / "ZARODU.ini";
  ASSERT_TRUE(RunTool({"/usr/bin/sed", "-i", "s/^TimeOut=.*/TimeOut=7\r/", bFile.string()}, b.job,
                      scratch_.path() / ("sed-" + step + ".txt")));
  ASSERT_FALSE(fs::is_symlink(bFile));
  const Copy first = Start(a, {"AutoExecuteQuit"}, "a-" + step);
  ASSERT_EQ(ExitCode(first), 0) << Tail(first);
  const Copy refused = Start(b, {"AutoExecuteQuit"}, "b-refused-" + step);
  EXPECT_EQ(ExitCode(refused), 2) << Tail(refused);
  const std::string command = PrintedCommand(FileText(refused.output));
  EXPECT_NE(command.find(SingleQuoted(fs::weakly_canonical(shared))), std::string::npos) << Tail(refused);
  ASSERT_TRUE(FollowPrinted(command, b.job, scratch_.path() / ("mend-" + step + ".txt"))) << command;
  EXPECT_TRUE(fs::is_symlink(bFile));
  const Copy mended = Start(b, {"AutoExecuteQuit"}, "b-" + step);
  EXPECT_EQ(ExitCode(mended), 0) << Tail(mended);
  std::vector<std::string> serials = LoggedPassSerials(a.job / "log");
  for (const std::string& sn : LoggedPassSerials(b.job / "log")) serials.push_back(sn);
  EXPECT_EQ(serials.size(), 8u);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size())
      << ::testing::PrintToString(serials);
  EXPECT_EQ(CounterValue(FileText(shared), "UID", 16), 9u) << FileText(shared);
}

INSTANTIATE_TEST_SUITE_P(SharedStations, EditedBeforeFirstStartTest, ::testing::Values("counters-taken", "line-given"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return CamelCase(info.param); });

// Station a's first start killed (kill -9) right after its file took its
// new line, before the line's record was written: a's lock file holds only
// the note of the line to come. a's folder is then copied whole (cp -a) to
// set up station b. That note counts only in a's own lock file: b is
// refused, naming a's file as the line's, and a numbers on; no serial
// number is on two drives.
TEST_F(SharedStationsTest, ACopyOfAStartCutShortAfterItsFileTookItsLineIsNoLineOfItsOwn) {
  const child_program::Folders a = Station("a");
  const Copy killed = Start(a, {"AutoExecuteQuit"}, "a-killed", nullptr, "line-given");
  ASSERT_TRUE(StoppedAt(killed, "line-given")) << Tail(killed);
  ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
  EXPECT_EQ(ExitCode(killed), std::nullopt);
  const std::optional<child_program::Folders> b = CopiedStation(a, "b");
  ASSERT_TRUE(b);
  const std::vector<std::string> copiedLogs = PassedSerials(b->job / "log");
  const Copy copy = Start(*b, {"AutoExecuteQuit"}, "b");
  EXPECT_EQ(ExitCode(copy), 2) << Tail(copy);
  const std::string named = "it is a copy of the line's settings file \"" + fs::weakly_canonical(a.job / "ZARODU.ini").string();
  EXPECT_NE(FileText(copy.output).find(named), std::string::npos) << Tail(copy);
  const Copy own = Start(a, {"AutoExecuteQuit"}, "a");
  EXPECT_EQ(ExitCode(own), 0) << Tail(own);
  std::vector<std::string> serials = PassedSerials(a.job / "log");
  EXPECT_EQ(serials.size(), 4u);
  for (const std::string& sn : PassedSerials(b->job / "log"))
    if (std::find(copiedLogs.begin(), copiedLogs.end(), sn) == copiedLogs.end()) serials.push_back(sn);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size())
      << ::testing::PrintToString(serials);
}

// Station a's first start killed (kill -9) in its save before its file
// took its new line: a's lock file holds only the note of the line to
// come, written on a's lock file. a's folder is then copied whole (cp -a)
// to set up station b. The note says b's lock file is a copy, and names no
// line's file, so b cannot tell the line's masks: b is refused with no Yes.
// As the box says, its lock file removed and its serial mask made its own,
// b starts a line of its own; a numbers on with no question, and no serial
// number is on two drives.
TEST_F(SharedStationsTest, ACopyOfAStartCutShortBeforeItsFileTookItsLineIsRefusedOrAsked) {
  for (const std::string step : {"line-noted"}) {
    SCOPED_TRACE(step);
    const child_program::Folders a = Station("a-" + step);
    const Copy killed = Start(a, {"AutoExecuteQuit"}, "a-killed-" + step, nullptr, step);
    ASSERT_TRUE(StoppedAt(killed, step)) << Tail(killed);
    ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
    EXPECT_EQ(ExitCode(killed), std::nullopt);
    const std::optional<child_program::Folders> b = CopiedStation(a, "b-" + step);
    ASSERT_TRUE(b);
    const std::vector<std::string> copiedLogs = PassedSerials(b->job / "log");
    const Copy copy = Start(*b, {"AutoExecuteQuit"}, "b-" + step);
    EXPECT_EQ(ExitCode(copy), 2) << Tail(copy);
    const std::string copied = "ZARODU.ini.lock\" was not written to this lock file";
    EXPECT_NE(FileText(copy.output).find(copied), std::string::npos) << Tail(copy);
    EXPECT_TRUE(PassedSerials(b->job / "log") == copiedLogs) << Tail(copy);
    const std::string mend = "remove its lock file \"" + (b->job / "ZARODU.ini.lock").string() + "\"";
    EXPECT_NE(FileText(copy.output).find("cannot tell the line's serial mask"), std::string::npos) << Tail(copy);
    EXPECT_NE(FileText(copy.output).find(mend), std::string::npos) << Tail(copy);
    fs::remove(b->job / "ZARODU.ini.lock");
    EditorSaves(b->job / "ZARODU.ini", "SerialString", "ZK##########");
    const Copy ownLine = Start(*b, {"AutoExecuteQuit"}, "b-own-" + step);
    EXPECT_EQ(ExitCode(ownLine), 0) << Tail(ownLine);
    const Copy own = Start(a, {"AutoExecuteQuit"}, "a-" + step);
    EXPECT_EQ(ExitCode(own), 0) << Tail(own);
    const Copy again = Start(*b, {"AutoExecuteQuit"}, "b-again-" + step);
    EXPECT_EQ(ExitCode(again), 0) << Tail(again);
    std::vector<std::string> serials = PassedSerials(a.job / "log");
    EXPECT_EQ(serials.size(), 4u);
    for (const std::string& sn : PassedSerials(b->job / "log"))
      if (std::find(copiedLogs.begin(), copiedLogs.end(), sn) == copiedLogs.end()) serials.push_back(sn);
    EXPECT_EQ(serials.size(), 12u);
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size())
        << ::testing::PrintToString(serials);
  }
}

// A station's folder copied whole (cp -a, its settings file no link) is
// refused while its serial numbers may meet the line's, with no Yes, and
// made a line of its own at the window once its serial mask is its own,
// while the first station numbers on: neither line is refused, and no
// serial number is on two drives.
TEST_F(SharedStationsTest, AStationsFolderCopiedBecomesALineOfItsOwnWhileTheFirstNumbersOn) {
  const child_program::Folders x = Station("x");
  const Copy first = Start(x, {"AutoExecuteQuit"}, "x-1");
  ASSERT_EQ(ExitCode(first), 0) << Tail(first);
  const std::optional<child_program::Folders> copied = CopiedStation(x, "y");
  ASSERT_TRUE(copied);
  const child_program::Folders& y = *copied;
  const fs::path yJob = y.job;
  const std::vector<std::string> copiedLogs = PassedSerials(yJob / "log");
  const Copy asked = Start(y, {"AutoExecuteQuit"}, "y-asked");
  EXPECT_EQ(ExitCode(asked), 2) << Tail(asked);
  EXPECT_NE(FileText(asked.output).find("No answer makes it a line of its own while its serial numbers may meet"),
            std::string::npos)
      << Tail(asked);
  EditorSaves(yJob / "ZARODU.ini", "SerialNum", "0000000101");
  const Copy sameMask = Start(y, {"AutoExecuteQuit"}, "y-same-mask");
  EXPECT_EQ(ExitCode(sameMask), 2) << Tail(sameMask);
  EXPECT_EQ(FileText(sameMask.output).find("as a line of its own instead"), std::string::npos) << Tail(sameMask);
  EditorSaves(yJob / "ZARODU.ini", "SerialString", "ZK##########");
  const Copy ownMask = Start(y, {"AutoExecuteQuit"}, "y-own-mask");
  EXPECT_EQ(ExitCode(ownMask), 2) << Tail(ownMask);
  EXPECT_NE(FileText(ownMask.output).find("as a line of its own instead"), std::string::npos) << Tail(ownMask);
  child_program::Start window = station_operator::OperatorStart(
      y, {"--answer", "yes", "--expect", "as a line of its own?"}, scratch_.path() / "y-window.txt");
  std::string failure;
  const std::optional<int> status = child_program::RunToEnd(window, kStationLimit, failure);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == station_operator::kRunEnded)
      << failure << FileText(window.output);
  for (const auto& [station, name] : {std::pair{x, "x-2"}, std::pair{y, "y-2"}, std::pair{x, "x-3"}}) {
    const Copy run = Start(station, {"AutoExecuteQuit"}, name);
    EXPECT_EQ(ExitCode(run), 0) << Tail(run);
  }
  EXPECT_NE(DeviceSetting(FileText(yJob / "ZARODU.ini"), "LineId"), DeviceSetting(FileText(x.job / "ZARODU.ini"), "LineId"));
  std::vector<std::string> serials = PassedSerials(x.job / "log");
  EXPECT_EQ(serials.size(), 12u);
  for (const std::string& sn : PassedSerials(yJob / "log"))
    if (std::find(copiedLogs.begin(), copiedLogs.end(), sn) == copiedLogs.end()) serials.push_back(sn);
  EXPECT_EQ(serials.size(), 20u);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size())
      << ::testing::PrintToString(serials);
}

// A station's folder copied (cp -a) and made a line of its own at the
// window, with a serial mask of its own, its START killed (kill -9) at each step
// of its save. Until the copy's file takes its new line nothing of the Yes
// is kept: its next START asks the very same question, and a Yes numbers;
// from then on it numbers with no question. The first line, whose files no
// copy's START touches, numbers on after them all, and no serial number is
// on two drives.
TEST_F(SharedStationsTest, ACopyMadeALineOfItsOwnKilledAtAnyStepOfItsSaveIsAskedAgainOrNumbersOn) {
  const child_program::Folders x = Station("x");
  const Copy first = Start(x, {"AutoExecuteQuit"}, "x-first");
  ASSERT_EQ(ExitCode(first), 0) << Tail(first);
  const std::string question = "as a line of its own?";
  const struct {
    std::string step;
    bool askedAgain;
  } steps[] = {{"counters-taken", true}, {"save-locked", true}, {"save-written", true},
               {"save-renamed", false},  {"save-noted", false}};
  std::vector<std::string> serials;
  int copies = 0;
  for (const auto& [step, askedAgain] : steps) {
    SCOPED_TRACE(step);
    const fs::path yJob = scratch_.path() / ("y-" + step) / "job";
    fs::create_directories(yJob.parent_path());
    ASSERT_TRUE(RunTool({"/usr/bin/cp", "-a", x.job.string(), yJob.string()}, scratch_.path(), scratch_.path() / "cp.txt"));
    const child_program::Folders y = OwnRuntime("y-" + step, yJob);
    const std::vector<std::string> copiedLogs = PassedSerials(yJob / "log");
    EditorSaves(yJob / "ZARODU.ini", "SerialString", "Z" + std::string(1, static_cast<char>('A' + copies++)) + "##########");
    const Copy killed = YesAtTheWindow(y, question, "y-killed-" + step, step);
    ASSERT_TRUE(StoppedAt(killed, step)) << Tail(killed);
    ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
    EXPECT_EQ(ExitCode(killed), std::nullopt);
    const std::string asked = BoxWith(FileText(killed.output), question);
    ASSERT_FALSE(asked.empty()) << Tail(killed);
    if (askedAgain) {
      const Copy again = YesAtTheWindow(y, question, "y-again-" + step);
      EXPECT_EQ(ExitCode(again), station_operator::kRunEnded) << Tail(again);
      EXPECT_EQ(BoxWith(FileText(again.output), question), asked);
    } else {
      const Copy next = Start(y, {"AutoExecuteQuit"}, "y-next-" + step);
      EXPECT_EQ(ExitCode(next), 0) << Tail(next);
    }
    EXPECT_NE(DeviceSetting(FileText(yJob / "ZARODU.ini"), "LineId"), DeviceSetting(FileText(x.job / "ZARODU.ini"), "LineId"));
    for (const std::string& sn : PassedSerials(yJob / "log"))
      if (std::find(copiedLogs.begin(), copiedLogs.end(), sn) == copiedLogs.end()) serials.push_back(sn);
  }
  const Copy firstLine = Start(x, {"AutoExecuteQuit"}, "x-last");
  EXPECT_EQ(ExitCode(firstLine), 0) << Tail(firstLine);
  for (const std::string& sn : PassedSerials(x.job / "log")) serials.push_back(sn);
  EXPECT_EQ(serials.size(), 4u * (std::size(steps) + 2));
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size())
      << ::testing::PrintToString(serials);
}

// The line moved on purpose (its place copied with cp -a, station a linked
// to the copy, c numbering on at the old place meanwhile) at a's window,
// a's START killed (kill -9) right after it noted the move at the old
// place, and at each step of its save. The move is noted before any of
// them: a's next START numbers on with no question where the line moved,
// past c's numbers (the file naming itself as the line's), and c, still on
// the old place, is refused naming the move, and follows the printed
// command. The line moves on from there at the next step. No serial number
// is on two drives. The steps run in two cases, each from a new line; the
// second begins with the step the first ends with, so every step but the
// first moves the line on from where the step before it left it.
class LineMovedTest : public SharedStationsTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(LineMovedTest, ALineMovedAndKilledAtAnyStepOfItsSaveNumbersOnWhereItMoved) {
  fs::path line = SharedFile("place first");
  const child_program::Folders a = LinkedStation("a", line), c = LinkedStation("c", line);
  const Copy first = Start(c, {"AutoExecuteQuit"}, "c-first");
  ASSERT_EQ(ExitCode(first), 0) << Tail(first);
  const std::vector<std::string>& steps = GetParam();
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    const fs::path place = scratch_.path() / ("place " + step);
    ASSERT_TRUE(RunTool({"/usr/bin/cp", "-a", line.parent_path().string(), place.string()}, scratch_.path(),
                        scratch_.path() / "cp.txt"));
    const fs::path moved = place / "ZARODU.ini";
    LinkTo(a.job / "ZARODU.ini", moved);
    const Copy meanwhile = Start(c, {"AutoExecuteQuit"}, "c-meanwhile-" + step);
    ASSERT_EQ(ExitCode(meanwhile), 0) << Tail(meanwhile);
    const Copy killed = YesAtTheWindow(a, "Move line ", "a-killed-" + step, step);
    ASSERT_TRUE(StoppedAt(killed, step)) << Tail(killed);
    ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
    EXPECT_EQ(ExitCode(killed), std::nullopt);
    ASSERT_FALSE(BoxWith(FileText(killed.output), "Move line ").empty()) << Tail(killed);
    const Copy next = Start(a, {"AutoExecuteQuit"}, "a-" + step);
    EXPECT_EQ(ExitCode(next), 0) << Tail(next);
    const std::string oldFile = fs::canonical(line).string(), newFile = fs::canonical(moved).string();
    EXPECT_EQ(DeviceSetting(FileText(moved), "LineFile"), newFile);
    const Copy refused = Start(c, {"AutoExecuteQuit"}, "c-" + step);
    EXPECT_EQ(ExitCode(refused), 2) << Tail(refused);
    const std::string told = FileText(refused.output);
    EXPECT_NE(told.find("\" to \"" + newFile + "\" (its record in \"" + oldFile + ".lock\" says so)"), std::string::npos)
        << Tail(refused);
    ASSERT_TRUE(FollowPrinted(PrintedCommand(told), scratch_.path(), scratch_.path() / "ln.txt")) << told;
    line = moved;
  }
  std::vector<std::string> serials = PassedSerials(a.job / "log");
  for (const std::string& sn : PassedSerials(c.job / "log")) serials.push_back(sn);
  EXPECT_EQ(serials.size(), 4u * (2 * std::size(steps) + 1));
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size())
      << ::testing::PrintToString(serials);
}

INSTANTIATE_TEST_SUITE_P(SharedStations, LineMovedTest,
                         ::testing::Values(std::vector<std::string>{"line-moved", "counters-taken", "save-locked",
                                                                    "save-written"},
                                           std::vector<std::string>{"save-written", "save-renamed", "save-noted"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return CamelCase(info.param.front()) + "To" + CamelCase(info.param.back());
                         });

// Three stations number from one file: YJ...01-04, 05-08, 09-12. Its lock
// file removed (the line's record with it) and its counter set back to 1:
// station a's own record knows only its own numbers, so its refusal says
// that the others may have handed out more, and offers no number to go on
// from (its own next one, 5, went on b's drives).
TEST_F(SharedStationsTest, ARefusalFromAStationsOwnRecordOffersNoNumberOfTheLine) {
  const fs::path shared = SharedFile();
  std::vector<child_program::Folders> stations;
  for (const char* name : {"a", "b", "c"}) {
    stations.push_back(LinkedStation(name, shared));
    const Copy run = Start(stations.back(), {"AutoExecuteQuit"}, name);
    ASSERT_EQ(ExitCode(run), 0) << Tail(run);
  }
  ASSERT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000013");
  fs::remove(shared.string() + ".lock");
  EditorSaves(shared, "SerialNum", "0000000001");
  const Copy again = Start(stations.front(), {"AutoExecuteQuit"}, "a-again");
  EXPECT_EQ(ExitCode(again), 2) << Tail(again);
  const std::string output = FileText(again.output);
  const std::string quoted = "\"" + shared.string() + "\"";
  EXPECT_NE(output.find("below 0000000005, the next number a START on this station saved for the serial mask "
                        "\"YJ##########\" (its record in \"" + (stations.front().job / "peltrix.counters").string() +
                        "\"); the file's counter went back (its lock file removed, or both restored from a backup): "
                        "the numbers 0000000001 to 0000000004 may already be on drives.\nThis station's record knows "
                        "only the numbers this station handed out: other stations that number from " + quoted +
                        " may have handed out 0000000005 and more.\n"),
            std::string::npos)
      << Tail(again);
  EXPECT_NE(output.find("(without AutoExecuteQuit). To number on past what the line handed out instead, find its next "
                        "number (the highest the stations that number from " + quoted + " keep for the serial mask "
                        "\"YJ##########\" in their peltrix.counters) and type it into \"Start SN\" ([DeviceSetting] "
                        "SerialNum) on the Device Setting page; START then numbers from it."),
            std::string::npos)
      << Tail(again);
  EXPECT_EQ(output.find("type 0000000005"), std::string::npos) << Tail(again);
  EXPECT_EQ(PassedSerials(stations.front().job / "log").size(), 4u);
}

// A lock file this user may read but not write (its own made read-only)
// cannot keep the next numbers START saved: START is refused naming it and
// what to do. One of root's that others may open too (the previous
// release's 0644) is replaced by the station's own 0600 one as it is taken,
// and START numbers. A lock file whose bytes are no record is told in a
// box, and START goes on and writes the record anew.
TEST_F(SharedStationsTest, ALockFileThatCannotKeepTheRecordIsTold) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && nobody) {
    for (const bool nobodys : {false, true}) {
      const std::string name = nobodys ? "readonly" : "roots";
      SCOPED_TRACE(name);
      const child_program::Folders station = Station(name);
      fs::create_directory(station.job / "log");
      const fs::path lock = station.job / "ZARODU.ini.lock";
      std::ofstream(lock).close();
      for (const fs::path& path : {station.tmp, station.xdg, station.job}) GiveTo(path, *nobody);
      if (!nobodys) {
        ASSERT_EQ(::lchown(lock.c_str(), 0, 0), 0);
      }
      fs::permissions(lock, nobodys ? fs::perms::owner_read
                                    : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read,
                      fs::perm_options::replace);
      const Copy copy = Start(station, {"AutoExecuteQuit"}, name, nobody);
      if (!nobodys) {
        EXPECT_EQ(ExitCode(copy), 0) << Tail(copy);
        struct stat st {};
        ASSERT_EQ(::stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(PassedSerials(station.job / "log").size(), 4u);
        continue;
      }
      EXPECT_EQ(ExitCode(copy), 2) << Tail(copy);
      EXPECT_NE(FileText(copy.output).find("The lock file \"" + lock.string() + "\" may be read but not written by "
                                           "this user (another user's, or read-only)"),
                std::string::npos)
          << Tail(copy);
      EXPECT_NE(FileText(copy.output).find("Let this user write the lock file"), std::string::npos) << Tail(copy);
      EXPECT_TRUE(PassedSerials(station.job / "log").empty());
      EXPECT_EQ(DeviceSetting(FileText(station.job / "ZARODU.ini"), "SerialNum"), "0000000001");
    }
  }
  const child_program::Folders station = Station("damaged");
  const fs::path lock = station.job / "ZARODU.ini.lock";
  std::ofstream(lock) << "SerialNum=0000000009\n";
  const Copy copy = Start(station, {"AutoExecuteQuit"}, "damaged");
  EXPECT_EQ(ExitCode(copy), 0) << Tail(copy);
  EXPECT_NE(FileText(copy.output).find("(no screen, closed unanswered): The lock file \"" + lock.string() +
                                       "\" holds bytes that are no record: its check line does not match"),
            std::string::npos)
      << Tail(copy);
  EXPECT_EQ(PassedSerials(station.job / "log").size(), 4u);
  EXPECT_NE(FileText(lock).find("\nSerialNum=0000000005\n"), std::string::npos) << FileText(lock);
}

// The shared file lives in station A's program folder; station B's START
// save is in progress there (held at its lock), with its temporary file
// beside the file. A's start sweeps its folder's killed saves, but leaves
// that one: B's save ends as it began, and no number goes twice.
TEST_F(SharedStationsTest, AnotherStationsSaveInProgressOutlivesTheStartsSweep) {
  const child_program::Folders a = Station("a");
  const fs::path shared = a.job / "ZARODU.ini";
  const child_program::Folders b = LinkedStation("b", shared);
  const Copy second = Start(b, {"AutoExecuteQuit"}, "b", nullptr, "save-locked");
  ASSERT_TRUE(StoppedAt(second, "save-locked")) << Tail(second);
  // B's temporary file, as a save that has written it stands (older than a
  // minute: a save stopped that long).
  const fs::path temporary = a.job / ".ZARODU.ini.tmpB0save";
  std::ofstream(temporary) << FileText(shared);
  fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  const Copy first = Start(a, {"AutoExecuteQuit"}, "a");
  const bool waits = WaitUntil(first, [&] {
    return FileText(first.output).find("Waiting for the lock of " + shared.string()) != std::string::npos;
  });
  EXPECT_TRUE(fs::exists(temporary)) << "A's start removed B's save in progress\n" << Tail(first);
  ASSERT_EQ(::kill(second.pid, SIGCONT), 0);
  EXPECT_TRUE(waits) << Tail(first);
  EXPECT_EQ(ExitCode(second), 0) << Tail(second);
  EXPECT_EQ(ExitCode(first), 0) << Tail(first);
  std::vector<std::string> serials = PassedSerials(a.job / "log");
  const std::vector<std::string> more = PassedSerials(b.job / "log");
  serials.insert(serials.end(), more.begin(), more.end());
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 8u) << ::testing::PrintToString(serials);
  EXPECT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000009");
}

// Two program folders whose ZARODU.ini are hard links of one file: the
// load tells it, START is refused naming the file and its link count, and
// no save parts the links.
TEST_F(SharedStationsTest, AHardLinkedSettingsFileIsToldAndRefusesStart) {
  const child_program::Folders a = Station(kSpacedFolder + "a"), b = Station(kSpacedFolder + "b");
  fs::remove(b.job / "ZARODU.ini");
  fs::create_hard_link(a.job / "ZARODU.ini", b.job / "ZARODU.ini");
  const Copy station = Start(a, {"AutoExecuteQuit"}, "a");
  EXPECT_EQ(ExitCode(station), 2) << Tail(station);
  const std::string output = FileText(station.output);
  const std::string named = "\"" + (a.job / "ZARODU.ini").string() + "\" has 2 hard links";
  EXPECT_NE(output.find("The settings file " + named), std::string::npos) << Tail(station);
  EXPECT_NE(output.find("START refused, so no drive was started and no number was used: the settings file " + named),
            std::string::npos)
      << Tail(station);
  EXPECT_NE(output.find("through a symbolic link"), std::string::npos) << Tail(station);
  // The other name is in another program folder: the box says how to find it.
  EXPECT_NE(output.find(" -xdev -samefile '" + (a.job / "ZARODU.ini").string() + "'\n"), std::string::npos)
      << Tail(station);
  EXPECT_TRUE(PassedSerials(a.job / "log").empty());
  EXPECT_EQ(fs::hard_link_count(b.job / "ZARODU.ini"), 2u);
  EXPECT_EQ(DeviceSetting(FileText(b.job / "ZARODU.ini"), "SerialNum"), "0000000001");
}

// Station A keeps the shared file; B, linked to it, hands out YJ...01-04
// while A waits between its load and its START. The file is then moved
// away (an editor's rename to a backup, a copy moved back later). A's START
// numbers nothing from its own counters and makes no new file of them;
// nor does a START after a restart, which finds no file to load: the lock
// file notes the numbers handed out.
TEST_F(SharedStationsTest, AStartFindsTheSettingsFileMovedAwayAndNumbersNothing) {
  const child_program::Folders a = Station("a");
  const fs::path shared = a.job / "ZARODU.ini";
  const child_program::Folders b = LinkedStation("b", shared);
  Copy waiting;
  ASSERT_TRUE(StoppedBeforeStart(a, "a", waiting)) << Tail(waiting);
  const Copy numbered = Start(b, {"AutoExecuteQuit"}, "b");
  ASSERT_EQ(ExitCode(numbered), 0) << Tail(numbered);
  ASSERT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000000005");
  const fs::path away = a.job / "ZARODU.ini.away";
  fs::rename(shared, away);

  ASSERT_EQ(::kill(waiting.pid, SIGCONT), 0);
  EXPECT_EQ(ExitCode(waiting), 2) << Tail(waiting);
  EXPECT_NE(FileText(waiting.output)
                .find("START refused, so no drive was started and no number was used: the settings file \"" +
                      shared.string() + "\" is not there, though this program read its counters from it: another "
                      "program moved or removed it, and no settings file is made from this program's counters."),
            std::string::npos)
      << Tail(waiting);
  EXPECT_FALSE(fs::exists(shared)) << "a new file was made: " << FileText(shared);

  const Copy restarted = Start(a, {"AutoExecuteQuit"}, "a-again");
  EXPECT_EQ(ExitCode(restarted), 2) << Tail(restarted);
  EXPECT_NE(FileText(restarted.output)
                .find("the settings file \"" + shared.string() + "\" is not there, though its lock file \"" +
                      shared.string() + ".lock\" notes the next numbers a START saved there (SerialNum=0000000005, "
                      "UID=000000005)"),
            std::string::npos)
      << Tail(restarted);
  EXPECT_FALSE(fs::exists(shared)) << "a new file was made: " << FileText(shared);
  EXPECT_TRUE(PassedSerials(a.job / "log").empty());
  EXPECT_EQ(SortedPassedSerials(b.job / "log"),
            (std::vector<std::string>{"YJ0000000001", "YJ0000000002", "YJ0000000003", "YJ0000000004"}));
  EXPECT_EQ(DeviceSetting(FileText(away), "SerialNum"), "0000000005");
}

// An editor that takes no lock saves a raised counter by rename while
// START's save is under way: after the save's compare under the lock, and
// after its temporary file is written, just before its rename. START is
// refused, hands out nothing, and the editor's counter stays.
TEST_F(SharedStationsTest, ARaiseByRenameDuringStartsSaveRefusesStart) {
  for (const char* step : {"save-locked", "save-written"}) {
    SCOPED_TRACE(step);
    const fs::path shared = SharedFile(std::string("line-") + step);
    const child_program::Folders a = LinkedStation(std::string("a-") + step, shared);
    const Copy station = Start(a, {"AutoExecuteQuit"}, std::string("a-") + step, nullptr, step);
    ASSERT_TRUE(StoppedAt(station, step)) << Tail(station);
    EditorSaves(shared, "SerialNum", "0000001000");
    ASSERT_EQ(::kill(station.pid, SIGCONT), 0);
    EXPECT_EQ(ExitCode(station), 2) << Tail(station);
    EXPECT_NE(FileText(station.output)
                  .find("START refused: the serial numbers could not be saved, so no drive was started and no "
                        "number was used.\nSave Ini failed: \"" + shared.string() +
                        "\" was changed by another program while this save was writing it (SerialNum=0000000001, "
                        "UID=000000001 when the save began, SerialNum=0000001000, UID=000000001 now); that "
                        "program's file is left in place"),
              std::string::npos)
        << Tail(station);
    EXPECT_TRUE(PassedSerials(a.job / "log").empty());
    EXPECT_EQ(DeviceSetting(FileText(shared), "SerialNum"), "0000001000");  // the quit's save keeps it
  }
}

// peltrix.lock removed and made again while copy A waits before its START
// (a clean-up script): copy B starts on the same folder and runs its job,
// then A runs its own. Both book their four drives into log/ORVSSD.log:
// neither copy's counts are lost.
TEST_F(SharedStationsTest, TwoCopiesOnOneFolderKeepEachOthersYieldCounts) {
  const child_program::Folders first = Station("first");
  const fs::path lock = first.job / "peltrix.lock";
  Copy waiting;
  ASSERT_TRUE(StoppedBeforeStart(first, "first", waiting)) << Tail(waiting);
  fs::remove(lock);
  std::ofstream(lock).close();
  const Copy second = Start(OwnRuntime("second", first.job), {"AutoExecuteQuit"}, "second");
  ASSERT_EQ(ExitCode(second), 0) << Tail(second);
  ASSERT_EQ(::kill(waiting.pid, SIGCONT), 0);
  EXPECT_EQ(ExitCode(waiting), 0) << Tail(waiting);

  EXPECT_EQ(LoggedPassSerials(first.job / "log").size(), 8u);
  const std::string counters = FileText(first.job / "log" / "ORVSSD.log");
  EXPECT_NE(counters.find("TotalTestCount=8\r\n"), std::string::npos) << counters;
  EXPECT_NE(counters.find("NumberOfPass=8\r\n"), std::string::npos) << counters;
}

// peltrix.lock removed and made again while copy A runs: A stops between
// its read and its write of the daily log, or of log/ORVSSD.log, and copy
// B, started on the same folder, runs its job meanwhile. B's write of that
// file waits for its lock (B's log says so) until A has written: the daily
// log holds the rows of both runs, and the counters count both.
TEST_F(SharedStationsTest, ACopyHeldInItsWriteOfTheLogsLosesNoneOfAnothers) {
  const struct {
    const char* step;
    const char* waitedFor;  // the lock's file, as B's log names it
  } cases[] = {{"daily-log-read", "/log/DailyLog"}, {"yield-counts-read", "/log/ORVSSD.log"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const child_program::Folders first = Station(std::string("first-") + c.step);
    const fs::path lock = first.job / "peltrix.lock";
    const Copy held = Start(first, {"AutoExecuteQuit"}, std::string("first-") + c.step, nullptr, c.step);
    ASSERT_TRUE(StoppedAt(held, c.step)) << Tail(held);
    fs::remove(lock);
    std::ofstream(lock).close();
    const Copy second = Start(OwnRuntime(std::string("second-") + c.step, first.job), {"AutoExecuteQuit"},
                              std::string("second-") + c.step);
    EXPECT_TRUE(WaitUntil(second, [&] {
      return FileText(second.output).find(std::string(c.waitedFor) + ": another program holds it\n") != std::string::npos;
    })) << Tail(second);
    ASSERT_EQ(::kill(held.pid, SIGCONT), 0);
    EXPECT_EQ(ExitCode(second), 0) << Tail(second);
    EXPECT_EQ(ExitCode(held), 0) << Tail(held);

    EXPECT_EQ(LoggedPassSerials(first.job / "log").size(), 8u);
    const std::string counters = FileText(first.job / "log" / "ORVSSD.log");
    EXPECT_NE(counters.find("TotalTestCount=8\r\n"), std::string::npos) << counters;
    EXPECT_NE(counters.find("NumberOfPass=8\r\n"), std::string::npos) << counters;
  }
}

// The serial numbers a copy's run gave its drives, as its log says.
std::vector<std::string> NumberedSerials(const fs::path& output) {
  std::vector<std::string> serials;
  std::istringstream in(FileText(output));
  const std::string mark = "load SN = ";
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find(mark); at != std::string::npos) serials.push_back(line.substr(at + mark.size()));
  return serials;
}

// A run killed (kill -9) after its drives were numbered and before its
// daily log was written: after ORVSSD.log's rename, in its read, in the
// daily log's read. The next start names each drive that run numbered by
// its serial number, none of them has a row, and it runs its own job;
// a start after it tells nothing again.
class RunKilledTest : public SharedStationsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RunKilledTest, TheNextStartNamesTheDrivesAKilledRunLeftWithoutARow) {
  const std::string step = GetParam();
  const child_program::Folders station = Station("station-" + step);
  const Copy killed = KilledAt(station, "killed-" + step, step);
  const std::vector<std::string> numbered = NumberedSerials(killed.output);
  ASSERT_EQ(numbered.size(), 4u) << Tail(killed);
  const Copy next = Start(station, {"AutoExecuteQuit"}, "next-" + step);
  EXPECT_EQ(ExitCode(next), 0) << Tail(next);
  const std::string told = FileText(next.output);
  const std::vector<std::string> logged = LoggedPassSerials(station.job / "log");
  EXPECT_EQ(logged.size(), 4u);
  for (const std::string& sn : numbered) {
    EXPECT_EQ(std::count(logged.begin(), logged.end(), sn), 0) << sn;
    EXPECT_NE(told.find(sn + " (port "), std::string::npos) << sn << "\n" << Tail(next);
  }
  EXPECT_NE(told.find("no row in the daily logs of"), std::string::npos) << Tail(next);
  const Copy after = Start(station, {"AutoExecuteQuit"}, "after-" + step);
  EXPECT_EQ(ExitCode(after), 0) << Tail(after);
  EXPECT_EQ(FileText(after.output).find("no row in the daily logs of"), std::string::npos) << Tail(after);
}

INSTANTIATE_TEST_SUITE_P(SharedStations, RunKilledTest,
                         ::testing::Values("yield-counts-written", "yield-counts-read", "daily-log-read"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return CamelCase(info.param); });

}  // namespace
