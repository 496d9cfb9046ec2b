#pragma once
// Erasing flash: the system firmware's erase of all user data, the code
// (loader) blocks before a download, every block for the Erase All Blocks
// item, and the blocks that hold an earlier sorting result.
#include <cstdint>
#include <span>

// The wait after the system firmware's erase-all: a second per 200 MB.
uint32_t EraseAllDataWaitMs(uint64_t capacityMB);
inline constexpr int ERASE_ALL_MARK_TRIES = 21;

// 1 when the firmware answered with its 0xE5 'Q' 'V' mark after the erase, else 0.
int VP_FW_EraseAllData(uint8_t port);
// True when the four erases succeeded (or AutoTestMode skipped them). The
// caller's result buffer and erase argument are taken as every caller
// passes them; the erase itself needs neither.
bool VP_PROC_ClearCodeBlock(uint8_t port, std::span<uint8_t> result = {}, uint8_t eraseArgument = 0);
// Erases every block; failed erases are logged only, the item goes on:
// always true. `failedErases`, when given, receives how many failed.
bool VP_EraseAllBlocks(uint8_t port, uint32_t* failedErases = nullptr);
// True when every listed result block was erased.
bool VP_EraseSortResultBlocks(uint8_t port);
