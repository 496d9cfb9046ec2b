/*
 * Feeds hand-built and generated table pages to the parsers and checks the record list and the
 * RemapContext lists they fill. The first group of tests pins single rules: heads, end marks,
 * merging, full lists and short buffers. The round trip then runs the generators and parses their
 * pages into a fresh context, so the two sides must agree on the layout. Record lists are
 * zero-terminated words, which is why buffers need one spare word and why a record equal to 0
 * can't be stored. Each test builds its own settings and context, and Built must run before a
 * parser uses the context.
 */
#include "tables/TableParsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "TableTestKit.h"
#include "tables/TableGenerators.h"
#include "tables/TwoLunGenerators.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// A page of the kind's signature followed by pairs of words.
std::vector<uint8_t> PairPage(const TablePageSignature& sig, uint32_t pageSize,
                              std::initializer_list<std::pair<uint16_t, uint16_t>> pairs) {
  std::vector<uint8_t> page(pageSize, 0);
  std::copy(sig.begin(), sig.end(), page.begin());
  size_t at = kSignatureSize;
  for (auto [a, b] : pairs) {
    // No bounds check here: the caller must keep to (pageSize - 16) / 4 pairs, which is 12 for a
    // 64-byte page.
    PutWordPair(&page[at], a, b);
    at += 4;
  }
  return page;
}

// One later-bad entry as the tests state it; chBank packs channel and bank, so 0x41 is channel 1,
// bank 1.
struct LaterEntry {
  uint16_t unit;
  uint8_t plane, chBank;
};

// Builds a later-bad page: signature, entry count at byte 16, then 8-byte entries from byte 32.
// The default count 0xFFFF stands for the real number of entries; another value lets a test make
// the page claim more than it holds.
std::vector<uint8_t> LaterBadPage(uint32_t pageSize, std::initializer_list<LaterEntry> entries,
                                  uint16_t count = 0xFFFF) {
  std::vector<uint8_t> page(pageSize, 0);
  std::copy(LaterBadSignature().begin(), LaterBadSignature().end(), page.begin());
  PutWord(&page[16], count == 0xFFFF ? uint16_t(entries.size()) : count);
  size_t i = 0;
  for (const LaterEntry& e : entries) {
    uint8_t* at = &page[32 + 8 * i++];
    PutWord(at, e.unit);
    PutWord(at + 2, 0x33);
    at[5] = e.plane;
    at[7] = e.chBank;
  }
  return page;
}

// Joins pages into one buffer, as the parsers expect the channels' pages back to back.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> pages) {
  std::vector<uint8_t> out;
  for (const auto& p : pages) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TableSettings FourPlanes() {
  TableSettings s = SmallDrive();
  s.planes = 4;
  // Doubled along with the planes, so a die keeps its 32 block units (128 / 4).
  s.blocksPerBank = 128;
  MapAllDies(s);
  return s;
}

}  // namespace

TEST(TableParsers, RemapPageHeadsSetDieAndPlane) {
  TableSettings s = SmallDrive();
  s.banks = 4;
  MapAllDies(s);
  // No defects at the start, so the remap lists hold just what the parser adds.
  RemapContext ctx = Built(s, {});
  auto page = PairPage(SignatureOf(PageKind::Remap), s.pageSize,
                       {{0xEBA0, 2}, {0xEDE0, 0}, {0xEAE0, 1}, {0x0123, 0x0456}, {0xFFFF, 0x0789}, {0xEED1, 4}});
  ParseExistRemapTable(page, ctx);
  // One record only: the pair whose first word is 0xFFFF is passed over, and the heads and the end
  // mark are not stored as pairs.
  ASSERT_EQ(ctx.remaps[0][2][1].size(), 1u);
  const RmpRecord r = ctx.remaps[0][2][1][0];
  // The page holds the defect unit first and the good unit second, the reverse of the field order
  // in RmpRecord.
  EXPECT_EQ(r.wGood, 0x0456);
  EXPECT_EQ(r.wDefect, 0x0123);
  EXPECT_EQ(r.bChBank, 0x02);
  EXPECT_EQ(r.bPlane, 1);
}

TEST(TableParsers, PagesWithoutSignatureOrEndMarkStayInsideThePage) {
  TableSettings s = SmallDrive();
  s.channels = 2;
  MapAllDies(s);
  CaptureSink sink;
  RemapContext ctx = Built(s, {}, &sink);
  // Channel 0: a wrong signature (skipped). Channel 1: pairs to the very end
  // of the page, no end mark; the walk must not read into what follows.
  auto bad = PairPage(SignatureOf(PageKind::Defect), s.pageSize, {{0x0001, 0x0002}});
  // Two heads and ten pairs make 12 x 4 = 48 bytes, which with the 16-byte signature fill the
  // 64-byte page exactly.
  auto full = PairPage(SignatureOf(PageKind::Remap), s.pageSize,
                       {{0xEBA0, 1}, {0xEAE0, 0}, {0x05, 0x06}, {0x07, 0x08}, {0x09, 0x0A}, {0x0B, 0x0C},
                        {0x0D, 0x0E}, {0x0F, 0x10}, {0x11, 0x12}, {0x13, 0x14}, {0x15, 0x16}, {0x17, 0x18}});
  auto buffer = Concat({bad, full});
  buffer.push_back(0x77);  // one byte past the last page: never a pair
  ParseExistRemapTable(std::span<const uint8_t>(buffer).first(buffer.size() - 1), ctx);
  // The bad page of channel 0 costs only that channel; channel 1 is still read.
  EXPECT_TRUE(ctx.remaps[0][0][0].empty());
  EXPECT_EQ(ctx.remaps[1][1][0].size(), 10u);
  EXPECT_TRUE(sink.contains("without its end mark"));

  // A buffer shorter than the channel count's pages: the missing page is skipped.
  RemapContext short_ = Built(s, {});
  // 74 bytes hold page 0 and ten bytes of page 1. A partial page counts as missing, so its ten
  // pairs must not appear.
  ParseExistRemapTable(std::span<const uint8_t>(buffer).first(s.pageSize + 10), short_);
  EXPECT_TRUE(short_.remaps[1][1][0].empty());
}

TEST(TableParsers, DefectItemsBecomeInheritedRecords) {
  struct Case {
    int planes;
    // With one or two planes the code is 2 for all bad, otherwise the number of the one good
    // plane's opposite case, as the rows show; with four planes it is the mask of good planes, so
    // 0x5 leaves 0 and 2 good.
    uint8_t code;
    // Low four bits are the good planes, 0x20 marks a record inherited from an existing table.
    uint8_t gid;
    uint16_t badPlanes;
  } cases[] = {
      {2, 2, 0x20, 2},  // both planes bad
      {2, 0, 0x21, 1},  // plane 1 bad
      {2, 1, 0x22, 1},  // plane 0 bad
      {4, 0x5, 0x25, 2},
      {1, 2, 0x20, 1},
  };
  for (const Case& c : cases) {
    // Makes a readable case number: four planes with code 5 trace as 405.
    SCOPED_TRACE(c.planes * 100 + c.code);
    TableSettings s = SmallDrive();
    s.planes = uint8_t(c.planes);
    // Enough for the widest case: 128 / 4 planes gives 32 units, so unit 9 is always in range.
    s.blocksPerBank = 128;
    MapAllDies(s);
    RemapContext ctx = Built(s, {});
    std::vector<uint8_t> page(s.pageSize, 0);
    std::copy(SignatureOf(PageKind::Defect).begin(), SignatureOf(PageKind::Defect).end(), page.begin());
    PageWriter w(page);
    w.item(kDefectDieHead, 1, 0);
    w.item(0x0009, c.code, 0);
    w.item(kDefectEnd, 2, 0);
    // A record already in the list must stay in front, with the parsed one appended behind it.
    auto list = List({Rec(0, 0, 3, 0x00)});
    uint16_t bad = 0;
    ParseCount n = ParseEarlyBadTable(page, list, ctx, bad);
    EXPECT_EQ(n.added, 1u);
    EXPECT_EQ(bad, c.badPlanes);
    EXPECT_EQ(Records(list), (std::vector<uint32_t>{Rec(0, 0, 3, 0x00), Rec(0, 1, 9, c.gid)}));
    ASSERT_EQ(ctx.defects[0][1].size(), 1u);
    // The context's copy carries the plane bits only, without the inherited mark.
    EXPECT_EQ(ctx.defects[0][1][0].bGid, c.gid & 0x0F);
  }
}

TEST(TableParsers, FullRecordListIsReportedNotOverrun) {
  TableSettings s = SmallDrive();
  CaptureSink sink;
  RemapContext ctx = Built(s, {}, &sink);
  std::vector<uint8_t> page(s.pageSize, 0);
  std::copy(SignatureOf(PageKind::Defect).begin(), SignatureOf(PageKind::Defect).end(), page.begin());
  PageWriter w(page);
  // Eight bad units and no die head, so they count for die 0; more than the three free places.
  for (uint16_t u = 1; u <= 8; ++u) w.item(u, 2, 0);
  // Room for three records and the zero word; a guard word after the span.
  std::vector<uint32_t> buffer(5, 0);
  buffer[4] = 0xDEADBEEF;
  uint16_t bad = 0;
  ParseCount n = ParseEarlyBadTable(page, std::span<uint32_t>(buffer).first(4), ctx, bad);
  EXPECT_EQ(n.added, 3u);
  EXPECT_TRUE(n.listFull);
  // The fourth word must stay zero, because it ends the list for every later reader.
  EXPECT_EQ(buffer[3], 0u);
  EXPECT_EQ(buffer[4], 0xDEADBEEFu);
  EXPECT_TRUE(sink.contains("record list is full"));

  std::vector<uint32_t> one = {Rec(0, 0, 1, 0)};  // no room for a zero word
  EXPECT_EQ(AddOrMergeBadRecord(Rec(0, 0, 2, 0), one), AddResult::ListFull);
  // Merging changes a record in place and needs no new word, so it works even in a full list.
  EXPECT_EQ(AddOrMergeBadRecord(Rec(0, 0, 1, 0x4E), one), AddResult::Merged);
}

TEST(TableParsers, LaterBadEntriesOfOneUnitMerge) {
  TableSettings s = FourPlanes();
  RemapContext ctx = Built(s, {});
  auto page = LaterBadPage(s.pageSize, {{0x20, 0, 0x01}, {0x20, 1, 0x01}});
  auto list = List({});
  ParseCount n = ParseLaterBadTable(page, list, ctx);
  EXPECT_EQ(n.added, 1u);
  // 0x40 marks later bad. Planes 0 and 1 leave the good mask 1111 as 1100, giving 0x4C; the second
  // entry merges and is not counted as added.
  EXPECT_EQ(Records(list), std::vector<uint32_t>{Rec(0, 1, 0x20, 0x4C)});
}

TEST(TableParsers, LaterBadEntriesFollowTheirReplacement) {
  TableSettings s = FourPlanes();
  struct Case {
    uint8_t partialGood;
    uint32_t record;
  } cases[] = {
      {0, Rec(0, 0, 0x31, 0x4D)},  // the virtual pair's replacement: block 0x31 x 4 + 1
      {1, Rec(0, 0, 0x20, 0x4E)},  // partial-good mode: virtual pairs are not followed
  };
  for (const Case& c : cases) {
    s.enPartialGood = c.partialGood;
    RemapContext ctx = Built(s, {});
    // Plane 2 of unit 0x21 was replaced by unit 0x40, so its later-bad entry is booked on 0x40 in
    // both cases: mask 1011, gid 0x4B.
    ctx.remaps[0][0][2] = {{0x40, 0x21, 0x00, 2}};
    // Virtual pairs hold block numbers, unit x planes + plane. The entry for unit 0x20 plane 0 is
    // block 128, its replacement 197, and 197 / 4 gives unit 0x31, rest plane 1.
    ctx.virtRemaps[0][0] = {{uint16_t(0x31 * 4 + 1), uint16_t(0x20 * 4 + 0), 0x00, 0}};
    auto page = LaterBadPage(s.pageSize, {{0x20, 0, 0x00}, {0x21, 2, 0x00}});
    auto list = List({});
    ParseLaterBadTable(page, list, ctx);
    EXPECT_EQ(Records(list), (std::vector<uint32_t>{c.record, Rec(0, 0, 0x40, 0x4B)}));
  }
}

TEST(TableParsers, LaterBadCountBeyondThePageIsCut) {
  TableSettings s = SmallDrive();  // 64-byte pages hold four entries
  CaptureSink sink;
  RemapContext ctx = Built(s, {}, &sink);
  // The page claims 500 entries, but (64 - 32) / 8 leaves room for four; the parser must stop
  // there and log the claim.
  auto page = LaterBadPage(s.pageSize, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 500);
  auto list = List({});
  EXPECT_EQ(ParseLaterBadTable(page, list, ctx).added, 4u);
  EXPECT_TRUE(sink.contains("counts 500 entries"));
}

TEST(TableParsers, LaterBadInRemapTables) {
  TableSettings s = FourPlanes();
  RemapContext ctx = Built(s, {Rec(0, 0, 0x10, 0x0E)});  // unit 0x10 plane 0 bad from the start
  // In these lists 0xDDDD in the defect field marks the good unit itself as bad, so that unit is
  // reported instead.
  ctx.remaps[0][0][0] = {{0x40, 0x10, 0x00, 0},            // early bad: not later bad
                         {0x41, 0x11, 0x00, 0},            // went bad later
                         {0x42, 0xDDDD, 0x00, 0}};         // 0x42 itself is bad
  ctx.virtRemaps[0][0] = {{uint16_t(0x50 * 4 + 3), uint16_t(0x12 * 4 + 3), 0x00, 3},
                          {uint16_t(0x43 * 4 + 1), 0xDDDD, 0x00, 1},
                          {uint16_t(0x51 * 4), uint16_t(0x41 * 4), 0x00, 0}};  // 0x41 is a remap replacement
  auto list = List({});
  ParseCount n = ParseLaterBadInRemapTable(ctx, list);
  EXPECT_EQ(n.added, 4u);
  // Each low nibble is 0xF without the bad plane: plane 0 gives E, plane 3 gives 7, plane 1 gives
  // D.
  EXPECT_EQ(Records(list), (std::vector<uint32_t>{Rec(0, 0, 0x11, 0x4E), Rec(0, 0, 0x42, 0x4E),
                                                  Rec(0, 0, 0x12, 0x47), Rec(0, 0, 0x43, 0x4D)}));
  ctx.settings.enPartialGood = 1;
  // A fresh list is needed, since repeated units would merge into the first one and not count as
  // added. Two is what the remap lists alone account for.
  auto partial = List({});
  EXPECT_EQ(ParseLaterBadInRemapTable(ctx, partial).added, 2u);
}

TEST(TableParsers, SuperDieLaterBadReadsTheFourPagesTheBufferHolds) {
  TableSettings s = SmallDrive();
  s.channels = 2;
  s.luns = 2;
  s.blocksPerBank = 128;
  s.enSuperDie = 1;
  s.lun1Offset = 0x400;
  MapAllDies(s);
  RemapContext ctx = Built(s, {});
  auto empty = std::vector<uint8_t>(s.pageSize, 0);
  auto page3 = LaterBadPage(s.pageSize, {{0x405, 1, 0x41}});  // channel 1, bank 1, LUN 1 unit 5
  auto list = List({});
  auto four = Concat({empty, empty, empty, page3});
  EXPECT_EQ(ParseLaterBadTableSuperDie(four, list, ctx).added, 1u);
  // Unit 0x405 less the LUN 1 offset 0x400 is 5. Die 3 is bank 1 plus LUN 1 x 2 banks, and gid
  // 0x41 keeps plane 0 good because plane 1 is bad.
  EXPECT_EQ(Records(list), std::vector<uint32_t>{Rec(1, 3, 5, 0x41)});
  // A buffer of the two channels' pages only: nothing read past it.
  auto two = List({});
  EXPECT_EQ(ParseLaterBadTableSuperDie(std::span<const uint8_t>(four).first(2 * s.pageSize), two, ctx).added, 0u);
}

// parse(generate(list)) == list over several geometries.
namespace {

// One drive shape of the round trip; two LUNs switch super-die mode on.
struct Geometry {
  int channels, banks, luns, planes;
};

TableSettings GeometrySettings(const Geometry& g) {
  TableSettings s;
  s.channels = uint8_t(g.channels);
  s.banks = uint8_t(g.banks);
  s.luns = uint8_t(g.luns);
  s.planes = uint8_t(g.planes);
  s.blocksPerBank = uint16_t(64 * g.planes * g.luns);  // 64 block units per die
  s.pageSize = kMaxPageSize;
  s.enSuperDie = g.luns == 2 ? 1 : 0;
  // Beyond the 64 units of a die, so unit numbers of LUN 0 (0 to 63) and LUN 1 (256 to 319) can't
  // overlap.
  s.lun1Offset = g.luns == 2 ? 0x100 : 0;
  MapAllDies(s);
  return s;
}

// Draws up to 40 defect records that a list can hold without loss.
std::vector<uint32_t> RandomRecords(const TableSettings& s, std::mt19937& rng) {
  std::set<std::tuple<int, int, int>> used;
  std::vector<uint32_t> out;
  const uint8_t all = s.allPlaneMask();
  for (int i = 0; i < 40; ++i) {
    int ch = int(rng() % s.channels), die = int(rng() % s.dieCount()), bu = int(rng() % s.blockUnitsPerDie());
    // A unit drawn twice is dropped, because the parser would merge the two and the added count
    // would no longer equal the number of records.
    if (!used.insert({ch, die, bu}).second) continue;
    // The remainder stays below the full mask: two planes have mask 3 and draw 0 to 2, one plane
    // always draws 0.
    uint8_t good = uint8_t(rng() % all);  // at least one plane bad
    // Channel 0, die 0, unit 0 with every plane bad is the word 0: the list's end.
    if (Rec(ch, die, uint16_t(bu), good) != 0) out.push_back(Rec(ch, die, uint16_t(bu), good));
  }
  return out;
}

// Lays one slot's pages end to end in channel order, the form in which the parsers take them.
std::vector<uint8_t> ChannelPages(const TablePageSet& pages, TablePageSet::Slot slot, int channels) {
  std::vector<uint8_t> out;
  for (int ch = 0; ch < channels; ++ch) {
    auto p = pages.page(slot, ch);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Gives each mapped die zero to three pairs per plane and zero to three virtual pairs. Units may
// repeat, as these lists are compared pair by pair in order.
void FillRandomRemaps(RemapContext& ctx, std::mt19937& rng) {
  const TableSettings& s = ctx.settings;
  const int units = s.blockUnitsPerDie();
  ForEachMappedDie(s, [&](int ch, int die) {
    const uint8_t chBank = GdpDefectRec::ChBank(ch, die);
    for (int p = 0; p < s.planes; ++p)
      for (int k = int(rng() % 4); k > 0; --k)
        ctx.remaps[size_t(ch)][size_t(die)][size_t(p)].push_back(
            {uint16_t(rng() % units), uint16_t(rng() % units), chBank, uint8_t(p)});
    for (int k = int(rng() % 4); k > 0; --k) {
      const int p = int(rng() % s.planes), q = int(rng() % s.planes);
      // The replacement may sit on another plane q, while bPlane names the plane p of the defect
      // block.
      ctx.virtRemaps[size_t(ch)][size_t(die)].push_back({uint16_t((rng() % units) * s.planes + q),
                                                         uint16_t((rng() % units) * s.planes + p), chBank,
                                                         uint8_t(p)});
    }
  });
}

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Compares two lists in order, field by field. The size check must come first, because std::equal
// reads as many elements from b as a has.
bool SameRecords(const std::vector<RmpRecord>& a, const std::vector<RmpRecord>& b) {
  auto key = [](const RmpRecord& r) { return std::tuple(r.wGood, r.wDefect, r.bChBank, r.bPlane); };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](const auto& x, const auto& y) { return key(x) == key(y); });
}

}  // namespace

TEST(TableParsers, RoundTripOverGeometries) {
  const Geometry geometries[] = {{1, 1, 1, 1}, {1, 2, 1, 2}, {2, 2, 1, 4}, {3, 1, 1, 2}, {4, 2, 1, 1},
                                 {4, 1, 1, 4}, {1, 2, 2, 2}, {2, 1, 2, 4}, {4, 2, 2, 1}, {3, 2, 2, 2}};
  // The fixed seed makes a failure repeatable. All geometries draw from this one generator, so
  // inserting a row changes the data of the rows after it.
  std::mt19937 rng(7);
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(testing::Message() << g.channels << " ch, " << g.banks << " banks, " << g.luns << " LUNs, "
                                    << g.planes << " planes");
    const TableSettings s = GeometrySettings(g);
    const bool superDie = s.superDieMode();

    // Defect records: the plane bits come back, the inherited flag is added.
    const std::vector<uint32_t> records = RandomRecords(s, rng);
    RemapContext ctx = Built(s, records);
    TablePageSet pages(s.pageSize);
    ASSERT_TRUE(superDie ? GenDefectTableSuperDie(ctx, pages) : GenDefectTable(ctx, pages));
    auto defectPages = ChannelPages(pages, TablePageSet::Defect, s.channels);
    RemapContext parsed = Built(s, {});
    // Far more room than 40 records need, so a full list can't hide a layout error.
    auto list = List({}, 4096);
    uint16_t bad = 0;
    ParseCount n = superDie ? ParseDefectBadTable(defectPages, list, parsed)
                            : ParseEarlyBadTable(defectPages, list, parsed, bad);
    std::vector<uint32_t> want;
    // The gid byte starts at bit 16 of the record word, hence the shift.
    for (uint32_t r : records) want.push_back(r | uint32_t(GdpDefectRec::kInherited) << 16);
    EXPECT_EQ(n.added, records.size());
    // Both sides are sorted because the records were drawn in random order, which the pages need
    // not keep.
    EXPECT_EQ(Sorted(Records(list)), Sorted(want));

    // Remap and virtual remap pairs come back into the same lists.
    RemapContext remapped = Built(s, {});
    FillRandomRemaps(remapped, rng);
    // Shared by the remap generator and the virtual one after it, as is the page set; each fills
    // its own slot.
    RemapAmounts amounts{};
    ASSERT_TRUE(superDie ? GenRemapTableSuperDie(remapped, amounts, pages) : GenRemapTable(remapped, amounts, pages));
    ASSERT_TRUE(superDie ? GenVirtualRemapTableSuperDie(remapped, amounts, pages)
                         : GenVirtualRemapTable(remapped, amounts, pages));
    RemapContext back = Built(s, {});
    auto remapPages = ChannelPages(pages, TablePageSet::Remap, s.channels);
    auto virtPages = ChannelPages(pages, TablePageSet::VirtualRemap, s.channels);
    if (superDie) {
      ParseExistRemapTableSuperDie(remapPages, back);
      ParseExistVirtRemapTableSuperDie(virtPages, back);
    } else {
      ParseExistRemapTable(remapPages, back);
      ParseExistVirtRemapTable(virtPages, back);
    }
    ForEachMappedDie(s, [&](int ch, int die) {
      for (int p = 0; p < s.planes; ++p)
        EXPECT_TRUE(SameRecords(back.remaps[size_t(ch)][size_t(die)][size_t(p)],
                                remapped.remaps[size_t(ch)][size_t(die)][size_t(p)]))
            << "remap list " << ch << "/" << die << "/" << p;
      EXPECT_TRUE(SameRecords(back.virtRemaps[size_t(ch)][size_t(die)], remapped.virtRemaps[size_t(ch)][size_t(die)]))
          << "virtual remap list " << ch << "/" << die;
    });
  }
}

TEST(TableParsers, SuperDieBadMarkPairsTakeTheirLunFromTheSecondWord) {
  TableSettings s = SmallDrive();
  s.luns = 2;
  s.blocksPerBank = 128;
  s.enSuperDie = 1;
  s.lun1Offset = 0x400;
  MapAllDies(s);
  RemapContext ctx = Built(s, {});
  // The head gives bank 1. For an 0xDDDD pair only the second word can tell the LUN: 0x0405 is LUN
  // 1 unit 5, so die 3, while 0x0006 is LUN 0 unit 6, so die 1. The last pair carries the offset
  // in both words.
  auto page = PairPage(SignatureOf(PageKind::Remap), s.pageSize,
                       {{0xEBA0, 1}, {0xEAE0, 1}, {0xDDDD, 0x0405}, {0xDDDD, 0x0006}, {0x0407, 0x0408}, {0xEED1, 5}});
  ParseExistRemapTableSuperDie(page, ctx);
  ASSERT_EQ(ctx.remaps[0][3][1].size(), 2u);  // bank 1 of LUN 1
  EXPECT_EQ(ctx.remaps[0][3][1][0].wDefect, 0xDDDD);
  EXPECT_EQ(ctx.remaps[0][3][1][0].wGood, 5);
  EXPECT_EQ(ctx.remaps[0][3][1][1].wDefect, 7);
  EXPECT_EQ(ctx.remaps[0][3][1][1].wGood, 8);
  ASSERT_EQ(ctx.remaps[0][1][1].size(), 1u);
  EXPECT_EQ(ctx.remaps[0][1][1][0].wGood, 6);

  // The later-bad scan then reports the marked units as bad.
  auto list = List({});
  // Units 5 and 6 come from the marks, and unit 7 is the replaced defect, absent from the empty
  // defect list.
  EXPECT_EQ(ParseLaterBadInRemapTable(ctx, list).added, 3u);
  // Die 1 is scanned before die 3, so its unit 6 comes first; with plane 1 bad the gid is 0x41.
  EXPECT_EQ(Records(list)[0], Rec(0, 1, 6, 0x41));
}
