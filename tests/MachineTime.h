#pragma once
// How slowly the machine runs now, for the few time limits a test must keep
// (a child program that never ends, an event that never comes): a limit is
// what an idle machine needs, stretched by the load while it is waited for,
// so a loaded machine's slowness never reads as a fault.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace machine_time {

// The runnable processes per core over the last minute (/proc/loadavg), at
// least 1: on a loaded machine each process gets that share of a core.
inline double Slowness() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1.0, load / cores);
}

// A limit that has passed once more time went by than the limit times the
// highest slowness seen since it was set; each look reads the load again.
class Deadline {
 public:
  explicit Deadline(std::chrono::steady_clock::duration limit) : limit_(limit) {}

  bool Passed() {
    slowness_ = std::max(slowness_, Slowness());
    const auto stretched = std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit_ * slowness_);
    return std::chrono::steady_clock::now() - start_ > stretched;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration limit_;
  double slowness_ = Slowness();
};

}  // namespace machine_time
