/*
 * Builds a mark page and a table page in memory and programs both, mark page first, without
 * erasing the block.
 */
#include "sim/ReMpCodeBlock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {

bool WriteReMpCodeBlock(NandStore& nand, const ReMpCodeBlock& b, uint32_t pageBytes) {
  constexpr uint8_t kDataEcc = 1, kScrambled = 1;
  // The table copy ends at 720 + 64 = 784, so a smaller page is refused before anything is
  // programmed.
  if (pageBytes < 784) return false;
  std::vector<uint8_t> mark(pageBytes, 0xFF), table(pageBytes, 0xFF);
  if (b.marked) std::memcpy(mark.data() + 720, "TZSSD", 5);
  table[512] = b.customerCode;
  std::copy_n(b.table.begin(), std::min<size_t>(b.table.size(), 64), table.begin() + 720);
  return nand.Program(b.ch, b.bank, b.block, b.markPage, kDataEcc, kScrambled, 0, mark.data(), pageBytes) &&
         nand.Program(b.ch, b.bank, b.block, b.tablePage, kDataEcc, kScrambled, 0, table.data(), pageBytes);
}

}  // namespace sim
