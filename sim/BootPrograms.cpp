#include "sim/BootPrograms.h"

#include <cstring>
#include <span>

namespace sim {
namespace {

constexpr size_t kConfigSection = 512;
constexpr size_t kCodeCount = 70;
constexpr size_t kCodeMap = 672;
constexpr size_t kPageTable = 928;
constexpr uint16_t kLoaderPages = 128;
constexpr uint16_t kFirstCodePage = 54;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

uint16_t U16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
uint32_t U32(std::span<const uint8_t> d, size_t at) { return uint32_t{U16(d, at)} | uint32_t{U16(d, at + 2)} << 16; }

bool ValidInfoPage(const NandStore::StoredPage* page) {
  return page && page->ecc == 0 && page->data.size() > kPageTable + 2 * kLoaderPages &&
         std::memcmp(page->data.data(), "LDBK", 4) == 0 &&
         std::memcmp(page->data.data() + kConfigSection, "LDBK CONFIG V00", 16) == 0;
}

bool PagesStored(const NandStore& nand, uint8_t ch, uint8_t bank, uint16_t block, std::span<const uint8_t> info,
                 uint16_t from, uint16_t to) {
  if (from > to || to >= kLoaderPages) return false;
  for (uint16_t p = from; p <= to; ++p) {
    const NandStore::StoredPage* page = nand.Page(ch, bank, block, U16(info, kPageTable + 2 * p));
    if (!page || page->ecc != 1) return false;
  }
  return true;
}

// The boot code's rule in this simulator: the code map must name a part
// from the first code page (54) on, and every page of it and of each further
// part (an entry with a size and a code offset; banks have no size, the
// dummy bin no offset) must be stored with the data ECC mode. The firmware
// is the one whose mark the first code page carries.
Mode CodeOfBlock(const NandStore& nand, uint8_t ch, uint8_t bank, uint16_t block, std::span<const uint8_t> info) {
  bool firstPart = false;
  for (uint16_t k = 0; k < U16(info, kCodeCount) && k < 16; ++k) {
    const size_t at = kCodeMap + 16 * k;
    const uint16_t from = U16(info, at), to = U16(info, at + 2);
    const bool part = U32(info, at + 4) != kNoEntry && (U32(info, at + 8) != 0 || from == kFirstCodePage);
    if (!part) continue;
    if (!PagesStored(nand, ch, bank, block, info, from, to)) return Mode::Loader;
    firstPart = firstPart || from == kFirstCodePage;
  }
  if (!firstPart) return Mode::Loader;
  const NandStore::StoredPage* first = nand.Page(ch, bank, block, U16(info, kPageTable + 2 * kFirstCodePage));
  const bool sorting = first->data.size() > 772 && std::memcmp(first->data.data() + 768, "RDT_", 4) == 0;
  return sorting ? Mode::Rdt : Mode::System;
}

}  // namespace

BootChoice BootFromFlash(const NandStore& nand) {
  const NandGeometry& g = nand.Geometry();
  bool infoFound = false;
  for (uint8_t ch = 0; ch < g.channels; ++ch)
    for (uint8_t bank = 0; bank < g.banks; ++bank)
      for (uint16_t block = 0; block < 4 && block < g.blocks; ++block) {
        const NandStore::StoredPage* info = nand.Page(ch, bank, block, 0);
        if (!ValidInfoPage(info)) continue;
        infoFound = true;
        const Mode mode = CodeOfBlock(nand, ch, bank, block, info->data);
        if (mode == Mode::Loader) continue;
        const NandStore::StoredPage* first = nand.Page(ch, bank, block, U16(info->data, kPageTable + 2 * kFirstCodePage));
        return {mode, {}, {first->data.begin(), first->data.end()}};
      }
  return {Mode::Loader, infoFound ? "no complete code behind the info page" : "no loader info page", {}};
}

}  // namespace sim
