#pragma once
// The NAND behind a simulated controller: channels, banks (chip enable and
// die), blocks and pages of one size, kept sparse. Each written page keeps
// the ECC mode and scramble flag it was written with; blocks can be bad from
// the factory or go bad later, and program, erase and read failures can be
// injected per block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <tuple>
#include <vector>

namespace sim {

struct NandGeometry {
  uint8_t channels = 4;
  uint8_t banks = 2;  // chip enables x dies, as the page commands number them
  uint16_t blocks = 64;
  uint16_t pagesPerBlock = 16;
  uint32_t pageSectors = 16;  // 512-byte sectors per page
  uint8_t planes = 2;
  uint32_t PageBytes() const { return pageSectors * 512; }
};

// The status a page read leaves for the status read: non-zero good, 0 bad.
inline constexpr uint8_t kPageGood = 0x01;
inline constexpr uint8_t kPageBad = 0x00;

class NandStore {
 public:
  explicit NandStore(NandGeometry geometry = {});

  const NandGeometry& Geometry() const { return geometry_; }
  bool Valid(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page = 0) const;

  // Fills `length` bytes (cut to the page) from `offset` of the page. Rules
  // this simulator picks: an erased page reads 0xFF and good; a page read
  // with another ECC mode or scramble than it was written with reads
  // garbled and bad; a bad block or an injected read failure reads zeros
  // and bad; an address outside the part reads zeros and bad.
  uint8_t Read(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t ecc, uint8_t scramble,
               uint32_t offset, uint8_t* out, uint32_t length) const;
  // Writes `length` bytes at `offset` of the page (a chunk of a page write);
  // bytes past the page's size are taken and not kept. False on a bad
  // block, an injected program failure or an address outside the part.
  bool Program(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t ecc, uint8_t scramble,
               uint32_t offset, const uint8_t* data, uint32_t length);
  // Erases the block (all its pages read erased); false on a bad block or an
  // injected erase failure.
  bool Erase(uint8_t ch, uint8_t bank, uint16_t block);

  void MarkFactoryBad(uint8_t ch, uint8_t bank, uint16_t block);
  void MarkLaterBad(uint8_t ch, uint8_t bank, uint16_t block);
  void FailProgram(uint8_t ch, uint8_t bank, uint16_t block);
  void FailErase(uint8_t ch, uint8_t bank, uint16_t block);
  void FailRead(uint8_t ch, uint8_t bank, uint16_t block);
  // Programs of the block succeed but keep the first byte of each chunk
  // inverted, so a read-back differs from what was written.
  void CorruptProgram(uint8_t ch, uint8_t bank, uint16_t block);
  bool IsFactoryBad(uint8_t ch, uint8_t bank, uint16_t block) const;
  bool IsBad(uint8_t ch, uint8_t bank, uint16_t block) const;  // factory or later

  struct StoredPage {
    std::span<const uint8_t> data;  // the whole page; valid until its block is erased
    uint8_t ecc = 0;
    uint8_t scramble = 0;
  };
  // The page as written, or nothing for an erased page.
  const StoredPage* Page(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) const;
  size_t WrittenPages() const { return writtenPages_; }

 private:
  using BlockKey = std::tuple<uint8_t, uint8_t, uint16_t>;
  bool Bad(const BlockKey& key) const;
  size_t BlockIndex(uint8_t ch, uint8_t bank, uint16_t block) const;
  uint8_t* TakeSlot();

  NandGeometry geometry_;
  // A block's page records are made when its first page is written and
  // kept through erases; page data lives in slots of 2 MB chunks, and an
  // erase hands its pages' slots back. Erased pages have no slot: they all
  // read as one erased page.
  std::vector<std::unique_ptr<StoredPage[]>> blocks_;  // by BlockIndex
  struct FreeChunk {
    void operator()(uint8_t* chunk) const;
  };
  std::vector<std::unique_ptr<uint8_t, FreeChunk>> chunks_;
  std::vector<uint8_t*> freeSlots_;
  size_t usedInChunk_ = 0;
  size_t writtenPages_ = 0;
  std::set<BlockKey> factoryBad_, laterBad_, programFails_, eraseFails_, readFails_, programCorrupts_;
};

}  // namespace sim
