// Table generation for one large drive: 4 channels, 8 chip enables, 2 LUNs,
// 4 planes, 16,384 blocks per chip enable, 3,000 defect records. Prints the
// time per drive of the preformat's whole table step as it runs it (record
// vectors and super blocks, the remap steps, the ratio checks, every table
// page, the remap read-back and the copy into the work buffer), in normal
// and in two-LUN mode. Figures are for comparison as ratios; nothing is
// asserted.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tables/BlockStateMap.h"
#include "tables/RemapProcess.h"
#include "tables/TableGenerators.h"

using namespace tables;

namespace {

TableSettings LargeDrive(bool twoLun) {
  TableSettings s;
  s.channels = 4;
  s.banks = 8;
  s.luns = 2;
  s.planes = 4;
  s.blocksPerBank = 16384;
  s.extendedBlocks = 64;
  s.lun1Offset = 0x800;
  s.pageSize = 16384;
  s.enPartialGood = twoLun ? 0 : 1;
  s.rmpPartialThr = 8;
  s.lunNumCount = 16;
  s.enSuperDie = twoLun ? 1 : 0;
  s.perPlaneBad = 4;
  s.disableMptLog = 0x1E;
  MapAllDies(s);
  return s;
}

// Bad blocks cluster on a few hundred block units, as on real drives.
std::vector<uint32_t> DefectList(const TableSettings& s, size_t records) {
  std::mt19937 rng(1234);
  std::vector<uint16_t> units(600);
  for (auto& u : units) u = uint16_t(4 + rng() % (s.totalBlockUnits() - 4));
  std::vector<uint32_t> list;
  for (size_t i = 0; i < records; ++i) {
    int ch = int(rng() % uint32_t(s.channels)), die = int(rng() % uint32_t(s.dieCount()));
    uint8_t gid = uint8_t(s.allPlaneMask() & ~(1u << (rng() % s.planes)));
    list.push_back(GdpDefectRec::Make(ch, die, units[rng() % units.size()], gid).raw);
  }
  list.resize(list.size() * 4 + 1, 0);  // room for the per-plane minimum
  return list;
}

// The failure lines of the run, to say why a drive did not pass.
class FailureSink final : public TableLogSink {
 public:
  void debugLine(std::string_view text) override { Keep(text); }
  void rawLine(std::string_view text) override { Keep(text); }
  void portLine(FILE*, std::string_view) override {}
  const std::string& Last() const { return last_; }

 private:
  void Keep(std::string_view text) {
    if (text.find("ail") != std::string_view::npos || text.find("refused") != std::string_view::npos) last_ = text;
  }
  std::string last_;
};

struct PortBuffers {
  std::vector<uint8_t> list = std::vector<uint8_t>(256 * 1024, 0);
  std::vector<uint8_t> work = std::vector<uint8_t>(kWorkBufferSize, 0);
  std::vector<uint8_t> sector = std::vector<uint8_t>(512, 0);
  std::vector<uint8_t> map = std::vector<uint8_t>(2048, 0);
  RemapBuffers Spans() { return {list, work, sector, map}; }
};

RemapRunSettings Run(bool twoLun) {
  RemapRunSettings run;
  run.table = LargeDrive(twoLun);
  run.policy.partialRemapPolicy = EffectivePartialRemapPolicy(run.table.enPartialGood);
  run.checks.perPlaneBad = 400;
  return run;
}

// One drive's table step from the list as the defect scan leaves it.
bool OneDrive(const RemapRunSettings& run, const std::vector<uint32_t>& list, PortBuffers& buffers,
              TableLogSink& sink) {
  std::memset(buffers.list.data(), 0, buffers.list.size());
  std::memcpy(buffers.list.data(), list.data(), std::min(buffers.list.size(), list.size() * 4));
  RemapPortState port;
  port.driveSN = "BENCH";
  port.loaderBlock[0] = 0;
  port.loaderBlock[1] = 1;
  return RemapProcess(run, port, buffers.Spans(), &sink);
}

}  // namespace

int main() {
  constexpr int kDrives = 20;
  platform::SetClockSpeedup(1000);  // the remap step's fixed pause
  PortBuffers buffers;
  for (bool twoLun : {false, true}) {
    const RemapRunSettings run = Run(twoLun);
    const std::vector<uint32_t> list = DefectList(run.table, 3000);
    FailureSink sink;
    if (!OneDrive(run, list, buffers, sink)) {  // warm-up, and a check that the setup is sound
      std::fprintf(stderr, "%s mode: the table step failed: %s\n", twoLun ? "two-LUN" : "normal", sink.Last().c_str());
      return 1;
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDrives; ++i) OneDrive(run, list, buffers, sink);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("table generation, %s mode: %.2f ms per drive (%d drives, 3000 records, %u block units per die)\n",
                twoLun ? "two-LUN" : "normal", ms / kDrives, kDrives, unsigned(run.table.blockUnitsPerDie()));
  }
  return 0;
}
