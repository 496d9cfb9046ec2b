/*
 * Simulates NAND flash in memory, storing data only for pages that were programmed. Each block
 * gets its page table on the first program, and each page then takes a slot from large shared
 * chunks; an erase puts the slots on a free list for reuse. Bad-block and failure marks sit in
 * separate sets, which reads, programs and erases consult before they touch data.
 */
#include "sim/NandStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sim {
namespace {

// Page data lives in 2 MB chunks aligned to 2 MB, which the kernel may back
// with huge pages: a large drive's run writes tens of megabytes, and a page
// fault per 4 KB cost more than the simulation itself.
constexpr size_t kChunkBytes = size_t{2} << 20;

}  // namespace

// Chunks come from aligned_alloc, so they must go back through free, not delete.
void NandStore::FreeChunk::operator()(uint8_t* chunk) const { std::free(chunk); }

// One entry per physical block, empty until its first program.
NandStore::NandStore(NandGeometry geometry)
    : geometry_(geometry), blocks_(size_t{geometry.channels} * geometry.banks * geometry.blocks) {}

bool NandStore::Valid(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) const {
  return ch < geometry_.channels && bank < geometry_.banks && block < geometry_.blocks &&
         page < geometry_.pagesPerBlock;
}

bool NandStore::Bad(const BlockKey& key) const { return factoryBad_.count(key) || laterBad_.count(key); }

// With 8 banks of 1000 blocks, channel 1, bank 2, block 5 is (1 * 8 + 2) * 1000 + 5 = 10005.
// Callers check Valid first, as an out-of-range part would hit another block or run past the
// table.
size_t NandStore::BlockIndex(uint8_t ch, uint8_t bank, uint16_t block) const {
  return (size_t{ch} * geometry_.banks + bank) * geometry_.blocks + block;
}

// A page's worth of storage: a slot an erase gave back, else the next one of
// the newest chunk (a new chunk when it is used up).
uint8_t* NandStore::TakeSlot() {
  if (!freeSlots_.empty()) {
    uint8_t* slot = freeSlots_.back();
    freeSlots_.pop_back();
    return slot;
  }
  const size_t pageBytes = geometry_.PageBytes();
  // Pages of 16384 bytes give 128 slots per chunk; a page larger than a chunk still gets one.
  const size_t perChunk = std::max<size_t>(1, kChunkBytes / pageBytes);
  // usedInChunk_ describes the newest chunk only; the older ones are used up.
  if (chunks_.empty() || usedInChunk_ == perChunk) {
    // Rounded up to a multiple of the alignment: a 3 MB page takes a 4 MB chunk.
    const size_t bytes = (perChunk * pageBytes + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
    auto* chunk = static_cast<uint8_t*>(std::aligned_alloc(kChunkBytes, bytes));
    if (!chunk) throw std::bad_alloc();
    ::madvise(chunk, bytes, MADV_HUGEPAGE);
    chunks_.emplace_back(chunk);
    usedInChunk_ = 0;
  }
  return chunks_.back().get() + pageBytes * usedInChunk_++;
}

uint8_t NandStore::Read(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t ecc, uint8_t scramble,
                        uint32_t offset, uint8_t* out, uint32_t length) const {
  const uint32_t pageBytes = geometry_.PageBytes();
  // Clipped to the page end, so bytes of `out` beyond `n` are left untouched; an offset past the
  // page reads nothing.
  const uint32_t n = offset < pageBytes ? std::min(length, pageBytes - offset) : 0;
  const BlockKey key{ch, bank, block};
  if (!Valid(ch, bank, block, page) || Bad(key) || readFails_.count(key)) {
    std::memset(out, 0, n);
    return kPageBad;
  }
  const StoredPage* stored = Page(ch, bank, block, page);
  // An unwritten page reads as erased and good in any ECC or scramble mode.
  if (!stored) {
    std::memset(out, 0xFF, n);
    return kPageGood;
  }
  std::memcpy(out, stored->data.data() + offset, n);
  // Reading in other modes than the page was written with returns altered bytes and a bad status.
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
  auto& pages = blocks_[BlockIndex(ch, bank, block)];
  if (!pages) pages = std::make_unique<StoredPage[]>(geometry_.pagesPerBlock);
  StoredPage& stored = pages[page];
  if (stored.data.empty()) {
    uint8_t* slot = TakeSlot();
    // A reused slot still holds old data, and bytes this program does not cover must read as
    // erased.
    std::memset(slot, 0xFF, pageBytes);
    stored.data = {slot, pageBytes};
    ++writtenPages_;
  }
  // The modes belong to the whole page, so the last program decides them even if it wrote only
  // part of it. Programming again without an erase simply overwrites the bytes.
  stored.ecc = ecc;
  stored.scramble = scramble;
  uint8_t* target = const_cast<uint8_t*>(stored.data.data()) + offset;
  std::memcpy(target, data, std::min(length, pageBytes - offset));
  // The program still reports success, so only reading back and comparing shows the damage. With
  // length 0 nothing was written, and nothing is flipped.
  if (programCorrupts_.count(key) && length) target[0] = static_cast<uint8_t>(~target[0]);
  return true;
}

bool NandStore::Erase(uint8_t ch, uint8_t bank, uint16_t block) {
  const BlockKey key{ch, bank, block};
  if (!Valid(ch, bank, block) || Bad(key) || eraseFails_.count(key)) return false;
  auto& pages = blocks_[BlockIndex(ch, bank, block)];
  // A block never programmed has no slots to give back, so the erase succeeds at once.
  if (!pages) return true;
  for (uint16_t p = 0; p < geometry_.pagesPerBlock; ++p) {
    StoredPage& stored = pages[p];
    if (stored.data.empty()) continue;
    // The slot is saved before the entry is cleared, since the entry holds the only pointer to it.
    // The page table stays for the next program.
    freeSlots_.push_back(const_cast<uint8_t*>(stored.data.data()));
    stored = {};
    --writtenPages_;
  }
  return true;
}

// The two bad marks stop reads, programs and erases alike; the marks below each affect one
// operation. An erase removes none of them.
void NandStore::MarkFactoryBad(uint8_t ch, uint8_t bank, uint16_t block) { factoryBad_.insert({ch, bank, block}); }
void NandStore::MarkLaterBad(uint8_t ch, uint8_t bank, uint16_t block) { laterBad_.insert({ch, bank, block}); }
void NandStore::FailProgram(uint8_t ch, uint8_t bank, uint16_t block) { programFails_.insert({ch, bank, block}); }
void NandStore::FailErase(uint8_t ch, uint8_t bank, uint16_t block) { eraseFails_.insert({ch, bank, block}); }
void NandStore::FailRead(uint8_t ch, uint8_t bank, uint16_t block) { readFails_.insert({ch, bank, block}); }
void NandStore::CorruptProgram(uint8_t ch, uint8_t bank, uint16_t block) { programCorrupts_.insert({ch, bank, block}); }

bool NandStore::IsFactoryBad(uint8_t ch, uint8_t bank, uint16_t block) const {
  return factoryBad_.count({ch, bank, block}) != 0;
}

bool NandStore::IsBad(uint8_t ch, uint8_t bank, uint16_t block) const { return Bad({ch, bank, block}); }

// Gives null for an invalid address and for a page that is unwritten or erased. Bad marks are not
// checked, so data written before a block was marked can still be inspected. An erase empties the
// entry behind a pointer returned earlier.
const NandStore::StoredPage* NandStore::Page(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) const {
  if (!Valid(ch, bank, block, page)) return nullptr;
  const auto& pages = blocks_[BlockIndex(ch, bank, block)];
  if (!pages || pages[page].data.empty()) return nullptr;
  return &pages[page];
}

}  // namespace sim
