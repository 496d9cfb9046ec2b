#pragma once
// Drive-level operations on logical sectors and on the IDENTIFY data:
// IDENTIFY and the capacity, the pattern write-read-compare tests on LBA
// ranges, zero writes, the sector-carrier read, two system-firmware commands,
// and the IDENTIFY image the firmware carries in its parameter block.
#include <cstddef>
#include <cstdint>

inline constexpr size_t IDENTIFY_WORDS = 256;
inline constexpr int IDENTIFY_MODEL_WORD = 27;
inline constexpr int IDENTIFY_MODEL_CHARS = 40;

// The failure record the LBA tests leave at the start of the caller's buffer
// (five 32-bit little-endian words).
enum LbaTestFailType : uint32_t {
  LBA_FAIL_WRITE = 1,
  LBA_FAIL_READ = 2,
  LBA_FAIL_MISMATCH = 3,
  LBA_FAIL_SYSTEM_JUMP = 4,
};
struct LbaTestFailRec {
  uint32_t type;
  uint32_t lba;
  uint32_t expected;  // mismatch: the 16-bit value written
  uint32_t actual;    // mismatch: the 16-bit value read
  uint32_t wordIndex;  // mismatch: the word within the transfer
};
inline constexpr size_t LBA_FAIL_REC_SIZE = 20;
LbaTestFailRec ReadLbaTestFailRec(const uint8_t* buffer);

// Word i of a transfer of sectors starting at `lba`.
uint16_t LbaPatternWord(uint32_t lba, uint32_t i);

bool VA_Identify(uint8_t port, void* buffer, uint32_t sectors);
bool VP_Identify(uint8_t port, void* buffer, uint32_t sectors);

// Sector counts; 0 when the command failed.
uint64_t VA_GetCapacityByIdentify(uint8_t port);
uint32_t VA_GetCapacityByReadCap(uint8_t port);
// By IDENTIFY on the sector carrier, by READ CAPACITY on the USB command path.
uint64_t VA_GetCapacity(uint8_t port);
uint64_t VP_GetCapacity(uint8_t port);
uint64_t VP_GetCapacityMB(uint8_t port);
// The capacity an IDENTIFY sector reports: words 60-61, or words 100-102
// when 60-61 hold 0x0FFFFFFF.
uint64_t CapacityFromIdentify(const uint8_t* identify);
// The capacity a READ CAPACITY (10) reply reports: its last LBA (big-endian,
// bytes 0-3) plus one.
uint32_t CapacityFromReadCapacity(const uint8_t* reply);

// `buffer` holds at least `sectors` x 512 bytes; `sectors` is 1 or more
// (0 is refused without a command: the ATA count 0 would mean 256 sectors).
bool VA_LBARWTest(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba);
bool VA_ReadCompareLBA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba);
bool VA_WritePatternLBA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba);
int VA_W_Zero(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba);

// The sector-carrier read at LBA 0x1234<lbaLow>. The carrier has one
// 28-bit form, so `lba48` changes nothing.
bool VA_ReadVendorSector(uint8_t port, void* buffer, uint32_t sectors, uint8_t lba48, uint8_t lbaLow);
// The system firmware's table read: sub-command, parameter and value (the
// 2T_SB table is 64, 0, bank); `sectors` of the buffer are read.
bool VA_SysReadTable(uint8_t port, void* buffer, uint32_t sectors, uint8_t subCommand, uint8_t parameter,
                     uint32_t value);
bool VA_SysEraseAllData(uint8_t port);

// Where the IDENTIFY image lies in the firmware parameter block.
inline constexpr size_t IDENTIFY_IMAGE_OFFSET_RIR = 96;
inline constexpr size_t IDENTIFY_IMAGE_OFFSET_SORT = 60;
// The parameter block must hold at least this many bytes.
inline constexpr size_t WRITE_IDENTIFY_BLOCK_MIN = IDENTIFY_IMAGE_OFFSET_RIR + IDENTIFY_WORDS * 2;

// Fills the IDENTIFY image of `parameterBlock` (WRITE_IDENTIFY_BLOCK_MIN
// bytes or more) with the serial number, WWN, model and options. Does
// nothing when `write` is 0. `wwn` holds 16 hexadecimal digits, or 9 that
// follow the OUI; any other text leaves the WWN words as they are.
void VA_WriteIdentify(uint8_t port, uint8_t* parameterBlock, uint8_t write, const char* serial, const char* wwn);
