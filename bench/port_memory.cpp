// The program itself, idle: started as an operator starts it (offscreen, in
// a job folder holding the main job's settings and a link to the program),
// once on a bench of 128 empty ports and once on the benchmarks' bench of
// 128 ports with 64 drives. Prints the CPU time it took to start (its CPU
// time when it settled: the waits the program prescribes cost no CPU, and
// idle it takes none), then its resident
// memory and the share of one core it used over a quiet window. The
// simulator's part of the memory is measured by building the same world in
// this process; the rest is the tool's own.
//   bench_port_memory [settle seconds] [window seconds]   (default 10 and 20)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimRegistry.h"
#include "sim/World.h"
#include "tests/ChildProgram.h"

namespace {

namespace fs = std::filesystem;

// 128 ports and no drive: the benchmarks' hubs without their drives.
std::string EmptyPortsWorld() {
  std::string text = "roothub 1 0000:00:14.0 2.00 8\n";
  for (int a = 1; a <= 8; ++a) {
    text += "hub 1-" + std::to_string(a) + " 2.00 4\n";
    for (int b = 1; b <= 4; ++b) text += "hub 1-" + std::to_string(a) + "." + std::to_string(b) + " 2.00 4\n";
  }
  return text;
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"), -1 when unreadable.
long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// User and system time of the process and all its threads, in seconds.
std::optional<double> CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// What the simulated drives of `world` take when built in this process, in kB.
long SimulatorKb(const fs::path& world, const fs::path& scratch) {
  std::ifstream in(world);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const sim::WorldParse parsed = sim::ParseWorld(text);
  if (!parsed.world) return -1;
  const fs::path folder = scratch / "sim-share";
  const long before = StatusKb(::getpid(), "VmRSS");
  const sim::BuiltWorld built = sim::BuildWorld(*parsed.world, folder);
  const long after = StatusKb(::getpid(), "VmRSS");
  sim::RemoveAllSimDrives();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return built.ok ? std::max(0L, after - before) : -1;
}

// The process's CPU time over its first `settle`, polled every 50 ms, and
// when it last grew: the program's start-up. Its prescribed waits (the
// drives' arrival, the scan's pauses) cost no CPU, so they are not in it.
struct StartUp {
  double cpu = 0, lastBusy = 0;
  bool alive = false;
};
StartUp WatchStartUp(pid_t pid, std::chrono::steady_clock::time_point started, std::chrono::seconds settle) {
  StartUp s;
  double last = -1;
  for (auto now = started; now - started < settle; now = std::chrono::steady_clock::now()) {
    const std::optional<double> cpu = CpuSeconds(pid);
    if (!cpu) return s;
    if (*cpu != last) last = *cpu, s.lastBusy = std::chrono::duration<double>(now - started).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  s.cpu = last, s.alive = true;
  return s;
}

struct Scratch {
  fs::path root, program;
  child_program::Folders folders;
};

Scratch MakeScratch() {
  Scratch s;
  s.root = fs::temp_directory_path() / ("peltrix-idle-bench-" + std::to_string(::getpid()));
  s.folders = child_program::MakeFolders(s.root, PELTRIX_JOB_DATA);
  s.program = child_program::PlaceProgram(s.folders.job, PELTRIX_PROGRAM);
  return s;
}

pid_t Start(const Scratch& s, const fs::path& world) {
  child_program::Start start;
  start.program = s.program;
  start.folders = s.folders;
  start.env = {"PELTRIX_SIM_WORLD=" + world.string()};
  start.output = s.root / "program.txt";
  start.appendOutput = true;
  return child_program::Spawn(start);
}

// Asks the program to end, then ends it when it does not within 10 s.
void Stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  (void)child_program::WaitWithin(pid, std::chrono::seconds(10));
}

bool Alive(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

bool Measure(const Scratch& s, const char* label, const fs::path& world, int settle, int window) {
  const long simulatorKb = SimulatorKb(world, s.root);
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = Start(s, world);
  if (pid <= 0) {
    std::printf("%s: cannot start the program\n", label);
    return false;
  }
  const StartUp startUp = WatchStartUp(pid, started, std::chrono::seconds(settle));
  if (startUp.alive)
    std::printf("%s: start-up CPU %.3f s, the last of it %.2f s after the start\n", label, startUp.cpu,
                startUp.lastBusy);
  const std::optional<double> cpu0 = CpuSeconds(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(window));
  const std::optional<double> cpu1 = CpuSeconds(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long rss = StatusKb(pid, "VmRSS"), peak = StatusKb(pid, "VmHWM");
  const bool alive = Alive(pid) && cpu0 && cpu1;
  if (alive) {
    std::printf("%s: resident %.1f MB (peak %.1f MB), idle CPU %.3f %% of one core over %.0f s\n", label, rss / 1024.0,
                peak / 1024.0, 100.0 * (*cpu1 - *cpu0) / wall, wall);
    if (simulatorKb >= 0)
      std::printf("%s  of it the simulator %.1f MB, the tool %.1f MB\n", std::string(std::strlen(label), ' ').c_str(),
                  simulatorKb / 1024.0, (rss - simulatorKb) / 1024.0);
  }
  else
    std::printf("%s: the program ended early (see %s)\n", label, (s.root / "program.txt").c_str());
  if (Alive(pid)) Stop(pid);
  return alive;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int settle = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int window = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const Scratch s = MakeScratch();
  const fs::path empty = s.root / "empty128.world";
  std::ofstream(empty) << EmptyPortsWorld();
  std::printf("the program idle, %d s after its start, measured over %d s (real-time clock)\n", settle, window);
  bool ok = Measure(s, "128 ports, no drive      ", empty, settle, window);
  ok = Measure(s, "128 ports, 64 with drives", fs::path(PELTRIX_SIM_WORLDS) / "bench128.world", settle, window) && ok;
  std::error_code ec;
  if (ok) fs::remove_all(s.root, ec);
  return ok ? 0 : 1;
}
