#pragma once
// Checks of the loader blocks while the drive runs its system firmware:
// where the loader blocks are (from the system info page in controller RAM),
// whether their LDPC and table pages carry their signatures, the table pages
// read into the port's table buffers, and, on the controllers that keep a
// 2T_SB table, the bad-block picture rebuilt from it and the tables and
// checked against them. Also the tool settings text the download stored.
//
// Every count and index taken from the drive (the info page's geometry, the
// 2T_SB record count, banks and planes in the tables) is checked against the
// buffer or record it indexes before it is used.
#include <array>
#include <cstdint>
#include <span>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/procedures/UtilityVector.h"

// The loader die the system firmware's info page names, kept per port: one
// drive's search must not move another drive's reads.
struct SysLoaderDie {
  uint8_t channel = 0;
  uint8_t bank = 0;
};
extern SysLoaderDie gPortSysLoaderDie[MAX_PORT_NUM];

// Codes left at the start of the caller's buffer.
inline constexpr uint32_t SYS_CHECK_JUMP_FAILED = 13;
inline constexpr uint32_t SYS_CHECK_NO_LOADER_BLOCK = 14;
inline constexpr uint8_t SYS_CHECK_LDPC_PAGE = 1;     // 1 or 2: the LDPC page
inline constexpr uint8_t SYS_CHECK_DEFECT_PAGE = 3;   // + channel
inline constexpr uint8_t SYS_CHECK_EARLY_PAGE = 7;    // + channel
inline constexpr uint8_t SYS_CHECK_REMAP_PAGE = 11;   // + channel

// The 2T_SB read: sectors read per bank, and the record layout.
inline constexpr uint32_t kTwoTsbSectors = 128;
inline constexpr size_t kTwoTsbRecordsAt = 4;
inline constexpr size_t kTwoTsbRecordBytes = 12;
inline constexpr uint16_t kTwoTsbLastBlockUnit = 4096;

// The counter record of the QC check: [1] erase fails, [2] program fails,
// [3] uncorrectable reads, [4] ECC bad; [0] is not used.
using SysBadCounts = std::span<uint32_t, 5>;

// Every buffer below must hold SYS_READ_PAGE_BUFFER bytes (a smaller one fails at once).
bool VP_Sys_GetCodeBlock(uint8_t port, std::span<uint8_t> buffer, uint8_t unused = 0);
bool VP_FW_CheckTables(uint8_t port, std::span<uint8_t> buffer);
bool VP_SysGetTable(uint8_t port, std::span<uint8_t> buffer);
bool VP_QCCheckTables(uint8_t port, std::span<uint8_t> buffer, SysBadCounts counts);
bool VP_Sys2TSBTable(uint8_t port, std::span<uint8_t> buffer, SysBadCounts counts, _UtilityVectorInfo& info);
void VP_DefectTableProcess(uint8_t port, _UtilityVectorInfo& info);
void VP_RemapTableProcess(uint8_t port, _UtilityVectorInfo& info);
void VP_EarlyBadTableProcess(uint8_t port, _UtilityVectorInfo& info);
bool VP_CheckEarlyTableSync(uint8_t port, const _UtilityVectorInfo& info);
bool VP_CheckReservedBlock(uint8_t port, const _UtilityVectorInfo& info);
// True when the loader page was found; the buffer then starts with the
// stored tool settings text (logical page 52) when it read.
bool VP_FW_CheckZARoduIni(uint8_t port, std::span<uint8_t> buffer);
