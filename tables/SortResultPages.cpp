/*
 * Turns the raw bytes of a die's result pages into plain records and report texts. The functions
 * share no state: a decoder takes a slice, checks its size or count first, then reads
 * little-endian fields at fixed offsets. The mark page supplies the inputs of later steps: its
 * page counts become page roles, its die tag indexes the die-info list, and its channel and bank
 * tags locate a region of the factory-bad bitmap. Start tags are only reported in a `tagged`
 * field, so a decoded page is not thereby a tagged one and the caller has to look.
 */
#include "tables/SortResultPages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tables {
namespace {

// Low byte first: bytes 0x34 0x12 give 0x1234. The span index is not range-checked, so callers
// must have proved that `at + 1` lies inside the page.
uint16_t U16(PageSlice p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
uint32_t U32(PageSlice p, size_t at) {
  // Each byte is widened to 32 bits before its shift; as a promoted int, a top byte of 0x80 or
  // more would be shifted into the sign bit.
  return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
}
// Compares only the tag's own characters, without a NUL. A page shorter than the tag is simply
// untagged.
bool Tagged(PageSlice p, const char* tag) {
  const size_t n = std::strlen(tag);
  return p.size() >= n && std::memcmp(p.data(), tag, n) == 0;
}
std::string Chars(PageSlice p, size_t at, size_t n) { return std::string(reinterpret_cast<const char*>(&p[at]), n); }
// Text up to its NUL, at most n bytes.
std::string CText(PageSlice p, size_t at, size_t n) {
  // The field needs no terminator: a text that fills all n bytes stops at the limit and is
  // returned whole.
  size_t len = 0;
  while (len < n && p[at + len] != 0) ++len;
  return Chars(p, at, len);
}

// Mark page.
constexpr size_t kTotalsAt = 8, kPageIndexAt = 5148, kTagBankAt = 5188, kTagChannelAt = 5189, kTagDieAt = 5190,
                 kDieStatusAt = 5191;
// Whole-info page.
constexpr size_t kDieResultsAt = 80, kSpecialAt = 1280, kEchoAt = 1540;
// End marks are per page type: 0xAA closes the version text and the error list, 0xEE the die-info
// list.
constexpr uint8_t kVersionEnd = 0xAA;
// Die-info list.
constexpr uint8_t kDieListEnd = 0xEE;
// Error list.
constexpr uint8_t kErrorListEnd = 0xAA;
// ECC-info page.
constexpr size_t kEccHeadBytes = 16;

// Indexed by the error type code, so the order is fixed. This table, its legends and the two
// action tables must each keep `kCodedTexts` entries, because the lookups check against that one
// number.
constexpr const char* kErrorTypeTexts[] = {"ERR_BIT_OVER_F", "UNC_F",     "PROGRAM",       "ERASE",
                                           "EMPTY_PAGE",     "NOT_EMPTY_PAGE", "DATA_PATH", "PROGRAM_DMA",
                                           "READ_NAND",      "READ_DMA_DATA",  "T tPROGRAM"};
constexpr const char* kErrorTypeLegends[] = {
    "0 : ECC Fail (Threshold: %d)\r\n", "1 : ECC FAIL\r\n",         "2 : PROGRAM FAIL\r\n",
    "3 : ERASE FAIL\r\n",               "4 : EMPTY PAGE FAIL\r\n",  "5 : NOT EMPTY PAGE FAIL\r\n",
    "6 : DATA PATH FAIL\r\n",           "7 : PROGRAM DMA TIMEOUT\r\n", "8 : READ NAND TIMEOUT\r\n",
    "9 : READ DMA DATA TIMEOUT\r\n",    "A : T program\r\n"};
constexpr const char* kActionTexts[] = {"Post Read",      "Program",    "Erase",   "Empty Read",
                                        "Partial Read",   "Disture Read", "Page Read", "Data Path Test",
                                        "4P Program",     "4P Read",    "4P Erase"};
constexpr const char* kActionLegends[] = {
    "0 : POST READ\r\n",    "1 : PROGRAM\r\n",        "2 : ERASE\r\n",   "3 : EMPTY READ\r\n",
    "4 : PARTIAL READ\r\n", "5 : DISTURB READ\r\n",   "6 : PAGE READ\r\n", "7 : DATA PATH TEST\r\n",
    "8 : 4P PROGRAM\r\n",   "9 : 4P READ\r\n",        "A : 4P ERASE\r\n"};
constexpr size_t kCodedTexts = 11;

// The order of the rows is the priority: `DieErrorText` returns the text of the first row whose
// bit is set.
struct ResultBitText {
  int bit;
  const char* text;
};
// Bit 7 is tested before bit 6.
constexpr ResultBitText kResultBitTexts[] = {
    {0, "[P07] ECC fail Occur"}, {1, "[P05] BadBlock over spec"}, {2, "[P22] Program Over Spec"},
    {3, "[P23] Erase Over Spec"}, {4, "[P31] TProg time Over"},   {5, "[] Data path fail"},
    {7, "[] Not Finish"},        {6, "[33] Dram Fail"}};

// A count equal to `most` is still accepted, and a count of 0 gives an empty list, which is not a
// failure. With first 3 and most 4, a count of 2 gives roles 3 and 4, while 5 fails.
std::optional<std::vector<uint16_t>> Roles(uint16_t first, uint16_t count, uint16_t most) {
  if (count > most) return std::nullopt;
  std::vector<uint16_t> roles;
  for (uint16_t k = 0; k < count; ++k) roles.push_back(static_cast<uint16_t>(first + k));
  return roles;
}

// A null name matches no prefix, so it falls through to the default region size.
bool StartsWith4(const char* name, const char* prefix) { return name && std::strncmp(name, prefix, 4) == 0; }

}  // namespace

std::optional<uint16_t> BBTableCount(PageSlice page) {
  if (page.size() < 4) return std::nullopt;
  return U16(page, 2);
}

std::optional<RdtBBTable> DecodeBBTable(PageSlice page) {
  const auto count = BBTableCount(page);
  // The 4-byte head takes the place of entry 0, hence the + 1: 3 entries need 16 bytes. Checking
  // before the loop lets the reads below go unchecked.
  if (!count || (size_t{*count} + 1) * 4 > page.size()) return std::nullopt;
  RdtBBTable t;
  t.tagged = Tagged(page, "BB");
  t.count = *count;
  t.entries.reserve(*count);
  // Entries count from 1 because entry i starts at byte 4 * i. The fourth byte of an entry is not
  // read.
  for (size_t i = 1; i <= *count; ++i) t.entries.push_back({U16(page, 4 * i), page[4 * i + 2]});
  return t;
}

std::array<uint16_t, 4> PlaneBadCounts(const RdtBBTable& table, uint8_t planes) {
  std::array<uint16_t, 4> counts{};
  // One entry can add to several planes: mask 0b1010 with 4 planes raises planes 1 and 3. Mask
  // bits at or above `planes` are ignored and those counts stay 0.
  for (const RdtBBEntry& e : table.entries)
    for (uint8_t p = 0; p < planes && p < 4; ++p)
      if (e.planeMask >> p & 1) ++counts[p];
  return counts;
}

std::vector<uint32_t> BlockNumbers(uint16_t unit, uint8_t planeMask, uint8_t planes) {
  std::vector<uint32_t> blocks;
  // Unit 10 with mask 0b0101 gives blocks 40 and 42 on 4 planes, but only block 20 on 2 planes,
  // where bit 2 names no plane.
  for (uint8_t p = 0; p < 4 && p < planes; ++p)
    if (planeMask >> p & 1) blocks.push_back(uint32_t{unit} * planes + p);
  return blocks;
}

std::optional<RdtMarkPage> DecodeMarkPage(PageSlice page) {
  // The last field read is the die status at byte 5191, so this single test covers every read
  // below. A new field further on needs a larger `kMarkPageBytes`.
  if (page.size() < kMarkPageBytes) return std::nullopt;
  RdtMarkPage m;
  m.tagged = Tagged(page, "SORT");
  m.totalBad = U32(page, kTotalsAt);
  m.eccFailed = U32(page, kTotalsAt + 4);
  m.programFailed = U32(page, kTotalsAt + 8);
  m.eraseFailed = U32(page, kTotalsAt + 12);
  m.factoryBad = U32(page, kTotalsAt + 16);
  // The page index holds 4-byte records, and the count is the second half of each: record 0 for
  // error pages, record 1 for factory-bad pages. Neither count is limited here; the role functions
  // do that.
  m.errorPageCount = U16(page, kPageIndexAt + 2);
  m.factoryBadPageCount = U16(page, kPageIndexAt + 6);
  m.tagBank = page[kTagBankAt];
  m.tagChannel = page[kTagChannelAt];
  m.tagDie = page[kTagDieAt];
  m.dieStatus = page[kDieStatusAt];
  return m;
}

std::optional<std::vector<uint16_t>> ErrorPageRoles(uint16_t count) {
  return Roles(SORTING_ERROR_PAGE_NO, count, kMaxErrorPages);
}
std::optional<std::vector<uint16_t>> FactoryBadPageRoles(uint16_t count) {
  return Roles(SORTING_FACTORY_BB_PAGE_NO, count, kMaxFactoryBadPages);
}

std::string FirmwareVersionText(PageSlice page) {
  // Byte 73 is the last one the scan may look at, so 74 bytes are needed; a shorter page gives an
  // empty text.
  if (page.size() < 74) return {};
  // The mark itself is left out: 0xAA at byte 72 gives the eight characters 64 to 71. The longest
  // version is nine characters, with the mark at byte 73.
  for (size_t end = 70; end <= 73; ++end)
    if (page[end] == kVersionEnd) return Chars(page, 64, end - 64);
  return Chars(page, 64, 6);
}

std::optional<RdtWholeInfo> DecodeWholeInfo(PageSlice page) {
  // The last text ends at byte 4704, exactly this size, so no later read needs its own check.
  if (page.size() < kWholeInfoBytes) return std::nullopt;
  RdtWholeInfo w;
  w.flashTestResult = page[6];
  w.sortTime = U32(page, 8);
  w.maxBadPerPlane = U16(page, 12);
  w.maxBadPerDie = U16(page, 14);
  // The serial's 48 bytes end where the version text starts, at byte 64.
  w.serial = CText(page, 16, 48);
  w.fwVersion = FirmwareVersionText(page);
  w.maxReadFailPerPlane = U16(page, 74);
  std::memcpy(w.dieResult.data(), &page[kDieResultsAt], w.dieResult.size());
  w.nonSlcErrBitTh = page[144];
  w.maxProgramFailPerPlane = U16(page, 150);
  w.maxEraseFailPerPlane = U16(page, 152);
  w.thermal = U16(page, 160);
  w.openCardTemp = page[162];
  w.slcErrBitTh = page[163];
  w.maxSRIndex = page[164];
  w.lastFailLoop = page[166];
  w.maxBadPerDrive = U16(page, 168);
  w.maxProgramFailPerDrive = U16(page, 170);
  w.maxEraseFailPerDrive = U16(page, 172);
  w.realBadPerDrive = U16(page, 174);
  w.realSlcPerDrive = U16(page, 176);
  w.requiredSlcPerDrive = U16(page, 178);
  w.remapResult = U16(page, 180);
  w.inheritMode = page[183] == 0x99;
  for (size_t i = 0; i < w.special.size(); ++i) {
    // Packed 3-byte records, a signed number followed by an unaligned 16-bit value; record 2
    // starts at byte 1286.
    const size_t at = kSpecialAt + 3 * i;
    w.special[i] = {static_cast<int8_t>(page[at]), U16(page, at + 1)};
  }
  RdtSettingsEcho& e = w.echo;
  // Echo offsets are counted from the start of the page, except for `slcTestLoop`, which is
  // written relative to `kEchoAt` and lies at byte 1650.
  e.scanFactoryBad = page[1549];
  e.eraseAll = page[1605];
  e.nandTestLoopOn = page[1606];
  e.nandTestLoops = U32(page, 1609);
  e.enTProgramTh = U16(page, 1641);
  e.fastSort = page[1644];
  e.nonSlcReadLoop = U16(page, 1648);
  e.slcTestLoop = U16(page, kEchoAt + 110);
  e.skipProgStatus = page[1652];
  e.scanEraseStatus = page[1653];
  e.tProgramSlcTh = U16(page, 1655);
  e.tProgramNonSlcTh = U16(page, 1659);
  e.slcReadLoop = U16(page, 1676);
  e.blockWR = page[1681];
  e.retryType = page[1684];
  // These three texts have fixed widths and keep any NUL or padding bytes, unlike the serial.
  w.toolVersion = Chars(page, 4656, 10);
  w.gdpVersion = Chars(page, 4672, 8);
  w.toolText = Chars(page, 4688, 16);
  return w;
}

RdtDieInfoList DecodeDieInfoList(PageSlice page) {
  RdtDieInfoList list;
  // Rounds down, so a partial record at the end of the page is never decoded.
  const size_t room = std::min(kMaxDieInfoRecords, page.size() / kDieInfoRecordBytes);
  for (size_t i = 0; i < room; ++i) {
    const PageSlice r = page.subspan(i * kDieInfoRecordBytes, kDieInfoRecordBytes);
    // Tested before decoding, so the closing record is not added. If the room runs out first,
    // `ended` stays false, which tells a full list from a closed one.
    if (r[0] == kDieListEnd || r[1] == kDieListEnd || r[2] == kDieListEnd) {
      list.ended = true;
      break;
    }
    RdtDieInfo d;
    d.flags = r[0];
    std::memcpy(d.flashId.data(), &r[1], d.flashId.size());
    d.badBlockCount = U16(r, 8);
    for (size_t p = 0; p < 4; ++p) d.planeBad[p] = U16(r, 12 + 2 * p);
    d.eccFailNum = U16(r, 20);
    d.programFailNum = U16(r, 22);
    d.eraseFailNum = U16(r, 24);
    d.result = r[26];
    d.factoryBadNum = U16(r, 27);
    d.slcUncNum = U16(r, 30);
    d.tEraseSlc = r[32];
    d.tErase = r[33];
    d.tProgSlc = U16(r, 34);
    d.tReadSlc = U16(r, 36);
    d.tProg = U16(r, 38);
    d.tRead = U16(r, 40);
    list.records.push_back(d);
  }
  return list;
}

std::optional<RdtDieInfo> DieInfoOf(const RdtDieInfoList& list, uint8_t tagDie) {
  // The die tag is a position in the list counted from 0, so a list of 4 records accepts tags 0 to
  // 3.
  if (tagDie >= list.records.size()) return std::nullopt;
  return list.records[tagDie];
}

uint32_t FactoryBadRegionBytes(const char* flashUniName, uint8_t nandType, FactoryRegionReader reader,
                               bool earlierEdition) {
  // The size is also the stride between regions, so a wrong choice shifts all regions but the
  // first. At one bit per block, 1000 bytes cover 8000 blocks and 784 cover 6272.
  if (StartsWith4(flashUniName, "BIC4") && nandType == 3) return 1000;
  const bool bic5Counts = reader == FactoryRegionReader::ResultReader && !earlierEdition;
  if (bic5Counts && StartsWith4(flashUniName, "BIC5") && nandType == 2) return 1000;
  return 784;
}

std::optional<PageSlice> FactoryBadRegion(PageSlice bitmap, uint8_t tagChannel, uint8_t tagBank, uint32_t regionBytes) {
  // Regions are laid out 16 banks to a channel: channel 1, bank 2 with 784 bytes starts at 18 *
  // 784 = 14112. The 64-bit product cannot wrap, which keeps the bounds test below valid.
  const uint64_t at = (uint64_t{tagChannel} * 16 + tagBank) * regionBytes;
  if (regionBytes == 0 || at + regionBytes > bitmap.size()) return std::nullopt;
  // The result is a view into `bitmap`, not a copy, so the page bytes must outlive it.
  return bitmap.subspan(static_cast<size_t>(at), regionBytes);
}

std::vector<uint32_t> FactoryBadBlocks(PageSlice region) {
  std::vector<uint32_t> blocks;
  for (size_t j = 0; j < region.size(); ++j)
    for (uint32_t b = 0; b < 8; ++b)
      if (region[j] >> b & 1) blocks.push_back(static_cast<uint32_t>(8 * j + b));
  return blocks;
}

std::vector<RdtErrorRecord> DecodeErrorRecords(PageSlice pages) {
  std::vector<RdtErrorRecord> records;
  for (size_t at = 0; at + kErrorRecordBytes <= pages.size(); at += kErrorRecordBytes) {
    const PageSlice r = pages.subspan(at, kErrorRecordBytes);
    // Tested on the raw bytes before they are split into bit fields; the closing record and
    // whatever follows it are dropped.
    if (r[0] == kErrorListEnd || r[7] == kErrorListEnd) break;
    RdtErrorRecord e;
    // Byte 0 packs two fields: 0x35 is bank 5 on channel 3. Byte 1 does the same, 0x23 being error
    // type 2 on planes 0 and 1.
    e.chipBank = r[0] & 0x0F;
    e.channel = r[0] >> 4 & 0x07;
    e.planeMask = r[1] & 0x0F;
    e.errorType = r[1] >> 4;
    e.page = U16(r, 2);
    e.unit = U16(r, 4);
    e.maxEcc = r[6];
    // Byte 7 carries the action and two flags: 0xC1 is action 1 with both `inheritLBB` and `slc`
    // set.
    e.action = r[7] & 0x0F;
    e.inheritLBB = (r[7] & 0x40) != 0;
    e.slc = (r[7] & 0x80) != 0;
    e.readLoop = r[8];
    e.thermal = r[9];
    e.loop = U16(r, 10);
    e.time = U32(r, 12);
    records.push_back(e);
  }
  return records;
}

const char* ErrorTypeText(uint8_t type) { return type < kCodedTexts ? kErrorTypeTexts[type] : "Undefine Type"; }
// The legend of type 0 contains a %d that is returned unfilled; whoever prints it has to supply
// the threshold.
const char* ErrorTypeLegend(uint8_t type) { return type < kCodedTexts ? kErrorTypeLegends[type] : ""; }
const char* ErrorActionText(uint8_t action) { return action < kCodedTexts ? kActionTexts[action] : "Partial Read"; }
const char* ErrorActionLegend(uint8_t action) { return action < kCodedTexts ? kActionLegends[action] : ""; }

std::optional<RdtEccInfo> DecodeEccInfo(PageSlice page, uint32_t blocks) {
  // The first test keeps the subtraction from going below zero. Subtracting from the size, instead
  // of adding to `blocks`, means a huge block count cannot wrap past the check.
  if (page.size() < kEccHeadBytes || blocks > page.size() - kEccHeadBytes) return std::nullopt;
  RdtEccInfo e;
  e.tagged = Tagged(page, "SORT_ECC");
  e.bank = page[8];
  e.channel = page[9];
  e.blockLevels.assign(page.begin() + kEccHeadBytes, page.begin() + kEccHeadBytes + blocks);
  return e;
}

// The mark page carries the same tag, and "SORT_ECC" begins with it, so this is meaningful only
// for a page already read by the end-page role.
bool HasEndTag(PageSlice page) { return Tagged(page, "SORT"); }

std::string DieErrorText(uint8_t result) {
  // Only one text is returned even when several bits are set: 0x05 gives the bit 0 text, and 0xC0
  // gives "[] Not Finish". The table covers all eight bits, so only 0 yields an empty text.
  for (const ResultBitText& t : kResultBitTexts)
    if (result >> t.bit & 1) return t.text;
  return {};
}

std::string SortTimeText(uint32_t time) {
  const uint32_t seconds = time / 400;
  char text[16];
  // 1464400 is 3661 seconds and prints as "01:01:01". Hours may take three digits, up to
  // "255:59:59", which still fits the buffer.
  std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", static_cast<int>(seconds / 3600 % 256),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace tables
