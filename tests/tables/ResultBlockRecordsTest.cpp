#include "tables/ResultBlockRecords.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TableTestKit.h"
#include "tables/TablePages.h"

using namespace tables;
using namespace tables::testkit;

namespace {

std::vector<uint8_t> BadBlockPage(size_t size, std::initializer_list<std::pair<uint16_t, uint16_t>> entries) {
  std::vector<uint8_t> page(size, 0);
  page[0] = 'B', page[1] = 'B';
  PutWord(&page[2], uint16_t(entries.size()));
  size_t i = 0;
  for (auto [unit, mask] : entries) PutWordPair(&page[4 + 4 * i++], unit, mask);
  return page;
}

TableSettings FourPlanes() {
  TableSettings s = SmallDrive();
  s.planes = 4;
  s.blocksPerBank = 128;
  MapAllDies(s);
  return s;
}

struct Scan {
  std::vector<uint32_t> out = std::vector<uint32_t>(32, 0);
  uint32_t count = 0;
  ScanOutcome outcome{};
};

Scan ScanBB(const TableSettings& s, const RdtPortFacts& port, RdtDieOrigin origin, std::vector<uint8_t> page,
            int rdtPlanes = 0) {
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  Scan r;
  r.outcome = ScanRDTBadBlockRecords(ctx, port, origin, page, r.out, r.count, rdtPlanes);
  return r;
}

std::vector<uint32_t> Written(const Scan& r) { return {r.out.begin(), r.out.begin() + r.count}; }

}  // namespace

TEST(ResultBlockRecords, BadBlockPages) {
  const TableSettings s = FourPlanes();
  RdtPortFacts port;
  port.loaderBlock[0] = 0, port.loaderBlock[1] = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> page;
    uint16_t resultBlock;
    std::vector<uint32_t> records;
  } cases[] = {
      // Unit 0 with only the loader blocks' planes bad: no record. The result
      // block (block 9 = unit 2, plane 1) is added at the end.
      {"loader planes", BadBlockPage(64, {{0, 0x3}, {5, 0x4}}), 9, {Rec(0, 1, 5, 0x2B), Rec(0, 1, 2, 0x2D)}},
      // Unit 0 with a further bad plane keeps it.
      {"unit 0", BadBlockPage(64, {{0, 0x7}}), 9, {Rec(0, 1, 0, 0x2B), Rec(0, 1, 2, 0x2D)}},
      // The page lists the result block's unit already: its plane is cleared, no extra record.
      {"result listed", BadBlockPage(64, {{2, 0x1}, {7, 0x8}}), 9, {Rec(0, 1, 2, 0x2C), Rec(0, 1, 7, 0x27)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan r = ScanBB(s, port, {0, 1, c.resultBlock}, c.page);
    EXPECT_EQ(r.outcome, ScanOutcome::Scanned);
    EXPECT_EQ(Written(r), c.records);
    EXPECT_EQ(r.out[r.count], 0u);
  }
  Scan other = ScanBB(s, port, {0, 1, 9}, std::vector<uint8_t>(64, 0));
  EXPECT_EQ(other.outcome, ScanOutcome::NotThisPage);
}

TEST(ResultBlockRecords, DriveResultRecordOnChannelZeroDieZero) {
  const TableSettings s = FourPlanes();
  RdtPortFacts port;
  port.rdtResultBlock = 0x41;  // unit 0x10, plane 1
  port.inheritRdtBB = true;
  Scan r = ScanBB(s, port, {0, 0, 9}, BadBlockPage(64, {{5, 0x1}}));
  EXPECT_EQ(Written(r), (std::vector<uint32_t>{Rec(0, 0, 5, 0x2E), Rec(0, 0, 2, 0x2D), Rec(0, 0, 0x10, 0x2D)}));
  port.rdtBBLoaded = true;  // the run loaded them itself
  EXPECT_EQ(ScanBB(s, port, {0, 0, 9}, BadBlockPage(64, {{5, 0x1}})).count, 2u);

  // Update in place: the first record of the unit loses the plane.
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  auto list = List({Rec(1, 2, 0x10, 0x2F)});
  EXPECT_FALSE(UpdateResultRecord(ctx, 0x42, list));
  EXPECT_EQ(list[0], Rec(1, 2, 0x10, 0x2B));
  std::vector<uint32_t> full = {Rec(0, 0, 3, 0x20), 0};  // no room for a record and its zero word
  EXPECT_FALSE(UpdateResultRecord(ctx, 0x42, full));
  EXPECT_EQ(full[1], 0u);
}

TEST(ResultBlockRecords, FourPlaneRunOnTwoPlaneFlashIsMerged) {
  TableSettings s = SmallDrive();  // two planes
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  auto page = BadBlockPage(32, {{5, 0x6}, {0, 0x5}, {0x8000, 0x1}, {3, 0x0}});
  MergeRDTBlockStatus(ctx, page);
  EXPECT_EQ(ToHex(page), ToHex(BadBlockPage(32, {{10, 2}, {11, 1}, {1, 1}})));

  // Entries beyond the page are dropped: seven slots in a 32-byte page.
  auto crowded = BadBlockPage(32, {{1, 0xF}, {2, 0xF}, {3, 0xF}, {4, 0xF}, {5, 0xF}, {6, 0xF}, {7, 0xF}});
  MergeRDTBlockStatus(ctx, crowded);
  EXPECT_EQ(GetWord(&crowded[2]), 7);
  EXPECT_EQ(GetWord(&crowded[4 + 4 * 6]), 8);  // 2 x 4: the last that fits

  RdtPortFacts port;
  Scan r = ScanBB(s, port, {0, 1, 1}, BadBlockPage(64, {{5, 0x6}}), 4);
  EXPECT_EQ(Written(r), (std::vector<uint32_t>{Rec(0, 1, 10, 0x21), Rec(0, 1, 11, 0x22), Rec(0, 1, 0, 0x21)}));
}

TEST(ResultBlockRecords, EccLevelsOverTheThresholdAreBad) {
  TableSettings s = SmallDrive();  // two planes, 64 blocks per die
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  std::vector<uint8_t> page(128, 0);
  std::memcpy(page.data(), "SORT_ECC", 8);
  page[16 + 2 * 3 + 0] = 80;   // equal: good
  page[16 + 2 * 3 + 1] = 81;   // over: bad
  page[16 + 2 * 20 + 0] = 200;
  page[16 + 2 * 20 + 1] = 255;
  std::vector<uint32_t> out(8, 0);
  uint32_t count = 0;
  RdtPortFacts port;
  EXPECT_EQ(ScanRDTEccInfoPage(ctx, port, {0, 1, 0x40}, page, out, count, 80), ScanOutcome::Scanned);
  EXPECT_EQ((std::vector<uint32_t>(out.begin(), out.begin() + count)),
            (std::vector<uint32_t>{Rec(0, 1, 3, 0x21), Rec(0, 1, 20, 0x20), Rec(0, 1, 0x20, 0x22)}));

  page[0] = 'X';
  EXPECT_EQ(ScanRDTEccInfoPage(ctx, port, {0, 1, 0x40}, page, out, count, 80), ScanOutcome::NotThisPage);
}

TEST(ResultBlockRecords, OutputIsNeverOverrun) {
  const TableSettings s = FourPlanes();
  RemapContext ctx(s, TableLog(0, nullptr, &DiscardSink()));
  std::vector<uint32_t> out(5, 0xA5A5A5A5);
  uint32_t count = 0;
  RdtPortFacts port;
  auto page = BadBlockPage(64, {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}});
  EXPECT_EQ(ScanRDTBadBlockRecords(ctx, port, {0, 1, 9}, page, std::span<uint32_t>(out).first(4), count, 4),
            ScanOutcome::OutputFull);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(out[3], 0u);
  EXPECT_EQ(out[4], 0xA5A5A5A5u);

  // A count larger than the page holds reads only the page.
  auto lying = BadBlockPage(16, {{3, 1}, {4, 1}, {5, 1}});
  PutWord(&lying[2], 0xFFFF);
  std::vector<uint32_t> roomy(16, 0);
  EXPECT_EQ(ScanRDTBadBlockRecords(ctx, port, {0, 1, 9}, lying, roomy, count, 4), ScanOutcome::Scanned);
  EXPECT_EQ(count, 4u);  // three entries and the result block
}
