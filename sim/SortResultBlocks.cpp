/*
 * Lays out the pages of a sorting result block as byte images, programs them into a NandStore and
 * finds such blocks again. Two writers do this: WriteSortResultBlock fills a short set of pages in
 * place, while WriteSortDie programs what the Build functions return for a fuller description.
 * Both use the same sorting ECC mode and scramble, and ResultBlockTable reads with that pair too,
 * so the three must change together. Page images start as zeros and numbers go in low byte first
 * through the Put helpers, which drop what falls past the page end.
 */
#include "sim/SortResultBlocks.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint16_t kLoaderBlocks = 4;
constexpr size_t kSummaryAt = 8;
constexpr size_t kPlanesAt = 4712;
constexpr size_t kMaxTempAt = 160;
constexpr size_t kEccLevelsAt = 16;
constexpr size_t kTagBankAt = 5188, kTagChAt = 5189, kTagDieAt = 5190;
constexpr size_t kDieRecordBytes = 48;

// Writes both bytes or neither: a value whose second byte would pass the page end is dropped
// whole.
void Put16(std::vector<uint8_t>& page, size_t at, uint16_t value) {
  if (at + 2 > page.size()) return;
  page[at] = static_cast<uint8_t>(value);
  page[at + 1] = static_cast<uint8_t>(value >> 8);
}

bool Program(NandStore& nand, const SortResultBlock& r, uint16_t page, const std::vector<uint8_t>& data) {
  return nand.Program(r.ch, r.bank, r.block, page, kSortResultEcc, kSortResultScramble, 0, data.data(),
                      static_cast<uint32_t>(data.size()));
}

bool WriteDieInfoPage(NandStore& nand, const SortResultBlock& r) {
  // An empty list counts as success, so the caller's && chain still returns true without this
  // page.
  if (r.dieInfo.empty()) return true;
  std::vector<uint8_t> page(nand.Geometry().PageBytes(), 0);
  const size_t room = page.size() / kDieRecordBytes;
  size_t n = 0;
  // The test on n + 1 keeps one slot free for the end record. An 8192-byte page has 170 slots of
  // 48 bytes, so at most 169 records are copied. With two records the 0xEE bytes start at 96.
  for (; n < r.dieInfo.size() && n + 1 < room; ++n)
    std::copy(r.dieInfo[n].begin(), r.dieInfo[n].end(), page.begin() + static_cast<ptrdiff_t>(n * kDieRecordBytes));
  if (n < room) std::fill_n(page.begin() + static_cast<ptrdiff_t>(n * kDieRecordBytes), kDieRecordBytes, 0xEE);
  return Program(nand, r, kSortDieInfoPage, page);
}

}  // namespace

// The pages are programmed in a fixed order and the && chain stops at the first failure. Nothing
// here undoes the pages programmed before it.
bool WriteSortResultBlock(NandStore& nand, const SortResultBlock& r) {
  const size_t bytes = nand.Geometry().PageBytes();
  std::vector<uint8_t> bad(bytes, 0), mark(bytes, 0), info(bytes, 0), ecc(bytes, 0);
  bad[0] = 'B';
  bad[1] = 'B';
  // Four bytes of header come first, then four bytes for each unit: an 8192-byte page takes 2047
  // units. Longer lists are cut, and the count written is that of the units kept.
  const size_t room = (bytes - 4) / 4;
  const size_t n = std::min(r.badUnits.size(), room);
  Put16(bad, 2, static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    Put16(bad, 4 + 4 * i, r.badUnits[i].first);
    Put16(bad, 6 + 4 * i, r.badUnits[i].second);
  }
  std::memcpy(mark.data(), "SORT", 4);
  for (size_t i = 0; i < r.summary.size() && kSummaryAt + 4 * i + 4 <= bytes; ++i)
    std::memcpy(mark.data() + kSummaryAt + 4 * i, &r.summary[i], 4);
  // The die tag has the highest offset of the three, so this one test covers them all.
  if (kTagDieAt < bytes) mark[kTagBankAt] = r.tagBank, mark[kTagChAt] = r.tagCh, mark[kTagDieAt] = r.tagDie;
  if (kPlanesAt < bytes) info[kPlanesAt] = r.planes;
  Put16(info, kMaxTempAt, r.maxTemp);
  std::memcpy(ecc.data(), "SORT_ECC", 8);
  ecc[8] = r.ch;
  ecc[9] = r.bank;
  std::copy_n(r.eccLevels.begin(), std::min(r.eccLevels.size(), bytes - kEccLevelsAt), ecc.begin() + kEccLevelsAt);
  return Program(nand, r, kSortBadBlockPage, bad) && Program(nand, r, kSortMarkPage, mark) &&
         Program(nand, r, kSortInfoPage, info) && Program(nand, r, kSortEccPage, ecc) && WriteDieInfoPage(nand, r);
}

// The output is cleared first, so a die without a mark reads 0. An entry takes two bytes: channel
// 1, bank 2 is entry 18, at bytes 36 and 37. Entries that do not fit into `out` are skipped.
void ResultBlockTable(const NandStore& nand, std::span<uint8_t> out, uint16_t markPage) {
  std::fill(out.begin(), out.end(), 0);
  const NandGeometry& g = nand.Geometry();
  uint8_t mark[4];
  for (uint8_t ch = 0; ch < std::min<uint8_t>(g.channels, 4); ++ch)
    for (uint8_t bank = 0; bank < std::min<uint8_t>(g.banks, 16); ++bank) {
      const size_t at = 2 * (size_t{ch} * 16 + bank);
      if (at + 2 > out.size()) continue;
      // The test sees the value before the decrement: with 64 blocks the scan runs from 63 down to
      // 4 and leaves blocks 0 to 3 unread. Going downward makes the first hit the highest block.
      for (uint16_t block = g.blocks; block-- > kLoaderBlocks;) {
        // Only kPageBad rejects the page outright; with another status the four tag bytes decide.
        if (nand.Read(ch, bank, block, markPage, kSortResultEcc, kSortResultScramble, 0, mark, 4) == kPageBad ||
            std::memcmp(mark, "SORT", 4) != 0)
          continue;
        out[at] = static_cast<uint8_t>(block);
        out[at + 1] = static_cast<uint8_t>(block >> 8);
        break;
      }
    }
}

// ---- the page builder ----

namespace {

// The bounds test lets the builders use fixed offsets as high as 5191 with smaller pages too.
void Put8(std::vector<uint8_t>& page, size_t at, uint8_t value) {
  if (at < page.size()) page[at] = value;
}
// Goes byte by byte, so at the page end the low bytes that fit are kept, unlike Put16.
void Put32(std::vector<uint8_t>& page, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) Put8(page, at + i, static_cast<uint8_t>(value >> (8 * i)));
}
// Adds no terminator; shorter text is ended by the zeros the page already holds.
void PutText(std::vector<uint8_t>& page, size_t at, const std::string& text, size_t most) {
  for (size_t i = 0; i < text.size() && i < most; ++i) Put8(page, at + i, static_cast<uint8_t>(text[i]));
}

// Cuts `bytes` into pages of `pageBytes` (at least one page when not empty).
std::vector<std::vector<uint8_t>> Paged(const std::vector<uint8_t>& bytes, size_t pageBytes) {
  // The last page is padded with zeros: 20000 bytes in pages of 8192 give three pages, the third
  // with 3616 bytes of data. `pageBytes` must not be 0, or the loop would not advance.
  std::vector<std::vector<uint8_t>> pages;
  for (size_t at = 0; at < bytes.size(); at += pageBytes) {
    std::vector<uint8_t> page(pageBytes, 0);
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(at), std::min(pageBytes, bytes.size() - at), page.begin());
    pages.push_back(std::move(page));
  }
  return pages;
}

std::vector<uint8_t> ErrorListBytes(const SortDieDescription& d) {
  // One record more than there are errors, for the end mark. With 8192-byte pages, 512 errors make
  // 513 records, and the end mark lands alone on a second page.
  std::vector<uint8_t> bytes((d.errors.size() + 1) * 16, 0);
  for (size_t i = 0; i < d.errors.size(); ++i) {
    const SortErrorRecordDesc& e = d.errors[i];
    const size_t at = 16 * i;
    // Channel in bits 4 to 6, bank in the low four: channel 2, bank 1 gives 0x21.
    bytes[at] = static_cast<uint8_t>((e.channel & 7) << 4 | (e.chipBank & 0x0F));
    bytes[at + 1] = static_cast<uint8_t>(e.errorType << 4 | (e.planeMask & 0x0F));
    bytes[at + 2] = static_cast<uint8_t>(e.page), bytes[at + 3] = static_cast<uint8_t>(e.page >> 8);
    bytes[at + 4] = static_cast<uint8_t>(e.unit), bytes[at + 5] = static_cast<uint8_t>(e.unit >> 8);
    bytes[at + 6] = e.maxEcc;
    // The top bit tells SLC and the low four hold the action: action 2 on SLC gives 0x82.
    bytes[at + 7] = static_cast<uint8_t>((e.slc ? 0x80 : 0) | (e.action & 0x0F));
    bytes[at + 8] = e.readLoop;
    bytes[at + 9] = e.thermal;
    bytes[at + 10] = static_cast<uint8_t>(e.loop), bytes[at + 11] = static_cast<uint8_t>(e.loop >> 8);
    for (size_t k = 0; k < 4; ++k) bytes[at + 12 + k] = static_cast<uint8_t>(e.time >> (8 * k));
  }
  std::fill_n(bytes.end() - 16, 16, 0xAA);
  return bytes;
}

bool ProgramPage(NandStore& nand, const SortDieDescription& d, uint16_t page, const std::vector<uint8_t>& data) {
  return nand.Program(d.ch, d.bank, d.block, page, kSortResultEcc, kSortResultScramble, 0, data.data(),
                      static_cast<uint32_t>(data.size()));
}

}  // namespace

std::vector<uint8_t> BuildBBTablePage(const SortDieDescription& d, size_t pageBytes) {
  std::vector<uint8_t> page(pageBytes, 0);
  Put8(page, 0, 'B'), Put8(page, 1, 'B');
  // The size test keeps the unsigned subtraction from wrapping on a page below four bytes.
  const size_t room = pageBytes >= 4 ? (pageBytes - 4) / 4 : 0;
  const size_t n = std::min(d.badUnits.size(), room);
  // An override changes only the stated count; the units below are written just the same.
  Put16(page, 2, d.bbCount.value_or(static_cast<uint16_t>(n)));
  for (size_t i = 0; i < n; ++i) {
    Put16(page, 4 * (i + 1), d.badUnits[i].first);
    Put8(page, 4 * (i + 1) + 2, d.badUnits[i].second);
  }
  return page;
}

std::vector<uint8_t> BuildMarkPage(const SortDieDescription& d, size_t pageBytes) {
  std::vector<uint8_t> page(pageBytes, 0);
  if (d.markTag) PutText(page, 0, "SORT", 4);
  for (size_t i = 0; i < d.totals.size(); ++i) Put32(page, 8 + 4 * i, d.totals[i]);
  // The page counts come from running the page builders on the same description, so a change to
  // the record size or paging carries over to the mark page by itself.
  const uint16_t errorPages = d.errorPageCount.value_or(d.errors.empty() ? 0 : static_cast<uint16_t>(BuildErrorPages(d, pageBytes).size()));
  const uint16_t factoryPages = d.factoryPageCount.value_or(static_cast<uint16_t>(BuildFactoryBadPages(d, pageBytes).size()));
  Put16(page, 5150, errorPages);
  Put16(page, 5154, factoryPages);
  Put8(page, 5188, d.tagBank);
  Put8(page, 5189, d.tagCh);
  Put8(page, 5190, d.tagDie);
  Put8(page, 5191, d.dieStatus);
  return page;
}

std::vector<uint8_t> BuildWholeInfoPage(const SortDieDescription& d, size_t pageBytes) {
  const SortDieWholeInfo& w = d.whole;
  std::vector<uint8_t> page(pageBytes, 0);
  Put8(page, 6, w.flashTestResult);
  Put32(page, 8, w.sortTime);
  Put16(page, 12, w.maxBadPerPlane);
  Put16(page, 14, w.maxBadPerDie);
  // At most 47 characters from byte 16, which leaves byte 63 zero before the version text at 64.
  PutText(page, 16, w.serial, 47);
  PutText(page, 64, w.fwVersion, 9);
  // The end byte follows the text directly: "RDT123" puts it at 70, and nine characters put it at
  // 73, the last byte before the field at 74. Other lengths get no end byte.
  if (w.fwVersion.size() >= 6 && w.fwVersion.size() <= 9) Put8(page, 64 + w.fwVersion.size(), 0xAA);
  Put16(page, 74, w.maxReadFailPerPlane);
  for (size_t i = 0; i < w.dieResult.size(); ++i) Put8(page, 80 + i, w.dieResult[i]);
  Put8(page, 144, w.nonSlcErrBitTh);
  Put16(page, 150, w.maxProgramFailPerPlane);
  Put16(page, 152, w.maxEraseFailPerPlane);
  Put16(page, 160, w.thermal);
  Put8(page, 163, w.slcErrBitTh);
  Put16(page, 168, w.maxBadPerDrive);
  Put16(page, 170, w.maxProgramFailPerDrive);
  Put16(page, 172, w.maxEraseFailPerDrive);
  // The offset is not a multiple of four, which Put32 handles because it stores single bytes.
  Put32(page, 1609, w.nandTestLoops);
  Put16(page, 1650, w.slcTestLoops);
  PutText(page, 4656, w.toolVersion, 10);
  PutText(page, 4672, w.gdpVersion, 8);
  PutText(page, 4688, w.toolText, 16);
  return page;
}

// Unlike WriteDieInfoPage, an empty list still gives a page, with the end record in its first
// slot.
std::vector<uint8_t> BuildDieInfoPage(const SortDieDescription& d, size_t pageBytes) {
  std::vector<uint8_t> page(pageBytes, 0);
  const size_t room = pageBytes / kDieRecordBytes;
  size_t n = 0;
  for (; n < d.dieInfo.size() && n + 1 < room; ++n) {
    const SortDieInfoRecord& r = d.dieInfo[n];
    const size_t at = n * kDieRecordBytes;
    Put8(page, at, r.valid ? 0x80 : 0x00);
    Put16(page, at + 8, r.badBlocks);
    for (size_t p = 0; p < 4; ++p) Put16(page, at + 12 + 2 * p, r.planeBad[p]);
    Put16(page, at + 20, r.eccFails);
    Put16(page, at + 22, r.programFails);
    Put16(page, at + 24, r.eraseFails);
    Put8(page, at + 26, r.result);
    Put16(page, at + 27, r.factoryBad);
  }
  if (n < room) std::fill_n(page.begin() + static_cast<ptrdiff_t>(n * kDieRecordBytes), kDieRecordBytes, 0xEE);
  return page;
}

std::vector<std::vector<uint8_t>> BuildFactoryBadPages(const SortDieDescription& d, size_t pageBytes) {
  return Paged(d.factoryBitmap, pageBytes);
}

std::vector<std::vector<uint8_t>> BuildErrorPages(const SortDieDescription& d, size_t pageBytes) {
  // Without this test an empty list would still give one page holding just the end mark.
  if (d.errors.empty()) return {};
  return Paged(ErrorListBytes(d), pageBytes);
}

std::vector<uint8_t> BuildEccInfoPage(const SortDieDescription& d, size_t pageBytes) {
  std::vector<uint8_t> page(pageBytes, 0);
  PutText(page, 0, "SORT_ECC", 8);
  Put8(page, 8, d.bank);
  Put8(page, 9, d.ch);
  for (size_t i = 0; i < d.eccLevels.size(); ++i) Put8(page, kEccLevelsAt + i, d.eccLevels[i]);
  return page;
}

std::vector<uint8_t> BuildEndPage(const SortDieDescription& d, size_t pageBytes) {
  std::vector<uint8_t> page(pageBytes, 0);
  // Without the tag the page is still returned, all zeros, and WriteSortDie programs it.
  if (d.endTag) PutText(page, 0, "SORT", 4);
  return page;
}

SortPageMap IdentitySortPageMap() {
  SortPageMap map{};
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i);
  return map;
}

// `pageNo` is indexed by role: 0, 2, 15, 16, 17 and 19 are single pages, 3 to 6 take the error
// list and 7 to 14 the factory bitmap. With a map that moves role 2, ResultBlockTable needs
// pageNo[2] as its `markPage`.
bool WriteSortDie(NandStore& nand, const SortDieDescription& d, const SortPageMap& pageNo) {
  const size_t bytes = nand.Geometry().PageBytes();
  bool ok = ProgramPage(nand, d, pageNo[0], BuildBBTablePage(d, bytes)) &&
            ProgramPage(nand, d, pageNo[2], BuildMarkPage(d, bytes)) &&
            ProgramPage(nand, d, pageNo[15], BuildWholeInfoPage(d, bytes)) &&
            ProgramPage(nand, d, pageNo[16], BuildDieInfoPage(d, bytes)) &&
            ProgramPage(nand, d, pageNo[17], BuildEccInfoPage(d, bytes)) &&
            ProgramPage(nand, d, pageNo[19], BuildEndPage(d, bytes));
  const auto errorPages = BuildErrorPages(d, bytes);
  // The limit of four keeps the error pages out of the factory roles from 7, as the limit of eight
  // below stops before role 15. `ok` ends the loop at the first failure.
  for (size_t k = 0; ok && k < errorPages.size() && k < 4; ++k) ok = ProgramPage(nand, d, pageNo[3 + k], errorPages[k]);
  const auto factoryPages = BuildFactoryBadPages(d, bytes);
  for (size_t k = 0; ok && k < factoryPages.size() && k < 8; ++k)
    ok = ProgramPage(nand, d, pageNo[7 + k], factoryPages[k]);
  return ok;
}

}  // namespace sim
