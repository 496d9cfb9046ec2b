/*
 * Builds small drives in memory, runs the table generators on them and compares the resulting
 * pages byte by byte. Settings and defect records go into a RemapContext, whose defect vectors,
 * remap lists and block states the generators read; they write into a TablePageSet and report
 * through the context's log. The page set must have the page size of the settings, and derived
 * data such as bad slot counts must be current before a generator runs. A table that doesn't fit,
 * or unusable settings, makes the generator return false with a message in the log. The last tests
 * copy finished pages into the work buffer and check log routing.
 */
#include "tables/TableGenerators.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"
#include "tables/BlockStateMap.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// These twelve bytes follow a four-byte tag in the defect, early, remap and virtual remap pages.
// The closing space lets item bytes be appended directly.
constexpr const char* kFamily = "52 51 34 37 56 41 30 56 30 30 30 00 ";

// Gives the 16 signature bytes, so a 64-byte page has 48 bytes left for its items.
std::string Sig(const char* tag) { return std::string(tag) + " " + kFamily; }

}  // namespace

// A page is a run of four-byte items: a head for each mapped die, its defects, then an end item
// with die count and channel. A defect holds the unit, a code and the channel, so unit 0x102 of
// channel 1 with both planes bad reads 02 01 02 01. A set low bit in a record's last argument
// marks a good plane.
TEST(TableGenerators, DefectPagePerChannel) {
  TableSettings s = SmallDrive();
  s.channels = 3;
  s.blocksPerBank = 1024;  // 512 block units per die
  s.extendedBlocks = 4;    // units 512 and 513 are extended
  MapAllDies(s);
  // The die map is indexed by channel + 4 x die. The record for channel 1 die 0 further down
  // therefore falls on an unmapped die and must not appear in the page.
  s.dieMap[1 + 4 * 0] = kUnmappedDie;  // channel 1 die 0
  s.dieMap[2 + 4 * 0] = kUnmappedDie;  // channel 2 has no mapped die
  s.dieMap[2 + 4 * 1] = kUnmappedDie;
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(0, 1, 0x201, 0x01), Rec(0, 0, 7, 0x00), Rec(0, 1, 3, 0x21),
                               Rec(1, 1, 0x102, 0x00), Rec(1, 0, 9, 0x00)});
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenDefectTable(ctx, pages));
  ExpectPage(pages.page(TablePageSet::Defect, 0),
             Sig("E9 86 AA 55") +
                 "FB A0 00 00  05 00 01 00  07 00 02 00"   // die 0: plane 0 bad -> code 1, both bad -> 2
                 "FB A0 01 00  03 00 20 00  01 02 00 00"   // die 1: flags kept; extended unit 0x201 last
                 "FE D1 02 00",
             64);
  ExpectPage(pages.page(TablePageSet::Defect, 1), Sig("E9 86 AA 55") + "FB A0 01 01  02 01 02 01  FE D1 02 01", 64);
  ExpectPage(pages.page(TablePageSet::Defect, 2), Sig("E9 86 AA 55") + "FE D1 02 02", 64);
  EXPECT_TRUE(pages.page(TablePageSet::Defect, 3).empty());  // beyond the channel count
  EXPECT_TRUE(pages.page(TablePageSet::Defect, 4).empty());  // never another slot's page
}

TEST(TableGenerators, TableThatDoesNotFitFailsNamingTableAndChannel) {
  TableSettings s = SmallDrive();
  s.channels = 2;
  MapAllDies(s);
  // Channel 1 die 0: head, 12 defects and the end need 56 bytes; 48 are there.
  std::vector<uint32_t> records;
  for (uint16_t bu = 1; bu <= 12; ++bu) records.push_back(Rec(1, 0, bu, 0x00));
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  // A zero word ends the record list that BuildDefectVectors takes.
  records.push_back(0);
  BuildDefectVectors(ctx, records);
  TablePageSet pages(s.pageSize);
  EXPECT_FALSE(GenDefectTable(ctx, pages));
  // The log keeps the last error even though its output goes to the discarding sink.
  EXPECT_EQ(ctx.log.lastError(), "Defect table of channel 1 does not fit in one page (64 bytes)\n");
  // Nothing was written past the page.
  EXPECT_EQ(pages.page(TablePageSet::Defect, 1).size(), 64u);
}

TEST(TableGenerators, EarlyPageVersionOneListsEachDiesUnusableUnits) {
  TableSettings s = SmallDrive();
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(0, 1, 3, 0x00), Rec(0, 0, 9, 0x03)});
  // Block unit 3 of die 0 plane 1 was given away as a replacement.
  SetBlockState(ctx, 0, 0, 1, 3, kStateGivenRemap);
  // The state was changed after Built had run, so the bad slots are counted again before the page
  // is made from them.
  RecountBadSlots(ctx);
  // Entries 0 and 2 are set with a gap between them; both units must still reach the lists.
  ctx.extraEarlyUnits[0] = 0x1E;
  ctx.extraEarlyUnits[2] = 0x02;
  CaptureSink sink;
  // The sink is attached after the setup, so it collects just the generator's own lines.
  ctx.log = TableLog(0, nullptr, &sink);
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenEarlyTable(ctx, pages));
  ExpectPage(pages.page(TablePageSet::Early, 0),
             Sig("45 79 AA 55") +
                 "00 FB  02 00 03 00 05 00 1E 00"  // die 0: units 3 and 5 with the extra units, sorted
                 "01 FB  02 00 03 00 1E 00"        // die 1: unit 3 with the extra units
                 "02 FE",
             64);
  // The counts include the extra units: die 0 lists 2, 3, 5 and 0x1E, die 1 lists 2, 3 and 0x1E.
  EXPECT_EQ(sink.all('d'), "CNT=4\nCNT=3\n");
}

// Unlike version one, both dies list the bad units of the whole channel: unit 5 is bad on die 0
// and unit 3 on die 1, yet 3 and 5 stand under each. The extra units join the last die's list
// alone, which is then sorted.
TEST(TableGenerators, EarlyPageVersionTwoSortsOnlyTheLastDiesList) {
  struct Case {
    uint8_t enPartialGood;
    uint16_t threshold;
    const char* items;
  };
  // In the first case partial good is off and the threshold of 9 has no effect. In the second,
  // unit 5 with one bad plane drops out, while unit 3 with two stays.
  const Case cases[] = {
      {0, 9, "00 FB 03 00 05 00  01 FB 02 00 03 00 05 00 1E 00  02 FE"},
      {1, 1, "00 FB 03 00        01 FB 02 00 03 00 1E 00        02 FE"},  // only units with more than 1 bad slot
  };
  for (const Case& c : cases) {
    TableSettings s = SmallDrive();
    s.enPartialGood = c.enPartialGood;
    s.rmpPartialThr = c.threshold;
    RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(0, 1, 3, 0x00)});
    ctx.extraEarlyUnits[0] = 0x1E;
    ctx.extraEarlyUnits[1] = 0x02;
    TablePageSet pages(s.pageSize);
    ASSERT_TRUE(GenEarlyTableV2(ctx, pages));
    ExpectPage(pages.page(TablePageSet::Early, 0), Sig("45 79 AA 55") + c.items, 64);
  }
}

TEST(TableGenerators, EarlyPageVersionTwoOfAChannelWithoutDies) {
  TableSettings s = SmallDrive();
  s.channels = 2;
  MapAllDies(s);
  // Entries 1 and 5 are dies 0 and 1 of channel 1 (1 + 4 x 0 and 1 + 4 x 1).
  s.dieMap[1] = s.dieMap[5] = kUnmappedDie;
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02)});
  ctx.extraEarlyUnits[0] = 0x1E;
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenEarlyTableV2(ctx, pages));
  // The extra unit 0x1E goes with the last mapped die. This channel has none, so the end item
  // follows the signature directly.
  ExpectPage(pages.page(TablePageSet::Early, 1), Sig("45 79 AA 55") + "02 FE", 64);
}

namespace {

// Lists are kept by channel, die and plane. An entry starts with the unit that stands in, then the
// unit it replaces, and the page stores them the other way round: {0x10, 0x05} becomes 05 00 10
// 00. 0xFFFF as the replaced unit marks a reserve not yet used.
RemapContext RemapFixture(const TableSettings& s) {
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  ctx.remaps[0][0][0] = {{0x10, 0x05, 0x00, 0}};
  ctx.reserves[0][0][0] = {{0x11, 0xFFFF, 0x00, 0}, {0x12, 0xFFFF, 0x00, 0}};
  ctx.reserves[0][0][1] = {{0x13, 0xFFFF, 0x00, 1}};
  return ctx;
}

}  // namespace

TEST(TableGenerators, RemapPageWithAndWithoutRemapPairs) {
  struct Case {
    bool remapEnable;
    const char* die0plane0;
    uint16_t pairs;
  };
  // Switching remapping off removes the pair and its count; the reserves stay in the page and in
  // the totals.
  const Case cases[] = {{true, "05 00 10 00", 1}, {false, "", 0}};
  for (const Case& c : cases) {
    TableSettings s = SmallDrive();
    // With the pair the page takes 68 bytes, more than the 64 of SmallDrive.
    s.pageSize = 128;
    s.remapEnable = c.remapEnable;
    RemapContext ctx = RemapFixture(s);
    TablePageSet pages(s.pageSize);
    RemapAmounts amounts{};
    ASSERT_TRUE(GenRemapTable(ctx, amounts, pages));
    ExpectPage(pages.page(TablePageSet::Remap, 0),
               Sig("9E 68 55 AA") + "A0 EB 00 00  E0 ED 00 00  E0 EA 00 00 " + c.die0plane0 +
                   "FF FF 11 00  FF FF 12 00  E0 EA 01 00  FF FF 13 00"
                   "A0 EB 01 00  E0 ED 00 00  E0 EA 00 00  E0 EA 01 00"
                   "D1 EE 02 00",
               128);
    EXPECT_EQ(amounts[Amount::Remap], c.pairs);
    EXPECT_EQ(amounts[Amount::Reserve], 3);
    EXPECT_EQ(amounts[Amount::ChannelReserve], 3);
  }
}

// The quota is worked out per plane of each die: 4 channels x 2 banks x 2 LUNs x 4 planes are the
// 64 units of the division. It comes to 124.125 and is cut to 124.
TEST(TableGenerators, ReserveQuotaBoundsReservePairs) {
  TableSettings s;
  s.channels = 4;
  s.banks = 2;
  s.luns = 2;
  s.planes = 4;
  s.blocksPerBank = 8192;
  MapAllDies(s);
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  for (uint16_t i = 0; i < 100; ++i) ctx.remaps[1][0][0].push_back({uint16_t(600 + i), i, 0x40, 0});
  for (uint16_t i = 0; i < 20; ++i) ctx.virtRemaps[1][0].push_back({uint16_t(4000 + i), i, 0x40, 0});
  for (uint16_t i = 0; i < 200; ++i) ctx.reserves[1][0][1].push_back({uint16_t(800 + i), 0xFFFF, 0x40, 1});
  EXPECT_EQ(CountRemapEntries(ctx), 124);  // (8064 - 120) / 64

  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  ASSERT_TRUE(GenRemapTable(ctx, amounts, pages));
  EXPECT_EQ(amounts[Amount::Remap], 100);
  // 200 reserves wait in the list of one plane, and the quota lets 124 through.
  EXPECT_EQ(amounts[Amount::Reserve], 124);
  EXPECT_EQ(amounts[Amount::ChannelReserve + 1], 124);
  EXPECT_EQ(amounts[Amount::ChannelReserve + 0], 0);
  // The 100 remap pairs and the 124 reserves written, not the 200 available. GenRemapTable has to
  // run first, as it fills the amounts used here. Virtual remaps are counted separately.
  EXPECT_EQ(CountChannelRemapEntries(ctx, 1, amounts), 224);
  EXPECT_EQ(CountChannelVirtRemapEntries(ctx, 1, amounts), 20);
}

TEST(TableGenerators, QuotaOfAnOverfullDriveIsNoLimit) {
  TableSettings s = SmallDrive();
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  ctx.virtRemaps[0][0].resize(8068);  // 8064 - 8068 = -4; / 4 units = -1
  // The quotient -1 held in 16 bits reads as 65535, so it no longer cuts a reserve list.
  EXPECT_EQ(CountRemapEntries(ctx), 0xFFFF);
}

TEST(TableGenerators, VirtualRemapPage) {
  TableSettings s = SmallDrive();
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  ctx.virtRemaps[0][0] = {{0x21, 0x0B, 0x00, 1}};
  ctx.reserves[0][0][0] = {{0x11, 0xFFFF, 0x00, 0}};
  ctx.reserves[0][0][1] = {{0x13, 0xFFFF, 0x00, 1}};
  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  // With 2 reserves written the preset 5 becomes 7, while the channel's own figure is just the 2
  // of this run.
  amounts[Amount::VirtualReserve] = 5;  // the virtual reserve total adds up
  ASSERT_TRUE(GenVirtualRemapTable(ctx, amounts, pages));
  // With two planes reserve 0x11 on plane 0 becomes 0x11 x 2 + 0 = 0x22, and 0x13 on plane 1
  // becomes 0x13 x 2 + 1 = 0x27. The remap pair goes in without this conversion.
  ExpectPage(pages.page(TablePageSet::VirtualRemap, 0),
             Sig("41 56 AA 55") +
                 "CD AB 00 00  0B 00 21 00  FF FF 22 00  FF FF 27 00"  // reserves as unit x planes + plane
                 "CD AB 01 00  BA DC 02 00",
             64);
  EXPECT_EQ(amounts[Amount::Virtual], 1);
  EXPECT_EQ(amounts[Amount::VirtualReserve], 7);
  EXPECT_EQ(amounts[Amount::ChannelVirtualReserve], 2);
}

TEST(TableGenerators, SystemPageListsGoodUnitsFromTheFirstUsableOne) {
  TableSettings s = SmallDrive();  // two planes: the list starts at unit 2
  // The page takes 92 bytes: 32 of header, a two-byte mark before and after the list, and 28 units
  // of two bytes.
  s.pageSize = 128;
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(0, 1, 3, 0x00), Rec(0, 0, 9, 0x03)});
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenSystemTable(ctx, 0x0123, pages));
  // The argument 0x0123 is stored low byte first at offset 28. Units 3 and 5 are missing from the
  // list, because one bad plane on one die is enough to leave a unit out.
  ExpectPage(pages.page(TablePageSet::System, 0),
             "53 59 53 50 52 51 34 37 56 41 30 56 30 30 30 00"
             "00 00 00 00 00 00 00 00 00 00 00 00 23 01 00 00"
             "51 54 02 00 04 00 06 00 07 00 08 00 09 00 0A 00"  // unit 9 has no bad plane
             "0B 00 0C 00 0D 00 0E 00 0F 00 10 00 11 00 12 00"
             "13 00 14 00 15 00 16 00 17 00 18 00 19 00 1A 00"
             "1B 00 1C 00 1D 00 1E 00 1F 00 54 51",
             128);
}

TEST(TableGenerators, SystemPageThatDoesNotFitFails) {
  TableSettings s = SmallDrive();
  // With one plane a block unit is a single block, which makes the list long enough to overflow
  // the page.
  s.planes = 1;
  s.blocksPerBank = 4096;
  s.pageSize = 4096;  // 4092 good units need 8,222 bytes
  RemapContext ctx = Built(s, {});
  TablePageSet pages(s.pageSize);
  EXPECT_FALSE(GenSystemTable(ctx, 0, pages));
  EXPECT_EQ(ctx.log.lastError(), "System table of channel 0 does not fit in one page (4096 bytes)\n");
}

TEST(TableGenerators, PartialGoodPages) {
  TableSettings s = SmallDrive();
  s.pageSize = 256;
  s.enPartialGood = 1;
  // Two dies of two planes give a unit four slots. A unit gets a record when some but not all of
  // them are bad, so unit 7, bad on both dies, gets none.
  s.lunNumCount = 2;               // partly good: 1 to 3 bad slots of 4
  s.dieMap[4] = 0x20 | 1 << 2;     // die 1 sits on LUN 1, bank 1: bits 132-133
  RemapContext ctx = Built(s, {Rec(0, 0, 1, 0x02),                       // unit 1: below the first unit
                               Rec(0, 1, 3, 0x00), Rec(0, 0, 5, 0x02),   // partly good
                               Rec(0, 0, 7, 0x00), Rec(0, 1, 7, 0x00)}); // wholly bad
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenPartialGoodTable(ctx, pages));
  // Four pages are reserved whatever the number of records, two in this case.
  ASSERT_EQ(pages.partialGood.size(), 4u * 256);
  const std::string page0 =
      "52 51 34 37 56 30 58 5F 50 41 52 5F 56 30 30 30"
      "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "03 00 02 00 05 00 01 00 00 00 00 00 00 00 00 00"
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // unit 3: bits 132 and 133 (third word)
      "30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";  // unit 5: bit 0
  // The record count stands at 16 and the records start at 32, four bytes each with unit and
  // number of bad slots. The bitmaps follow from 64, 32 bytes each. Bits 132 and 133 are bits 4
  // and 5 of bitmap byte 16, so unit 3 shows 0x30 at page offset 80.
  ExpectPage(std::span(pages.partialGood).first(256), page0, 256);
  for (size_t i = 1; i < 4; ++i)  // pages beyond the records: signature and count 0
    ExpectPage(std::span(pages.partialGood).subspan(i * 256, 256),
               "52 51 34 37 56 30 58 5F 50 41 52 5F 56 30 30 30 00 00", 256);
}

TEST(TableGenerators, PartialGoodPagesAllZeroWhenSwitchedOff) {
  TableSettings s = SmallDrive();
  s.lunNumCount = 2;
  RemapContext ctx = Built(s, {Rec(0, 1, 3, 0x00)});
  TablePageSet pages(s.pageSize);
  ASSERT_TRUE(GenPartialGoodTable(ctx, pages));
  // Switched off, the step still succeeds and leaves the pages without even a signature, unlike
  // the unused pages of the test above.
  EXPECT_EQ(pages.partialGood, std::vector<uint8_t>(4 * 64, 0));
}

namespace {

// One partly good unit (plane 0 bad) for each of units 1..count.
RemapContext PartlyGoodUnits(int count, uint8_t lunNumCount = 1, uint32_t pageSize = 16384) {
  TableSettings s;
  s.planes = 4;
  s.blocksPerBank = 8192;
  s.pageSize = pageSize;
  s.enPartialGood = 1;
  s.lunNumCount = lunNumCount;
  MapAllDies(s);
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  std::vector<uint32_t> records;
  // 0x0E clears bit 0 alone, so one plane of four is bad. 8192 blocks in four planes give 2048
  // units, enough for the largest count used below.
  for (int u = 1; u <= count; ++u) records.push_back(Rec(0, 0, uint16_t(u), 0x0E));
  records.push_back(0);
  BuildDefectVectors(ctx, records);
  // Has to come after BuildDefectVectors, as the bad slot figures of a unit are drawn from the
  // defects stored there.
  BuildSuperBlockBadInfo(ctx);
  return ctx;
}

// Reads a word stored low byte first; the byte at at + 1 must still lie within the vector.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

}  // namespace

TEST(TableGenerators, PartialGoodRecordsSpreadOverPagesOf440) {
  RemapContext ctx = PartlyGoodUnits(441);
  const PartialGoodCount count = CountPartialGoodPages(ctx);
  EXPECT_EQ(count.pages, 2);
  // The number of records in the last page, 441 - 440 = 1.
  EXPECT_EQ(count.lastPage, 1);
  EXPECT_EQ(count.total, 441);
  TablePageSet pages(16384);
  ASSERT_TRUE(GenPartialGoodTable(ctx, pages));
  const auto& pg = pages.partialGood;
  EXPECT_EQ(Word(pg, 16), 440);
  // Record 439 lies at 32 + 4 x 439 = 1788 and ends at 1792, where the bitmaps of a full page
  // begin.
  EXPECT_EQ(Word(pg, 32 + 4 * 439), 440);  // unit of record 439
  EXPECT_EQ(pg[1792], 0x01);               // its first bitmap at 1,792
  EXPECT_EQ(pg[1792 + 32 * 439], 0x01);
  EXPECT_EQ(Word(pg, 16384 + 16), 1);
  EXPECT_EQ(Word(pg, 16384 + 32), 441);
  // With a single record the bitmaps begin at 64, so their place depends on how many records the
  // page holds.
  EXPECT_EQ(pg[16384 + 64], 0x01);
  EXPECT_EQ(Word(pg, 2 * 16384 + 16), 0);
  EXPECT_TRUE(HasSignature(std::span(pg).subspan(3 * 16384), SignatureOf(PageKind::Parameter)));
}

TEST(TableGenerators, PartialGoodRecordsThatDoNotFitFailTheStep) {
  struct Case {
    const char* name;
    int units;
    uint8_t lunNumCount;
    uint32_t pageSize;
    const char* message;
  };
  // Four pages of 440 records hold 1760, so 1761 is one too many. With a LUN count of 8 a lower
  // limit of 1432 applies first. In the last case the 100 bitmaps alone need 3200 bytes of a
  // 2048-byte page.
  const Case cases[] = {
      {"over the four pages", 1761, 1, 16384, "Partial-good table: 1761 partly good block units, the four pages hold 1760\n"},
      {"over the limit", 1433, 8, 16384, "Partial-good table: 1433 partly good block units, at most 1432 allowed\n"},
      {"small pages", 100, 1, 2048, "Partial-good page of records 0-99 does not fit in one page (2048 bytes)\n"},
  };
  for (const Case& c : cases) {
    RemapContext ctx = PartlyGoodUnits(c.units, c.lunNumCount, c.pageSize);
    TablePageSet pages(c.pageSize);
    EXPECT_FALSE(GenPartialGoodTable(ctx, pages)) << c.name;
    EXPECT_EQ(ctx.log.lastError(), c.message) << c.name;
    // A failed step leaves the four pages zeroed, so no half-written table can be mistaken for a
    // finished one.
    EXPECT_EQ(pages.partialGood, std::vector<uint8_t>(4 * c.pageSize, 0)) << c.name;
  }
  // Exactly 1760 units must still pass, with 440 records in the fourth page too.
  RemapContext fits = PartlyGoodUnits(1760);
  TablePageSet pages(16384);
  EXPECT_TRUE(GenPartialGoodTable(fits, pages));
  EXPECT_EQ(Word(pages.partialGood, 3 * 16384 + 16), 440);
}

// The earlier edition has no limit from the LUN and plane count (only the
// four pages bound the records) and logs the page count without the total.
TEST(TableGenerators, PartialGoodLimitAndCountLineByEdition) {
  struct Case {
    bool earlier;
    int units;
    bool ok;
    const char* countLine;
  };
  // The logged page count is the total divided by 440 plus one, the rest is the remainder: 1432 is
  // 3 x 440 + 112 and logs 4 and 112. An exact multiple such as 1760 logs 5 and 0, although its
  // records fill four pages.
  const Case cases[] = {
      {false, 1432, true, "Total Need Partial Page Count = 4, Left Record Count=112 Total Count=1432\n"},
      {false, 1433, false, "Total Need Partial Page Count = 4, Left Record Count=113 Total Count=1433\n"},
      {true, 1433, true, "Total Need Partial Page Count = 4, Left Record Count=113\n"},
      {true, 1760, true, "Total Need Partial Page Count = 5, Left Record Count=0\n"},
      {true, 1761, false, "Total Need Partial Page Count = 5, Left Record Count=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.earlier ? "earlier" : "current") + " edition, " + std::to_string(c.units));
    RemapContext ctx = PartlyGoodUnits(c.units, 8);
    ctx.settings.earlierEdition = c.earlier;
    CaptureSink sink;
    ctx.log = TableLog(0, nullptr, &sink);
    TablePageSet pages(16384);
    EXPECT_EQ(GenPartialGoodTable(ctx, pages), c.ok);
    // The expected line includes its line break, so for the earlier cases a total behind the
    // record count would not match.
    EXPECT_NE(sink.all('d').find(c.countLine), std::string::npos) << sink.all('d');
    if (c.ok) {
      EXPECT_EQ(Word(pages.partialGood, 16), 440);
    }
  }
}

TEST(TableGenerators, ScanFixSlcRegion) {
  TableSettings four = SmallDrive();
  four.planes = 4;
  four.blocksPerBank = 128;  // 32 units
  four.qbtQnty = 3;
  RemapContext plain = Built(four, {});
  PortTableFigures f;
  ScanFixSLCRegion(plain, f);
  // More good units than qbtQnty have to be passed: 1, 2, 3 and 4 make four, so the scan ends at
  // unit 4.
  EXPECT_EQ(f.wScanBlockUnit, 4);  // the fourth good unit counted from unit 1

  TableSettings two = SmallDrive();  // 32 units from unit 2
  two.qbtQnty = 3;
  two.fwLogBlkUnitQnty = 2;
  two.fwBlkQnty = 10;
  // Units 3 and 9 each have one bad plane on one die, which is enough for the scan to treat them
  // as bad.
  RemapContext ctx = Built(two, {Rec(0, 0, 3, 0x02), Rec(0, 1, 9, 0x01)});
  PortTableFigures g;
  ScanFixSLCRegion(ctx, g);
  EXPECT_EQ(g.wLogBlkUnit, 4);         // second good unit
  // The good units are 2, 4, 5, 6, 7 and 8, as unit 3 is skipped.
  EXPECT_EQ(g.wScanBlockUnit, 8);      // sixth good unit: more than 3 + 2
  EXPECT_EQ(g.wBadCount, 2);
  EXPECT_EQ(g.wTotalGoodBU, 30);
  // Units 1, 2, 4 to 8, 10, 11 and 12 make ten. This count begins at unit 1, while the two above
  // begin at unit 2.
  EXPECT_EQ(g.wHSPD_BLK_Qnty_Count, 12);  // ten good units counted from unit 1
  EXPECT_EQ(g.FixHSPD_BadBlkNum, 1);      // unit 9 lies in 8..9
}

// Duplicates are kept, and an empty list must be accepted without touching memory.
TEST(TableGenerators, SortWordsAscending) {
  std::vector<uint16_t> words = {5, 0x1E, 2, 5, 0};
  SortWordsAscending(words);
  EXPECT_EQ(words, (std::vector<uint16_t>{0, 2, 5, 5, 0x1E}));
  std::vector<uint16_t> none;
  SortWordsAscending(none);
}

TEST(TableGenerators, PagesGoToTheirWorkBufferAreas) {
  TableSettings s = SmallDrive();
  s.channels = 2;
  s.pageSize = 128;
  s.enPartialGood = 1;
  s.lunNumCount = 2;
  MapAllDies(s);
  RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02), Rec(1, 1, 3, 0x01)});
  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  // The chain stops at the first generator that fails. Both remap generators share one amounts
  // array.
  ASSERT_TRUE(GenDefectTable(ctx, pages) && GenEarlyTable(ctx, pages) && GenRemapTable(ctx, amounts, pages) &&
              GenVirtualRemapTable(ctx, amounts, pages) && GenSystemTable(ctx, 0, pages) &&
              GenPartialGoodTable(ctx, pages));
  std::vector<uint8_t> work(kWorkBufferSize, 0xEE);
  // Runs over the channels the drive lacks as well, because their places in the buffer must be
  // zeroed and not keep old pages.
  for (int ch = 0; ch < kMaxChannels; ++ch) ASSERT_TRUE(CopyChannelPagesToWorkBuffer(pages, ch, work));
  ASSERT_TRUE(CopyPartialGoodToWorkBuffer(pages, work));
  const std::pair<size_t, PageKind> areas[] = {{kWorkDefect, PageKind::Defect},
                                               {kWorkEarly, PageKind::Early},
                                               {kWorkRemap, PageKind::Remap},
                                               {kWorkVirtualRemap, PageKind::VirtualRemap},
                                               {kWorkSystem, PageKind::System}};
  for (auto [area, kind] : areas) {
    for (int ch = 0; ch < 2; ++ch)
      EXPECT_TRUE(HasSignature(std::span(work).subspan(area + size_t(ch) * kWorkAreaSize), SignatureOf(kind)));
    // Channels the drive lacks get zeroed pages; the rest of each area stays.
    EXPECT_EQ(work[area + 2 * kWorkAreaSize], 0);
    // The last byte of channel 0's slot lies far behind its 128-byte page and must keep the fill.
    EXPECT_EQ(work[area + kWorkAreaSize - 1], 0xEE);
  }
  EXPECT_TRUE(HasSignature(std::span(work).subspan(kWorkPartialGood + 3 * kWorkAreaSize),
                           SignatureOf(PageKind::Parameter)));
  // This buffer ends where the system pages would start, so the copy has to be refused.
  std::vector<uint8_t> small(kWorkSystem);
  EXPECT_FALSE(CopyChannelPagesToWorkBuffer(pages, 0, small));
}

TEST(TableGenerators, LogRoutesAndMuteBits) {
  struct Case {
    uint16_t mask;
    bool header, entries;
  };
  // Bits 1 to 4 together mute the header on route 'p', and bit 0 mutes the entries on route 'r'.
  // With mask 0 both appear.
  for (const Case& c : {Case{0x1E, true, false}, Case{0x01, false, true}, Case{0x00, true, true}}) {
    TableSettings s = SmallDrive();
    s.disableMptLog = c.mask;
    CaptureSink sink;
    RemapContext ctx = Built(s, {Rec(0, 0, 5, 0x02)});
    ctx.port = 7;
    ctx.log = TableLog(c.mask, nullptr, &sink);
    TablePageSet pages(s.pageSize);
    ASSERT_TRUE(GenDefectTable(ctx, pages));
    // The text comparison itself is compared with the flag, so a muted route must not yield the
    // header.
    EXPECT_EQ(sink.all('p') == "\n===[7] Gen Defect Table===\n", c.header) << c.mask;
    EXPECT_EQ(sink.all('r') == "\nC:0 B:0\nU#0005 GID:01\n\nC:0 B:1\n", c.entries) << c.mask;
  }
}

TEST(TableGenerators, UnusableSettingsBuildNoPage) {
  TableSettings s = SmallDrive();
  RemapContext ctx = Built(s, {});
  // Changed after Built, so the context is sound and the generator's own check of the settings is
  // what fails.
  ctx.settings.channels = 0;
  TablePageSet pages(s.pageSize);
  EXPECT_FALSE(GenDefectTable(ctx, pages));
  EXPECT_EQ(ctx.log.lastError(), "Defect table not built: channel count must be 1 to 4\n");
  // With the channel count valid again, the page size is the one remaining reason for the second
  // failure. Its message must replace the first.
  ctx.settings.channels = 1;
  TablePageSet other(128);
  EXPECT_FALSE(GenEarlyTable(ctx, other));
  EXPECT_EQ(ctx.log.lastError(), "Early table not built: pages of 128 bytes for a page size of 64\n");
}
