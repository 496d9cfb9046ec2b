/*
 * Builds the bytes of a firmware page and an IDENTIFY sector, and programs a page into the code
 * blocks of a simulated NAND. The same 32-byte map ties the steps together: it is embedded in the
 * page and also selects the blocks that receive it.
 */
#include "sim/CodeBlockPages.h"

#include <algorithm>
#include <cstring>

namespace sim {

std::vector<uint8_t> FirmwarePageBytes(const FirmwarePage& page, std::span<const uint8_t, 32> map, uint32_t pageBytes) {
  // Working in at least 1,484 bytes (944 + 540) keeps the copies in bounds when pageBytes is
  // smaller; the final resize then cuts the tail off.
  std::vector<uint8_t> bytes(std::max<uint32_t>(pageBytes, kFwPageDpdOffset + 540), 0);
  std::copy(page.identify.begin(), page.identify.end(), bytes.begin() + kFwPageIdentifyOffset);
  std::memcpy(bytes.data() + kFwPageInfoOffset, page.info.data(), std::min<size_t>(page.info.size(), 64));
  std::copy(page.dpd.begin(), page.dpd.end(), bytes.begin() + kFwPageDpdOffset);
  // Must follow the DPD copy, since it replaces bytes 28-59 of that block.
  std::copy(map.begin(), map.end(), bytes.begin() + kFwPageDpdOffset + kFwDpdMapOffset);
  bytes.resize(pageBytes);
  return bytes;
}

namespace {

void PutText(uint8_t* at, size_t length, const std::string& text) {
  std::memset(at, ' ', length);
  std::memcpy(at, text.data(), std::min(length, text.size()));
  // With length 4, "ABC" is padded to "ABC " and stored as "BA C"; longer text is cut.
  for (size_t i = 0; i + 1 < length; i += 2) std::swap(at[i], at[i + 1]);
}

}  // namespace

std::array<uint8_t, 512> IdentifyWithTexts(const std::string& serial, const std::string& firmware,
                                           const std::string& model) {
  std::array<uint8_t, 512> id{};
  PutText(id.data() + 20, 20, serial);
  PutText(id.data() + 46, 8, firmware);
  PutText(id.data() + 54, 40, model);
  return id;
}

void StoreInCodeBlocks(NandStore& nand, std::span<const uint8_t, 32> map, uint16_t page,
                       std::span<const uint8_t> bytes, uint8_t ecc) {
  const NandGeometry& g = nand.Geometry();
  // The caps of 4 channels and 8 banks keep the index within the map's 32 bytes. Channel 1, bank 2
  // reads map[10]; a value of 0x05 there selects blocks 0 and 2.
  for (uint8_t ch = 0; ch < std::min<uint8_t>(g.channels, 4); ++ch)
    for (uint8_t bank = 0; bank < std::min<uint8_t>(g.banks, 8); ++bank)
      for (uint16_t block = 0; block < 4; ++block)
        if (map[ch * 8u + bank] >> block & 1)
          nand.Program(ch, bank, block, page, ecc, 1, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace sim
