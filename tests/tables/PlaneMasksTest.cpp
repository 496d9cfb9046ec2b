/*
 * Exercises the conversions between plane masks and plane codes, the search for the worst plane
 * and die, and the removal of remap pairs. In a mask a set bit is a good plane, which is why 0x00
 * stands for a unit with both planes bad. The list tests fill a RemapContext by hand and call one
 * function on it, so they do not depend on how the lists are normally built.
 */
#include "tables/PlaneMasks.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

// Below four planes the low nibble is replaced by the number of the lowest good plane, or by 2
// when there is none. So 0x03 becomes 0, and 0xA2 becomes 0xA1 with its high nibble kept.
TEST(PlaneMasks, AllPlaneMaskAndPlaneCodes) {
  struct Case {
    uint8_t planes, gid, written;
  };
  const Case cases[] = {
      {4, 0x25, 0x25}, {4, 0x0A, 0x0A},                    // four planes: bGid unchanged
      {2, 0x00, 0x02}, {2, 0x02, 0x01}, {2, 0x01, 0x00},   // no plane, plane 1, plane 0 good
      {2, 0x03, 0x00}, {2, 0xA2, 0xA1}, {2, 0x80, 0x82},   // flags stay in the high nibble
      {3, 0x25, 0x20}, {3, 0x20, 0x22}, {1, 0x01, 0x00},
  };
  for (const Case& c : cases) {
    TableSettings s;
    s.planes = c.planes;
    EXPECT_EQ(ConvertGidPlaneBits(s, c.gid), c.written) << int(c.planes) << " planes, bGid " << int(c.gid);
  }
  TableSettings s;
  for (auto [planes, mask] : {std::pair{4, 0x0F}, {3, 0x07}, {2, 0x03}, {1, 0x01}}) {
    s.planes = uint8_t(planes);
    EXPECT_EQ(GetAllPlaneMask(s), mask);
  }
}

TEST(PlaneMasks, ReadingAPlaneCodeGivesTheMaskBack) {
  TableSettings two;
  two.planes = 2;
  const std::pair<uint8_t, uint8_t> codes[] = {{0, 1}, {1, 2}, {2, 0}, {7, 0}};
  for (auto [code, mask] : codes) EXPECT_EQ(ConvertPlaneType(two, code), mask) << int(code);
  // A bad plane 0 with a good plane 1 survives the round trip.
  EXPECT_EQ(ConvertPlaneType(two, ConvertGidPlaneBits(two, 0x02) & 0x0F), 0x02);
  TableSettings four;
  four.planes = 4;
  EXPECT_EQ(ConvertPlaneType(four, 0x0B), 0x0B);
}

TEST(PlaneMasks, SuperDieModeNeedsExactlyOneAndTwoLuns) {
  struct Case {
    uint8_t enSuperDie, luns;
    bool mode;
  };
  for (const Case& c : {Case{1, 2, true}, Case{1, 1, false}, Case{2, 2, false}, Case{0, 2, false}}) {
    TableSettings s;
    s.enSuperDie = c.enSuperDie;
    s.luns = c.luns;
    EXPECT_EQ(IsSuperDieMode(s), c.mode) << int(c.enSuperDie) << "/" << int(c.luns);
  }
}

// Two dies tie at five bad units on plane 1. Channel 0 die 1 must be reported, because it is met
// first and a later equal count does not replace it.
TEST(PlaneMasks, WorstPlaneAndDieKeepTheFirstOnTies) {
  TableSettings s = SmallDrive();
  s.channels = 2;
  MapAllDies(s);
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  // Channel 0 die 1 and channel 1 die 0: five bad units on plane 1 each.
  for (uint16_t bu = 1; bu <= 5; ++bu) {
    ctx.defects[0][1].push_back({bu, 0x01, 0, 0, 0});
    ctx.defects[1][0].push_back({bu, 0x01, 0, 0, 0});
  }
  ctx.defects[1][1].push_back({9, 0x00, 0, 0, 0});  // both planes: die count 2
  CaptureSink sink;
  ctx.log = TableLog(0, nullptr, &sink);
  EXPECT_EQ(GetMaxBadPerPlane(ctx), 5);
  EXPECT_TRUE(sink.contains("MAX Bad C:0 B:1 PL:1 Plane Count = 5\n"));
  EXPECT_EQ(GetMaxBadPerDie(ctx), 5);
  EXPECT_TRUE(sink.contains("MAX Bad C:0 B:1 Count = 5\n"));
}

// Two entries name defect unit 7, and only the one with donor 0x20 may go. A second call would be
// needed for the other.
TEST(PlaneMasks, RemovingPairsTakesOnlyTheFirstMatch) {
  TableSettings s = SmallDrive();
  RemapContext ctx(s);
  auto& list = ctx.remaps[0][1][1];
  list = {{0x20, 7, 0x01, 1}, {0x21, 7, 0x01, 1}, {0x22, 8, 0x01, 1}};
  EXPECT_TRUE(RemoveRemapPair(ctx, 0, 1, 1, 7));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].wGood, 0x21);
  EXPECT_FALSE(RemoveRemapPair(ctx, 0, 1, 0, 8));  // wrong plane

  // Virtual pairs hold block numbers, unit * planes + plane, so block 14 is plane 0 of the same
  // unit and must survive.
  ctx.virtRemaps[0][0] = {{40, 15, 0, 1}, {41, 14, 0, 0}};  // block 15 = unit 7 plane 1
  EXPECT_TRUE(RemoveVirtualRemapPair(ctx, 0, 0, 1, 7));
  ASSERT_EQ(ctx.virtRemaps[0][0].size(), 1u);
  EXPECT_EQ(ctx.virtRemaps[0][0][0].wGood, 41);
  EXPECT_FALSE(RemoveVirtualRemapPair(ctx, 0, 0, 1, 7));
}

// The two super block lists are emptied in any case, but the lists of a die are cleared only while
// the die map has an entry for it.
TEST(PlaneMasks, ClearingLeavesListsOfUnmappedDies) {
  TableSettings s = SmallDrive();
  s.dieMap.fill(kUnmappedDie);
  RemapContext ctx(s);
  ctx.badSuperBlocks.resize(2);
  ctx.extSuperBlocks.resize(1);
  ctx.defects[0][0].push_back({});
  ctx.remaps[0][0][0].push_back({});
  ClearRemapLists(ctx);
  EXPECT_TRUE(ctx.badSuperBlocks.empty());
  EXPECT_TRUE(ctx.extSuperBlocks.empty());
  EXPECT_EQ(ctx.defects[0][0].size(), 1u);
  EXPECT_EQ(ctx.remaps[0][0][0].size(), 1u);

  ctx.settings.dieMap[0] = 0;
  ClearRemapLists(ctx);
  EXPECT_TRUE(ctx.defects[0][0].empty());
  EXPECT_TRUE(ctx.remaps[0][0][0].empty());
}
