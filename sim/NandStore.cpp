#include "sim/NandStore.h"

#include <algorithm>
#include <cstring>

namespace sim {

NandStore::NandStore(NandGeometry geometry) : geometry_(geometry) {}

bool NandStore::Valid(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) const {
  return ch < geometry_.channels && bank < geometry_.banks && block < geometry_.blocks &&
         page < geometry_.pagesPerBlock;
}

bool NandStore::Bad(const BlockKey& key) const { return factoryBad_.count(key) || laterBad_.count(key); }

uint8_t NandStore::Read(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t ecc, uint8_t scramble,
                        uint32_t offset, uint8_t* out, uint32_t length) const {
  const uint32_t pageBytes = geometry_.PageBytes();
  const uint32_t n = offset < pageBytes ? std::min(length, pageBytes - offset) : 0;
  const BlockKey key{ch, bank, block};
  if (!Valid(ch, bank, block, page) || Bad(key) || readFails_.count(key)) {
    std::memset(out, 0, n);
    return kPageBad;
  }
  const StoredPage* stored = Page(ch, bank, block, page);
  if (!stored) {
    std::memset(out, 0xFF, n);
    return kPageGood;
  }
  std::memcpy(out, stored->data.data() + offset, n);
  if (stored->ecc == ecc && stored->scramble == scramble) return kPageGood;
  for (uint32_t i = 0; i < n; ++i) out[i] ^= 0x5A;
  return kPageBad;
}

bool NandStore::Program(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t ecc, uint8_t scramble,
                        uint32_t offset, const uint8_t* data, uint32_t length) {
  const BlockKey key{ch, bank, block};
  const uint32_t pageBytes = geometry_.PageBytes();
  if (!Valid(ch, bank, block, page) || Bad(key) || programFails_.count(key)) return false;
  if (offset >= pageBytes) return true;  // slots past the page's size are taken and not kept
  StoredPage& stored = pages_[PageKey{ch, bank, block, page}];
  if (stored.data.empty()) stored.data.assign(pageBytes, 0xFF);
  stored.ecc = ecc;
  stored.scramble = scramble;
  std::memcpy(stored.data.data() + offset, data, std::min(length, pageBytes - offset));
  return true;
}

bool NandStore::Erase(uint8_t ch, uint8_t bank, uint16_t block) {
  const BlockKey key{ch, bank, block};
  if (!Valid(ch, bank, block) || Bad(key) || eraseFails_.count(key)) return false;
  pages_.erase(pages_.lower_bound(PageKey{ch, bank, block, 0}), pages_.upper_bound(PageKey{ch, bank, block, 0xFFFF}));
  return true;
}

void NandStore::MarkFactoryBad(uint8_t ch, uint8_t bank, uint16_t block) { factoryBad_.insert({ch, bank, block}); }
void NandStore::MarkLaterBad(uint8_t ch, uint8_t bank, uint16_t block) { laterBad_.insert({ch, bank, block}); }
void NandStore::FailProgram(uint8_t ch, uint8_t bank, uint16_t block) { programFails_.insert({ch, bank, block}); }
void NandStore::FailErase(uint8_t ch, uint8_t bank, uint16_t block) { eraseFails_.insert({ch, bank, block}); }
void NandStore::FailRead(uint8_t ch, uint8_t bank, uint16_t block) { readFails_.insert({ch, bank, block}); }

bool NandStore::IsFactoryBad(uint8_t ch, uint8_t bank, uint16_t block) const {
  return factoryBad_.count({ch, bank, block}) != 0;
}

bool NandStore::IsBad(uint8_t ch, uint8_t bank, uint16_t block) const { return Bad({ch, bank, block}); }

const NandStore::StoredPage* NandStore::Page(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) const {
  auto it = pages_.find(PageKey{ch, bank, block, page});
  return it == pages_.end() ? nullptr : &it->second;
}

}  // namespace sim
