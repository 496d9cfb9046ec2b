// The program's start on a station's log folder of many files: started as
// an operator starts it (offscreen, in a job folder), its log folder
// holding `files` files as a station's does after weeks (99.5 % table page
// dumps, the rest result logs) and three killed saves' leftovers. Measured
// on the machine's disk and on a slow file system: every operation on the
// log folder PELTRIX_SLOW_FOLDER_MS slower (bench/slowfolder, preloaded).
// Prints per file system the time from the start until the sweep of the
// leftovers ended (the window shows right after it; the program's log says
// when) and, in a second start, how long an end signal sent 5 s after the
// start took to end the program (not sooner: a sanitized build on a busy
// machine takes seconds before it watches for the signal).
//   bench_log_folder_start [files] [slow ms] [program]   (default 30000, 10 and the built program)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/ChildProgram.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = std::chrono::minutes(30);
constexpr const char* kSweepEnd = "Removed a stale temporary file";

struct Station {
  fs::path root, program, world;
  child_program::Folders folders;
};

Station MakeStation(const fs::path& program, int files) {
  Station s;
  s.root = fs::temp_directory_path() / ("peltrix-log-bench-" + std::to_string(::getpid()));
  fs::remove_all(s.root);
  s.folders = child_program::MakeFolders(s.root, PELTRIX_JOB_DATA);
  s.program = child_program::PlaceProgram(s.folders.job, program);
  s.world = s.root / "ports.world";
  std::ofstream(s.world) << "roothub 1 0000:00:14.0 2.00 4\n";
  // The program's log says when the sweep has ended.
  const fs::path ini = s.folders.job / "ZARODU.ini";
  std::ifstream in(ini);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (const auto at = text.find("DumpDBG=0"); at != std::string::npos) text.replace(at, 9, "DumpDBG=1");
  std::ofstream(ini, std::ios::trunc) << text;
  const fs::path log = s.folders.job / "log";
  fs::create_directories(log);
  for (int i = 0; i < files; ++i) {
    const bool dump = i % 200 != 0;
    std::ofstream(log / (dump ? "TablePages_" + std::to_string(i) + "_P1.raw"
                              : "MP_SN" + std::to_string(i) + "_20261216_080000_PASS.log"));
  }
  return s;
}

// Leftovers old enough to be stale; a start removes them, so each start gets them anew.
void LeaveLeftovers(const Station& s) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  for (const fs::path& p : {s.folders.job / ".ZARODU.ini.tmpAb12Cd", s.folders.job / "log" / ".result.ini.tmp000000",
                            s.folders.job / "log" / ".TablePages_1.raw.tmpzzzzzz"}) {
    std::ofstream(p) << "x";
    fs::last_write_time(p, old);
  }
}

pid_t Start(const Station& s, int slowMs) {
  child_program::Start start;
  start.program = s.program;
  start.folders = s.folders;
  start.env = {"PELTRIX_SIM_WORLD=" + s.world.string(), std::string("LD_PRELOAD=") + PELTRIX_SLOW_FOLDER_LIB,
               "PELTRIX_SLOW_FOLDER=" + (s.folders.job / "log").string(),
               "PELTRIX_SLOW_FOLDER_MS=" + std::to_string(slowMs),
               // A sanitized build's runtime then comes second.
               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  start.output = s.root / "program.txt";
  start.appendOutput = true;
  return child_program::Spawn(start);
}

bool LogHolds(const fs::path& log, const char* text) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Seconds until the sweep's end is in the program's log; nothing when the
// program ended first or outlived the limit.
std::optional<double> UntilTheSweepEnded(const Station& s, int slowMs) {
  const fs::path log = s.folders.job / "DebugViewLog.txt";
  fs::remove(log);
  LeaveLeftovers(s);
  const auto started = Clock::now();
  const pid_t pid = Start(s, slowMs);
  if (pid <= 0) return std::nullopt;
  std::optional<double> took;
  int status = 0;
  while (Clock::now() - started < kLimit && !child_program::Ended(pid, status)) {
    if (LogHolds(log, kSweepEnd)) {
      took = Seconds(started);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGTERM);
  if (!child_program::WaitWithin(pid, kLimit)) std::printf("  (the program outlived its end signal: killed)\n");
  return took;
}

constexpr auto kSignalAfter = std::chrono::seconds(5);

// Seconds from an end signal sent kSignalAfter after the start to the program's end.
std::optional<double> UntilAnEndSignalEndedIt(const Station& s, int slowMs) {
  LeaveLeftovers(s);
  const pid_t pid = Start(s, slowMs);
  if (pid <= 0) return std::nullopt;
  std::this_thread::sleep_for(kSignalAfter);
  const auto sent = Clock::now();
  ::kill(pid, SIGTERM);
  if (!child_program::WaitWithin(pid, kLimit)) return std::nullopt;
  return Seconds(sent);
}

void Print(const char* what, const std::optional<double>& seconds) {
  if (seconds) std::printf("  %-44s %9.2f s\n", what, *seconds);
  else std::printf("  %-44s %s\n", what, "never (see program.txt)");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int files = argc > 1 ? std::max(0, std::atoi(argv[1])) : 30000;
  const int slowMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const fs::path program = argc > 3 ? fs::path(argv[3]) : fs::path(PELTRIX_PROGRAM);
  const Station s = MakeStation(program, files);
  std::printf("the program's start with %d files in its log folder\n", files);
  for (const int ms : {0, slowMs}) {
    std::printf(ms == 0 ? "on the machine's disk:\n" : "with every operation on the log folder %d ms slower:\n", ms);
    Print("start until the sweep ended (window shows)", UntilTheSweepEnded(s, ms));
    Print("end signal 5 s after the start until the end", UntilAnEndSignalEndedIt(s, ms));
  }
  std::error_code ec;
  fs::remove_all(s.root, ec);
  return 0;
}
