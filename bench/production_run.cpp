// A production run of 1 and of 16 simulated drives through the real worker
// under the run controller: diagnostics, preformat, firmware download,
// upload, read/write test, SMART clear, max LBA and device info, each drive
// in its GDP image booting the written firmware from its loader blocks.
// Every command the drive answers waits a modelled device latency first, so
// the drives spend most of a run waiting, as real ones do. Prints the wall
// time of both runs, their ratio (1.0 when 16 drives cost no more wall time
// than one) and the CPU time per drive (tool and simulator share the
// process, so the simulator's work is included). The 1- and 16-drive runs
// alternate for a number of pairs (the argument, default 5) and the median
// ratio of the pairs is the figure: a single pair reads high on a busy
// machine.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Median.h"

#include "bench/ProductionBench.h"

namespace {

using namespace productionbench;

constexpr int kMaxDrives = 16;

void Print(const char* label, const Figures& f) {
  const int drives = std::max(f.drives, 1);
  std::printf("  %-10s wall %.3f s, tool+simulator CPU %.3f s per drive, %zu commands per drive, %d of %d passed\n",
              label, f.wall, f.cpu / drives, f.commands / drives, f.passed, f.drives);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto bench = StartBench("peltrix-run-bench");
  if (!bench) return 1;
  std::printf("production run: %zu items, device latency %.2f ms per command (real time), %d pairs of runs\n",
              kRows.size(), double(kLatencyClockMs) / kClockSpeedup, pairs);
  std::vector<double> ratios, oneWalls, sixteenWalls;
  bool allPassed = true;
  for (int pair = 1; pair <= pairs; ++pair) {
    const Figures one = Run(1, bench->ui);
    const Figures sixteen = Run(kMaxDrives, bench->ui);
    std::printf(" pair %d\n", pair);
    Print("1 drive:", one);
    Print("16 drives:", sixteen);
    std::printf("  wall-time ratio 16 drives / 1 drive: %.2f\n", sixteen.wall / one.wall);
    ratios.push_back(sixteen.wall / one.wall);
    oneWalls.push_back(one.wall);
    sixteenWalls.push_back(sixteen.wall);
    allPassed = allPassed && one.passed == one.drives && sixteen.passed == sixteen.drives;
  }
  std::printf("median of %d pairs: 1 drive wall %.3f s, 16 drives wall %.3f s, ratio 16 / 1 %.2f "
              "(1.00 = no cost for the other 15)\n",
              pairs, Median(oneWalls), Median(sixteenWalls), Median(ratios));
  EndBench(*bench);
  return allPassed ? 0 : 1;
}
