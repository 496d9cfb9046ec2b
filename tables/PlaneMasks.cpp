/*
 * Turns plane bits into plane codes, finds the worst plane and the worst die of a remap context,
 * and takes single pairs or whole lists out of that context. Both searches read the defect lists
 * that ClearRemapLists empties, so they must run while those lists are filled. Removing a pair
 * changes the pair list alone; slot states and bad counts in the super blocks stay for the caller
 * to update.
 */
#include "tables/PlaneMasks.h"

#include <algorithm>

namespace tables {

uint8_t GetAllPlaneMask(const TableSettings& s) { return s.allPlaneMask(); }

// The high nibble passes through untouched. With two planes 0x50 becomes 0x52, 0x52 becomes 0x51
// and 0x51 becomes 0x50.
uint8_t ConvertGidPlaneBits(const TableSettings& s, uint8_t gid) {
  if (s.planes >= 4) return gid;
  uint8_t low = gid & 0x0F, code = low == 0 ? 2 : low == 2 ? 1 : 0;
  return uint8_t((gid & 0xF0) | code);
}

uint8_t ConvertPlaneType(const TableSettings& s, uint8_t code) {
  if (s.planes >= 4) return code;
  return code == 0 ? 1 : code == 1 ? 2 : 0;
}

bool IsSuperDieMode(const TableSettings& s) { return s.superDieMode(); }

namespace {

// Bad count per plane of a die's normal defect vector.
std::array<uint16_t, kMaxPlanes> PlaneBadCounts(const RemapContext& ctx, int ch, int die) {
  std::array<uint16_t, kMaxPlanes> counts{};
  // A clear bit in bGid marks a bad plane, so with two planes a bGid of 0x02 adds one to plane 0
  // and nothing to plane 1.
  for (const MptDefRecord& d : ctx.defects[size_t(ch)][size_t(die)])
    for (int p = 0; p < ctx.settings.planes; ++p)
      if (!(d.bGid >> p & 1)) ++counts[size_t(p)];
  return counts;
}

}  // namespace

// The comparison is strict, so the first plane found keeps its place in the log on a tie. With no
// defects the result is 0 at position 0, 0, 0.
uint16_t GetMaxBadPerPlane(const RemapContext& ctx) {
  uint16_t max = 0;
  int atCh = 0, atDie = 0, atPlane = 0;
  ForEachMappedDie(ctx.settings, [&](int ch, int die) {
    auto counts = PlaneBadCounts(ctx, ch, die);
    for (int p = 0; p < ctx.settings.planes; ++p)
      if (counts[size_t(p)] > max) max = counts[size_t(p)], atCh = ch, atDie = die, atPlane = p;
  });
  ctx.log.port("MAX Bad C:%d B:%d PL:%d Plane Count = %d\n", atCh, atDie, atPlane, max);
  return max;
}

uint16_t GetMaxBadPerDie(const RemapContext& ctx) {
  uint16_t max = 0;
  int atCh = 0, atDie = 0;
  ForEachMappedDie(ctx.settings, [&](int ch, int die) {
    auto counts = PlaneBadCounts(ctx, ch, die);
    uint16_t sum = 0;
    // Counts above the configured planes stay 0, so the whole array can be summed. A record with
    // two bad planes adds two.
    for (uint16_t c : counts) sum = uint16_t(sum + c);
    if (sum > max) max = sum, atCh = ch, atDie = die;
  });
  ctx.log.port("MAX Bad C:%d B:%d Count = %d\n", atCh, atDie, max);
  return max;
}

namespace {

template <typename Pred>
bool RemoveFirst(std::vector<RmpRecord>& list, Pred pred) {
  auto it = std::find_if(list.begin(), list.end(), pred);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

bool InRange(int channel, int die, int plane) {
  return channel >= 0 && channel < kMaxChannels && die >= 0 && die < kMaxDies && plane >= 0 && plane < kMaxPlanes;
}

}  // namespace

bool RemoveRemapPair(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit) {
  if (!InRange(channel, die, plane)) return false;
  return RemoveFirst(ctx.remaps[size_t(channel)][size_t(die)][size_t(plane)], [&](const RmpRecord& r) {
    return r.wDefect == blockUnit && r.bPlane == plane;
  });
}

bool RemoveVirtualRemapPair(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit) {
  if (!InRange(channel, die, plane)) return false;
  // Virtual pairs hold flat block numbers: unit 5, plane 2 with four planes is block 22.
  uint16_t target = uint16_t(blockUnit * ctx.settings.planes + plane);
  return RemoveFirst(ctx.virtRemaps[size_t(channel)][size_t(die)],
                     [&](const RmpRecord& r) { return r.wDefect == target; });
}

void ClearRemapLists(RemapContext& ctx) {
  ctx.badSuperBlocks.clear();
  ctx.extSuperBlocks.clear();
  for (int ch = 0; ch < kMaxChannels; ++ch)
    for (int die = 0; die < kMaxDies; ++die) {
      if (!ctx.settings.isMapped(ch, die)) continue;
      ctx.defects[size_t(ch)][size_t(die)].clear();
      ctx.extDefects[size_t(ch)][size_t(die)].clear();
      ctx.virtRemaps[size_t(ch)][size_t(die)].clear();
      // Runs to kMaxPlanes, so lists above the configured plane count are emptied too.
      for (int p = 0; p < kMaxPlanes; ++p) {
        ctx.remaps[size_t(ch)][size_t(die)][size_t(p)].clear();
        ctx.reserves[size_t(ch)][size_t(die)][size_t(p)].clear();
      }
    }
}

}  // namespace tables
