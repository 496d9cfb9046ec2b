/*
 * Repairs bad slots by pairing them with good slots lent by other bad super blocks or by the
 * extended ones. Every pass follows the same path: test whether the slot is a candidate, find a
 * donor, ask the remap hash, then store the pair and change both slot states. Those states are the
 * shared memory of the passes, since a slot that is no longer kStateGood is not offered again.
 * RevertUnusedRemap undoes repairs in super blocks that are still too bad, and
 * CollectAvailableReserve marks good slots as reserve, so both belong after the remap passes.
 * PickLaterReserveBlocks and PrintVirtualInfo add reserves from units not listed as bad and log
 * the virtual repairs.
 */
#include "tables/RemapAllocation.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tables/BlockStateMap.h"
#include "tables/PlaneMasks.h"

namespace tables {
namespace {

// Every (channel, mapped die, plane) slot in table order.
template <typename Fn>
void ForEachMappedSlot(const TableSettings& s, Fn&& fn) {
  // Callers pass lambdas, so a return inside one skips a single slot and the walk goes on.
  ForEachMappedDie(s, [&](int ch, int die) {
    for (int p = 0; p < s.planes; ++p) fn(ch, die, p);
  });
}

uint8_t& Slot(SuperBlockBadInfo& sb, int ch, int die, int plane) { return sb.bState[ch][die][plane]; }
uint8_t SlotOf(const SuperBlockBadInfo& sb, int ch, int die, int plane) { return sb.bState[ch][die][plane]; }

RmpRecord Pair(uint16_t good, uint16_t defect, int ch, int die, int plane) {
  return {good, defect, GdpDefectRec::ChBank(ch, die), uint8_t(plane)};
}

// Asked for units 0 and 1, which may be repaired only when the block lies above both loader
// blocks. With two planes, unit 1 plane 1 is block 3: loader blocks 1 and 2 allow it, a loader
// block of 3 does not.
bool LoaderRuleAllows(uint16_t blockUnit, const RemapContext& ctx, int plane) {
  const int block = blockUnit * ctx.settings.planes + plane;
  if (block <= ctx.loaderBlock[0] || block <= ctx.loaderBlock[1]) return false;
  ctx.log.debug("Skip Ldr Block=%d,%d but remap block:%d\n", ctx.loaderBlock[0], ctx.loaderBlock[1], block);
  return true;
}

// Donor: the bad super block walked from the end (most bad slots first)
// down to the one being repaired, whose slot is free; sameSide keeps the
// donor on the repaired unit's side of the HSPD bound.
std::optional<size_t> FindDonor(const RemapContext& ctx, size_t repaired, int ch, int die, int plane,
                                bool sameSide) {
  const auto& blocks = ctx.badSuperBlocks;
  const uint16_t unit = blocks[repaired].wBlockUnit, bound = ctx.hspdBound;
  for (size_t i = blocks.size(); i-- > 0;) {
    // Reaching the repaired super block ends the search, so a donor always stands later in the
    // list. This keeps a super block with few bad slots from being used up for one with more, as
    // long as the list stays sorted.
    if (i == repaired) return std::nullopt;
    const SuperBlockBadInfo& d = blocks[i];
    // Units 0 and 1 never lend a slot.
    if (SlotOf(d, ch, die, plane) != kStateGood || d.wBlockUnit <= 1) continue;
    // The bound itself lends to neither side. With a bound of 100, unit 100 or higher needs a
    // donor from 101 up, and unit 99 needs one below 100.
    if (sameSide && (unit >= bound ? d.wBlockUnit <= bound : d.wBlockUnit >= bound)) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<size_t> FindBoundaryDonor(const RemapContext& ctx, uint16_t boundary, int ch, int die, int plane) {
  const auto& blocks = ctx.badSuperBlocks;
  // Walks forward and stops at the boundary unit, so donors come from the part of the list before
  // it. They must also be under the partial threshold themselves.
  for (size_t i = 0; i < blocks.size() && blocks[i].wBlockUnit != boundary; ++i) {
    const SuperBlockBadInfo& d = blocks[i];
    if (SlotOf(d, ch, die, plane) == kStateGood && d.wBadCnt < ctx.settings.rmpPartialThr && d.wBlockUnit > 1)
      return i;
  }
  return std::nullopt;
}

std::optional<size_t> FindExtendedReserve(const RemapContext& ctx, int ch, int die, int plane) {
  // The first extended super block with this slot free wins. The caller has to change the slot's
  // state, or the next search returns it again.
  for (size_t i = 0; i < ctx.extSuperBlocks.size(); ++i)
    if (SlotOf(ctx.extSuperBlocks[i], ch, die, plane) == kStateGood) return i;
  return std::nullopt;
}

// The donor's plane is kept because a virtual repair may use a different plane from the bad one.
struct VirtualDonor {
  size_t index;
  int plane;
};

std::optional<VirtualDonor> FindVirtualDonor(const RemapContext& ctx, uint16_t repairedUnit, int ch, int die,
                                             uint16_t hspdBlockCount) {
  const TableSettings& s = ctx.settings;
  const auto& blocks = ctx.badSuperBlocks;
  for (size_t i = blocks.size(); i-- > 0;) {
    const SuperBlockBadInfo& d = blocks[i];
    // Unlike FindDonor, this search covers the whole list and passes over the repaired unit by its
    // number. Units below the HSPD count are left out.
    if (d.wBlockUnit == repairedUnit || d.wBadCnt == 0 || d.wBlockUnit < hspdBlockCount) continue;
    // A super block that already has a virtually repaired slot on this die lends nothing there,
    // even if another of its planes is good.
    bool taken = false;
    for (int p = 0; p < s.planes; ++p) {
      const uint8_t st = SlotOf(d, ch, die, p);
      taken = taken || st == kStateVirtual || st == kStateGivenThenVirtual;
    }
    if (taken) continue;
    for (int p = 0; p < s.planes; ++p)
      if (SlotOf(d, ch, die, p) == kStateGood) return VirtualDonor{i, p};
  }
  return std::nullopt;
}

bool HashAccepts(RemapContext& ctx, RemapHash& hash, int ch, int die, int plane, uint16_t keyUnit) {
  return VerifyRemapEntries(ctx.settings, ch, die, plane, keyUnit, hash, ctx.log);
}

// Repairs one slot with the donor super block at `donor`; a full hash
// marks the slot as collided.
void RemapSlot(RemapContext& ctx, RemapHash& hash, SuperBlockBadInfo& sb, size_t donor, int ch, int die,
               int plane, uint16_t keyUnit) {
  // The hash is asked before anything else changes, so a refusal leaves the donor slot free for
  // other repairs and stores no pair.
  if (!HashAccepts(ctx, hash, ch, die, plane, keyUnit)) {
    Slot(sb, ch, die, plane) = kStateCollided;
    return;
  }
  SuperBlockBadInfo& d = ctx.badSuperBlocks[donor];
  ctx.remaps[size_t(ch)][size_t(die)][size_t(plane)].push_back(Pair(d.wBlockUnit, sb.wBlockUnit, ch, die, plane));
  Slot(sb, ch, die, plane) = kStateRemapped;
  // Marks the donor slot as lent, which removes it from later donor searches.
  Slot(d, ch, die, plane) = kStateGivenRemap;
}

}  // namespace

uint8_t EffectivePartialRemapPolicy(uint8_t enPartialGood) { return enPartialGood == 1 ? 2 : 0; }

bool CheckPartialRemapPolicy(const RemapContext& ctx, const RemapPolicy& policy, uint16_t badCount) {
  const TableSettings& s = ctx.settings;
  switch (policy.partialRemapPolicy) {
    // Refuses a super block with no slot left to save: with 8 LUNs and 4 planes, 31 bad slots pass
    // and 32 do not.
    case 2: return badCount < s.lunNumCount * s.planes;
    case 1: return badCount > s.rmpPartialThr;
    default: return true;
  }
}

// The filter branches are tried in order and the first that applies decides alone. Filter 3 needs
// a non-zero threshold, or nothing qualifies. Filter 1 applies when the super block has bad slots,
// and filter 2 when a threshold is set: with threshold 500, unit 500 is refused and unit 501
// accepted.
bool IsRemapCandidate(uint8_t state, uint16_t blockUnit, uint16_t badCount, uint16_t threshold,
                      const RemapContext& ctx, const RemapPolicy& policy, int plane) {
  const bool bad = state == kStateBad;
  const uint16_t filter = policy.remapFilter;
  if (filter == 3)
    return bad && blockUnit != 0 && threshold != 0 && blockUnit > threshold &&
           CheckPartialRemapPolicy(ctx, policy, badCount);
  if ((filter & 1) && badCount != 0) return bad && CheckPartialRemapPolicy(ctx, policy, badCount);
  if ((filter & 2) && threshold != 0) return blockUnit != 0 && bad && blockUnit > threshold;
  // No filter applied: from unit 2 on being bad is enough, while units 0 and 1 also need the
  // loader rule.
  if (blockUnit >= 2) return bad;
  return bad && LoaderRuleAllows(blockUnit, ctx, plane);
}

bool IsVirtRemapCandidate(uint8_t state, uint16_t blockUnit, uint16_t badCount, uint16_t threshold,
                          const RemapContext& ctx, const RemapPolicy& policy, int plane) {
  const bool bad = state == kStateBad;
  const uint16_t filter = policy.remapFilter, partial = ctx.settings.rmpPartialThr;
  // Takes super blocks below the partial threshold and above the unit threshold. If either
  // threshold is 0, nothing qualifies.
  if (filter == 3)
    return partial != 0 && badCount != 0 && bad && badCount < partial && blockUnit != 0 && threshold != 0 &&
           blockUnit > threshold;
  if ((filter & 1) && badCount != 0) return bad && badCount < partial;
  if ((filter & 2) && threshold != 0) return blockUnit != 0 && bad && blockUnit > threshold;
  // A slot already lent to a normal remap may be repaired too; VirtualRemap then gives it a state
  // of its own.
  if (blockUnit >= 2) return bad || state == kStateGivenRemap;
  return bad && LoaderRuleAllows(blockUnit, ctx, plane);
}

// In super die mode the dies from s.banks on are second LUNs, and their units are shifted for the
// hash key. With 4 banks and an offset of 1024, unit 10 on die 5 gets key 1034.
uint16_t KeyBlockUnit(const TableSettings& s, int die, uint16_t blockUnit) {
  return s.superDieMode() && die >= s.banks ? uint16_t(blockUnit + s.lun1Offset) : blockUnit;
}

void RemapNormal(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash) {
  const TableSettings& s = ctx.settings;
  const int maxPerPlane = GetMaxBadPerPlane(ctx);
  // With 50 bad super blocks and 12 bad blocks on the worst plane, the first 38 are handled and
  // the rest remain as donors. The stop applies only without partial good and when the limit is
  // above 0.
  const int limit = int(ctx.badSuperBlocks.size()) - maxPerPlane;
  const bool sameSide = policy.mptFunBitMap & 1;
  int handled = 0;
  for (size_t i = 0; i < ctx.badSuperBlocks.size(); ++i) {
    ForEachMappedSlot(s, [&](int ch, int die, int p) {
      // States are read afresh for each slot, because earlier repairs in this pass may have
      // changed them.
      SuperBlockBadInfo& sb = ctx.badSuperBlocks[i];
      if (!IsRemapCandidate(SlotOf(sb, ch, die, p), sb.wBlockUnit, sb.wBadCnt, policy.remapThreshold, ctx, policy, p))
        return;
      // Without a donor the slot stays kStateBad, so a later pass can still try it.
      if (auto donor = FindDonor(ctx, i, ch, die, p, sameSide))
        RemapSlot(ctx, hash, sb, *donor, ch, die, p, KeyBlockUnit(s, die, sb.wBlockUnit));
    });
    ++handled;
    if (s.enPartialGood == 0 && limit > 0 && handled == limit) break;
  }
}

void RemapAcrossBoundary(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash) {
  const TableSettings& s = ctx.settings;
  // The result is not used here; the call leaves the worst plane in the port log.
  GetMaxBadPerPlane(ctx);
  uint16_t boundary = 0;
  // The boundary is the first super block in list order above the partial threshold. If there is
  // none it stays 0, and the loop below then has nothing to repair.
  for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks)
    if (sb.wBadCnt > s.rmpPartialThr) {
      boundary = sb.wBlockUnit;
      break;
    }
  ctx.log.debug("Boundary BU:0x%04X\n", boundary);
  for (size_t i = 0; i < ctx.badSuperBlocks.size(); ++i) {
    if (ctx.badSuperBlocks[i].wBadCnt <= s.rmpPartialThr) continue;
    ForEachMappedSlot(s, [&](int ch, int die, int p) {
      SuperBlockBadInfo& sb = ctx.badSuperBlocks[i];
      if (!IsRemapCandidate(SlotOf(sb, ch, die, p), sb.wBlockUnit, sb.wBadCnt, policy.remapThreshold, ctx, policy, p))
        return;
      auto donor = FindBoundaryDonor(ctx, boundary, ch, die, p);
      if (!donor) return;
      RemapSlot(ctx, hash, sb, *donor, ch, die, p, sb.wBlockUnit);
      // Both super blocks are recounted after each slot, since the candidate test and the donor
      // search compare wBadCnt with thresholds for the next one.
      RecountSuperBlock(s, sb);
      RecountSuperBlock(s, ctx.badSuperBlocks[*donor]);
    });
  }
}

void RemapToExtended(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash) {
  const TableSettings& s = ctx.settings;
  for (SuperBlockBadInfo& sb : ctx.badSuperBlocks)
    ForEachMappedSlot(s, [&](int ch, int die, int p) {
      if (!IsRemapCandidate(SlotOf(sb, ch, die, p), sb.wBlockUnit, sb.wBadCnt, policy.remapThreshold, ctx, policy, p))
        return;
      auto ext = FindExtendedReserve(ctx, ch, die, p);
      if (!ext) return;
      // As in RemapSlot, a hash refusal comes before any change, so the extended slot stays
      // available.
      if (!HashAccepts(ctx, hash, ch, die, p, KeyBlockUnit(s, die, sb.wBlockUnit))) {
        Slot(sb, ch, die, p) = kStateCollided;
        return;
      }
      SuperBlockBadInfo& e = ctx.extSuperBlocks[*ext];
      ctx.remaps[size_t(ch)][size_t(die)][size_t(p)].push_back(Pair(e.wBlockUnit, sb.wBlockUnit, ch, die, p));
      Slot(sb, ch, die, p) = kStateRemappedExt;
      // The extended slot is marked bad once given, which keeps FindExtendedReserve from handing
      // it out twice.
      Slot(e, ch, die, p) = kStateBad;
    });
}

void VirtRemapToExtended(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash) {
  const TableSettings& s = ctx.settings;
  const int planes = s.planes;
  for (SuperBlockBadInfo& sb : ctx.badSuperBlocks)
    ForEachMappedSlot(s, [&](int ch, int die, int k) {
      if (!IsRemapCandidate(SlotOf(sb, ch, die, k), sb.wBlockUnit, sb.wBadCnt, policy.virtRemapThreshold, ctx,
                            policy, k))
        return;
      // Tries the donor planes from 0 up, so the bad plane k may be replaced by another plane l.
      // This pass uses the normal candidate test, but with the virtual threshold.
      for (int l = 0; l < planes; ++l) {
        auto ext = FindExtendedReserve(ctx, ch, die, l);
        if (!ext) continue;
        if (!HashAccepts(ctx, hash, ch, die, k, KeyBlockUnit(s, die, sb.wBlockUnit))) {
          Slot(sb, ch, die, k) = kStateCollided;
          // A collision ends the attempt for this slot. The key depends on the bad slot and not on
          // the donor, so other planes would ask about the same key.
          return;
        }
        SuperBlockBadInfo& e = ctx.extSuperBlocks[*ext];
        // Virtual pairs carry flat block numbers, because the two planes can differ: unit 7, plane
        // 3 with four planes is block 31.
        ctx.virtRemaps[size_t(ch)][size_t(die)].push_back(Pair(uint16_t(e.wBlockUnit * planes + l),
                                                                uint16_t(sb.wBlockUnit * planes + k), ch, die, k));
        Slot(sb, ch, die, k) = kStateVirtual;
        Slot(e, ch, die, l) = kStateBad;
        RecountSuperBlock(s, sb);
        RecountSuperBlock(s, e);
        return;
      }
    });
}

void VirtualRemap(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash, uint16_t hspdBlockCount) {
  const TableSettings& s = ctx.settings;
  const int planes = s.planes;
  const int n = int(ctx.badSuperBlocks.size()) * planes;
  const int m = GetMaxBadPerDie(ctx);
  // With 50 bad super blocks of four planes and 30 bad slots on the worst die, (200 - 30) / 4
  // rounds up to 43 super blocks. A limit of 0 or less means no early stop.
  const int limit = planes ? int(std::ceil(double(n - m) / planes)) : 0;
  ctx.log.debug("VIR MAX BAD = %d, TOTAL BLK=%d, MAX RMP=%d\r", m, n, limit);
  int handled = 0;
  for (size_t i = 0; i < ctx.badSuperBlocks.size(); ++i) {
    // Units up to the HSPD count are passed over and do not use up the limit.
    if (ctx.badSuperBlocks[i].wBlockUnit <= hspdBlockCount) continue;
    ForEachMappedSlot(s, [&](int ch, int die, int l) {
      SuperBlockBadInfo& sb = ctx.badSuperBlocks[i];
      // The state is kept from before the repair, because the new state below depends on it.
      const uint8_t state = SlotOf(sb, ch, die, l);
      if (!IsVirtRemapCandidate(state, sb.wBlockUnit, sb.wBadCnt, policy.virtRemapThreshold, ctx, policy, l)) return;
      auto donor = FindVirtualDonor(ctx, sb.wBlockUnit, ch, die, hspdBlockCount);
      if (!donor) return;
      if (!HashAccepts(ctx, hash, ch, die, l, KeyBlockUnit(s, die, sb.wBlockUnit))) {
        Slot(sb, ch, die, l) = kStateCollided;
        return;
      }
      SuperBlockBadInfo& d = ctx.badSuperBlocks[donor->index];
      ctx.virtRemaps[size_t(ch)][size_t(die)].push_back(Pair(uint16_t(d.wBlockUnit * planes + donor->plane),
                                                              uint16_t(sb.wBlockUnit * planes + l), ch, die, l));
      // Records that the slot had already been lent by a normal remap before it was itself
      // replaced. FindVirtualDonor treats both states as a virtual repair.
      Slot(sb, ch, die, l) = state == kStateGivenRemap ? kStateGivenThenVirtual : kStateVirtual;
      Slot(d, ch, die, donor->plane) = kStateGivenVirtual;
      RecountSuperBlock(s, sb);
      RecountSuperBlock(s, d);
    });
    ++handled;
    if (limit > 0 && handled == limit) break;
  }
}

// A super block still above the threshold after the remap passes stays bad, so its repairs gain
// nothing. Their pairs are removed and the slots they borrowed become good again in the super
// blocks that lent them.
void RevertUnusedRemap(RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  ctx.log.debug("Revert No Use Remap\n");
  const uint16_t threshold = s.enPartialGood != 0 ? s.rmpPartialThr : 0;
  const int planes = s.planes;
  // Gives a replacement slot back to the bad super block that lent it.
  auto giveBack = [&](int ch, int die, int plane, uint16_t unit) {
    // If no bad super block has this unit, nothing is changed; that is the case for a replacement
    // from an extended unit not in this list.
    for (SuperBlockBadInfo& d : ctx.badSuperBlocks)
      if (d.wBlockUnit == unit) {
        Slot(d, ch, die, plane) = kStateGood;
        RecountSuperBlock(s, d);
        return;
      }
  };
  for (SuperBlockBadInfo& sb : ctx.badSuperBlocks) {
    // Tested once, before the slots are walked, so recounts during the walk do not stop it
    // halfway. Slots given back to a super block later in the list are recounted before its own
    // turn.
    if (sb.wBadCnt <= threshold) continue;
    ForEachMappedSlot(s, [&](int ch, int die, int p) {
      const uint8_t state = SlotOf(sb, ch, die, p);
      if (state == kStateRemapped || state == kStateRemappedExt) {
        const auto& list = ctx.remaps[size_t(ch)][size_t(die)][size_t(p)];
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const RmpRecord& r) { return r.wDefect == sb.wBlockUnit && r.bPlane == p; });
        // A state without a matching pair is left as it is.
        if (it == list.end()) return;
        // The donor's number is copied first, because removing the pair makes the iterator
        // invalid.
        const uint16_t good = it->wGood;
        RemoveRemapPair(ctx, ch, die, p, sb.wBlockUnit);
        Slot(sb, ch, die, p) = kStateBad;
        // An extended replacement is not among the bad super blocks: its
        // extended slot stays given away.
        if (state == kStateRemapped) giveBack(ch, die, p, good);
      } else if (state == kStateVirtual || state == kStateGivenThenVirtual) {
        const uint16_t block = uint16_t(sb.wBlockUnit * planes + p);
        const auto& list = ctx.virtRemaps[size_t(ch)][size_t(die)];
        auto it = std::find_if(list.begin(), list.end(), [&](const RmpRecord& r) { return r.wDefect == block; });
        if (it == list.end()) return;
        const uint16_t good = it->wGood;
        RemoveVirtualRemapPair(ctx, ch, die, p, sb.wBlockUnit);
        Slot(sb, ch, die, p) = kStateBad;
        // Splits the flat block number again: block 31 with four planes is plane 3 of unit 7.
        giveBack(ch, die, good % planes, uint16_t(good / planes));
      } else {
        return;
      }
      RecountSuperBlock(s, sb);
    });
  }
}

void CollectAvailableReserve(RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  // Only the low byte of the threshold counts here, as the firmware's own
  // reserve pick does.
  const uint8_t threshold = s.enPartialGood == 1 ? uint8_t(s.rmpPartialThr) : 0;
  auto collect = [&](SuperBlockBadInfo& sb, bool mark) {
    ForEachMappedSlot(s, [&](int ch, int die, int p) {
      if (SlotOf(sb, ch, die, p) != kStateGood) return;
      // The defect field is 0xFFFF because the reserve has no bad block assigned to it yet.
      ctx.reserves[size_t(ch)][size_t(die)][size_t(p)].push_back(Pair(sb.wBlockUnit, 0xFFFF, ch, die, p));
      if (mark) Slot(sb, ch, die, p) = kStateReserve;
    });
    RecountSuperBlock(s, sb);
  };
  // Super blocks at or below the threshold keep their good slots, as they are still used for data.
  for (SuperBlockBadInfo& sb : ctx.badSuperBlocks)
    if (sb.wBadCnt > threshold) collect(sb, true);
  // Extended slots are listed without being marked, so their state still reads kStateGood and a
  // second call would list them again.
  for (SuperBlockBadInfo& sb : ctx.extSuperBlocks) collect(sb, false);
}

float LaterReservePoolRatio(const RemapPolicy& policy) {
  // The product is formed in double and then kept as a float: 10 x 50 gives
  // a value just below 0.005, 10 x 3 one just above 0.0003.
  return float(policy.lastBadRation * policy.rmpPoolRatio * 0.00001);
}

// Rounding up makes any non-zero ratio reserve at least one unit. The float step can show in the
// result: 10 x 50 on 1000 units gives 5, but 10 x 3 on 10000 units gives 4, because the ratio is
// just above 0.0003.
uint16_t LaterReserveTarget(const RemapPolicy& policy, uint16_t blockUnitsPerDie) {
  return uint16_t(std::ceil(float(blockUnitsPerDie) * LaterReservePoolRatio(policy)));
}

void PickLaterReserveBlocks(RemapContext& ctx, const RemapPolicy& policy) {
  const TableSettings& s = ctx.settings;
  const uint16_t perDie = s.blockUnitsPerDie();
  const uint16_t target = LaterReserveTarget(policy, perDie);
  const int start = int(perDie) - 1;
  ctx.log.debug("fRmpPoolRatio=%f wTargetCnt=%d, wStartBU=%d\n", double(LaterReservePoolRatio(policy)), target,
                start);
  std::vector<bool> isBad(perDie, false);
  for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks)
    if (sb.wBlockUnit < perDie) isBad[sb.wBlockUnit] = true;
  int count = 0;
  // Picks from the highest unit down to unit 3 and passes over bad ones. With 1000 units, a target
  // of 3 and unit 998 bad, it takes 999, 997 and 996. Running out of units ends the loop with
  // fewer than the target.
  for (int bu = start; bu > 2; --bu) {
    if (target == 0 || count == target) {
      ctx.log.debug("JUMP EXIT. wCount=%d, wTargetCnt=%d\n", count, target);
      return;
    }
    if (isBad[size_t(bu)]) continue;
    // The early list has a fixed size, so it can stop the picking before the target is reached.
    if (size_t(count) == ctx.extraEarlyUnits.size()) {
      ctx.log.debug("Later reserve stops at %d block units: the early list holds no more\n", count);
      return;
    }
    // A picked unit becomes one reserve entry on each mapped slot, again with no defect assigned.
    ForEachMappedSlot(s, [&](int ch, int die, int p) {
      ctx.reserves[size_t(ch)][size_t(die)][size_t(p)].push_back(Pair(uint16_t(bu), 0xFFFF, ch, die, p));
    });
    ctx.log.port("Pick BU:0x%04X as Later Reserve BU\n", bu);
    // The count starts at 0 in each call, so a new run overwrites the list from its front.
    ctx.extraEarlyUnits[size_t(count)] = uint16_t(bu);
    ++count;
  }
}

void PrintVirtualInfo(RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  auto& map = ctx.virtualPlaneMap;
  map.fill(0);
  ForEachMappedDie(s, [&](int ch, int die) {
    for (const RmpRecord& r : ctx.virtRemaps[size_t(ch)][size_t(die)]) {
      const size_t unit = s.planes ? r.wDefect / s.planes : 0;
      // One bit per unit, lowest bit first: unit 0x13 sets bit 3 of byte 2. Repairs on different
      // dies or planes of a unit share that bit, and units beyond the map are dropped.
      if (unit / 8 < map.size()) map[unit / 8] |= uint8_t(1u << (unit % 8));
    }
  });
  const size_t bytes = std::min<size_t>(s.blockUnitsPerDie() / 8, map.size());
  ctx.log.port("===Virtual Info===\n");
  for (size_t unit = 0; unit < bytes * 8; ++unit)
    if (map[unit / 8] >> (unit % 8) & 1) ctx.log.port("SBU#0x%04X is Virtual Plane\n", unsigned(unit));
  ctx.log.port("\n");
  ctx.log.port("===Virtual Info RAW===\n");
  for (size_t i = 0; i < bytes; ++i) {
    if (i != 0 && i % 16 == 0) ctx.log.port("\n");
    ctx.log.port(" %02X", map[i]);
  }
  ctx.log.port("\n");
}

}  // namespace tables
