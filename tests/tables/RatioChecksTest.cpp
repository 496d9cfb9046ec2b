/*
 * Runs the ratio, amount and capacity checks on small drives whose defects are listed as records,
 * then reads the outcome from three places: the returned verdict, the result figures and the
 * failure log. A logged record does not always mean a failed check, so verdict and log are
 * compared separately. The log lives in a byte buffer owned by the test, which must outlive it.
 */
#include "tables/RatioChecks.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// A non-zero fill, so that fields a check forgets to write cannot pass as zero.
std::vector<uint8_t> Garbage(size_t n) { return std::vector<uint8_t>(n, 0x37); }

uint16_t Le16(std::span<const uint8_t> r, size_t at) { return uint16_t(r[at] | r[at + 1] << 8); }

}  // namespace

// The criterion is 10 only when the filter is 0 or 2 and there is no virtual threshold, otherwise
// 40. The lower figure is the higher one spread over the four planes, 40 / 4.
TEST(RatioChecks, EarlyCriterion) {
  TableSettings s = SmallDrive();
  s.planes = 4;
  struct Case {
    uint16_t filter, virtThreshold, criterion;
  } cases[] = {{0, 0, 10}, {2, 0, 10}, {2, 5, 40}, {1, 0, 40}, {3, 0, 40}};
  for (const Case& c : cases) {
    RatioCheckSettings checks;
    checks.remapFilter = c.filter;
    checks.virtRemapThreshold = c.virtThreshold;
    EXPECT_EQ(EarlyRatioCriterion(s, checks), c.criterion) << c.filter << "/" << c.virtThreshold;
  }
}

// Twelve units with a bad plane exceed the criterion of 10 in both cases and are logged both
// times. The verdict follows the count for the whole drive alone: 9 passes, while 11 fails and
// puts its own record in front.
TEST(RatioChecks, OnlyTheWholeDriveCountFails) {
  const TableSettings s = SmallDrive();  // two planes
  std::vector<uint32_t> records;
  for (uint16_t bu = 4; bu < 16; ++bu) records.push_back(Rec(0, 0, bu, 0x02));
  RemapContext ctx = Built(s, records);
  RatioCheckSettings checks;
  checks.perPlaneBad = 20;  // 10 per plane
  struct Case {
    uint16_t drive;
    bool pass;
    std::vector<std::vector<uint16_t>> records;  // code, byte 1, byte 2, word 4, word 6
  } cases[] = {
      {9, true, {{3, 0, 0, 12, 10}}},
      {11, false, {{3, 1, 2, 11, 10}, {3, 0, 0, 12, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    DefRatioRec ratio;
    ratio.afterRemap.superBlocks = c.drive;
    auto bytes = Garbage(512);  // still the record list it was built from
    FailureLog log(bytes);
    RatioResults results;
    EXPECT_EQ(CheckEarlyRatio(ctx, checks, ratio, log, results), c.pass);
    EXPECT_EQ(results.criterion, 10);
    EXPECT_EQ(ratio.wDefRatio[0][0], 12);
    EXPECT_EQ(ratio.wDefRatio[0][1], 0);
    ASSERT_EQ(log.count(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      auto r = log.record(i);
      EXPECT_EQ(r[0], c.records[i][0]);
      EXPECT_EQ(r[1], c.records[i][1]);
      EXPECT_EQ(r[2], c.records[i][2]);
      EXPECT_EQ(Le16(r, 4), c.records[i][3]);
      EXPECT_EQ(Le16(r, 6), c.records[i][4]);
      // The last byte of the record must have been cleared, since the buffer held 0x37 there.
      EXPECT_EQ(r[31], 0);
    }
  }
}

// With a threshold of 1, unit 5 has a single bad slot and is not counted. Its slot is left out of
// the total too: 2 + 2 = 4, not 5.
TEST(RatioChecks, DefectRatioCountsSuperBlocksOverTheThreshold) {
  TableSettings s = SmallDrive();
  s.enPartialGood = 1;
  s.rmpPartialThr = 1;
  RemapContext ctx = Built(s, {Rec(0, 0, 4, 0x00), Rec(0, 1, 5, 0x02), Rec(0, 0, 6, 0x02), Rec(0, 1, 6, 0x01)});
  DefectCountPair pair;
  RatioResults results;
  CheckDefectRatio(ctx, pair, results);
  EXPECT_EQ(pair.superBlocks, 2);  // units 4 and 6 have two bad slots
  EXPECT_EQ(pair.slots, 4u);
  EXPECT_EQ(results.defectBBCount, 2);
  EXPECT_EQ(results.moduleBad, 4u);
}

// The limit of 8192 is inclusive and covers valid and virtual remaps together. Reserves are added
// on top: 8000 + 100 + 93 = 8193 fails. The last row keeps the totals at zero, so only the 17
// entries for one channel can cause the failure.
TEST(RatioChecks, RemapAmountLimits) {
  const TableSettings s = SmallDrive();  // 64-byte pages: 16 entries per channel
  struct Case {
    uint16_t valid, virt, reserve, channelReserve;
    bool pass;
    const char* line;
  } cases[] = {
      {8000, 192, 0, 0, true, "[INFO] Total Valid + Rsvd Remap = 8192\n"},
      {8000, 193, 0, 0, false, "[ERROR] Over 8192 Entry\n"},
      {8000, 100, 93, 0, false, "[ERROR] Too many Reserve Remap 8193\n"},
      {0, 0, 0, 17, false, "[ERROR] CH:0 Remap Table Over Page Size!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CaptureSink sink;
    RemapContext ctx(s, TableLog(0, nullptr, &sink));
    RemapAmounts amounts{};
    amounts[Amount::Remap] = c.valid;
    amounts[Amount::Virtual] = c.virt;
    amounts[Amount::Reserve] = c.reserve;
    amounts[Amount::ChannelReserve] = c.channelReserve;
    auto bytes = Garbage(512);
    FailureLog log(bytes);
    log.clear();
    log.append({3});  // a record already there
    EXPECT_EQ(CheckRemapAmount(ctx, amounts, log), c.pass);
    EXPECT_TRUE(sink.contains(c.line));
    EXPECT_EQ(log.count(), c.pass ? 1 : 2);
    if (!c.pass) {
      // This check appends to the log and leaves the earlier record in place, so its own record
      // has index 1.
      EXPECT_EQ(log.record(1)[0], 9);
    }
  }
}

// The bad planes add up to 2 + 1 + 4 = 7. A super block has 8 slots here, so a need of 10 units
// leaves (128 - 1 - 10) * 8 - 1 = 935 usable slots: 100 data units need 800 and pass, 2000 need
// 16000 and fail.
TEST(RatioChecks, Capacity) {
  TableSettings s = SmallDrive();
  s.planes = 4;
  s.blocksPerBank = 512;  // 128 units per die
  s.enPartialGood = 1;
  s.rmpPartialThr = 2;
  s.lunNumCount = 2;
  // Unit 1 (not above 4 / planes) counts only as physically bad; unit 8 is
  // partly bad, unit 9 bad.
  RemapContext ctx = Built(s, {Rec(0, 0, 1, 0x0C), Rec(0, 0, 8, 0x0E), Rec(0, 1, 9, 0x00)});
  struct Case {
    uint16_t fwNeed;
    uint32_t needData;
    bool pass;
    uint8_t code;
  } cases[] = {{10, 100, true, 0}, {10, 2000, false, 3}, {1000, 0, false, 3}, {80, 0, false, 4}};
  // A need of 1000 units makes the usable count negative. It must be compared as a signed number,
  // or it would look larger than the required 0 and pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fwNeed * 10000 + c.needData);
    CaptureSink sink;
    ctx.log = TableLog(0, nullptr, &sink);
    RatioCheckSettings checks;
    checks.fwNeedBU = c.fwNeed;
    checks.totalNeedDataBU = c.needData;
    auto bytes = Garbage(512);
    FailureLog log(bytes);
    RatioResults results;
    EXPECT_EQ(CheckCapacity(ctx, checks, PortTableFigures{}, log, results), c.pass);
    EXPECT_TRUE(sink.contains("[INFO] Total PhyBad : 7\n"));
    EXPECT_TRUE(sink.contains("[INFO] Bad SBU Count : 1\n"));
    EXPECT_TRUE(sink.contains("[INFO] dwPartialBadCnt : 1\n"));
    // For a need of 10 this is (10 + 1) * 8 + 1 = 89: the reserved units and the bad super block
    // count with all their slots, the partly bad one with its single bad slot.
    EXPECT_EQ(results.userUnAvaiBlk, (c.fwNeed + 1u) * 8 + 1);
    if (c.pass) continue;
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.record(0)[0], c.code);
  }
  // usable = (128 - 1 - 1000) x 8 - 1 = -6985: high and low words of it.
  ctx.log = TableLog(0, nullptr, &DiscardSink());
  auto bytes = Garbage(64);
  FailureLog log(bytes);
  RatioResults results;
  RatioCheckSettings checks;
  checks.fwNeedBU = 1000;
  checks.totalNeedDataBU = 3;
  CheckCapacity(ctx, checks, PortTableFigures{}, log, results);
  // The conversion wraps to 0xFFFFE4B7, so the record holds 0xFFFF in the high word and 0xE4B7 in
  // the low word.
  const uint32_t usable = uint32_t(-6985);
  EXPECT_EQ(Le16(log.record(0), 4), usable >> 16);
  EXPECT_EQ(Le16(log.record(0), 6), usable & 0xFFFF);
  EXPECT_EQ(log.record(0)[11], 24);  // required 2 x 3 x 4, most significant byte first
}
