/*
 * Checks the path of defect records from a zero-ended list of packed words to the counts per super
 * block. The list is first merged, stripped of dies that are gone and topped up with planned bad
 * units. BuildDefectVectors then spreads it over vectors per channel and die, from which
 * BuildSuperBlockBadInfo and InitExtSBUInfo make the normal and extended super blocks, so the
 * tests call them in that order. In a record's bGid a clear plane bit means that the plane is bad.
 */
#include "tables/DefectRecords.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

TEST(DefectRecords, RecordFieldsFollowTheWordLayout) {
  GdpDefectRec r{0x87A50123};  // channel 2, die 7, bGid 0xA5, block unit 0x0123
  EXPECT_EQ(r.blockUnit(), 0x0123);
  EXPECT_EQ(r.gid(), 0xA5);
  EXPECT_EQ(r.die(), 7);
  EXPECT_EQ(r.channel(), 2);
  // The channel sits above the die in the top byte: 2 * 64 + 7 = 0x87. bGid fills the next byte
  // and the block unit the low 16 bits.
  EXPECT_EQ(r.chBank(), 0x87);
  EXPECT_EQ(GdpDefectRec::Make(2, 7, 0x0123, 0xA5).raw, 0x87A50123u);
}

// Records with the same channel, die and unit are joined by ANDing their bGid, since a clear bit
// means bad: 0x03 & 0x05 = 0x01, and 0x0E & 0x0B & 0x0D = 0x08. The result stays where the first
// of them stood.
TEST(DefectRecords, MergeFoldsRecordsOfOneUnitAndDie) {
  struct Case {
    const char* name;
    std::initializer_list<uint32_t> in;
    std::vector<uint32_t> out;
  };
  const Case cases[] = {
      {"planes bad in either stay bad", {Rec(1, 0, 0x10, 0x03), Rec(1, 0, 0x10, 0x05)}, {Rec(1, 0, 0x10, 0x01)}},
      {"other die is another unit", {Rec(0, 0, 5, 0x03), Rec(0, 1, 5, 0x03)}, {Rec(0, 0, 5, 0x03), Rec(0, 1, 5, 0x03)}},
      {"exact copies go", {Rec(0, 0, 7, 1), Rec(0, 0, 3, 1), Rec(0, 0, 7, 1)}, {Rec(0, 0, 7, 1), Rec(0, 0, 3, 1)}},
      {"first position keeps the merge",
       {Rec(0, 0, 7, 0x0E), Rec(0, 0, 3, 1), Rec(0, 0, 7, 0x0B), Rec(0, 0, 7, 0x0D)},
       {Rec(0, 0, 7, 0x08), Rec(0, 0, 3, 1)}},
      {"empty list", {}, {}},
  };
  for (const Case& c : cases) {
    auto list = List(c.in);
    MergeDuplicateRecords(list);
    EXPECT_EQ(Records(list), c.out) << c.name;
    // Merging shortens the list, so a zero word must follow the last kept record; readers stop
    // there.
    EXPECT_EQ(list[c.out.size()], 0u) << c.name;
  }
}

TEST(DefectRecords, RemoveRecordsOfDieCompactsTheList) {
  auto single = List({Rec(0, 1, 5, 0)});
  RemoveRecordsOfDie(single, GdpDefectRec::ChBank(0, 1));
  EXPECT_TRUE(Records(single).empty());

  // The records to drop stand in the middle and at the end, so both closing a gap and ending the
  // list earlier are covered.
  auto list = List({Rec(0, 0, 1, 1), Rec(0, 1, 2, 1), Rec(2, 0, 3, 1), Rec(0, 1, 4, 1)});
  RemoveRecordsOfDie(list, GdpDefectRec::ChBank(0, 1));
  EXPECT_EQ(Records(list), (std::vector<uint32_t>{Rec(0, 0, 1, 1), Rec(2, 0, 3, 1)}));
}

TEST(DefectRecords, UnmappedDiesLoseTheirRecordsOnBothLuns) {
  std::array<uint8_t, 32> dieList, remap;
  dieList.fill(0xFF);
  remap.fill(0xFF);
  dieList[0] = 0x00;  // channel 0 bank 0, still held
  dieList[1] = 0x01;  // channel 0 bank 1, no longer held
  remap[0] = 0x00;
  auto list = List({Rec(0, 0, 1, 1), Rec(0, 1, 2, 1), Rec(0, 3, 3, 1), Rec(1, 1, 4, 1)});
  CaptureSink sink;
  TableLog log(0, nullptr, &sink);
  // Bank 1 of channel 0 is in dieList but not in remap, so its records go. Die 3 goes with it,
  // being bank 1 of LUN 1 (2 banks + 1). The record of channel 1 stays, as dieList never named
  // that channel.
  RemoveUnmappedDieRecords(list, dieList, remap, 2, 2, log);
  EXPECT_EQ(Records(list), (std::vector<uint32_t>{Rec(0, 0, 1, 1), Rec(1, 1, 4, 1)}));
  EXPECT_TRUE(sink.contains("REM C:0 B:1 Bad List\n"));
  EXPECT_TRUE(sink.contains("REM LUN1 C:0 B:3  Bad List\n"));
}

TEST(DefectRecords, InsertPlaneBadRecordFillsEachPlaneToTheMinimum) {
  TableSettings s = SmallDrive();  // 32 block units, 2 planes
  s.dieMap.fill(kUnmappedDie);
  s.dieMap[0] = 0;  // only channel 0 die 0
  // The least number of bad units per plane. Each plane already has one, so two more are needed on
  // each.
  s.perPlaneBad = 3;
  // Plane 0 has one bad unit (10); plane 1 has one (31).
  auto list = List({Rec(0, 0, 10, 0x02), Rec(0, 0, 31, 0x01)});
  TableLog log(0, nullptr, &DiscardSink());
  // An added record has 0x80 set and the bit of its bad plane clear: 0x82 for plane 0, 0x81 for
  // plane 1. Merging ANDs them, so unit 31 becomes 0x01 & 0x82 = 0x00 and unit 30 becomes 0x82 &
  // 0x81 = 0x80.
  ASSERT_TRUE(InsertPlaneBadRecord(s, list, log));
  // Plane 0 takes units 31 and 30; plane 1 (31 already bad) takes 30 and 29.
  // Unit 31 merges with the existing record (flag cleared), unit 30's two
  // one-plane records merge into one with both planes bad.
  EXPECT_EQ(Records(list), (std::vector<uint32_t>{Rec(0, 0, 10, 0x02), Rec(0, 0, 31, 0x00), Rec(0, 0, 30, 0x80),
                                                  Rec(0, 0, 29, 0x81)}));
}

TEST(DefectRecords, InsertPlaneBadRecordFailsWhenTheBufferIsFull) {
  TableSettings s = SmallDrive();
  s.perPlaneBad = 3;
  // The list has room for four words. Two records are in it and one word must stay zero, which
  // leaves a single free place where each plane still lacks two units.
  auto list = List({Rec(0, 0, 10, 0x02), Rec(0, 0, 31, 0x01)}, 4);
  CaptureSink sink;
  TableLog log(0, nullptr, &sink);
  EXPECT_FALSE(InsertPlaneBadRecord(s, list, log));
  EXPECT_NE(log.lastError().find("record buffer"), std::string::npos);
  EXPECT_EQ(list.back(), 0u);  // the list still ends with its zero word
}

TEST(DefectRecords, VectorsSortRecordsByUnitAndPlaceExtendedOnes) {
  TableSettings s = SmallDrive();
  s.extendedBlocks = 4;  // block units 32 and 33 are extended; total 34
  RemapContext ctx(s);
  // Units run from 0 to 33, so unit 34 is dropped, as is the record of die 20, which the drive
  // does not have. Unit 32 goes to the extended vectors.
  auto list = List({Rec(0, 0, 5, 0x01), Rec(0, 0, 32, 0x02), Rec(0, 0, 2, 0x00), Rec(0, 0, 34, 0x00),
                    Rec(0, 20, 3, 0x00), Rec(0, 0, 5, 0x02)});
  BuildDefectVectors(ctx, list);
  const auto& d = ctx.defects[0][0];
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].wBlockUnit, 2);
  EXPECT_EQ(d[1].wBlockUnit, 5);
  EXPECT_EQ(d[1].bGid, 0x01);  // records of one unit keep their list order
  EXPECT_EQ(d[2].bGid, 0x02);
  ASSERT_EQ(ctx.extDefects[0][0].size(), 1u);
  EXPECT_EQ(ctx.extDefects[0][0][0].wBlockUnit, 32);
  EXPECT_EQ(ctx.extDefects[0][0][0].bChBank, 0x00);
}

TEST(DefectRecords, SuperBlocksCountBadSlotsOfMappedDies) {
  TableSettings s = SmallDrive();
  s.extendedBlocks = 4;
  RemapContext ctx(s);
  BuildDefectVectors(ctx, List({Rec(0, 0, 5, 0x02), Rec(0, 1, 5, 0x00), Rec(0, 1, 7, 0x03)}));
  BuildSuperBlockBadInfo(ctx);
  InitExtSBUInfo(ctx);
  ASSERT_EQ(ctx.badSuperBlocks.size(), 2u);
  const SuperBlockBadInfo& b5 = ctx.badSuperBlocks[0];
  EXPECT_EQ(b5.wBlockUnit, 5);
  // Die 0 adds one bad plane (0x02) and die 1 adds two (0x00).
  EXPECT_EQ(b5.wBadCnt, 3);
  EXPECT_EQ(b5.bState[0][0][0], 0);
  EXPECT_EQ(b5.bState[0][0][1], 1);
  EXPECT_EQ(b5.bState[0][1][0], 0);
  EXPECT_EQ(b5.bState[0][1][1], 0);
  EXPECT_EQ(ctx.badSuperBlocks[1].wBlockUnit, 7);  // an entry without bad planes
  EXPECT_EQ(ctx.badSuperBlocks[1].wBadCnt, 0);
  ASSERT_EQ(ctx.extSuperBlocks.size(), 2u);
  EXPECT_EQ(ctx.extSuperBlocks[0].wBlockUnit, 32);
  EXPECT_EQ(ctx.extSuperBlocks[1].wBadCnt, 0);
}

TEST(DefectRecords, EmptyListStillListsEveryExtendedUnit) {
  TableSettings s = SmallDrive();
  s.extendedBlocks = 6;
  RemapContext ctx(s);
  BuildDefectVectors(ctx, List({}));
  BuildSuperBlockBadInfo(ctx);
  InitExtSBUInfo(ctx);
  EXPECT_TRUE(ctx.badSuperBlocks.empty());
  // Six extended blocks over two planes make three units, listed although none has a defect.
  EXPECT_EQ(ctx.extSuperBlocks.size(), 3u);
  EXPECT_TRUE(ctx.defects[0][0].empty());
}

TEST(DefectRecords, SuperDieModeSplitsCountsByLun) {
  TableSettings s = SmallDrive();
  s.luns = 2;
  s.blocksPerBank = 128;
  s.enSuperDie = 1;
  MapAllDies(s);  // dies 0-1 LUN 0, dies 2-3 LUN 1
  RemapContext ctx(s);
  // Die 3 has one bad plane and counts for LUN 1, die 0 has two and counts for LUN 0. The total is
  // their sum, 3.
  BuildDefectVectors(ctx, List({Rec(0, 3, 5, 0x02), Rec(0, 0, 5, 0x00)}));
  BuildSuperBlockBadInfo(ctx);
  ASSERT_EQ(ctx.badSuperBlocks.size(), 1u);
  EXPECT_EQ(ctx.badSuperBlocks[0].wLun0BadCnt, 2);
  EXPECT_EQ(ctx.badSuperBlocks[0].wLun1BadCnt, 1);
  EXPECT_EQ(ctx.badSuperBlocks[0].wBadCnt, 3);
}

TEST(DefectRecords, SortsAreStable) {
  std::vector<SuperBlockBadInfo> blocks(4);
  const uint16_t units[] = {9, 3, 7, 1}, counts[] = {2, 1, 2, 1};
  for (size_t i = 0; i < 4; ++i) blocks[i].wBlockUnit = units[i], blocks[i].wBadCnt = counts[i];
  SortSuperBlocksByBadCount(blocks);
  // Units 3 and 1 have one bad slot, units 9 and 7 have two. Within each pair the earlier order
  // holds, so 3 stays before 1 and 9 before 7.
  EXPECT_EQ((std::vector<uint16_t>{blocks[0].wBlockUnit, blocks[1].wBlockUnit, blocks[2].wBlockUnit,
                                   blocks[3].wBlockUnit}),
            (std::vector<uint16_t>{3, 1, 9, 7}));
  SortSuperBlocksByBlockUnit(blocks);
  EXPECT_EQ(blocks[0].wBlockUnit, 1);
  EXPECT_EQ(blocks[3].wBlockUnit, 9);
}

TEST(DefectRecords, UnsetLoaderBlocksAddNoPlaneBit) {
  struct Case {
    uint16_t b0, b1;
    uint8_t bits;
  };
  // Each set block adds the bit of its own number: 1 and 3 give 0x02 | 0x08 = 0x0A. Both 0xFF and
  // 0xFFFF stand for an unset block and add nothing.
  const Case cases[] = {{0, 1, 0x03}, {1, 3, 0x0A}, {0xFF, 0xFF, 0x00}, {0xFFFF, 2, 0x04}, {2, 0xFFFF, 0x04}};
  for (const Case& c : cases) EXPECT_EQ(LoaderBlockPlaneBits(c.b0, c.b1), c.bits) << c.b0 << "," << c.b1;
}
