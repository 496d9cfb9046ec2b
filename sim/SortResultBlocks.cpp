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
  if (r.dieInfo.empty()) return true;
  std::vector<uint8_t> page(nand.Geometry().PageBytes(), 0);
  const size_t room = page.size() / kDieRecordBytes;
  size_t n = 0;
  for (; n < r.dieInfo.size() && n + 1 < room; ++n)
    std::copy(r.dieInfo[n].begin(), r.dieInfo[n].end(), page.begin() + static_cast<ptrdiff_t>(n * kDieRecordBytes));
  if (n < room) std::fill_n(page.begin() + static_cast<ptrdiff_t>(n * kDieRecordBytes), kDieRecordBytes, 0xEE);
  return Program(nand, r, kSortDieInfoPage, page);
}

}  // namespace

bool WriteSortResultBlock(NandStore& nand, const SortResultBlock& r) {
  const size_t bytes = nand.Geometry().PageBytes();
  std::vector<uint8_t> bad(bytes, 0), mark(bytes, 0), info(bytes, 0), ecc(bytes, 0);
  bad[0] = 'B';
  bad[1] = 'B';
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

void ResultBlockTable(const NandStore& nand, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  const NandGeometry& g = nand.Geometry();
  uint8_t mark[4];
  for (uint8_t ch = 0; ch < std::min<uint8_t>(g.channels, 4); ++ch)
    for (uint8_t bank = 0; bank < std::min<uint8_t>(g.banks, 16); ++bank) {
      const size_t at = 2 * (size_t{ch} * 16 + bank);
      if (at + 2 > out.size()) continue;
      for (uint16_t block = g.blocks; block-- > kLoaderBlocks;) {
        if (nand.Read(ch, bank, block, kSortMarkPage, kSortResultEcc, kSortResultScramble, 0, mark, 4) == kPageBad ||
            std::memcmp(mark, "SORT", 4) != 0)
          continue;
        out[at] = static_cast<uint8_t>(block);
        out[at + 1] = static_cast<uint8_t>(block >> 8);
        break;
      }
    }
}

}  // namespace sim
