// The fault matrix of a production run: four simulated drives through the
// real worker without the window; on drive 2 a fault starts when a chosen
// item begins there and lasts. Every item of the run is a start point, for
// every fault kind (unplug, busy, CHECK CONDITION, host error, garbage
// data-in, time-out). Prints one line per item with the faulted drive's end
// (its failure code, "TO" for a SATA time-out, "pass" when the fault never
// touched its result), the healthy drives that did not pass, and the wall
// time of each run; then the counts. It judges only what must never happen:
// a healthy drive that fails, or a run that hung past its ports' watchdogs
// and had to be stopped by the bench (exit 1).
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ProductionBench.h"

namespace {

using namespace productionbench;

constexpr int kDrives = 4;
constexpr int kFaulted = 1;
// Real seconds a faulted run may take before the bench stops it. The ports'
// own watchdogs (TimeOut 0: five minutes of the run's clock, 15 s of real
// time at its speed) end a drive that stops answering long before.
constexpr double kRunLimitSeconds = 120;

struct Kind {
  const char* name;
  sim::Fault fault;
  bool unplug;
};
const Kind kKinds[] = {{"unplug", sim::Fault::TransportError, true},
                       {"busy", sim::Fault::Busy, false},
                       {"check", sim::Fault::CheckCondition, false},
                       {"host", sim::Fault::HostError, false},
                       {"garbage", sim::Fault::GarbageDataIn, false},
                       {"timeout", sim::Fault::TimeOut, false}};

struct Counts {
  int failedWithCode = 0, timedOut = 0, unaffected = 0, healthyFailed = 0, watchdogStops = 0;
};

// Starts the fault on the faulted drive with the first command it gets
// while `row` runs on its port.
RunOptions FaultAt(int row, const Kind& kind) {
  RunOptions options;
  options.watchdogSeconds = kRunLimitSeconds;
  options.armDrives = [row, kind](std::vector<std::shared_ptr<sim::SimDrive>>& drives) {
    sim::SimDrive* drive = drives[kFaulted].get();
    auto started = std::make_shared<bool>(false);
    drive->SetCommandHook([drive, row, kind, started](const platform::ScsiCommand&, std::stop_token) {
      if (*started || PortDevInfo[kFaulted].anItemStatus[row] != STATUS_RUNNING) return;
      *started = true;
      drive->ClearFaults();  // the modelled latency would stand in front of the fault
      if (kind.unplug)
        drive->Unplug();
      else if (kind.fault == sim::Fault::CheckCondition)
        drive->InjectCheckCondition({0x03, 0x11, 0x00}, 1000000);
      else
        drive->InjectFault(kind.fault, 1000000);
    });
  };
  return options;
}

std::string FaultedEnd(const Figures& f, Counts& counts) {
  if (f.stoppedByWatchdog) {
    ++counts.watchdogStops;
    return "STOPPED";
  }
  const int32_t state = PortDevInfo[kFaulted].nExecuteStatus;
  if (state == STATUS_PASS) {
    ++counts.unaffected;
    return "pass";
  }
  if (state == STATUS_SATA_TIMEOUT) {
    ++counts.timedOut;
    return "TO";
  }
  ++counts.failedWithCode;
  return TestItemRow(PortDevInfo[kFaulted].nFailItem).szCode;
}

}  // namespace

int main() {
  const auto bench = StartBench("peltrix-fault-matrix");
  if (!bench) return 1;
  std::printf("fault matrix: %d drives, fault on drive %d from the start of each item\n", kDrives, kFaulted + 1);
  std::printf("  %-24s", "item");
  for (const Kind& k : kKinds) std::printf(" %-9s", k.name);
  std::printf("  healthy drives not passed, wall s per run\n");

  Counts counts;
  double wall = 0;
  for (int row : kRows) {
    std::printf("  %-24s", tbl_TestItem[size_t(row)].szItemName);
    std::string healthyNotPassed;
    double rowWall = 0;
    for (const Kind& kind : kKinds) {
      const Figures f = Run(kDrives, bench->ui, FaultAt(row, kind));
      std::printf(" %-9s", FaultedEnd(f, counts).c_str());
      const int healthyPassed = f.passed - (PortDevInfo[kFaulted].nExecuteStatus == STATUS_PASS);
      if (healthyPassed != kDrives - 1) {
        ++counts.healthyFailed;
        healthyNotPassed += std::string(" ") + kind.name;
      }
      rowWall += f.wall;
    }
    wall += rowWall;
    std::printf("  %s, %.2f\n", healthyNotPassed.empty() ? "none" : healthyNotPassed.c_str(),
                rowWall / std::size(kKinds));
  }
  std::printf("  runs %zu: faulted drive failed with a code %d, SATA time-out %d, unaffected %d; "
              "healthy drives failed in %d runs; watchdog stops %d; wall %.1f s in all\n",
              kRows.size() * std::size(kKinds), counts.failedWithCode, counts.timedOut, counts.unaffected,
              counts.healthyFailed, counts.watchdogStops, wall);
  EndBench(*bench);
  return counts.healthyFailed == 0 && counts.watchdogStops == 0 ? 0 : 1;
}
