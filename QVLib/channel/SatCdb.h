#pragma once
// The one encoder of SAT ATA PASS-THROUGH command blocks, (12) and (16): the
// standard ATA commands and the sector carrier of the vendor channel both
// build theirs here.
#include <array>
#include <cstdint>

// SAT protocol field values, already shifted into place in byte 1.
inline constexpr uint8_t kSatHardReset = 0x00;
inline constexpr uint8_t kSatNonData = 0x06;
inline constexpr uint8_t kSatPioIn = 0x08;
inline constexpr uint8_t kSatPioOut = 0x0A;
inline constexpr uint8_t kSatUdmaIn = 0x14;
inline constexpr uint8_t kSatUdmaOut = 0x16;
inline constexpr uint8_t kSatExtend = 0x01;
// Byte 2: the length in blocks, from the count register; 0x08 adds "data in".
inline constexpr uint8_t kSatFlagsOut = 0x06;
inline constexpr uint8_t kSatFlagsIn = 0x0E;
inline constexpr uint8_t kAtaDeviceLba = 0xE0;

// The ATA registers one command sets.
struct AtaRegisters {
  uint8_t protocol = kSatNonData;  // byte 1, with kSatExtend for a 48-bit command
  uint8_t flags = 0;               // byte 2
  uint8_t features = 0;
  uint16_t count = 0;
  uint64_t lba = 0;
  uint8_t device = 0;
  uint8_t command = 0;
};

// ATA PASS-THROUGH(12): 28-bit LBA, an 8-bit count and features.
std::array<uint8_t, 12> AtaPassThrough12(const AtaRegisters& r);
// ATA PASS-THROUGH(16): the count's two bytes and the 48-bit LBA in the
// order (31:24, 7:0, 39:32, 15:8, 47:40, 23:16).
std::array<uint8_t, 16> AtaPassThrough16(const AtaRegisters& r);
