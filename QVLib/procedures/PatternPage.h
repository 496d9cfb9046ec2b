#pragma once
// The sorting firmware's pattern page: its whole run configuration (the
// sort MBR), the read-retry table, the NAND information block and the DRAM
// header, written to logical pages 5-9 beside the firmware (and into the
// SPI flash), and checked after a download.
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t RDT_PATTERN_PAGE_BYTES = 3209;

// Builds the page into `page` (one page; 0xAA past the 3,209 bytes). False,
// with a log line, when the DRAM clock ratio is 0.
bool BuildPatternPage(uint8_t port, const char* serial, std::span<uint8_t> page);

// Pages 5-9 and the pages after them up to 53 (0x5A, or the settings text,
// the K1 size page and the K1 code with EnK1K2K3). `buffer` is the port's
// 128 KB result buffer.
bool VP_WritePatternPage(uint8_t port, const char* serial, std::span<uint8_t> buffer);
// True when one copy of the page on some die and block equals the rebuilt page.
bool VP_CheckPatternPage(uint8_t port, const char* serial, std::span<uint8_t> buffer);

// Pages the K1 file takes from page 12; at most 42 fit before page 54.
inline constexpr uint32_t kMaxK1Pages = 42;
