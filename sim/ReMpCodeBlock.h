#pragma once
// The code block one customer's mass production leaves for a later re-MP:
// "TZSSD" at byte 720 of its mark page, and on its table page the customer
// code at byte 512 and the 64-byte copy of the sorting result-block table
// (channels 0 and 1, little-endian) at byte 720. Both pages are written in
// the data ECC mode, scrambled.
#include <cstdint>
#include <span>

#include "sim/NandStore.h"

namespace sim {

struct ReMpCodeBlock {
  uint8_t ch = 0, bank = 0;
  uint16_t block = 0;
  uint16_t markPage = 54, tablePage = 23;
  bool marked = true;  // "TZSSD" present
  uint8_t customerCode = 0;
  std::span<const uint8_t> table;  // up to 64 bytes
};

// False when a page cannot be programmed.
bool WriteReMpCodeBlock(NandStore& nand, const ReMpCodeBlock& b, uint32_t pageBytes);

}  // namespace sim
