/*
 * Tests the checks made on finished remap tables: that a lookup hash can take the entries, and
 * that a page has an end marker and uses no replacement twice or outside its die. The hash tests
 * feed single entries in and watch the bucket counters. The page tests build pages from hex, or
 * with the real generators, and hand them to VerifyRemapTable or VerifyVirtRemapTable, looking at
 * the verdict and in places the logged line.
 */
#include "tables/RemapVerify.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// With one plane a unit number equals its block number, and 0x4000 blocks leave room for the
// widely spaced keys used below.
TableSettings OnePlane() {
  TableSettings s;
  s.planes = 1;
  s.banks = 1;
  s.channels = 2;
  s.blocksPerBank = 0x4000;
  return s;
}

}  // namespace

TEST(RemapHash, FourPerBucketThenTheSecondBucketThenRefusal) {
  TableSettings s = OnePlane();
  // With channel 0 and chip enable 0 the key is the block itself; these nine
  // keys share first bucket 5 (the last through channel 1's key bits).
  const std::pair<int, uint16_t> keys[] = {{0, 0x0005}, {0, 0x0805}, {0, 0x1005}, {0, 0x1805}, {0, 0x2004},
                                           {0, 0x2804}, {0, 0x3004}, {0, 0x3804}, {1, 0x0007}};
  for (auto [ch, bu] : keys) EXPECT_EQ(RemapHashBucket(RemapHashKey(s, ch, 0, 0, bu)), 5) << bu;
  RemapHash hash{};
  CaptureSink sink;
  TableLog log(0, nullptr, &sink);
  // The first four keys fill bucket 5. The next four find it full and go to the second bucket,
  // 0x400 further on at 0x405.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(VerifyRemapEntries(s, keys[i].first, 0, 0, keys[i].second, hash, log)) << i;
  EXPECT_EQ(hash[5], 4);
  EXPECT_EQ(hash[0x405], 4);
  EXPECT_FALSE(VerifyRemapEntries(s, 1, 0, 0, 0x0007, hash, log));
  // A refused entry is still counted, so the counter reads 5 though a bucket holds four. The log
  // shows that 5 and the bucket in decimal, 1029.
  EXPECT_EQ(hash[0x405], 5);
  EXPECT_EQ(sink.all('d'),
            "=====================================================\n"
            "Fail: CH=1, CE=0, DIE=0, BLK= 7, Entry=1029 (5) \n");
}

TEST(RemapHash, ReserveKeyIsFreeAndRefusalsNeverWrapTheCounter) {
  TableSettings s = OnePlane();
  RemapHash hash{};
  TableLog log(0, nullptr, &DiscardSink());
  EXPECT_TRUE(VerifyRemapEntries(s, 0, 0, 0, 0xFFFF, hash, log));
  EXPECT_EQ(hash, RemapHash{});
  // The same key eight times fills both of its buckets; entries are counted without regard to
  // repeats.
  for (int i = 0; i < 8; ++i) VerifyRemapEntries(s, 0, 0, 0, 5, hash, log);
  for (int i = 0; i < 400; ++i) EXPECT_FALSE(VerifyRemapEntries(s, 0, 0, 0, 5, hash, log)) << i;
  // Counting on from 4 would reach 404, which does not fit in eight bits. The counter stops at
  // 255, since a wrapped one would look as if it had room again.
  EXPECT_EQ(hash[0x405], 0xFF);
}

TEST(RemapHash, KeyCarriesChipEnableAndLun) {
  struct Case {
    const char* name;
    uint8_t enSuperDie;
    int die;
    uint16_t bu;
    uint32_t key;
  };
  // Two banks, two LUNs, two planes, LUN 1 offset 0x100; bank 1 is chip enable 5.
  const Case cases[] = {
      {"bank 1", 0, 1, 0x10, (5u << 3) << 14 | 0x21},
      {"LUN 1 adds offset x planes", 0, 3, 0x10, 1u << 21 | (5u << 3) << 14 | (0x21 + 0x200)},
      {"super die: LUN by the unit", 1, 0, 0x110, 1u << 21 | 0x221},
      {"super die: at the offset is LUN 0", 1, 0, 0x100, 0x201},
      {"high block bits", 0, 0, 0x2100, 1u << 24 | 0x0201},
  };
  // The plane is 1 throughout, so unit 0x10 is block 0x10 x 2 + 1 = 0x21. Unit 0x2100 gives
  // 0x4201, whose bit 14 moves up to bit 24 and leaves 0x0201 below. Bit 21 is the LUN: die 3 is
  // bank 1 on LUN 1, while in super die mode a unit has to be above the offset, not at it.
  for (const Case& c : cases) {
    TableSettings s;
    s.banks = 2;
    s.luns = 2;
    s.planes = 2;
    s.lun1Offset = 0x100;
    s.enSuperDie = c.enSuperDie;
    s.fwBankSet = {0, 5, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(RemapHashKey(s, 0, c.die, 1, c.bu), c.key) << c.name;
  }
}

namespace {

// A remap or virtual page of channel 0 from hex items after the signature.
TablePageSet PageOf(TablePageSet::Slot slot, PageKind kind, const std::string& items, uint32_t pageSize = 64) {
  TablePageSet pages(pageSize);
  auto page = pages.newPage(slot, 0);
  SetTablePageSignature(page, int(kind));
  auto bytes = Hex(items);
  // The signature takes the first 16 bytes. The copy is unchecked, so at the default page size the
  // items may fill at most 48 bytes, or twelve word pairs.
  std::copy(bytes.begin(), bytes.end(), page.begin() + 16);
  return pages;
}

// Counts matching lines, not matches: a line that holds the text twice adds one.
int Count(const CaptureSink& sink, std::string_view part) {
  int n = 0;
  for (const Line& l : sink.lines) n += l.text.find(part) != std::string::npos;
  return n;
}

}  // namespace

TEST(RemapVerify, PageChecks) {
  struct Case {
    const char* name;
    bool virtualPage;
    const char* items;
    bool ok;
    // Null when the case has no particular log line to look for.
    const char* line;
  };
  // Remap pages name units and virtual pages name blocks. On this drive of 64 blocks per die, unit
  // 0x10 on plane 1 is reported as block 0x21, and unit 0x20 is out of range because 0x20 x 2 =
  // 0x40.
  const Case cases[] = {
      {"markers only", false, "A0 EB 00 00 E0 ED 00 00 E0 EA 00 00 D1 EE 02 00", true, "Verify RMP TBL C0===\n"},
      {"one replacement for two units", false,
       "A0 EB 00 00 E0 ED 00 00 E0 EA 01 00 05 00 10 00 06 00 10 00 D1 EE 02 00", false,
       "ReMap Collison! Ch 0, Bank 0, , Block 0x0021\n"},
      {"same replacement on two dies", false, "A0 EB 00 00 05 00 10 00 A0 EB 01 00 06 00 10 00 D1 EE 02 00", true,
       nullptr},
      {"reserve pairs never count", false, "A0 EB 00 00 FF FF 00 7F FF FF 00 7F D1 EE 02 00", true, nullptr},
      {"replacement outside the die", false, "A0 EB 00 00 05 00 20 00 D1 EE 02 00", false,
       "RemapBlock over block unit number!! 0x0020 > 0x0040\n"},
      {"no end marker", false, "A0 EB 00 00 05 00 10 00", false, "has no end marker"},
      {"distinct blocks", true, "CD AB 00 00 0B 00 21 00 0C 00 22 00 FF FF 21 00 BA DC 02 00", true,
       "Verify V-RMP TBL C0 ===\n"},
      {"a block twice", true, "CD AB 01 00 0B 00 21 00 0C 00 21 00 BA DC 02 00", false,
       "######### - VReMap Collison! Ch 0, Bank 1, Block 0x0021\n"},
      {"block outside the die", true, "CD AB 00 00 0B 00 40 00 BA DC 02 00", false,
       "######### - VRemapBlock over block number!!\n"},
  };
  for (const Case& c : cases) {
    RemapContext ctx(SmallDrive());
    CaptureSink sink;
    ctx.log = TableLog(0, nullptr, &sink);
    if (c.virtualPage) {
      TablePageSet pages = PageOf(TablePageSet::VirtualRemap, PageKind::VirtualRemap, c.items);
      EXPECT_EQ(VerifyVirtRemapTable(ctx, 0, pages), c.ok) << c.name;
    } else {
      TablePageSet pages = PageOf(TablePageSet::Remap, PageKind::Remap, c.items);
      EXPECT_EQ(VerifyRemapTable(ctx, 0, pages), c.ok) << c.name;
    }
    if (c.line) {
      EXPECT_EQ(Count(sink, c.line), 1) << c.name;
    }
  }
}

TEST(RemapVerify, SuperDieReplacementsMapBackToLunOne) {
  TableSettings s = SmallDrive();
  s.luns = 2;
  s.blocksPerBank = 128;  // 32 units per die, 64 blocks per die
  s.enSuperDie = 1;
  // Taking the offset off 0x410 gives unit 0x10, inside the 32 units of a die; taken as it stands
  // it would be out of range.
  s.lun1Offset = 0x400;
  MapAllDies(s);
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  // The same replacement 0x10 on LUN 0 and (0x410) on LUN 1 of bank 0 are
  // different blocks.
  TablePageSet pages =
      PageOf(TablePageSet::Remap, PageKind::Remap, "A0 EB 00 00 E0 EA 00 00 05 00 10 00 05 04 10 04 D1 EE 05 00");
  EXPECT_TRUE(VerifyRemapTable(ctx, 0, pages));
}

TEST(RemapVerify, GeneratedPagesPass) {
  TableSettings s = SmallDrive();
  s.pageSize = 128;
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  // Indexed by channel, die and plane. An entry names the substitute first and the replaced unit
  // second, the reverse of the page order; 0xFFFF as the second marks a reserve. Substitute 0x10
  // may appear again on die 1, as dies are checked separately.
  ctx.remaps[0][0][0] = {{0x10, 0x05, 0, 0}, {0x11, 0x06, 0, 0}};
  ctx.remaps[0][1][1] = {{0x10, 0x05, 1, 1}};
  ctx.virtRemaps[0][0] = {{0x2F, 0x0B, 0, 1}};
  ctx.reserves[0][0][0] = {{0x12, 0xFFFF, 0, 0}};
  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  ASSERT_TRUE(GenRemapTable(ctx, amounts, pages));
  ASSERT_TRUE(GenVirtualRemapTable(ctx, amounts, pages));
  EXPECT_TRUE(VerifyRemapTable(ctx, 0, pages));
  EXPECT_TRUE(VerifyVirtRemapTable(ctx, 0, pages));
  EXPECT_FALSE(VerifyRemapTable(ctx, 1, pages));  // no such channel
}
