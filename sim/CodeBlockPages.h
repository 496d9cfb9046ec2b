#pragma once
// Pages a drive's code (loader) blocks hold as its firmware left them, for
// tests that read a drive's code blocks back: the firmware page (IDENTIFY
// image, firmware information text, DPD block with the code-block map) and
// programming one page into every code block a map names.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/NandStore.h"

namespace sim {

inline constexpr uint32_t kFwPageIdentifyOffset = 96;
inline constexpr uint32_t kFwPageInfoOffset = 720;
inline constexpr uint32_t kFwPageDpdOffset = 944;
inline constexpr uint32_t kFwDpdMapOffset = 28;  // the code-block map inside the DPD block

struct FirmwarePage {
  std::array<uint8_t, 512> identify{};
  std::string info;  // at most 64 bytes are stored
  std::array<uint8_t, 540> dpd{};
};

// The page of `pageBytes` (at least 1,484) with the parts at their places;
// `map` (32 bytes, [channel][bank]) goes into the DPD block.
std::vector<uint8_t> FirmwarePageBytes(const FirmwarePage& page, std::span<const uint8_t, 32> map, uint32_t pageBytes);

// An IDENTIFY sector whose serial, firmware and model texts read as given
// (blank-padded, each byte pair swapped as the drive sends them).
std::array<uint8_t, 512> IdentifyWithTexts(const std::string& serial, const std::string& firmware,
                                           const std::string& model);

// Programs `bytes` at `page` of blocks 0-3 of every channel and bank whose
// map byte has the block's bit set, as the firmware writes (scrambled).
void StoreInCodeBlocks(NandStore& nand, std::span<const uint8_t, 32> map, uint16_t page,
                       std::span<const uint8_t> bytes, uint8_t ecc);

}  // namespace sim
