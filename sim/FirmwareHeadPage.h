#pragma once
// The system firmware's first code page as an earlier download left it in a
// drive's loader blocks: the firmware's mark and its DPD parameter block,
// which a download that keeps the drive's block reads back.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "sim/NandStore.h"

namespace sim {

inline constexpr uint32_t kFirmwareDpdAt = 944;
inline constexpr uint32_t kFirmwareDpdBytes = 540;

// A page of `pageBytes`: "TZSSD" at 720, `dpd` (540 bytes) at 944.
std::vector<uint8_t> FirmwareHeadPage(uint32_t pageBytes, std::span<const uint8_t> dpd);

// Writes the page to `page` of each of `blocks` on every channel and bank,
// as loader pages are written (data ECC mode, scrambled).
void PutFirmwareHeadPage(NandStore& nand, std::initializer_list<uint16_t> blocks, uint16_t page,
                         std::span<const uint8_t> dpd);

}  // namespace sim
