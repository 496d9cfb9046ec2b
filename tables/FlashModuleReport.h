#pragma once
// The flash-module report of the GDP image: the 512-byte sector its
// ReadFlashModule command returns. The auto-detect takes the drive's flash
// IDs, channel and CE lists and the positions where no die answered from it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr size_t kFlashModuleReportBytes = 512;
inline constexpr int kReportChannels = 4, kReportBanks = 8;
inline constexpr int kReportFailEntries = 32;
inline constexpr uint8_t kEmptyFailEntry = 0xFF;

struct FlashModuleInfo {
  std::array<uint8_t, 6> abFlashID{};
  uint8_t bChNum = 0;
  uint8_t bBankNum = 0;
  uint8_t bCENum = 0;
  std::array<uint8_t, 8> abBankList{};
  std::array<uint8_t, 4> abChList{};
  // Byte 0 the CE, byte 1 the channel; CE 0xFF marks an empty entry.
  std::array<std::array<uint8_t, 2>, kReportFailEntries> abFailPos{};
  // Entry channel * 8 + CE: the ID read there (byte 0 = 0: nothing answered).
  std::array<std::array<uint8_t, 7>, kReportChannels * kReportBanks> abDieID{};
};

// The report's fields; nothing when fewer than 512 bytes are given.
std::optional<FlashModuleInfo> ParseFlashModuleInfo(std::span<const uint8_t> sector);

// Why the report cannot describe a drive of at most 4 channels and 8 CEs
// (a count of 0 or above the limit, a list entry in use or a listed failing
// position outside it); empty when it can.
std::string FlashModuleReportFault(const FlashModuleInfo& info);
