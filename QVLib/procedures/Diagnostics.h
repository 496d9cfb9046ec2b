#pragma once
// The hardware test items that run while the GDP image is in controller
// RAM: the flash module test (flash IDs, chip-enable map, UNIC, vendor IDs,
// M26/N28 and program times), the bus interface test (controller buffer
// pattern), the flash interface test (the image's flash diagnostics, the
// DQS windows and the interface pattern loop) and the DRAM test.
#include <array>
#include <cstddef>
#include <cstdint>

// Test-item rows (the error codes) of the four items.
inline constexpr int ITEM_FLASH_MODULE_TEST = 1;
inline constexpr int ITEM_BUS_INTERFACE_TEST = 3;
inline constexpr int ITEM_FLASH_INTERFACE_TEST = 4;
inline constexpr int ITEM_DRAM_TEST = 5;

// The flash module result block: byte 0 the failure counter (1 = passed),
// byte 1 the check started last, 32-byte failure records from byte 34.
inline constexpr size_t MODULE_RECORDS_OFFSET = 34;
inline constexpr uint8_t MODULE_CHECK_FLASH_ID = 0x83;
inline constexpr uint8_t MODULE_CHECK_READ = 0x80;
inline constexpr uint8_t MODULE_CHECK_CE_MAP = 0x87;
inline constexpr uint8_t MODULE_CHECK_UNIC = 0x8D;
inline constexpr uint8_t MODULE_CHECK_VID = 0x8B;
inline constexpr uint8_t MODULE_CHECK_M26N28 = 0x8C;
inline constexpr uint8_t MODULE_CHECK_PROGRAM_TIME = 0x89;

// Whether a flash ID reply matches a row of the expected IDs: its first
// six bytes compared where `mask` has their bit (bit 0 for byte 0).
bool FlashIdMatchesRow(const uint8_t* id, const uint8_t* row, uint8_t mask);

// True when no check failed. The counter in byte 0 never wraps: it stops
// at 255, so any number of failures reads as a failure. Records that do
// not fit in `size` are counted but not written.
bool VP_PROC_CheckFlashModule(uint8_t port, uint8_t* block, size_t size);

// Controller test buffer: 16,384 words (64 sectors) at this address.
inline constexpr uint32_t TST_BUFFER_ADDRESS = 0xD0080000;
inline constexpr uint32_t TST_BUFFER_WORDS = 16384;
inline constexpr uint32_t TST_BUFFER_SECTORS = 64;
inline constexpr uint32_t TST_BUFFER_FIRST_COMPARED_WORD = 512;
inline constexpr size_t TST_BUFFER_BYTES = TST_BUFFER_WORDS * 2;

// `buffer` holds TST_BUFFER_BYTES.
bool VA_TST_WriteBuffer(uint8_t port, uint8_t* buffer, uint8_t mode, uint16_t start);
bool VA_TST_ReadBuffer(uint8_t port, uint8_t* buffer, uint8_t mode, uint16_t start);
bool VA_TST_BufferTest(uint8_t port, uint8_t* buffer, uint8_t mode);
bool VP_PROC_BusInterfaceTest(uint8_t port, uint8_t* buffer);

// Error bytes of the flash interface test.
enum FlashInterfaceError : uint8_t {
  FIT_OK = 0x00,
  FIT_SECTOR_BUFFER = 0x40,
  FIT_NAND_RESET = 0x41,
  FIT_LDPC_ENGINE = 0x42,
  FIT_DATA_PATH = 0x43,
  FIT_PATTERN_LOOP = 0x44,
  FIT_COMMAND_FAILED = 0x45,
};
enum FlashDiagType : uint8_t { DIAG_SECTOR_BUFFER = 1, DIAG_NAND_RESET = 2, DIAG_LDPC_ENGINE = 3, DIAG_DATA_PATH = 4 };

// 1 pass, 0 fail, 2 the command failed. ErrCB is the drive's code, 0xFF on a pass.
int VA_FlashDiagnostic(uint8_t port, uint8_t type, uint16_t parameter, uint8_t option, uint8_t* errCB);

// The result buffer holds at least FIT_RESULT_BUFFER bytes (the DQS sweep
// hands 32 KB through it).
inline constexpr size_t FIT_RESULT_BUFFER = 32768;
bool VP_PROC_FlashInterfaceTest(uint8_t port, uint8_t* result, uint8_t* error, uint8_t* errCB);

// The DQS delays this port's sweep chose, one per channel. Kept per port:
// every port sweeps its own drive. Until a sweep, the TMC values.
std::array<uint32_t, 4> PortDqsDelays(uint8_t port);
void ResetPortDqsDelays(uint8_t port);

// The DRAM initialisation sector from the DRAM settings. False (and no
// sector) when DRAM_DM_RATIO is 0: the clock ratio has no value then.
bool BuildDramInitBlock(uint8_t sector[512]);
bool VA_InitDram(uint8_t port, uint8_t* sector);
bool VA_DramDiagnostic(uint8_t port, uint8_t* buffer);
// `error` is always set to 0.
bool VP_PROC_DramInterfaceTest(uint8_t port, uint8_t* result, uint8_t* error);

// True when `block` (0-7) passed the code-block search on that die.
bool VP_PROC_CheckCodeblockYield(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block);
