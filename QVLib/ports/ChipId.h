#pragma once
// What the USB device in front of a port's SSD is, told from the INQUIRY
// reply: one of the supported USB-to-SATA bridge chips, the controller
// itself acting as a USB device, or neither.
#include <cstddef>
#include <cstdint>

// ChipType codes.
inline constexpr int32_t CHIP_NONE = 0;
inline constexpr int32_t CHIP_BRIDGE_DEFAULT = 7;  // also the answer when bridge checking is off
inline constexpr int32_t CHIP_USB_CONTROLLER = 10;
using ChipType = int32_t;

// The code of the first chip-table row that matches the four ID bytes at
// reply offset 36 (or their last three), or CHIP_NONE. A reply shorter than
// 40 bytes matches nothing.
ChipType ChipTypeFromInquiry(const uint8_t* reply, size_t length);

// Sends one INQUIRY to `port` (unless bridge checking is switched off, which
// answers CHIP_BRIDGE_DEFAULT) and looks its ID up. 0 when it failed.
ChipType QV_GetChipID(uint8_t port);

// 1 for the bridge codes 1, 4, 7, 8, 9, 11, 12, 13 and 14, else 0.
int32_t IsSupportedBridgeChip(ChipType code);
