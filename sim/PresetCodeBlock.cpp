/*
 * Lays a firmware image and its settings text out on one block, in the sorting or the system
 * layout. Both writers build their pages in memory and program them in turn, the loader page first
 * and the image last. The first page that fails stops the chain, and pages programmed before it
 * stay written. Neither writer erases the block.
 */
#include "sim/PresetCodeBlock.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kPresetCodeEcc = 0, kPresetDataEcc = 1, kPresetScrambled = 1;

bool ProgramPresetPage(NandStore& nand, const PresetCodeBlock& b, uint16_t page, uint8_t ecc,
                       const std::vector<uint8_t>& bytes) {
  return nand.Program(b.ch, b.bank, b.block, page, ecc, kPresetScrambled, 0, bytes.data(),
                      static_cast<uint32_t>(bytes.size()));
}

bool WritePresetLoaderPage(NandStore& nand, const PresetCodeBlock& b, uint32_t pageBytes) {
  std::vector<uint8_t> page(pageBytes, 0);
  std::memcpy(page.data(), "LDBK BLOCKS V00", 16);
  // Entry i is two bytes, low byte first, with the high byte from the zero fill: entry 52 lies at
  // 1032. The bound cuts the table short on a page under 1184 bytes.
  for (size_t i = 0; i < 128 && 928 + 2 * i + 1 < page.size(); ++i) page[928 + 2 * i] = static_cast<uint8_t>(i);
  return ProgramPresetPage(nand, b, 0, kPresetCodeEcc, page);
}

std::vector<uint8_t> PresetTextPage(const std::string& text, uint32_t pageBytes) {
  std::vector<uint8_t> page(pageBytes, 0);
  std::copy_n(text.begin(), std::min<size_t>(text.size(), pageBytes), page.begin());
  return page;
}

// The image from byte `from` on, in whole pages from `firstPage` (the last one padded with 0xFF).
bool WritePresetImagePages(NandStore& nand, const PresetCodeBlock& b, size_t from, uint16_t firstPage,
                           uint32_t pageBytes) {
  uint16_t page = firstPage;
  // An image that ends at or before `from` writes no page and still succeeds. With 8192-byte
  // pages, 10000 bytes from 0 take two pages, the second with 1808 image bytes.
  for (size_t at = from; at < b.image.size(); at += pageBytes, ++page) {
    std::vector<uint8_t> bytes(pageBytes, 0xFF);
    std::copy_n(b.image.begin() + at, std::min<size_t>(pageBytes, b.image.size() - at), bytes.begin());
    if (!ProgramPresetPage(nand, b, page, kPresetDataEcc, bytes)) return false;
  }
  return true;
}

void PutPresetSize(std::vector<uint8_t>& page, size_t at, size_t size) {
  page[at] = static_cast<uint8_t>(size >> 24);
  page[at + 1] = static_cast<uint8_t>(size >> 16);
  page[at + 2] = static_cast<uint8_t>(size >> 8);
  page[at + 3] = static_cast<uint8_t>(size);
}

}  // namespace

bool WriteSortingPresetBlock(NandStore& nand, const PresetCodeBlock& b) {
  const uint32_t pageBytes = nand.Geometry().PageBytes();
  std::vector<uint8_t> header(pageBytes, 0x5A);
  PutPresetSize(header, 0, b.image.size());
  header[4] = 12;
  // Rounded up to whole pages and kept in one byte, so it holds up to 255 pages.
  header[5] = static_cast<uint8_t>((b.image.size() + pageBytes - 1) / pageBytes);
  return WritePresetLoaderPage(nand, b, pageBytes) &&
         ProgramPresetPage(nand, b, 10, kPresetDataEcc, PresetTextPage(b.settings, pageBytes)) &&
         ProgramPresetPage(nand, b, 11, kPresetDataEcc, header) &&
         WritePresetImagePages(nand, b, 0, 12, pageBytes);
}

bool WriteSystemPresetBlock(NandStore& nand, const PresetCodeBlock& b) {
  const uint32_t pageBytes = nand.Geometry().PageBytes();
  // The head is copied into a single page, so pages must be at least 4096 bytes here.
  constexpr size_t kHead = 4096;
  std::vector<uint8_t> table(pageBytes, 0xFF), head(pageBytes, 0);
  PutPresetSize(table, 880, b.image.size());
  // The download counts the pages of the whole image, though the first 4 KB lie in page 53.
  table[884] = static_cast<uint8_t>((b.image.size() + pageBytes - 1) / pageBytes);
  std::copy_n(b.image.begin(), std::min(b.image.size(), kHead), head.begin());
  // Page 53 is used even for a small image, so the block needs at least 54 pages; at the default
  // 16, page 52 is outside the part and the result is false.
  return WritePresetLoaderPage(nand, b, pageBytes) &&
         ProgramPresetPage(nand, b, 52, kPresetDataEcc, PresetTextPage(b.settings, pageBytes)) &&
         ProgramPresetPage(nand, b, 23, kPresetDataEcc, table) && ProgramPresetPage(nand, b, 53, kPresetDataEcc, head) &&
         WritePresetImagePages(nand, b, kHead, 54, pageBytes);
}

}  // namespace sim
