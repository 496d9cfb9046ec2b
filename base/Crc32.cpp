/*
 * Computes CRC-32 one byte at a time through a table built at compile time.
 */
#include "base/Crc32.h"

#include <array>

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320;  // 0x04C11DB7 bit-reversed

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t BitReverse(uint32_t value, unsigned n) {
  // Shifting a 32-bit result further would push the first bits out.
  if (n > 32) n = 32;
  uint32_t result = 0;
  for (unsigned i = 0; i < n; ++i) {
    result = (result << 1) | (value & 1);
    value >>= 1;
  }
  return result;
}

uint32_t CRC32Append(uint32_t crc, const void* buf, size_t len) {
  const auto* bytes = static_cast<const uint8_t*>(buf);
  // Undoes the previous call's final complement, so pieces chain; a crc of 0 becomes the initial
  // 0xFFFFFFFF.
  uint32_t c = ~crc;
  for (size_t i = 0; i < len; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t CRC32(const void* buf, size_t len) {
  return CRC32Append(0, buf, len);
}
