#pragma once
// NAND pages, flash IDs and controller registers, read and written through
// vendor commands while the GDP or sorting image runs (the system-firmware
// page read while the system firmware runs).
#include <cstddef>
#include <cstdint>
#include <vector>

// ECC modes of the page commands (the LDPC code rate the controller uses).
enum PageEccMode : uint8_t { ECC_CODE_RATE = 0, ECC_DATA_RATE = 1, ECC_FW_RATE = 2 };

inline constexpr uint32_t PAGE_CHUNK_SECTORS = 128;
inline constexpr uint32_t READ_PAGE_BY_CH_STRIDE = 32768;
inline constexpr uint32_t SYS_READ_PAGE_BUFFER = 131072;
inline constexpr uint32_t REGISTER_STRAP_BASE = 0xF0000004;
inline constexpr uint32_t REGISTER_SATA_SCR_ERROR = 0xF0200044;

// Sectors per page of the selected part (at least 1).
uint32_t PageSectors();

// Reads one page of `ch` into the channel's slot of `buffer` (bytes
// ch x S x 512 on). `bufferSize` bounds the slot: a channel whose slot
// does not fit fails without a command. 1 read, 0 failed.
int VA_ReadPage(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                uint8_t scramble, uint8_t* buffer, size_t bufferSize, uint8_t unused, uint8_t countByte,
                uint8_t raw);
// Reads `sectors` of the page of `ch` to the start of `buffer`.
int VA_ReadPageMultiCh(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                       uint8_t scramble, uint8_t* buffer, uint32_t sectors, uint8_t countByte);

// One command of a page write: `sectors` of data from page slot
// `firstSlot` on, with the byte map of the slots it covers.
struct PageWriteChunk {
  uint32_t firstSlot;
  uint32_t sectors;
  uint32_t offset;
  uint8_t slotMap;
};
// The chunks a write of `sectors` goes out as, with S sectors per page slot.
// Slots from 8 on carry no bit (the map is one byte).
std::vector<PageWriteChunk> PlanPageWrite(uint32_t sectors, uint32_t pageSectors);
// True written (or skipped with AutoTestMode), false when a chunk failed.
bool VA_WritePage(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                  uint8_t scramble, const uint8_t* data, uint32_t sectors, uint8_t countByte);
// The system firmware's page read into a 128 KB buffer (cleared first);
// always 1: callers check the page contents. Slots beyond the buffer are
// not read.
int VA_SysReadPage(uint8_t port, uint8_t firstSlot, uint8_t bank, uint16_t blockUnit, uint16_t block,
                   uint16_t page, uint8_t eccMode, uint8_t scramble, uint8_t* buffer, uint32_t sectors);
// The same read for callers that need the page itself: false when a
// command failed or a slot lay beyond the buffer.
bool VA_SysReadPageChecked(uint8_t port, uint8_t firstSlot, uint8_t bank, uint16_t blockUnit, uint16_t block,
                           uint16_t page, uint8_t eccMode, uint8_t scramble, uint8_t* buffer, uint32_t sectors);

bool VA_ReadFlashID(uint8_t port, uint8_t ch, uint8_t ce, void* buffer, uint32_t sectors, uint8_t option1,
                    uint8_t option2);
bool VA_ReadReg(uint8_t port, uint32_t address, uint8_t* value);
// The strap bit `bit` (0-255) of the bytes from 0xF0000004: non-zero when set.
uint8_t VA_ReadRegBit(uint8_t port, uint8_t bit);
bool VA_SetPLD(uint8_t port, uint8_t option);
