#pragma once
// What a sorting run leaves on a die: a result block whose pages carry the
// bad-block list ("BB"), the mark and summary, the whole-information page
// (plane count, maximum temperature) and the ECC information page
// ("SORT_ECC"), all written in the sorting firmware's ECC mode. The GDP's
// result-block scan finds these blocks again.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

// A die as the sorting firmware describes it in its result block: every page
// the readers decode. Counts the mark page states follow what the lists hold
// unless a test overrides them to describe a broken page.
struct SortDieWholeInfo {
  uint8_t flashTestResult = 0;
  uint32_t sortTime = 0;  // 1/400 s
  uint16_t maxBadPerPlane = 0, maxBadPerDie = 0, maxReadFailPerPlane = 0;
  std::string serial;
  std::string fwVersion = "RDT123";  // 6 to 9 characters, 0xAA after it
  std::array<uint8_t, 64> dieResult{};  // by tag die
  uint8_t nonSlcErrBitTh = 0, slcErrBitTh = 0;
  uint16_t maxProgramFailPerPlane = 0, maxEraseFailPerPlane = 0;
  uint16_t thermal = 0;
  uint16_t maxBadPerDrive = 0, maxProgramFailPerDrive = 0, maxEraseFailPerDrive = 0;
  uint32_t nandTestLoops = 0;  // all loops (SLC and non-SLC)
  uint16_t slcTestLoops = 0;
  std::string toolVersion, gdpVersion, toolText;
};
struct SortDieInfoRecord {
  bool valid = true;
  uint16_t badBlocks = 0;
  std::array<uint16_t, 4> planeBad{};
  uint16_t eccFails = 0, programFails = 0, eraseFails = 0, factoryBad = 0;
  uint8_t result = 0;
};
struct SortErrorRecordDesc {
  uint8_t chipBank = 0, channel = 0, planeMask = 1, errorType = 0, action = 0;
  uint16_t page = 0, unit = 0;
  uint8_t maxEcc = 0, readLoop = 0, thermal = 0;
  bool slc = false;
  uint16_t loop = 0;
  uint32_t time = 0;
};
struct SortDieDescription {
  uint8_t ch = 0, bank = 0;
  uint16_t block = 0;
  // All-bad-block table: block units and their bad-plane masks.
  std::vector<std::pair<uint16_t, uint8_t>> badUnits;
  std::optional<uint16_t> bbCount;  // written instead of the list's length
  // Mark page.
  bool markTag = true;
  std::array<uint32_t, 5> totals{};  // TBB, ECC, PF, EF, FBB of the drive
  uint8_t tagCh = 0, tagBank = 0, tagDie = 0, dieStatus = 0;
  std::optional<uint16_t> errorPageCount, factoryPageCount;
  SortDieWholeInfo whole;
  std::vector<SortDieInfoRecord> dieInfo;  // ended by a record of 0xEE bytes
  std::vector<uint8_t> factoryBitmap;      // the drive's bitmap, over as many pages as it needs
  std::vector<SortErrorRecordDesc> errors; // ended by a record of 0xAA bytes
  std::vector<uint8_t> eccLevels;          // per block
  bool endTag = true;
};

// The pages of a description, each one page of `pageBytes`.
std::vector<uint8_t> BuildBBTablePage(const SortDieDescription& d, size_t pageBytes);
std::vector<uint8_t> BuildMarkPage(const SortDieDescription& d, size_t pageBytes);
std::vector<uint8_t> BuildWholeInfoPage(const SortDieDescription& d, size_t pageBytes);
std::vector<uint8_t> BuildDieInfoPage(const SortDieDescription& d, size_t pageBytes);
std::vector<std::vector<uint8_t>> BuildFactoryBadPages(const SortDieDescription& d, size_t pageBytes);
std::vector<std::vector<uint8_t>> BuildErrorPages(const SortDieDescription& d, size_t pageBytes);
std::vector<uint8_t> BuildEccInfoPage(const SortDieDescription& d, size_t pageBytes);
std::vector<uint8_t> BuildEndPage(const SortDieDescription& d, size_t pageBytes);

// Page roles of a result block and the identity page map.
inline constexpr size_t kSortPageRoles = 128;
using SortPageMap = std::array<uint16_t, kSortPageRoles>;
SortPageMap IdentitySortPageMap();

// Writes every page of the die into its result block at the pages `pageNo`
// names for their roles. False when a page cannot be programmed.
bool WriteSortDie(NandStore& nand, const SortDieDescription& d, const SortPageMap& pageNo = IdentitySortPageMap());

// The reply of the result-block read (48h): 4 x 16 little-endian block
// numbers, index channel x 16 + bank, 0 where a die has none. This
// simulator's rule: a die's result block is its highest block past the
// loader blocks whose mark page reads "SORT" in the sorting ECC mode.
// `markPage` is the page of the mark in a result block.
void ResultBlockTable(const NandStore& nand, std::span<uint8_t> out, uint16_t markPage = kSortMarkPage);

}  // namespace sim
