#pragma once
// The firmware download: the table pages already on the drive checked and
// kept, the loader blocks cleared, every logical page of both loader blocks
// of every die written in a fixed order (the system firmware with its
// tables, or the sorting firmware with its pattern pages, or the sorting
// firmware's SPI image), read back, and the SPI flash prepared or
// programmed whole from spi.bin.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// The result buffer the download needs: 128 KB (its first 2,048 bytes are
// what the item's log slot keeps).
inline constexpr size_t kDownloadResultBytes = 128 * 1024;

// Byte 0 of the result buffer.
enum DownloadFailCode : uint8_t {
  DOWNLOAD_FAIL_DEFECT_SIGNATURE = 208,
  DOWNLOAD_FAIL_EARLY_SIGNATURE = 209,
  DOWNLOAD_FAIL_REMAP_SIGNATURE = 210,
  DOWNLOAD_FAIL_LOADER_BLOCK = 217,  // byte 1 holds the LdbkFailCode
};

// Byte 1 after a failed VP_DownloadToLoaderBlock.
enum LdbkFailCode : uint8_t {
  LDBK_FAIL_INFO_PAGE = 160,
  LDBK_FAIL_LDPC = 161,
  LDBK_FAIL_TABLES = 162,
  LDBK_FAIL_NAND = 163,
  LDBK_FAIL_PARTIAL_GOOD = 164,  // also the sorting firmware's LDPC pages
  LDBK_FAIL_PATTERN = 165,
  LDBK_FAIL_CODE = 166,
  LDBK_FAIL_SEARCH = 167,
  LDBK_FAIL_SPI = 168,
  LDBK_FAIL_DUMMY_BIN = 169,
  LDBK_FAIL_CHECK_PATTERN = 170,
  LDBK_FAIL_CHECK_SORT_CODE = 171,
  LDBK_FAIL_CHECK_SYS_CODE = 173,
  LDBK_FAIL_SETTINGS_PAGE = 174,
};

// The message for an input of the download that is missing or does not
// fit, or empty when everything the settings call for can be written.
std::string CheckDownloadInputs(uint8_t port);

// Where the download keeps a port's table pages before it erases the loader
// blocks: log/TablePages_P<port+1>_<serial>.raw in the program folder. A copy
// that cannot be written stops the download before the erase and is noted
// as the port's station fault (PortRunValues).
std::filesystem::path SavedTablePagesPath(uint8_t port, const char* serial);

// `result` holds kDownloadResultBytes; `tables` is the stream of table pages
// (system firmware only). On failure byte 1 holds the LdbkFailCode and the
// failing step's first page follows from byte 2.
bool VP_DownloadToLoaderBlock(uint8_t port, std::span<uint8_t> result, const char* serial,
                              std::span<const uint8_t> tables, const char* wwn, const char* psid);

// The Download item. `reserved` is passed on to the clear step; the texts
// are the port's serial number, WWN and PSID.
bool VP_PROC_DownloadProgram(uint8_t port, std::span<uint8_t> result, const char* serial, uint8_t reserved,
                             const char* wwn, const char* psid);
