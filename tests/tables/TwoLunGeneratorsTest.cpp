/*
 * Checks byte by byte the defect, early, remap and virtual remap pages made for a drive whose
 * banks span two LUNs. Each test takes the same base settings, builds a context from them, lets
 * one generator fill a page set and compares page 0 with a hex string. The first two tests feed in
 * defect records, while the other two write pairs and reserves straight into the context. The
 * pages differ mainly in how they number a LUN 1 block.
 */
#include "tables/TwoLunGenerators.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

namespace {

constexpr const char* kTwoLunFamily = " 52 51 34 37 56 41 30 56 30 30 30 00 ";

// One channel, two banks of two LUNs, two planes, 32 block units per die,
// LUN 1 offset 0x400; bank 1 (dies 1 and 3) not mapped.
TableSettings SuperDieDrive() {
  TableSettings s = SmallDrive();
  s.luns = 2;
  s.blocksPerBank = 128;
  s.enSuperDie = 1;
  s.lun1Offset = 0x400;
  s.pageSize = 128;
  MapAllDies(s);
  // Entries step by four per die. Bank 0 keeps dies 0 and 2, so die 2 in the tests is its LUN 1.
  s.dieMap[4 * 1] = s.dieMap[4 * 3] = kUnmappedDie;
  return s;
}

}  // namespace

TEST(TwoLunGenerators, DefectPageHasAHeadPerBank) {
  TableSettings s = SuperDieDrive();
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(0, 2, 0x10, 0x00)});
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenDefectTableSuperDie(ctx, pages));
  // The defect, remap and virtual remap pages all close with this count, low byte first, as 05 00.
  EXPECT_EQ(SuperDieEndCount(s), 5);
  ExpectPage(pages.page(TablePageSet::Defect, 0),
             std::string("E9 86 AA 55") + kTwoLunFamily +
                 "FB A0 00 00  05 00 01 00  10 04 02 00"  // bank 0: LUN 0 unit 5, LUN 1 unit 0x10 + 0x400
                 "FB A0 01 00"                            // bank 1 unmapped: its head alone
                 "FE D1 05 00",
             128);
}

TEST(TwoLunGenerators, EarlyPageNumbersLunOneAfterTheDie) {
  TableSettings s = SuperDieDrive();
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(0, 2, 0x10, 0x00)});
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenEarlyTableSuperDie(ctx, pages));
  // The 0x400 offset plays no part here: at 32 units per die, LUN 1's unit 0x10 becomes 0x20 +
  // 0x10 = 0x30.
  ExpectPage(pages.page(TablePageSet::Early, 0),
             std::string("45 79 AA 55") + kTwoLunFamily + "00 FB 05 00  02 FB 30 00  04 FE", 128);
}

TEST(TwoLunGenerators, RemapPageSharesThePlaneQuotaBetweenLuns) {
  TableSettings s = SuperDieDrive();
  RemapContext ctx = Built(s, {});
  ctx.remaps[0][0][0] = {{0x11, 0x05, 0x00, 0}};
  ctx.remaps[0][2][1] = {{0x12, 0x10, 0x02, 1}};
  ctx.reserves[0][0][0] = {{0x13, 0xFFFF, 0x00, 0}};
  ctx.reserves[0][2][0] = {{0x14, 0xFFFF, 0x02, 0}, {0x15, 0xFFFF, 0x02, 0}};
  // 8,056 virtual pairs leave a quota of (8064 - 2 - 8056) / 4 = 1.
  ctx.virtRemaps[0][0].resize(8056);
  ASSERT_EQ(CountRemapEntries(ctx), 1);
  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  ASSERT_TRUE(GenRemapTableSuperDie(ctx, amounts, pages));
  ExpectPage(pages.page(TablePageSet::Remap, 0),
             std::string("9E 68 55 AA") + kTwoLunFamily +
                 "A0 EB 00 00  E0 ED 00 00"
                 "E0 EA 00 00  05 00 11 00  FF FF 13 00"  // LUN 0's reserve fills the quota
                 "E0 EA 01 00  10 04 12 04"               // LUN 1 pair with the offset
                 "A0 EB 01 00  E0 ED 00 00  E0 EA 00 00  E0 EA 01 00"
                 "D1 EE 05 00",
             128);
  EXPECT_EQ(amounts[Amount::Remap], 2);
  EXPECT_EQ(amounts[Amount::Reserve], 1);

  ctx.virtRemaps[0][0].clear();  // room again: LUN 1 reserves follow, offset on the second word
  ASSERT_TRUE(GenRemapTableSuperDie(ctx, amounts, pages));
  const auto page = pages.page(TablePageSet::Remap, 0);
  // Byte 32 follows 16 bytes of page head, 8 of bank heads, 4 of plane head and LUN 0's 4-byte
  // pair. The filler word FFFF must stay without the offset.
  EXPECT_EQ(ToHex(page.subspan(32, 12)), "FF FF 13 00 FF FF 14 04 FF FF 15 04");
  // The same amounts went through both calls, so 3 rather than 4 shows that the count starts
  // afresh.
  EXPECT_EQ(amounts[Amount::Reserve], 3);
}

TEST(TwoLunGenerators, VirtualRemapPageOffsetsLunOneBlocks) {
  TableSettings s = SuperDieDrive();
  s.pageSize = 64;
  RemapContext ctx = Built(s, {});
  ctx.virtRemaps[0][0] = {{0x20, 0x0A, 0x00, 0}};
  ctx.virtRemaps[0][2] = {{0x21, 0x0B, 0x02, 1}};
  // Reserves hold units, which are doubled and given their plane, whereas the virtual pairs above
  // already hold block numbers and gain just 0x800: 0x0B becomes 0x80B.
  ctx.reserves[0][2][1] = {{0x13, 0xFFFF, 0x02, 1}};
  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  ASSERT_TRUE(GenVirtualRemapTableSuperDie(ctx, amounts, pages));
  ExpectPage(pages.page(TablePageSet::VirtualRemap, 0),
             std::string("41 56 AA 55") + kTwoLunFamily +
                 "CD AB 00 00  0A 00 20 00  0B 08 21 08"  // LUN 1 blocks + 0x400 x 2
                 "FF FF 27 08"                            // (0x400 + 0x13) x 2 + plane 1
                 "CD AB 01 00  BA DC 05 00",
             64);
  EXPECT_EQ(amounts[Amount::Virtual], 2);
  EXPECT_EQ(amounts[Amount::ChannelVirtualReserve], 1);
}
