// README's virtual display for a machine with no desktop, started as its
// lines say, admits the stations' user's programs and no other user's:
// another user could otherwise draw on it, press START or take its picture.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../ChildProgram.h"
#include "../MachineTime.h"
#include "../OtherUser.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

fs::path ReadmePath() { return fs::path(PELTRIX_JOB_WORLD).parent_path().parent_path().parent_path() / "README.md"; }

// The lines of README's block that start the display (its key, the server).
std::vector<std::string> ReadmeDisplayLines() {
  std::ifstream in(ReadmePath());
  std::vector<std::string> block, lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    ", 0) != 0) {
      bool starts = false;
      for (const std::string& held : block) starts = starts || held.find("Xvfb :5") != std::string::npos;
      if (starts) break;
      block.clear();
      continue;
    }
    block.push_back(line.substr(4));
  }
  for (const std::string& line : block)
    if (line.find("xauth") != std::string::npos || line.find("Xvfb") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string WithDisplay(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool ToolFound(const char* tool) {
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string folder; std::getline(path, folder, ':');)
    if (::access((fs::path(folder) / tool).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs `words` with `env` (as the other user where `other`); its exit
// status, or none when it did not end within a minute.
std::optional<int> RunAs(const std::vector<std::string>& words, const std::vector<std::string>& env, bool other) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (other && (::setgroups(0, nullptr) != 0 || ::setgid(other_user::kUid) != 0 || ::setuid(other_user::kUid) != 0))
      ::_exit(126);
    std::vector<char*> argv, envp;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const std::optional<int> status = child_program::WaitWithin(child, std::chrono::minutes(1));
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

// A display number no server holds now.
int FreeDisplayNumber() {
  for (int n = 70 + ::getpid() % 100;; ++n)
    if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
      return n;
}

// The server of display `n`, ended with the test.
struct DisplayServer {
  int n;
  ~DisplayServer() {
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    pid_t pid = 0;
    if (lock >> pid && pid > 0) ::kill(pid, SIGTERM);
  }
};

TEST(VirtualDisplayTest, ReadmesDisplayAdmitsOnlyTheStationsUser) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " to try the display as another user";
  for (const char* tool : {"Xvfb", "xauth", "mcookie", "xdpyinfo"})
    if (!ToolFound(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::vector<std::string> lines = ReadmeDisplayLines();
  ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Xvfb :5") != std::string::npos;
  })) << "README's display lines not found in " << ReadmePath();
  TempFolder home;
  ::chmod(home.path().c_str(), 0700);
  const int n = FreeDisplayNumber();
  const std::string display = ":" + std::to_string(n);
  std::string script;
  for (const std::string& line : lines) script += WithDisplay(line, ":5", display) + "\n";
  const std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  const std::vector<std::string> stations = {path, "HOME=" + home.path().string()};
  const DisplayServer server{n};
  ASSERT_EQ(RunAs({"bash", "-c", script}, stations, false), 0) << script;
  machine_time::Deadline deadline(std::chrono::minutes(1));
  while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !deadline.Passed())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The stations' user (its own key in its home) draws on it.
  std::optional<int> own;
  while (!deadline.Passed() && (own = RunAs({"xdpyinfo", "-display", display}, stations, false)) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(own, 0) << "the stations' user's client cannot connect to " << display << ":\n" << script;
  // Another user, with no key of the display's, does not.
  const std::optional<int> theirs =
      RunAs({"xdpyinfo", "-display", display}, {path, "HOME=/nonexistent"}, true);
  ASSERT_TRUE(theirs);
  EXPECT_NE(*theirs, 0) << "another user's client connected to " << display << ":\n" << script;
  EXPECT_NE(*theirs, 126) << "the other user could not be had";
}

}  // namespace
