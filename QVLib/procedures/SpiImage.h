#pragma once
// The controller's SPI flash, written while the GDP image runs: erased by a
// GDP program, prepared with its configuration block, programmed whole from
// spi.bin, or given the sorting firmware's SPI image (head, code chunks,
// checksum, LDPC tables, pattern page) in place of the loader blocks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

inline constexpr uint32_t kSpiLdpc1Offset = 0x3A000;
inline constexpr uint32_t kSpiLdpc2Offset = 0x3B000;
inline constexpr uint32_t kSpiPatternOffset = 0x3C000;
inline constexpr uint32_t kSpiIpcOffset = 0x2000;
inline constexpr uint32_t kSpiMarkOffset = 0x2CB00;
inline constexpr size_t kSpiHeadBytes = 32;
// The largest sorting firmware whose head, code and checksum end before the LDPC tables.
inline constexpr uint32_t kMaxSpiFirmwareBytes = kSpiLdpc1Offset - kSpiHeadBytes - 4;

// The 64-byte configuration block written at SPI offset 0: the firmware
// tag, eight fixed words and a checksum byte that makes the block add up to 0.
std::array<uint8_t, 64> BuildSpiConfigBlock();
// The 32-byte head of the sorting firmware's SPI image.
std::array<uint8_t, kSpiHeadBytes> BuildSpiImageHead(uint32_t fileBytes);
// Adds the little-endian words of `bytes` (whole words only) to `sum`.
uint32_t AddSpiWords(uint32_t sum, std::span<const uint8_t> bytes);

// GDP program 5; true when its status is the SPI-erased mark 0x17.
bool VP_GDP_EraseSPI(uint8_t port);
// The sorting firmware's SPI image. `buffer` is the port's 128 KB result buffer.
bool VP_DownloadCodeToSPI(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn);
bool VP_WritePatternPageToSPI(uint8_t port, const char* serial, std::span<uint8_t> buffer, uint32_t offset);

// Failure codes of the SPI steps of a download (byte 0 of the result buffer).
enum SpiFailCode : uint8_t { SPI_FAIL_ERASE = 224, SPI_FAIL_WRITE = 225, SPI_FAIL_READ = 226 };
// Erases the SPI flash and writes the configuration block and the IPC byte;
// 0 on success, else the failure code.
uint8_t EnableSpi(uint8_t port);
// Programs the whole SPI flash from `bytes` (spi.bin) in 512-byte sectors
// padded with 0xFF; 0 on success, else the failure code.
uint8_t ProgramSpiImage(uint8_t port, std::span<const uint8_t> bytes);
