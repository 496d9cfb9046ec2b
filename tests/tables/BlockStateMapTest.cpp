/*
 * Checks the text maps of block states, the setters and recount behind them, and the lookups of
 * remap records. A test takes a context from MapFixture or builds a smaller one, puts state codes
 * into its super blocks, and compares the printed text character by character. The maps read the
 * codes as they stand, while the bad counts in front of a row are stored values that
 * RecountBadSlots works out anew. Printing sends the same text through the context's log, which
 * can be muted.
 */
#include "tables/BlockStateMap.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// SmallDrive with block unit 5 bad on die 0 plane 0, extended units 32-33.
RemapContext MapFixture() {
  TableSettings s = SmallDrive();
  s.extendedBlocks = 4;
  // A clear bit in the last value marks a bad plane: 0x02 has bit 0 clear and bit 1 set, so only
  // plane 0 is bad.
  return Built(s, {Rec(0, 0, 5, 0x02)});
}

}  // namespace

TEST(BlockStateMap, HeaderOfTwoPlanesAndTwoDies) {
  RemapContext ctx = MapFixture();
  EXPECT_EQ(StateMapHeaderText(ctx), std::string("Channel        0") + "  " + "   " + "\nBank       " + "  0" + "  1\n");
}

TEST(BlockStateMap, PlainFullAndDetailMaps) {
  RemapContext ctx = MapFixture();
  ctx.remaps[0][0][1] = {{0x1A, 5, 0x00, 1}};
  ctx.virtRemaps[0][1] = {{0x2F, 11, 0x01, 1}};  // block 11 = unit 5 plane 1
  SetBlockState(ctx, 0, 0, 1, 5, kStateRemapped);
  SetBlockState(ctx, 0, 1, 0, 5, 9);  // a code without a meaning
  SetBlockState(ctx, 0, 1, 1, 5, kStateGivenThenVirtual);
  const std::string header = StateMapHeaderText(ctx);
  // The plain map shows code 9 as a dash, the full map below shows the same slot as x.
  EXPECT_EQ(BlockStateMapText(ctx), header + "U#0005 (  1)|  x- --\n");
  EXPECT_EQ(FullStateMapText(ctx), header + "U#0005 (  1)|  xm xt\n");
  // The detail map prints where a block went. 0x2F is block 47, which with two planes is unit 23
  // (0x17) plane 1, hence 0017(1); the plain remap prints its 001A as it is.
  EXPECT_EQ(StateMapDetailText(ctx),
            "\n================Detail===============\n"
            "\nC:0 B:0\nU#0005 | xxxx     001A     \n"
            "\nC:0 B:1\nU#0005 | 0017(1)  \n");
  // Four extended blocks over two planes make two units, 32 and 33, printed in hex as 0020 and
  // 0021.
  EXPECT_EQ(ExtStateMapText(ctx), "Extend Block State\n" + header + "U#0020 (  0)|  -- --\nU#0021 (  0)|  -- --\n");
}

TEST(BlockStateMap, FullMapLetterOfEveryCode) {
  TableSettings s = SmallDrive();
  s.planes = 1;
  s.banks = 1;
  MapAllDies(s);
  RemapContext ctx(s);
  ctx.badSuperBlocks.resize(1);
  std::string letters;
  for (uint8_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13}) {
    ctx.badSuperBlocks[0].bState[0][0][0] = code;
    std::string row = FullStateMapText(ctx);
    // With one die and one plane a row ends in a single letter and a newline, so the letter is the
    // last character but one. Codes 9, 10 and 13 share the x of code 0.
    letters += row[row.size() - 2];
  }
  EXPECT_EQ(letters, "x-mevMVctxxFx");
}

TEST(BlockStateMap, SettingAMissingUnitChangesNothing) {
  RemapContext ctx = MapFixture();
  const std::string before = FullStateMapText(ctx) + ExtStateMapText(ctx);
  SetBlockState(ctx, 0, 0, 0, 6, kStateGivenRemap);    // no bad super block of unit 6
  SetBlockState(ctx, 0, 20, 0, 5, kStateGivenRemap);   // no such die
  SetExtBlockState(ctx, 0, 0, 0, 40, kStateBad);
  EXPECT_EQ(FullStateMapText(ctx) + ExtStateMapText(ctx), before);
  // A unit that exists does change, which shows that the calls above were ignored for their bad
  // indexes. Unit 33 is the second extended unit, so index 1.
  SetExtBlockState(ctx, 0, 1, 1, 33, kStateBad);
  EXPECT_EQ(ctx.extSuperBlocks[1].bState[0][1][1], kStateBad);
}

TEST(BlockStateMap, RecountCountsUnusableCodesPerLun) {
  TableSettings s = SmallDrive();
  s.luns = 2;
  s.blocksPerBank = 128;
  s.enSuperDie = 1;
  MapAllDies(s);  // die 3 = LUN 1 of bank 1
  RemapContext ctx(s);
  ctx.badSuperBlocks.resize(1);
  ctx.badSuperBlocks[0].wBlockUnit = 5;
  // Die 3 (banks + 1) is LUN 1; the unusable codes are 0, 5, 6 and 7.
  const struct {
    int die, plane;
    uint8_t code;
  } slots[] = {{0, 0, kStateBad},     {0, 1, kStateRemapped}, {1, 0, kStateGivenRemap},      {1, 1, kStateReserve},
               {2, 0, kStateVirtual}, {2, 1, kStateGivenThenVirtual}, {3, 0, kStateGivenVirtual}, {3, 1, kStateCollided}};
  // The codes are written straight into the slots and leave the counts alone, so the numbers below
  // can only come from the recount.
  for (const auto& slot : slots) ctx.badSuperBlocks[0].bState[0][slot.die][slot.plane] = slot.code;
  RecountBadSlots(ctx);
  EXPECT_EQ(ctx.badSuperBlocks[0].wBadCnt, 4);
  EXPECT_EQ(ctx.badSuperBlocks[0].wLun0BadCnt, 2);
  EXPECT_EQ(ctx.badSuperBlocks[0].wLun1BadCnt, 2);
  // The 18 characters behind the header are the unit and both LUN counts, which super-die mode
  // prints in place of one total.
  EXPECT_EQ(BlockStateMapText(ctx).substr(StateMapHeaderText(ctx).size(), 18), "U#0005 (  2,  2)| ");
}

TEST(BlockStateMap, PrintingGoesToThePortLogUnlessMuted) {
  RemapContext ctx = MapFixture();
  CaptureSink sink;
  ctx.log = TableLog(0, nullptr, &sink);
  PrintFullStateMap(ctx);
  EXPECT_EQ(sink.all('p'), FullStateMapText(ctx));
  // Two header lines and the row of unit 5.
  EXPECT_EQ(sink.lines.size(), 3u);  // one log call per line
  CaptureSink muted;
  ctx.log = TableLog(kMuteRemapLog, nullptr, &muted);
  PrintStateMapDetail(ctx);
  PrintBlockStateMap(ctx);
  EXPECT_TRUE(muted.lines.empty());
}

TEST(BlockStateMap, FindRecordsReturnZeroWhenAbsent) {
  RemapContext ctx = MapFixture();
  ctx.remaps[0][0][1] = {{0x1A, 5, 0x00, 0}, {0x1B, 5, 0x00, 1}};
  EXPECT_EQ(FindRemapRecord(ctx, 0, 0, 1, 5), 0x1B);  // the plane must match too
  EXPECT_EQ(FindRemapRecord(ctx, 0, 0, 1, 6), 0);
  ctx.virtRemaps[0][0] = {{0x2F, 11, 0, 1}};
  EXPECT_EQ(FindVirtRemapRecord(ctx, 0, 0, 11), 0x2F);
  EXPECT_EQ(FindVirtRemapRecord(ctx, 0, 0, 10), 0);
  // Channel 5 has no records, and the lookup answers zero there as well.
  EXPECT_EQ(FindVirtRemapRecord(ctx, 5, 0, 11), 0);
}
