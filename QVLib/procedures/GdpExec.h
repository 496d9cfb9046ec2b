#pragma once
// Long operations of the GDP image (and of the sorting firmware): one vendor
// command starts them, then the status read is polled until the drive stops
// answering busy. Also the single-command GDP reads.
#include <cstdint>

// Results of the status read.
inline constexpr int GDP_RETURN_OK = 1;
inline constexpr int GDP_RETURN_FAILED = 2;   // the command failed
inline constexpr int GDP_RETURN_NO_MARK = 3;  // sector carrier: reply lacks 0xE5

inline constexpr uint8_t GDP_STATUS_BUSY = 0xAA;
inline constexpr uint8_t GDP_STATUS_SPI_ERASED = 0x17;
inline constexpr uint8_t GDP_STATUS_REMAP_FAIL = 0x1C;

struct GdpReturn {
  int result = GDP_RETURN_FAILED;
  uint8_t status = 0;
  uint8_t second = 0;
};
GdpReturn VA_GDP_GetReturn(uint8_t port);

enum GdpProgram : uint8_t {
  GDP_PROG_SCAN_BAD_BLOCKS = 2,
  GDP_PROG_3 = 3,
  GDP_PROG_ERASE_SPI = 5,
  GDP_PROG_PRECHECK_CODE_BLOCKS = 6,
  GDP_PROG_7 = 7,
};

// How a start-and-poll operation waits. Busy answers are never counted;
// `toleratedFailures` < 0 ends the poll at the first failed status read.
struct GdpPollRule {
  uint32_t firstWaitMs;
  uint32_t intervalMs;
  int toleratedFailures;
  bool loop;  // poll again after each interval (else one poll only)
};

// A drive that keeps answering busy holds a poll while it does; a worker's
// stop (STOP, watchdog) ends it. A poll on a port without a worker (the UI's
// sort-status command and sort readers) ends after this much busy time.
inline constexpr uint32_t GDP_UNSUPERVISED_BUSY_LIMIT_MS = 10 * 60 * 1000;
void SetGdpUnsupervisedBusyLimitMs(uint32_t ms);  // tests

// Program 2, 3, 5, 6 or 7 (others false, nothing sent); `searchType` and
// `cbThreshold` are program 6's. True when a non-busy status arrived.
bool VA_GDP_ExecProg(uint8_t port, uint8_t program, uint8_t parameter, uint8_t* status, uint8_t waitFlag,
                     uint8_t searchType = 0, uint8_t cbThreshold = 0);
bool VA_GDP_CheckM26N28(uint8_t port, void* result, uint16_t block, uint8_t* status);
bool VA_GDP_TestProgramTime(uint8_t port, void* result, uint8_t ch, uint8_t bank, uint16_t block, uint8_t* status);
int VA_GDP_CheckPower_ProgramBlock(uint8_t port, void* unused, uint8_t ch, uint8_t bank, uint16_t block,
                                   uint8_t* status);
int VA_GDP_CheckPower_ReadBlock(uint8_t port, void* unused, uint8_t ch, uint8_t bank, uint16_t block, uint8_t* status);
bool VA_GDP_ScanRsltBlk(uint8_t port, void* result, uint8_t* status);
// False for the failure status 0x1C (no failure line) and for a failed poll.
bool VA_GDP_TestRemapTable(uint8_t port, void* table, uint32_t sectors, uint8_t selector);
// `buffer` holds 32 KB: the pattern of DAT\Pattern.bin goes to the
// controller from it, and the sweep result comes back into it.
int VA_GDP_NandSweep(uint8_t port, void* buffer, uint8_t* status, uint8_t waitFlag, uint8_t parameter);
// `buffer` holds 32 sectors.
bool VA_RDT_SORT_STATUS(uint8_t port, void* buffer, uint8_t* status, uint8_t waitFlag);

inline constexpr uint32_t NAND_SWEEP_PATTERN_BYTES = 32768;
inline constexpr uint32_t NAND_SWEEP_PATTERN_ADDRESS = 0xD0080000;

// Single-command reads: true when the command succeeded.
bool VA_GetFlashParam(uint8_t port, void* sector, uint8_t parameter3, uint8_t parameter4);
bool VA_CheckVID(uint8_t port, void* sector, uint8_t ch, uint8_t bank);
bool VA_ReadFlashModule(uint8_t port, void* buffer, uint32_t sectors);
bool VA_GetCodeBlockResult(uint8_t port, void* buffer, uint32_t sectors);
inline constexpr uint32_t GDP_ERROR_LOG_SECTORS = 4;
// Clears byte 0 of `buffer` (4 sectors), then reads the log, which the
// drive clears by answering.
bool VA_GetErrorLog(uint8_t port, void* buffer);

bool VP_PROC_GetFlashParam(uint8_t port, void* sector, uint8_t parameter3, uint8_t parameter4);
bool VP_PROC_CheckVID(uint8_t port, void* sector, uint8_t ch, uint8_t bank);
bool VP_PROC_ReadFlashModule(uint8_t port, void* sector);
