// Reads arbitrary bytes as each of the sorting firmware's result pages, and
// compares every field a decoder hands back with a model decoder written
// here from the pages' layout (little-endian numbers):
// - all-bad-block table: "BB", the count at 2, entries of 4 bytes from 4
//   (unit, then the plane mask); failed when the entries pass the page;
// - mark page (5192 bytes): "SORT", five 32-bit totals from 8, the error
//   and factory-bad page counts at 5150 and 5154, tag bank, channel, die
//   and the die status at 5188-5191;
// - whole-info page (4704 bytes), field by field as listed below;
// - die-info list: 48-byte records up to one with EEh in byte 0, 1 or 2,
//   at most 128;
// - error records: 16 bytes each up to one with AAh in byte 0 or 7;
// - ECC-info page: "SORT_ECC", bank and channel at 8 and 9, a level per
//   block from 16; the factory-bad region of 16 banks a channel, its blocks
//   a bit each.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tables/SortResultPages.h"

namespace {

// Traps rather than asserts, so the check still ends the run in a build that defines NDEBUG.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The page as the layout reads it.
struct Layout {
  const uint8_t* p;
  size_t size;
  // B, W, D and Text do no bounds check: a caller must first establish that the page reaches the
  // last byte read. Bytes 34h 12h at an offset give W = 1234h.
  unsigned B(size_t at) const { return p[at]; }
  unsigned W(size_t at) const { return p[at] | p[at + 1] << 8; }
  uint32_t D(size_t at) const { return W(at) | uint32_t(W(at + 2)) << 16; }
  // The size is compared first so that memcmp never reads past a page shorter than the tag.
  bool Starts(const char* tag) const { return size >= std::strlen(tag) && std::memcmp(p, tag, std::strlen(tag)) == 0; }
  std::string Text(size_t at, size_t n) const { return std::string(reinterpret_cast<const char*>(p + at), n); }
};

// `planes` runs from 0 to 5 here, while the model counts four planes at most. Block numbers are
// still multiplied by the full plane count: unit 10 with mask 0101b and 4 planes gives blocks 40
// and 42, with 5 planes 50 and 52. With 0 planes there are no blocks.
void CheckBBTable(const Layout& l, uint8_t planes) {
  using namespace tables;
  const auto bb = DecodeBBTable(PageSlice(l.p, l.size));
  // The size test must come first, as it guards the read of the count at 2. A count of 3 needs 4 +
  // 12 = 16 bytes.
  const bool fits = l.size >= 4 && 4 + 4 * size_t{l.W(2)} <= l.size;
  Check(bb.has_value() == fits);
  // The count alone needs just the 4-byte header, so it is given even where the entries it
  // announces pass the page's end.
  Check(BBTableCount(PageSlice(l.p, l.size)).has_value() == (l.size >= 4));
  if (!fits) return;
  Check(bb->tagged == l.Starts("BB") && bb->count == l.W(2) && bb->entries.size() == l.W(2));
  std::array<unsigned, 4> bad{};
  for (size_t i = 0; i < bb->entries.size(); ++i) {
    const RdtBBEntry& e = bb->entries[i];
    Check(e.unit == l.W(4 + 4 * i) && e.planeMask == l.B(6 + 4 * i));
    std::vector<uint32_t> blocks;
    for (unsigned p = 0; p < planes && p < 4; ++p)
      if (e.planeMask & 1u << p) ++bad[p], blocks.push_back(uint32_t(e.unit) * planes + p);
    Check(BlockNumbers(e.unit, e.planeMask, planes) == blocks);
  }
  const auto counts = PlaneBadCounts(*bb, planes);
  // Planes at or above `planes` must read 0. The cast loses nothing: a 16-bit count allows at most
  // 65535 entries, and an entry adds at most one to a plane.
  for (size_t p = 0; p < 4; ++p) Check(counts[p] == uint16_t(bad[p]));
}

// `data` is the whole input, whose first two bytes choose the part for the region size; the page
// itself starts at the fourth. A page under 5192 bytes returns early, so the role, region and
// status checks below need a full mark page.
void CheckMarkPage(const Layout& l, const uint8_t* data) {
  using namespace tables;
  const auto mark = DecodeMarkPage(PageSlice(l.p, l.size));
  Check(mark.has_value() == (l.size >= 5192));
  if (!mark) return;
  Check(mark->tagged == l.Starts("SORT") && mark->totalBad == l.D(8) && mark->eccFailed == l.D(12) &&
        mark->programFailed == l.D(16) && mark->eraseFailed == l.D(20) && mark->factoryBad == l.D(24));
  Check(mark->errorPageCount == l.W(5150) && mark->factoryBadPageCount == l.W(5154));
  Check(mark->tagBank == l.B(5188) && mark->tagChannel == l.B(5189) && mark->tagDie == l.B(5190) &&
        mark->dieStatus == l.B(5191));
  // Error pages take roles 3-6, factory-bad pages 7-14.
  const auto errorRoles = ErrorPageRoles(mark->errorPageCount);
  // More than 4 error pages must give no roles at all rather than a shortened list; a count of 3
  // gives roles 3, 4 and 5.
  Check(errorRoles.has_value() == (mark->errorPageCount <= 4));
  for (size_t k = 0; errorRoles && k < mark->errorPageCount; ++k) Check(errorRoles->size() > k && (*errorRoles)[k] == 3 + k);
  if (errorRoles) Check(errorRoles->size() == mark->errorPageCount);
  const auto badRoles = FactoryBadPageRoles(mark->factoryBadPageCount);
  Check(badRoles.has_value() == (mark->factoryBadPageCount <= 8));
  if (badRoles) Check(badRoles->size() == mark->factoryBadPageCount);
  for (size_t k = 0; badRoles && k < badRoles->size(); ++k) Check((*badRoles)[k] == 7 + k);
  // The larger region only for the parts that have it.
  const bool bic5 = data[1] & 1;
  const unsigned nandType = data[0] & 3;
  const uint32_t r = FactoryBadRegionBytes(bic5 ? "BIC5" : "BIC4", uint8_t(nandType), FactoryRegionReader::ResultReader,
                                           data[1] & 2);
  Check(r == ((!bic5 && nandType == 3) || (bic5 && nandType == 2 && !(data[1] & 2)) ? 1000u : 784u));
  // Regions lie channel by channel, 16 banks each: channel 1, bank 2 with 784-byte regions starts
  // at 18 * 784 = 14112 and needs a page of 14896 bytes. The tags are raw bytes, so a bank above
  // 15 runs on into the next channel's regions.
  const size_t at = (size_t{mark->tagChannel} * 16 + mark->tagBank) * r;
  const auto region = FactoryBadRegion(PageSlice(l.p, l.size), mark->tagChannel, mark->tagBank, r);
  Check(region.has_value() == (at + r <= l.size));
  if (region) {
    // The region is a view into the page, not a copy, so it is valid only as long as the page's
    // bytes are.
    Check(region->data() == l.p + at && region->size() == r);
    std::vector<uint32_t> blocks;
    // Blocks come out in ascending order, lowest bit first: bit 3 of byte 2 is block 19.
    for (size_t j = 0; j < r; ++j)
      for (unsigned b = 0; b < 8; ++b)
        if (l.B(at + j) & 1u << b) blocks.push_back(uint32_t(8 * j + b));
    Check(FactoryBadBlocks(*region) == blocks);
  }
  // The first set bit of the die's result, bit 7 tested before bit 6.
  static const char* const kTexts[8] = {"[P07] ECC fail Occur", "[P05] BadBlock over spec", "[P22] Program Over Spec",
                                        "[P23] Erase Over Spec", "[P31] TProg time Over", "[] Data path fail",
                                        "[33] Dram Fail", "[] Not Finish"};
  std::string text;
  // The empty text doubles as the "nothing found yet" mark, which works because no entry of the
  // table is empty. Status C0h gives "[] Not Finish", and status 0 leaves the text empty.
  for (int bit : {0, 1, 2, 3, 4, 5, 7, 6})
    if (text.empty() && (mark->dieStatus >> bit & 1)) text = kTexts[bit];
  Check(DieErrorText(mark->dieStatus) == text);
}

void CheckWholeInfo(const Layout& l) {
  using namespace tables;
  const auto w = DecodeWholeInfo(PageSlice(l.p, l.size));
  Check(w.has_value() == (l.size >= 4704));
  if (!w) return;
  // The serial ends at its first zero byte, or after 48 bytes when it has none.
  size_t serial = 0;
  while (serial < 48 && l.B(16 + serial)) ++serial;
  // The version is 6 to 9 characters long, ended by the first AAh at 70 to 73. Counting down lets
  // the lowest mark win: AAh at both 71 and 73 gives 7. Without a mark it is 6.
  size_t version = 6;
  for (size_t end = 73; end >= 70; --end)
    if (l.B(end) == 0xAA) version = end - 64;
  Check(w->flashTestResult == l.B(6) && w->sortTime == l.D(8) && w->maxBadPerPlane == l.W(12) &&
        w->maxBadPerDie == l.W(14) && w->serial == l.Text(16, serial) && w->fwVersion == l.Text(64, version) &&
        w->maxReadFailPerPlane == l.W(74));
  for (size_t i = 0; i < 64; ++i) Check(w->dieResult[i] == l.B(80 + i));
  Check(w->nonSlcErrBitTh == l.B(144) && w->maxProgramFailPerPlane == l.W(150) && w->maxEraseFailPerPlane == l.W(152) &&
        w->thermal == l.W(160) && w->openCardTemp == l.B(162) && w->slcErrBitTh == l.B(163) &&
        w->maxSRIndex == l.B(164) && w->lastFailLoop == l.B(166));
  Check(w->maxBadPerDrive == l.W(168) && w->maxProgramFailPerDrive == l.W(170) && w->maxEraseFailPerDrive == l.W(172) &&
        w->realBadPerDrive == l.W(174) && w->realSlcPerDrive == l.W(176) && w->requiredSlcPerDrive == l.W(178) &&
        w->remapResult == l.W(180) && w->inheritMode == (l.B(183) == 0x99));
  // Ten packed 3-byte entries, a signed number and then an unaligned 16-bit value: a number byte
  // of FFh reads as -1.
  for (size_t i = 0; i < 10; ++i)
    Check(w->special[i].number == int8_t(l.B(1280 + 3 * i)) && w->special[i].value == l.W(1281 + 3 * i));
  const RdtSettingsEcho& e = w->echo;
  Check(e.scanFactoryBad == l.B(1549) && e.eraseAll == l.B(1605) && e.nandTestLoopOn == l.B(1606) &&
        e.nandTestLoops == l.D(1609) && e.enTProgramTh == l.W(1641) && e.fastSort == l.B(1644) &&
        e.nonSlcReadLoop == l.W(1648) && e.slcTestLoop == l.W(1650) && e.skipProgStatus == l.B(1652) &&
        e.scanEraseStatus == l.B(1653) && e.tProgramSlcTh == l.W(1655) && e.tProgramNonSlcTh == l.W(1659) &&
        e.slcReadLoop == l.W(1676) && e.blockWR == l.B(1681) && e.retryType == l.B(1684));
  // These three texts keep their full width, zero bytes included, unlike the serial and the
  // firmware version above.
  Check(w->toolVersion == l.Text(4656, 10) && w->gdpVersion == l.Text(4672, 8) && w->toolText == l.Text(4688, 16));
  // The difference wraps to 16 bits when the SLC loops exceed the total: 5 - 7 gives 65534.
  Check(w->NonSlcTestLoops() == uint16_t(l.D(1609) - l.W(1650)));
  // hh:mm:ss of 1/400 s, hours wrapping at 256.
  const uint32_t seconds = l.D(8) / 400;
  char time[16];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", seconds / 3600 % 256, seconds / 60 % 60, seconds % 60);
  Check(SortTimeText(w->sortTime) == time);
}

void CheckDieInfoList(const Layout& l, uint8_t tagDie) {
  using namespace tables;
  const auto list = DecodeDieInfoList(PageSlice(l.p, l.size));
  size_t n = 0;
  bool ended = false;
  // A partial record at the end is not counted, and neither is the one holding the end mark. After
  // 128 records the loop stops without looking further, so `ended` stays false even if a mark
  // follows.
  for (; n < 128 && 48 * (n + 1) <= l.size; ++n) {
    const size_t at = 48 * n;
    if (l.B(at) == 0xEE || l.B(at + 1) == 0xEE || l.B(at + 2) == 0xEE) {
      ended = true;
      break;
    }
  }
  Check(list.records.size() == n && list.ended == ended);
  for (size_t i = 0; i < list.records.size(); ++i) {
    const RdtDieInfo& d = list.records[i];
    const size_t at = 48 * i;
    Check(d.flags == l.B(at) && d.badBlockCount == l.W(at + 8) && d.eccFailNum == l.W(at + 20) &&
          d.programFailNum == l.W(at + 22) && d.eraseFailNum == l.W(at + 24) && d.result == l.B(at + 26) &&
          d.factoryBadNum == l.W(at + 27) && d.slcUncNum == l.W(at + 30) && d.tEraseSlc == l.B(at + 32) &&
          d.tErase == l.B(at + 33) && d.tProgSlc == l.W(at + 34) && d.tReadSlc == l.W(at + 36) &&
          d.tProg == l.W(at + 38) && d.tRead == l.W(at + 40) && d.Valid() == bool(l.B(at) & 0x80));
    // The flash ID starts at byte 1, so its first two bytes are also places where EEh ends the
    // list.
    for (size_t b = 0; b < 7; ++b) Check(d.flashId[b] == l.B(at + 1 + b));
    for (size_t p = 0; p < 4; ++p) Check(d.planeBad[p] == l.W(at + 12 + 2 * p));
  }
  // The die tag is the record's position in the list. It can be up to 255 while the list holds at
  // most 128, so tags past the end are tried too.
  const auto die = DieInfoOf(list, tagDie);
  Check(die.has_value() == (tagDie < n));
  if (die) Check(die->flags == l.B(48 * tagDie) && die->tRead == l.W(48 * tagDie + 40));
}

void CheckErrorRecords(const Layout& l, uint8_t banksPerChannel) {
  using namespace tables;
  static const char* const kTypes[11] = {"ERR_BIT_OVER_F", "UNC_F",          "PROGRAM",   "ERASE",
                                         "EMPTY_PAGE",     "NOT_EMPTY_PAGE", "DATA_PATH", "PROGRAM_DMA",
                                         "READ_NAND",      "READ_DMA_DATA",  "T tPROGRAM"};
  static const char* const kActions[11] = {"Post Read",    "Program",      "Erase",     "Empty Read",
                                           "Partial Read", "Disture Read", "Page Read", "Data Path Test",
                                           "4P Program",   "4P Read",      "4P Erase"};
  const auto errors = DecodeErrorRecords(PageSlice(l.p, l.size));
  // Unlike the die list, this one has no cap on records. Byte 7 also holds the action and flags,
  // so the one combination that makes AAh can never appear in a decoded record.
  size_t n = 0;
  while (16 * (n + 1) <= l.size && l.B(16 * n) != 0xAA && l.B(16 * n + 7) != 0xAA) ++n;
  Check(errors.size() == n);
  for (size_t i = 0; i < errors.size(); ++i) {
    const RdtErrorRecord& e = errors[i];
    const size_t at = 16 * i;
    // Byte 0 packs bank and channel, byte 1 plane mask and error type: 35h is bank 5 on channel 3,
    // and 2Fh is all four planes with type 2, "PROGRAM".
    Check(e.chipBank == (l.B(at) & 0x0F) && e.channel == (l.B(at) >> 4 & 7) && e.planeMask == (l.B(at + 1) & 0x0F) &&
          e.errorType == l.B(at + 1) >> 4 && e.page == l.W(at + 2) && e.unit == l.W(at + 4) &&
          e.maxEcc == l.B(at + 6) && e.action == (l.B(at + 7) & 0x0F) && e.inheritLBB == bool(l.B(at + 7) & 0x40) &&
          e.slc == bool(l.B(at + 7) & 0x80) && e.readLoop == l.B(at + 8) && e.thermal == l.B(at + 9) &&
          e.loop == l.W(at + 10) && e.time == l.D(at + 12));
    // Both codes are 4 bits wide, so 11 to 15 have no entry in the tables. An unknown action
    // shares its text with action 4.
    Check(std::string(ErrorTypeText(e.errorType)) == (e.errorType < 11 ? kTypes[e.errorType] : "Undefine Type"));
    Check(std::string(ErrorActionText(e.action)) == (e.action < 11 ? kActions[e.action] : "Partial Read"));
    const unsigned bank = l.B(at) & 0x0F;
    // With 2 banks per channel, bank 5 is physical bank 1 of LUN 2. Zero banks per channel must
    // not divide: the bank stays as it is, on LUN 0.
    Check(e.PhysicalBank(banksPerChannel) == (banksPerChannel ? bank % banksPerChannel : bank));
    Check(e.Lun(banksPerChannel) == (banksPerChannel ? bank / banksPerChannel : 0));
  }
}

void CheckEccInfo(const Layout& l, uint32_t blocks) {
  using namespace tables;
  const auto ecc = DecodeEccInfo(PageSlice(l.p, l.size), blocks);
  Check(ecc.has_value() == (l.size >= 16 + size_t{blocks}));
  if (ecc) {
    Check(ecc->tagged == l.Starts("SORT_ECC") && ecc->bank == l.B(8) && ecc->channel == l.B(9) &&
          ecc->blockLevels.size() == blocks);
    for (size_t b = 0; b < ecc->blockLevels.size(); ++b) Check(ecc->blockLevels[b] == l.B(16 + b));
  }
  // Checked whatever the page's size. Only the first four bytes count, so a page tagged "SORT_ECC"
  // has the end tag as well.
  Check(HasEndTag(PageSlice(l.p, l.size)) == l.Starts("SORT"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Three choice bytes and at least one byte of page.
  if (size < 4) return 0;
  const uint8_t planes = data[0] % 6;
  // Up to 65535 * 3 = 196605 blocks, so the ECC check meets both counts that fit the page and
  // counts far beyond it.
  const uint32_t blocks = uint32_t(data[1] | data[2] << 8) * 3;
  // The page points into the input itself, without a copy, so a decoder reading past the page also
  // leaves the input's buffer.
  const Layout page{data + 3, size - 3};
  // The checks are independent: each reads the same page from its start as its own kind, so their
  // order does not matter.
  CheckBBTable(page, planes);
  CheckMarkPage(page, data);
  CheckWholeInfo(page);
  CheckDieInfoList(page, data[0]);
  CheckErrorRecords(page, planes);
  CheckEccInfo(page, blocks);
  return 0;
}
