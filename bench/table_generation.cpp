// Table generation for one large drive: 4 channels, 8 chip enables, 2 LUNs,
// 4 planes, 16,384 blocks per chip enable, 3,000 defect records. Prints the
// time per drive of the whole table step (record lists, super blocks, every
// table page, the page checks and the copy into the work buffer), in normal
// and in two-LUN mode. Figures are for comparison as ratios; nothing is
// asserted.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "tables/BlockStateMap.h"
#include "tables/RemapVerify.h"
#include "tables/TableGenerators.h"
#include "tables/TwoLunGenerators.h"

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

// Remap pairs to distinct high units and a few reserves per plane; stands
// in for the remap steps, which are not part of this figure.
void FillRemapLists(RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  ForEachMappedDie(s, [&](int ch, int die) {
    uint16_t next = uint16_t(s.blockUnitsPerDie() - 1);
    for (const MptDefRecord& d : ctx.defects[size_t(ch)][size_t(die)])
      for (int p = 0; p < s.planes; ++p)
        if (!(d.bGid >> p & 1) && next > s.blockUnitsPerDie() / 2)
          ctx.remaps[size_t(ch)][size_t(die)][size_t(p)].push_back({next--, d.wBlockUnit, d.bChBank, uint8_t(p)});
    for (int p = 0; p < s.planes; ++p)
      for (int k = 0; k < 40; ++k)
        ctx.reserves[size_t(ch)][size_t(die)][size_t(p)].push_back({next--, 0xFFFF, 0, uint8_t(p)});
  });
  SortRemapListsByDefect(ctx);
}

bool OneDrive(const TableSettings& s, std::vector<uint32_t> list, std::vector<uint8_t>& work) {
  TableLog log(s.disableMptLog, nullptr, &DiscardSink());
  if (!InsertPlaneBadRecord(s, list, log)) return false;
  RemapContext ctx(s, log);
  BuildDefectVectors(ctx, list);
  BuildSuperBlockBadInfo(ctx);
  InitExtSBUInfo(ctx);
  SortSuperBlocksByBadCount(ctx.badSuperBlocks);
  FillRemapLists(ctx);
  RecountBadSlots(ctx);
  SortSuperBlocksByBlockUnit(ctx.badSuperBlocks);
  PortTableFigures figures;
  ScanFixSLCRegion(ctx, figures);

  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  bool ok = s.superDieMode()
                ? GenDefectTableSuperDie(ctx, pages) && GenRemapTableSuperDie(ctx, amounts, pages) &&
                      GenEarlyTableSuperDie(ctx, pages) && GenVirtualRemapTableSuperDie(ctx, amounts, pages)
                : GenDefectTable(ctx, pages) && GenRemapTable(ctx, amounts, pages) &&
                      GenEarlyTableV2(ctx, pages) && GenVirtualRemapTable(ctx, amounts, pages) &&
                      GenPartialGoodTable(ctx, pages);
  ok = ok && GenSystemTable(ctx, figures.wHSPD_BLK_Qnty_Count, pages);
  if (!ok) {
    std::fprintf(stderr, "%s", ctx.log.lastError().c_str());
    return false;
  }
  if (!s.superDieMode()) CopyPartialGoodToWorkBuffer(pages, work);
  for (int ch = 0; ch < s.channels; ++ch) {
    CopyChannelPagesToWorkBuffer(pages, ch, work);
    if (!VerifyRemapTable(ctx, ch, pages) || !VerifyVirtRemapTable(ctx, ch, pages)) {
      std::fprintf(stderr, "remap check failed on channel %d\n", ch);
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  constexpr int kDrives = 20;
  std::vector<uint8_t> work(kWorkBufferSize);
  for (bool twoLun : {false, true}) {
    const TableSettings s = LargeDrive(twoLun);
    const std::vector<uint32_t> list = DefectList(s, 3000);
    if (!OneDrive(s, list, work)) return 1;  // warm-up, and a check that the setup is sound
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDrives; ++i) OneDrive(s, list, work);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("table generation, %s mode: %.2f ms per drive (%d drives, 3000 records, %u block units per die)\n",
                twoLun ? "two-LUN" : "normal", ms / kDrives, kDrives, unsigned(s.blockUnitsPerDie()));
  }
  return 0;
}
