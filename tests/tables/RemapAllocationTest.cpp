/*
 * Tests the steps that pair bad slots with good ones from other super blocks, take unused pairs
 * back and set reserves aside. Each step works on the RemapContext that the previous one left: it
 * reads slot states and bad counts, changes the states on both sides of a pair and adds an entry
 * to the list of that die. States and pair lists therefore have to be checked together. Steps that
 * look for donors rely on the super blocks being sorted by bad count, and states changed by hand
 * need a recount before the next step.
 */
#include "tables/RemapAllocation.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"
#include "tables/BlockStateMap.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// SmallDrive with 256 block units per die.
TableSettings WideDrive() {
  TableSettings s = SmallDrive();
  s.blocksPerBank = 512;
  return s;
}

// Searches by unit number because sorting moves the super blocks, so a position in the list says
// nothing about the unit. ADD_FAILURE does not end the test, and the first element is returned
// just to have a valid reference; the list must not be empty.
SuperBlockBadInfo& Unit(RemapContext& ctx, uint16_t bu) {
  for (auto& sb : ctx.badSuperBlocks)
    if (sb.wBlockUnit == bu) return sb;
  ADD_FAILURE() << "no super block " << bu;
  return ctx.badSuperBlocks.front();
}

}  // namespace

// The target is units * lastBadRation / 100 * rmpPoolRatio / 1000, rounded up. In single precision
// 10 and 3 give slightly more than 0.0003, so 10000 units come to 4 and not 3. With 10 and 50 the
// ratio falls slightly below 0.005, and 2000 units still come to 10. Calculating in double could
// change these results.
TEST(RemapAllocation, LaterReserveTargetInSinglePrecision) {
  struct Case {
    uint8_t lastBad, pool;
    uint16_t units, target;
  } cases[] = {{10, 50, 2000, 10}, {10, 3, 10000, 4}, {0, 50, 2000, 0}, {10, 50, 0, 0}};
  for (const Case& c : cases) {
    RemapPolicy p;
    p.lastBadRation = c.lastBad;
    p.rmpPoolRatio = c.pool;
    EXPECT_EQ(LaterReserveTarget(p, c.units), c.target) << int(c.lastBad) << " x " << int(c.pool);
  }
  RemapPolicy p;
  EXPECT_LT(double(LaterReservePoolRatio(p)), 0.005);
  p.rmpPoolRatio = 3;
  EXPECT_GT(double(LaterReservePoolRatio(p)), 0.0003);
}

// The threshold of filter 2 is exclusive: unit 0x100 is refused and 0x101 accepted. Policy 1 needs
// more bad slots than rmpPartialThr, so 3 passes and 2 does not. Policy 2 needs fewer than LUNs *
// planes = 2 * 2, so 3 passes and 4 does not. The loader rows compare block numbers, where unit 1
// plane 1 is block 3.
TEST(RemapAllocation, CandidateRules) {
  TableSettings s = WideDrive();
  s.lunNumCount = 2;
  s.rmpPartialThr = 2;
  struct Case {
    const char* name;
    uint16_t filter, threshold;
    uint8_t policy;
    uint8_t state;
    uint16_t bu, badCount;
    int plane;
    uint8_t loader0, loader1;
    bool remap, logged;
  } cases[] = {
      {"filter 2 at the threshold", 2, 0x100, 0, 0, 0x100, 1, 0, 0, 1, false, false},
      {"filter 2 above it", 2, 0x100, 0, 0, 0x101, 1, 0, 0, 1, true, false},
      {"filter 2 above it, good slot", 2, 0x100, 0, 1, 0x101, 1, 0, 0, 1, false, false},
      {"filter 2 without threshold", 2, 0, 0, 0, 5, 1, 0, 0, 1, true, false},
      {"loader blocks above the slot", 2, 0, 0, 0, 1, 1, 0, 2, 3, false, false},
      {"block above both loader blocks", 0, 0, 0, 0, 1, 1, 0, 0, 1, true, true},
      {"unit 0 plane 1 at a loader block", 0, 0, 0, 0, 0, 1, 1, 0, 1, false, false},
      {"filter 3, policy 1 over the count", 3, 0x10, 1, 0, 0x20, 3, 0, 0, 1, true, false},
      {"filter 3, policy 1 at the count", 3, 0x10, 1, 0, 0x20, 2, 0, 0, 1, false, false},
      {"filter 3, no threshold", 3, 0, 0, 0, 0x20, 3, 0, 0, 1, false, false},
      {"filter 1, policy 2 below LUNs x planes", 1, 0, 2, 0, 0x20, 3, 0, 0, 1, true, false},
      {"filter 1, policy 2 at LUNs x planes", 1, 0, 2, 0, 0x20, 4, 0, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSink sink;
    RemapContext ctx(s, TableLog(0, nullptr, &sink));
    ctx.loaderBlock = {c.loader0, c.loader1};
    RemapPolicy policy;
    policy.remapFilter = c.filter;
    policy.partialRemapPolicy = c.policy;
    EXPECT_EQ(IsRemapCandidate(c.state, c.bu, c.badCount, c.threshold, ctx, policy, c.plane), c.remap);
    EXPECT_EQ(sink.contains("Skip Ldr Block"), c.logged);
  }
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  RemapPolicy policy;
  // Virtual remapping also accepts a slot already given away to a normal remap, because its own
  // super block now lacks it. A good slot is still refused.
  EXPECT_TRUE(IsVirtRemapCandidate(kStateGivenRemap, 5, 1, 0, ctx, policy, 0));
  EXPECT_FALSE(IsVirtRemapCandidate(kStateGood, 5, 1, 0, ctx, policy, 0));
  policy.remapFilter = 1;
  EXPECT_FALSE(IsVirtRemapCandidate(kStateBad, 5, 2, 0, ctx, policy, 0));  // not below RmpPartialTHR
  EXPECT_TRUE(IsVirtRemapCandidate(kStateBad, 5, 1, 0, ctx, policy, 0));
}

// The slot to repair and the donor are the same in all three cases, and only one condition
// changes. With the side rule on, 0x30 lies below the bound 0x40 and 0x50 above it, so no pair is
// made and the slot stays bad. A full hash marks the slot as collided and leaves the donor good.
TEST(RemapAllocation, DonorsFromTheMostBrokenSuperBlocks) {
  const TableSettings s = WideDrive();
  struct Case {
    const char* name;
    uint16_t funBits;
    bool fullHash;
    uint8_t repaired, donor;
  } cases[] = {
      {"any side", 0, false, kStateRemapped, kStateGivenRemap},
      {"same side of the bound only", 1, false, kStateBad, kStateGood},
      {"hash full", 0, true, kStateCollided, kStateGood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x50: plane 0 of die 0 bad. 0x30: both planes of die 1 bad, so it
    // sorts after 0x50 and is met first walking back.
    RemapContext ctx = Built(s, {Rec(0, 0, 0x50, 0x02), Rec(0, 1, 0x30, 0x00)});
    // Sorting has to come before RemapNormal, which takes its donors from the end of the list.
    SortSuperBlocksByBadCount(ctx.badSuperBlocks);
    ctx.hspdBound = 0x40;
    RemapPolicy policy;
    policy.mptFunBitMap = c.funBits;
    RemapHash hash{};
    if (c.fullHash) hash.fill(4);
    RemapNormal(ctx, policy, hash);
    EXPECT_EQ(Unit(ctx, 0x50).bState[0][0][0], c.repaired);
    EXPECT_EQ(Unit(ctx, 0x30).bState[0][0][0], c.donor);
    EXPECT_EQ(ctx.remaps[0][0][0].size(), c.repaired == kStateRemapped ? 1u : 0u);
    if (c.repaired == kStateRemapped) {
      EXPECT_EQ(ctx.remaps[0][0][0][0].wGood, 0x30);
      EXPECT_EQ(ctx.remaps[0][0][0][0].wDefect, 0x50);
    }
  }
}

// A repair is worth keeping only if it leaves the super block without bad slots. Taking it back
// restores both sides, removes the pair and raises the bad count of 0x10 from 1 to 2 again.
TEST(RemapAllocation, RevertGivesTheDonorSlotBack) {
  const TableSettings s = WideDrive();
  // 0x10 keeps a bad plane (die 1), so its repaired plane is taken back.
  RemapContext ctx = Built(s, {Rec(0, 0, 0x10, 0x02), Rec(0, 1, 0x10, 0x01), Rec(0, 1, 0x20, 0x00)});
  Unit(ctx, 0x10).bState[0][0][0] = kStateRemapped;
  Unit(ctx, 0x20).bState[0][0][0] = kStateGivenRemap;
  ctx.remaps[0][0][0] = {{0x20, 0x10, 0x00, 0}};
  // The states above were set by hand, so the bad counts have to be brought into line before the
  // revert looks at them.
  RecountBadSlots(ctx);
  RevertUnusedRemap(ctx);
  EXPECT_EQ(Unit(ctx, 0x10).bState[0][0][0], kStateBad);
  EXPECT_EQ(Unit(ctx, 0x20).bState[0][0][0], kStateGood);
  EXPECT_TRUE(ctx.remaps[0][0][0].empty());
  EXPECT_EQ(Unit(ctx, 0x10).wBadCnt, 2);
}

TEST(RemapAllocation, GivenSlotVirtuallyRemappedShowsEightAndReverts) {
  const TableSettings s = WideDrive();
  // 0x10: plane 1 of die 1 bad, plane 0 of die 0 given to a remap. 0x18:
  // die 1 all bad, die 0 free: the only virtual donor.
  RemapContext ctx = Built(s, {Rec(0, 1, 0x10, 0x01), Rec(0, 1, 0x18, 0x00)});
  Unit(ctx, 0x10).bState[0][0][0] = kStateGivenRemap;
  RecountBadSlots(ctx);
  SortSuperBlocksByBadCount(ctx.badSuperBlocks);
  RemapHash hash{};
  VirtualRemap(ctx, RemapPolicy{}, hash, 0);
  // A separate state records that the slot was first given away and then replaced virtually.
  // Reverting turns it into bad rather than good or given.
  EXPECT_EQ(Unit(ctx, 0x10).bState[0][0][0], kStateGivenThenVirtual);
  EXPECT_EQ(Unit(ctx, 0x18).bState[0][0][0], kStateGivenVirtual);
  ASSERT_EQ(ctx.virtRemaps[0][0].size(), 1u);
  // Virtual pairs store block numbers: unit 0x18 plane 0 is block 48 and unit 0x10 plane 0 is
  // block 32. The plane is part of the number, so the list is kept per die and not per plane.
  EXPECT_EQ(ctx.virtRemaps[0][0][0].wGood, 0x18 * 2);
  EXPECT_EQ(ctx.virtRemaps[0][0][0].wDefect, 0x10 * 2);

  RevertUnusedRemap(ctx);
  EXPECT_EQ(Unit(ctx, 0x10).bState[0][0][0], kStateBad);
  EXPECT_EQ(Unit(ctx, 0x18).bState[0][0][0], kStateGood);
  EXPECT_TRUE(ctx.virtRemaps[0][0].empty());
}

// Units are picked from the highest down, and one bad plane on any die is enough to skip a unit,
// as unit 30 shows. In the last case 8 units * 2.55 * 0.255 is about 5.2, so 6 are wanted, but the
// walk stops after unit 3 with five.
TEST(RemapAllocation, LaterReservePicks) {
  struct Case {
    uint16_t blocksPerBank;
    uint8_t lastBad, pool;
    std::vector<uint16_t> picked;
  } cases[] = {
      {64, 100, 150, {31, 29, 28, 27, 26}},  // 32 units x 0.15 -> 5; unit 30 is bad
      {64, 0, 150, {}},
      {16, 255, 255, {7, 6, 5, 4, 3}},        // asks for 6: units 2, 1, 0 never picked
  };
  for (const Case& c : cases) {
    TableSettings s = SmallDrive();
    s.blocksPerBank = c.blocksPerBank;
    RemapContext ctx = Built(s, {Rec(0, 1, 30, 0x02)});
    RemapPolicy policy;
    policy.lastBadRation = c.lastBad;
    policy.rmpPoolRatio = c.pool;
    PickLaterReserveBlocks(ctx, policy);
    std::vector<uint16_t> early(ctx.extraEarlyUnits.begin(), ctx.extraEarlyUnits.begin() + c.picked.size());
    EXPECT_EQ(early, c.picked);
    // For the case without picks the comparison above is between two empty lists, so this size is
    // what proves that nothing was reserved.
    EXPECT_EQ(ctx.reserves[0][1][1].size(), c.picked.size());
  }
  // More picks than the early list holds stop at its 64 entries.
  TableSettings s = SmallDrive();
  s.blocksPerBank = 512;
  RemapContext ctx = Built(s, {});
  RemapPolicy policy;
  // The largest settings ask for about 167 of the 256 units, well beyond the 64 entries. The last
  // one stored is unit 255 - 63 = 192.
  policy.lastBadRation = policy.rmpPoolRatio = 255;
  PickLaterReserveBlocks(ctx, policy);
  EXPECT_EQ(ctx.reserves[0][0][0].size(), 64u);
  EXPECT_EQ(ctx.extraEarlyUnits.back(), 255 - 63);
}

TEST(RemapAllocation, AvailableReserveAndVirtualMap) {
  TableSettings s = WideDrive();
  RemapContext ctx = Built(s, {Rec(0, 0, 0x21, 0x02)});
  CollectAvailableReserve(ctx);
  EXPECT_EQ(Unit(ctx, 0x21).bState[0][0][1], kStateReserve);
  ASSERT_EQ(ctx.reserves[0][0][1].size(), 1u);
  // A reserve entry names a good slot only, and 0xFFFF fills the place of the defect unit.
  EXPECT_EQ(ctx.reserves[0][0][1][0].wDefect, 0xFFFF);
  EXPECT_EQ(ctx.reserves[0][1][0].size(), 1u);

  CaptureSink sink;
  RemapContext v(s, TableLog(0, nullptr, &sink));
  v.virtRemaps[0][1] = {{0x40, 0x21 * 2 + 1, 0x01, 1}};
  v.virtualPlaneMap[100] = 0xFF;  // stale
  PrintVirtualInfo(v);
  // The map has one bit per unit: 0x21 is 33, so byte 33 / 8 = 4 and bit 33 % 8 = 1 give 0x02. The
  // defect is stored as a block number and has to be divided by the planes first.
  EXPECT_EQ(v.virtualPlaneMap[4], 0x02);
  EXPECT_EQ(v.virtualPlaneMap[100], 0);
  EXPECT_TRUE(sink.contains("SBU#0x0021 is Virtual Plane\n"));
}

// Units 5 and 7 both lack plane 0 of die 0, but the single extended unit has only one such slot.
// Unit 5 takes it, and unit 7 has to use the other plane through a virtual pair.
TEST(RemapAllocation, ExtendedReservesThenTheirOtherPlanes) {
  TableSettings s = SmallDrive();
  s.extendedBlocks = 2;  // one extended block unit: 32
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(0, 0, 7, 0x02)});
  RemapHash hash{};
  RemapToExtended(ctx, RemapPolicy{}, hash);
  EXPECT_EQ(Unit(ctx, 5).bState[0][0][0], kStateRemappedExt);
  EXPECT_EQ(Unit(ctx, 7).bState[0][0][0], kStateBad);  // plane 0 of unit 32 is taken
  ASSERT_EQ(ctx.remaps[0][0][0].size(), 1u);
  EXPECT_EQ(ctx.remaps[0][0][0][0].wGood, 32);
  // A used extended slot is marked bad, which keeps the virtual step from handing it out a second
  // time.
  EXPECT_EQ(ctx.extSuperBlocks[0].bState[0][0][0], kStateBad);

  RecountBadSlots(ctx);
  VirtRemapToExtended(ctx, RemapPolicy{}, hash);
  EXPECT_EQ(Unit(ctx, 7).bState[0][0][0], kStateVirtual);
  EXPECT_EQ(ctx.extSuperBlocks[0].bState[0][0][1], kStateBad);
  ASSERT_EQ(ctx.virtRemaps[0][0].size(), 1u);
  EXPECT_EQ(ctx.virtRemaps[0][0][0].wGood, 32 * 2 + 1);
  EXPECT_EQ(ctx.virtRemaps[0][0][0].wDefect, 7 * 2);
  // The plane belongs to the defect block 14, not to the donor block 65, which lies on plane 1.
  EXPECT_EQ(ctx.virtRemaps[0][0][0].bPlane, 0);
}

// Donors come from partly good super blocks below the boundary, and a donor
// recounted to the threshold gives no more.
TEST(RemapAllocation, AcrossTheBoundaryRecountsAtOnce) {
  TableSettings s = WideDrive();
  s.enPartialGood = 1;
  s.rmpPartialThr = 2;
  CaptureSink sink;
  // Unit 0x20 starts with three bad slots and unit 0x10 with one. A single pair moves both to two,
  // which is the threshold.
  RemapContext ctx = Built(s, {Rec(0, 0, 0x20, 0x00), Rec(0, 1, 0x20, 0x02), Rec(0, 1, 0x10, 0x01)}, &sink);
  SortSuperBlocksByBadCount(ctx.badSuperBlocks);
  RemapPolicy policy;
  policy.partialRemapPolicy = 2;
  RemapHash hash{};
  RemapAcrossBoundary(ctx, policy, hash);
  EXPECT_TRUE(sink.contains("Boundary BU:0x0020\n"));
  EXPECT_EQ(Unit(ctx, 0x20).bState[0][0][0], kStateRemapped);
  EXPECT_EQ(Unit(ctx, 0x10).bState[0][0][0], kStateGivenRemap);
  // Plane 1 of die 0 in unit 0x10 is still good at this point. Only the immediate recount stops it
  // from being given away as well.
  EXPECT_EQ(Unit(ctx, 0x20).bState[0][0][1], kStateBad);  // 0x10 now counts 2 bad: no donor
  EXPECT_EQ(Unit(ctx, 0x10).wBadCnt, 2);
  EXPECT_EQ(Unit(ctx, 0x20).wBadCnt, 2);
}
