/*
 * Builds a 0xAA-filled page with a firmware mark and a DPD block at fixed offsets, and programs
 * the same bytes into the chosen blocks on every channel and bank.
 */
#include "sim/FirmwareHeadPage.h"

#include <algorithm>
#include <cstring>

namespace sim {

std::vector<uint8_t> FirmwareHeadPage(uint32_t pageBytes, std::span<const uint8_t> dpd) {
  std::vector<uint8_t> page(pageBytes, 0xAA);
  // Pages under 944 + 540 = 1484 bytes stay pure filler, without even the mark.
  if (pageBytes < kFirmwareDpdAt + kFirmwareDpdBytes) return page;
  std::memcpy(page.data() + 720, "TZSSD", 5);
  // A short `dpd` leaves 0xAA behind it; a long one is cut.
  std::copy_n(dpd.begin(), std::min<size_t>(dpd.size(), kFirmwareDpdBytes), page.begin() + kFirmwareDpdAt);
  return page;
}

void PutFirmwareHeadPage(NandStore& nand, std::initializer_list<uint16_t> blocks, uint16_t page,
                         std::span<const uint8_t> dpd) {
  const NandGeometry& g = nand.Geometry();
  const std::vector<uint8_t> bytes = FirmwareHeadPage(g.PageBytes(), dpd);
  for (uint8_t ch = 0; ch < g.channels; ++ch)
    for (uint8_t bank = 0; bank < g.banks; ++bank)
      for (uint16_t block : blocks)
        nand.Program(ch, bank, block, page, 1, 1, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace sim
