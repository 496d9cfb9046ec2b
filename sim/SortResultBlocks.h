#pragma once
// What a sorting run leaves on a die: a result block whose pages carry the
// bad-block list ("BB"), the mark and summary, the whole-information page
// (plane count, maximum temperature) and the ECC information page
// ("SORT_ECC"), all written in the sorting firmware's ECC mode. The GDP's
// result-block scan finds these blocks again.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/NandStore.h"

namespace sim {

inline constexpr uint8_t kSortResultEcc = 2;
inline constexpr uint8_t kSortResultScramble = 1;
// Physical pages of a result block (the simulator knows no page map: tests
// that use it keep the identity map).
inline constexpr uint16_t kSortBadBlockPage = 0;
inline constexpr uint16_t kSortMarkPage = 2;
inline constexpr uint16_t kSortInfoPage = 15;
inline constexpr uint16_t kSortDieInfoPage = 16;
inline constexpr uint16_t kSortEccPage = 17;

struct SortResultBlock {
  uint8_t ch = 0, bank = 0;
  uint16_t block = 0;
  std::vector<std::pair<uint16_t, uint8_t>> badUnits;  // block unit, bad-plane mask
  std::array<uint32_t, 5> summary{};
  uint8_t planes = 2;  // the plane count the sort ran with
  uint16_t maxTemp = 0;
  std::vector<uint8_t> eccLevels;  // per block, one error level each
  uint8_t tagCh = 0, tagBank = 0, tagDie = 0;  // the mark page's numbering of this die
  // The die-info page's 48-byte records; the page ends the list with a
  // record of 0xEE bytes. No die-info page is written when empty.
  std::vector<std::array<uint8_t, 48>> dieInfo;
};

// False when a page cannot be programmed.
bool WriteSortResultBlock(NandStore& nand, const SortResultBlock& result);

// The reply of the result-block read (48h): 4 x 16 little-endian block
// numbers, index channel x 16 + bank, 0 where a die has none. This
// simulator's rule: a die's result block is its highest block past the
// loader blocks whose mark page reads "SORT" in the sorting ECC mode.
void ResultBlockTable(const NandStore& nand, std::span<uint8_t> out);

}  // namespace sim
