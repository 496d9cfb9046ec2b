/*
 * Wraps the vendor commands for pages, flash IDs and registers, and counts a command as successful
 * when it returns exactly 1. Buffers are laid out in slots of one page each, and long transfers
 * are cut into chunks of at most 128 sectors. PlanPageWrite works out the write chunks without
 * touching the drive, and VA_WritePage sends them in order. The two system-firmware reads share
 * one chunk loop and differ in whether they report its result.
 */
#include "QVLib/procedures/FlashAccess.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {
// The system page read goes out with this channel value; the wanted slot is chosen by the byte
// offset instead.
constexpr uint8_t kSysAllChannels = 0xFF;
}  // namespace

// A part without a page size counts as 1 sector, so callers can divide by the result.
uint32_t PageSectors() { return AP_Flash.bPageSectors ? AP_Flash.bPageSectors : 1; }

int VA_ReadPage(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                uint8_t scramble, uint8_t* buffer, size_t bufferSize, uint8_t /*unused*/, uint8_t countByte,
                uint8_t raw) {
  MptDbgPrint("Read page ucCh = %02x,ucBank = %02x,wBlockNo = %02x,wPageNo = %02x ,bECCmode = %d\n", ch, bank, block,
              page, eccMode);
  const uint32_t sectors = PageSectors();
  const size_t slotBytes = size_t{sectors} * SECTOR_SIZE;
  // The whole slot has to fit, not just its start: with 32 sectors a slot is 16384 bytes, so
  // channel 3 needs a buffer of 65536.
  if (size_t{ch} * slotBytes + slotBytes > bufferSize) {
    MptDbgPrint("Read page: channel %d slot lies beyond the %zu-byte buffer\n", ch, bufferSize);
    return 0;
  }
  uint8_t* slot = buffer + size_t{ch} * slotBytes;
  const int result = raw ? VC_ReadPageRaw(port, ch, bank, block, page, eccMode, scramble, slot, sectors, countByte, 0)
                         : VC_ReadPage(port, ch, bank, block, page, eccMode, scramble, slot, sectors, countByte, 0);
  return result == 1 ? 1 : 0;
}

// No buffer size is passed in, so the caller must provide room for `sectors` x 512 bytes.
int VA_ReadPageMultiCh(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                       uint8_t scramble, uint8_t* buffer, uint32_t sectors, uint8_t countByte) {
  return VC_ReadPageByCh(port, ch, bank, block, page, eccMode, scramble, buffer, sectors, countByte) == 1 ? 1 : 0;
}

// For 256 sectors with 32 per page the plan has two chunks of 128: slots 0-3 at offset 0 with map
// 0x0F, then slots 4-7 at offset 65536 with map 0xF0.
std::vector<PageWriteChunk> PlanPageWrite(uint32_t sectors, uint32_t pageSectors) {
  std::vector<PageWriteChunk> chunks;
  // Returns an empty plan, since the loop divides by the page size.
  if (pageSectors == 0) return chunks;
  uint32_t slot = 0;
  for (uint32_t left = sectors; left > 0;) {
    const uint32_t chunk = std::min(left, PAGE_CHUNK_SECTORS);
    const uint32_t slots = chunk / pageSectors;
    uint8_t map = 0;
    for (uint32_t s = slot; s < slot + slots && s < 8; ++s) map = static_cast<uint8_t>(map | 1u << s);
    chunks.push_back({slot, chunk, slot * pageSectors * static_cast<uint32_t>(SECTOR_SIZE), map});
    left -= chunk;
    slot += slots;
  }
  return chunks;
}

bool VA_WritePage(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                  uint8_t scramble, const uint8_t* data, uint32_t sectors, uint8_t countByte) {
  // With auto test mode on, success is reported and no command goes out.
  if (AP_INIState.EnAutoTestMode) return true;
  // The first failed chunk ends the write; chunks sent before it are already on their way to the
  // page and are not undone.
  for (const PageWriteChunk& c : PlanPageWrite(sectors, PageSectors())) {
    // The chunk's offset is used twice: to find its data in the caller's buffer and as an argument
    // of the command.
    if (VC_WritePage(port, ch, bank, block, page, eccMode, scramble, const_cast<uint8_t*>(data) + c.offset, c.sectors,
                     countByte, c.offset, c.slotMap) != 1)
      return false;
  }
  return true;
}

namespace {

// The system firmware's page read, chunk by chunk into the slots from
// `firstSlot`; false when a chunk failed or did not fit the buffer.
bool SysReadPageChunks(uint8_t port, uint8_t firstSlot, uint8_t bank, uint16_t blockUnit, uint16_t block,
                       uint16_t page, uint8_t eccMode, uint8_t scramble, uint8_t* buffer, uint32_t sectors) {
  MptDbgPrint(
      "### VA_SysReadPage -  ucChMap = %d ,ucBank = %d ,wBlockUnit = %x,wBlock = %x,wPageNo = %x,bECCmode = %d,"
      "bScramble = %d \n",
      firstSlot, bank, blockUnit, block, page, eccMode, scramble);
  // Clears the full 131072 bytes however few sectors are asked for, so the buffer must have that
  // size.
  std::memset(buffer, 0, SYS_READ_PAGE_BUFFER);
  const uint32_t pageSectors = PageSectors();
  const uint32_t slotBytes = pageSectors * SECTOR_SIZE;
  // An odd block adds eight page slots to the command's offset: with 32 sectors per page, 32 *
  // 4096 = 131072 bytes. The position in the buffer is not shifted.
  const uint32_t base = (block & 1) ? pageSectors * 4096 : 0;
  uint32_t slot = firstSlot;
  bool allRead = true;
  for (uint32_t left = sectors; left > 0;) {
    const uint32_t chunk = std::min(left, PAGE_CHUNK_SECTORS);
    const size_t at = size_t{slot} * slotBytes;
    // With 32 sectors per page, a chunk of 128 sectors from slot 6 would end at byte 98304 + 65536
    // = 163840, beyond the buffer, so it is not sent.
    if (at + size_t{chunk} * SECTOR_SIZE > SYS_READ_PAGE_BUFFER) return false;  // the rest stays zero
    // The command stands left of the &&, so later chunks are still read after one has failed;
    // swapping the operands would skip them.
    allRead = VC_SYS_ReadPage(port, kSysAllChannels, bank, blockUnit, page, eccMode, scramble,
                              base + slot * slotBytes, buffer + at, chunk) == 1 && allRead;
    left -= chunk;
    // Moves on by at least one slot, so a chunk shorter than a page does not leave the next one at
    // the same place.
    slot += std::max<uint32_t>(chunk / pageSectors, 1);
  }
  return allRead;
}

}  // namespace

int VA_SysReadPage(uint8_t port, uint8_t firstSlot, uint8_t bank, uint16_t blockUnit, uint16_t block,
                   uint16_t page, uint8_t eccMode, uint8_t scramble, uint8_t* buffer, uint32_t sectors) {
  // The loop's result is dropped here; VA_SysReadPageChecked is the variant that passes it on.
  SysReadPageChunks(port, firstSlot, bank, blockUnit, block, page, eccMode, scramble, buffer, sectors);
  return 1;
}

bool VA_SysReadPageChecked(uint8_t port, uint8_t firstSlot, uint8_t bank, uint16_t blockUnit, uint16_t block,
                           uint16_t page, uint8_t eccMode, uint8_t scramble, uint8_t* buffer, uint32_t sectors) {
  return SysReadPageChunks(port, firstSlot, bank, blockUnit, block, page, eccMode, scramble, buffer, sectors);
}

bool VA_ReadFlashID(uint8_t port, uint8_t ch, uint8_t ce, void* buffer, uint32_t sectors, uint8_t option1,
                    uint8_t option2) {
  return VC_ReadFlashID(port, ch, ce, option1, option2, buffer, sectors) == 1;
}

bool VA_ReadReg(uint8_t port, uint32_t address, uint8_t* value) { return VC_ReadReg(port, address, value) == 1; }

// Returns the masked byte, not 0 or 1. Bit 37 is bit 5 of byte 4, read at 0xF0000008, and gives
// 0x20 when set. Callers must test for non-zero. The read's own result is not passed on.
uint8_t VA_ReadRegBit(uint8_t port, uint8_t bit) {
  uint8_t value = 0;
  VA_ReadReg(port, REGISTER_STRAP_BASE + (bit / 8) % 32, &value);
  return static_cast<uint8_t>(value & (1u << (bit % 8)));
}

bool VA_SetPLD(uint8_t port, uint8_t option) { return VC_SetPLD(port, option) == 1; }
