// The result-page codec against pages the simulator's builder writes, and the
// builder against small hand-written golden pages, so the two cannot share a
// mistake about where a field lies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/SortResultBlocks.h"
#include "tables/SortResultPages.h"

namespace {

using namespace tables;

constexpr size_t kPage = 8192;

std::vector<uint8_t> Zeros(size_t n = kPage) { return std::vector<uint8_t>(n, 0); }
// Multi-byte fields are stored low byte first. Writing them byte by byte also allows the odd
// offsets that some fields of these pages have.
void Put16(std::vector<uint8_t>& p, size_t at, uint16_t v) { p[at] = uint8_t(v), p[at + 1] = uint8_t(v >> 8); }
void Put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

// One description feeds both the golden pages and the decoder test, so changing a value here means
// changing the expected bytes and fields below. Die 2 is the tag die and carries result 0x04,
// while record 1 is marked invalid, so picking the wrong record shows.
sim::SortDieDescription Described() {
  sim::SortDieDescription d;
  d.ch = 1, d.bank = 3, d.block = 77;
  d.badUnits = {{5, 0x01}, {9, 0x03}, {11, 0x0F}};
  d.totals = {100, 7, 3, 2, 40};
  d.tagCh = 1, d.tagBank = 3, d.tagDie = 2, d.dieStatus = 0;
  d.whole.flashTestResult = 0x21;
  d.whole.sortTime = 1440000;
  d.whole.maxBadPerPlane = 30, d.whole.maxBadPerDie = 50, d.whole.maxReadFailPerPlane = 6;
  d.whole.serial = "SN0042";
  d.whole.fwVersion = "RDT1234";
  d.whole.dieResult[2] = 0x04;
  d.whole.nonSlcErrBitTh = 70, d.whole.slcErrBitTh = 40;
  d.whole.maxProgramFailPerPlane = 4, d.whole.maxEraseFailPerPlane = 5;
  d.whole.thermal = 71;
  d.whole.maxBadPerDrive = 0, d.whole.maxProgramFailPerDrive = 8, d.whole.maxEraseFailPerDrive = 9;
  d.whole.nandTestLoops = 0x00010005, d.whole.slcTestLoops = 2;
  d.whole.toolVersion = "A.0.09.028", d.whole.gdpVersion = "GDP12345", d.whole.toolText = "0123456789ABCDEF";
  sim::SortDieInfoRecord r;
  r.badBlocks = 12, r.planeBad = {3, 4, 5, 0}, r.eccFails = 1, r.programFails = 2, r.eraseFails = 3;
  r.factoryBad = 300, r.result = 0;
  d.dieInfo = {r, r, r};
  d.dieInfo[2].result = 0x04;
  d.dieInfo[1].valid = false;
  return d;
}

TEST(SortResultPages, BuilderMatchesHandWrittenGoldenPages) {
  const sim::SortDieDescription d = Described();
  // All-bad-block table: "BB", count, then one 4-byte slot per entry.
  auto bb = Zeros();
  bb[0] = 'B', bb[1] = 'B', bb[2] = 3;
  // A slot holds the unit in its first two bytes and the plane mask in the third; slot i starts at
  // 4 + 4 * i.
  bb[4] = 5, bb[6] = 0x01;
  bb[8] = 9, bb[10] = 0x03;
  bb[12] = 11, bb[14] = 0x0F;
  EXPECT_EQ(sim::BuildBBTablePage(d, kPage), bb);
  // Mark page: tag, five drive totals, page index records, tag die bytes.
  auto mark = Zeros();
  std::memcpy(mark.data(), "SORT", 4);
  Put32(mark, 8, 100), Put32(mark, 12, 7), Put32(mark, 16, 3), Put32(mark, 20, 2), Put32(mark, 24, 40);
  // The tag die is stored as bank, channel, die, so bank 3 comes before channel 1.
  mark[5188] = 3, mark[5189] = 1, mark[5190] = 2;
  EXPECT_EQ(sim::BuildMarkPage(d, kPage), mark);
  // Die-info list: 48-byte records, the fourth all 0xEE.
  auto info = Zeros();
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 48 * i;
    // The top bit of the first byte marks a record as valid. The invalid record still carries its
    // other fields and keeps its place in the list.
    info[at] = i == 1 ? 0x00 : 0x80;
    Put16(info, at + 8, 12), Put16(info, at + 12, 3), Put16(info, at + 14, 4), Put16(info, at + 16, 5);
    Put16(info, at + 20, 1), Put16(info, at + 22, 2), Put16(info, at + 24, 3);
    info[at + 26] = i == 2 ? 0x04 : 0;
    // The factory-bad count starts at odd offset 27: 300 is 0x012C, so byte 27 holds 0x2C and byte
    // 28 holds 0x01.
    Put16(info, at + 27, 300);
  }
  std::fill_n(info.begin() + 144, 48, 0xEE);
  EXPECT_EQ(sim::BuildDieInfoPage(d, kPage), info);
  // End page: the tag alone.
  auto end = Zeros();
  std::memcpy(end.data(), "SORT", 4);
  EXPECT_EQ(sim::BuildEndPage(d, kPage), end);
}

TEST(SortResultPages, BuilderWholeInfoMatchesGoldenFields) {
  const auto page = sim::BuildWholeInfoPage(Described(), kPage);
  auto golden = Zeros();
  golden[6] = 0x21;
  Put32(golden, 8, 1440000);
  Put16(golden, 12, 30), Put16(golden, 14, 50);
  std::memcpy(&golden[16], "SN0042", 6);
  std::memcpy(&golden[64], "RDT1234", 7);
  // The seven characters of the version fill bytes 64 to 70, and the 0xAA right after them ends
  // the text.
  golden[71] = 0xAA;
  Put16(golden, 74, 6);
  // The per-die results start at byte 80, so die 2 lies at 82.
  golden[82] = 0x04;
  golden[144] = 70;
  Put16(golden, 150, 4), Put16(golden, 152, 5), Put16(golden, 160, 71);
  golden[163] = 40;
  Put16(golden, 170, 8), Put16(golden, 172, 9);
  Put32(golden, 1609, 0x00010005);
  Put16(golden, 1650, 2);
  std::memcpy(&golden[4656], "A.0.09.028", 10);
  std::memcpy(&golden[4672], "GDP12345", 8);
  std::memcpy(&golden[4688], "0123456789ABCDEF", 16);
  EXPECT_EQ(page, golden);
}

TEST(SortResultPages, DecodersReadWhatTheBuilderWrote) {
  const sim::SortDieDescription d = Described();
  const auto bb = DecodeBBTable(sim::BuildBBTablePage(d, kPage));
  ASSERT_TRUE(bb);
  EXPECT_TRUE(bb->tagged);
  ASSERT_EQ(bb->entries.size(), 3u);
  EXPECT_EQ(bb->entries[2].unit, 11);
  // The masks 0x01, 0x03 and 0x0F all include plane 0, two include plane 1 and one includes planes
  // 2 and 3. With two planes asked for, the upper counts stay zero.
  EXPECT_EQ(PlaneBadCounts(*bb, 2), (std::array<uint16_t, 4>{3, 2, 0, 0}));
  EXPECT_EQ(PlaneBadCounts(*bb, 4), (std::array<uint16_t, 4>{3, 2, 1, 1}));

  const auto mark = DecodeMarkPage(sim::BuildMarkPage(d, kPage));
  ASSERT_TRUE(mark);
  EXPECT_TRUE(mark->tagged);
  EXPECT_EQ(mark->totalBad, 100u);
  EXPECT_EQ(mark->factoryBad, 40u);
  EXPECT_EQ(mark->tagChannel, 1);
  EXPECT_EQ(mark->tagBank, 3);
  EXPECT_EQ(mark->tagDie, 2);
  EXPECT_EQ(mark->errorPageCount, 0);

  const auto whole = DecodeWholeInfo(sim::BuildWholeInfoPage(d, kPage));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->flashTestResult, 0x21);
  EXPECT_EQ(whole->serial, "SN0042");
  EXPECT_EQ(whole->fwVersion, "RDT1234");
  EXPECT_EQ(whole->dieResult[2], 0x04);
  EXPECT_EQ(whole->maxReadFailPerPlane, 6);
  EXPECT_EQ(whole->maxEraseFailPerDrive, 9);
  EXPECT_EQ(whole->SlcTestLoops(), 2);
  // The loop field is 0x00010005: its low half is 5, and 5 - 2 SLC loops leaves 3.
  EXPECT_EQ(whole->NonSlcTestLoops(), 3) << "the low 16 bits of all loops minus the SLC loops";
  EXPECT_EQ(whole->toolText, "0123456789ABCDEF");
  EXPECT_EQ(SortTimeText(whole->sortTime), "01:00:00");

  const auto list = DecodeDieInfoList(sim::BuildDieInfoPage(d, kPage));
  EXPECT_TRUE(list.ended);
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_FALSE(list.records[1].Valid());
  // The lookup goes by position in the list, and the invalid record 1 still counts, so die 2 finds
  // the third record.
  const auto tag = DieInfoOf(list, mark->tagDie);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->result, 0x04);
  EXPECT_EQ(tag->factoryBadNum, 300);
  EXPECT_EQ(tag->planeBad[2], 5);
  EXPECT_FALSE(DieInfoOf(list, 3));

  EXPECT_TRUE(HasEndTag(sim::BuildEndPage(d, kPage)));
  sim::SortDieDescription unfinished = d;
  unfinished.endTag = false;
  EXPECT_FALSE(HasEndTag(sim::BuildEndPage(unfinished, kPage)));
}

TEST(SortResultPages, CountsThatLeaveThePageFail) {
  auto bb = Zeros(64);
  bb[0] = bb[1] = 'B';
  // The largest count that fits: 4 + 15 * 4 = 64. One more entry would need 68 bytes, and the
  // decoder then gives no table at all instead of a shortened one.
  Put16(bb, 2, 15);  // 15 entries and the head fill 64 bytes
  EXPECT_TRUE(DecodeBBTable(bb));
  Put16(bb, 2, 16);
  EXPECT_FALSE(DecodeBBTable(bb));
  EXPECT_FALSE(DecodeBBTable(std::vector<uint8_t>(3, 0)));
  EXPECT_FALSE(DecodeMarkPage(Zeros(kMarkPageBytes - 1)));
  EXPECT_TRUE(DecodeMarkPage(Zeros(kMarkPageBytes)));
  EXPECT_FALSE(DecodeWholeInfo(Zeros(kWholeInfoBytes - 1)));
  // The levels follow a 16-byte head, one byte per block, so 32 bytes hold 16 levels and not 17.
  EXPECT_FALSE(DecodeEccInfo(Zeros(32), 17));
  EXPECT_TRUE(DecodeEccInfo(Zeros(32), 16));
  // The error pages own roles 3-6, the factory-bad pages 7-14.
  EXPECT_EQ(ErrorPageRoles(4), (std::vector<uint16_t>{3, 4, 5, 6}));
  EXPECT_FALSE(ErrorPageRoles(5));
  EXPECT_EQ(FactoryBadPageRoles(8)->back(), 14);
  EXPECT_FALSE(FactoryBadPageRoles(9));
  // A die-info list without an end marker stops at the page's last whole record.
  const auto list = DecodeDieInfoList(Zeros(100));
  EXPECT_FALSE(list.ended);
  EXPECT_EQ(list.records.size(), 2u);
  // Two pages of zeros would give 341 records, so the cap on the record count is what stops the
  // list here.
  EXPECT_EQ(DecodeDieInfoList(Zeros(kPage * 2)).records.size(), kMaxDieInfoRecords);
}

TEST(SortResultPages, DieInfoListEndsAtAnEERecordByte) {
  // An 0xEE in any one of the first three bytes ends the list, even when the rest of the record is
  // zero.
  for (size_t byte : {0, 1, 2}) {
    auto page = Zeros(480);
    page[byte] = 0xEE;
    const auto list = DecodeDieInfoList(page);
    EXPECT_TRUE(list.ended) << byte;
    EXPECT_TRUE(list.records.empty()) << byte;
  }
}

TEST(SortResultPages, FirmwareVersionEndsAtTheFirstAAByte) {
  struct Case {
    size_t aaAt;
    std::string text;
  };
  // The text starts at byte 64, so a marker at 73 leaves nine characters. With aaAt 0 no marker is
  // written, and the text falls back to its first six characters.
  for (const Case& c : {Case{70, "ABCDEF"}, {71, "ABCDEFG"}, {72, "ABCDEFGH"}, {73, "ABCDEFGHI"}, {0, "ABCDEF"}}) {
    auto page = Zeros(kWholeInfoBytes);
    std::memcpy(&page[64], "ABCDEFGHIJ", 10);
    if (c.aaAt) page[c.aaAt] = 0xAA;
    EXPECT_EQ(FirmwareVersionText(page), c.text) << c.aaAt;
  }
}

TEST(SortResultPages, BlockNumbersOfPlaneMasks) {
  // A block number is unit * planes + plane. Unit 0x0123 with four planes starts at 0x048C, and
  // mask 0x05 picks planes 0 and 2. In the last case mask bits 2 and 3 are dropped because the
  // part has two planes.
  EXPECT_EQ(BlockNumbers(3, 0x0F, 4), (std::vector<uint32_t>{12, 13, 14, 15}));
  EXPECT_EQ(BlockNumbers(0x0123, 0x05, 4), (std::vector<uint32_t>{0x048C, 0x048E}));
  EXPECT_EQ(BlockNumbers(7, 0x0F, 2), (std::vector<uint32_t>{14, 15})) << "only the part's planes";
}

TEST(SortResultPages, FactoryBadRegionSizeAndPlace) {
  struct Case {
    const char* name;
    uint8_t nandType;
    FactoryRegionReader reader;
    bool earlier;
    uint32_t bytes;
  };
  using R = FactoryRegionReader;
  // The size depends on the name and the NAND type together, and for BIC5xx type 2 also on who
  // reads: the result reader takes 1000 bytes, while the status poll, or the reader with the
  // earlier flag set, takes 784. BIC4xx type 3 stays at 1000 in each combination.
  const Case cases[] = {
      {"BIC4xx", 3, R::ResultReader, false, 1000}, {"BIC4xx", 2, R::ResultReader, false, 784},
      {"BIC5xx", 2, R::ResultReader, false, 1000}, {"BIC5xx", 3, R::ResultReader, false, 784},
      {"BIC5xx", 2, R::StatusPoll, false, 784},    {"BIC4xx", 3, R::StatusPoll, false, 1000},
      {"BIC5xx", 2, R::ResultReader, true, 784},   {"BIC4xx", 3, R::ResultReader, true, 1000},
      {"WBG", 3, R::ResultReader, false, 784},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FactoryBadRegionBytes(c.name, c.nandType, c.reader, c.earlier), c.bytes) << c.name << int(c.nandType);

  // Tag channel 1, tag bank 3, R = 784: the region starts at 14,896.
  sim::SortDieDescription d;
  d.factoryBitmap.assign(16000, 0);
  // The offset is 19 regions of 784 bytes and falls in the second 8192-byte page, so the pages
  // have to be joined in order before the region is cut out.
  d.factoryBitmap[14896 + 2] = 0x81;
  const auto pages = sim::BuildFactoryBadPages(d, kPage);
  ASSERT_EQ(pages.size(), 2u);
  std::vector<uint8_t> laid;
  for (const auto& p : pages) laid.insert(laid.end(), p.begin(), p.end());
  const auto region = FactoryBadRegion(laid, 1, 3, 784);
  ASSERT_TRUE(region);
  // Bits count from the lowest: 0x81 in byte 2 sets bits 0 and 7, giving blocks 2 * 8 + 0 = 16 and
  // 2 * 8 + 7 = 23.
  EXPECT_EQ(FactoryBadBlocks(*region), (std::vector<uint32_t>{16, 23}));
  EXPECT_FALSE(FactoryBadRegion(laid, 1, 5, 1000)) << "a region past the pages read";
}

TEST(SortResultPages, ErrorRecordsAndTheirTexts) {
  sim::SortDieDescription d;
  sim::SortErrorRecordDesc e;
  // With four physical banks, chip bank 5 splits into LUN 5 / 4 = 1 and bank 5 % 4 = 1.
  e.chipBank = 5, e.channel = 2, e.planeMask = 0x05, e.errorType = 3, e.page = 0x0102, e.unit = 0x0123;
  e.maxEcc = 9, e.action = 2, e.slc = true, e.readLoop = 4, e.thermal = 60, e.loop = 7, e.time = 1440000;
  d.errors = {e, e};
  d.errors[1].errorType = 12, d.errors[1].action = 13;
  const auto pages = sim::BuildErrorPages(d, kPage);
  ASSERT_EQ(pages.size(), 1u);
  const auto records = DecodeErrorRecords(pages[0]);
  // Zero bytes decode as records too, so exactly two come back only because the builder ends the
  // list after the second.
  ASSERT_EQ(records.size(), 2u);
  const RdtErrorRecord& r = records[0];
  EXPECT_EQ(r.channel, 2);
  EXPECT_EQ(r.Lun(4), 1);
  EXPECT_EQ(r.PhysicalBank(4), 1);
  EXPECT_EQ(BlockNumbers(r.unit, r.planeMask, 4), (std::vector<uint32_t>{0x048C, 0x048E}));
  EXPECT_TRUE(r.slc);
  EXPECT_EQ(r.loop, 7);
  EXPECT_STREQ(ErrorTypeText(r.errorType), "ERASE");
  EXPECT_STREQ(ErrorActionText(r.action), "Erase");
  EXPECT_STREQ(ErrorTypeText(records[1].errorType), "Undefine Type");
  EXPECT_STREQ(ErrorActionText(records[1].action), "Partial Read");
  // The legend writes the number as one hexadecimal digit, so type 10 appears as A.
  EXPECT_STREQ(ErrorTypeLegend(10), "A : T program\r\n");
  EXPECT_STREQ(ErrorActionLegend(5), "5 : DISTURB READ\r\n");

  // An 0xAA in either the first or the eighth byte of a record ends the list before that record.
  for (size_t byte : {0, 7}) {
    auto page = Zeros(64);
    page[byte] = 0xAA;
    EXPECT_TRUE(DecodeErrorRecords(page).empty()) << byte;
  }
  EXPECT_EQ(DecodeErrorRecords(Zeros(40)).size(), 2u) << "the list ends with the last whole record";
}

TEST(SortResultPages, EccInfoPage) {
  sim::SortDieDescription d;
  d.ch = 2, d.bank = 1;
  d.eccLevels = {1, 2, 3, 99};
  // The number of levels comes from the caller; the page's remaining bytes are zero and would
  // otherwise read as further levels.
  const auto ecc = DecodeEccInfo(sim::BuildEccInfoPage(d, kPage), 4);
  ASSERT_TRUE(ecc);
  EXPECT_TRUE(ecc->tagged);
  EXPECT_EQ(ecc->channel, 2);
  EXPECT_EQ(ecc->bank, 1);
  EXPECT_EQ(ecc->blockLevels, (std::vector<uint8_t>{1, 2, 3, 99}));
}

TEST(SortResultPages, DieErrorAndTimeTexts) {
  struct Case {
    uint8_t result;
    const char* text;
  };
  // One text is given even when several bits are set: 0xC0 reports bit 7 and not the DRAM failure
  // of bit 6. Bit 5 has a text here, although RdtResultCode passes it.
  for (const Case& c : {Case{0x00, ""}, {0x01, "[P07] ECC fail Occur"}, {0x06, "[P05] BadBlock over spec"},
                        {0x20, "[] Data path fail"}, {0xC0, "[] Not Finish"}, {0x40, "[33] Dram Fail"},
                        {0x10, "[P31] TProg time Over"}})
    EXPECT_EQ(DieErrorText(c.result), c.text) << int(c.result);
  // The time counts 400 ticks a second: 1440000 / 400 = 3600 seconds is one hour, and 399 ticks
  // round down to zero.
  EXPECT_EQ(SortTimeText(1440000), "01:00:00");
  EXPECT_EQ(SortTimeText(399), "00:00:00");
  EXPECT_EQ(SortTimeText(400u * (256 * 3600 + 61)), "00:01:01") << "hours wrap at 256";
}

}  // namespace
