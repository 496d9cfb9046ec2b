#pragma once
// Little-endian fields at byte offsets of an image, page or file buffer.
// Callers hand spans sized to the layout they fill or read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace image_bytes {

inline void PutU8(std::span<uint8_t> buf, size_t offset, uint8_t value) { buf[offset] = value; }

inline void PutU16(std::span<uint8_t> buf, size_t offset, uint16_t value) {
  auto field = buf.subspan(offset, 2);
  field[0] = static_cast<uint8_t>(value);
  field[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(std::span<uint8_t> buf, size_t offset, uint32_t value) {
  auto field = buf.subspan(offset, 4);
  for (size_t i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutBytes(std::span<uint8_t> buf, size_t offset, std::span<const uint8_t> bytes) {
  auto field = buf.subspan(offset, bytes.size());
  if (!bytes.empty()) std::memcpy(field.data(), bytes.data(), bytes.size());
}

inline uint16_t GetU16(std::span<const uint8_t> buf, size_t offset) {
  auto field = buf.subspan(offset, 2);
  return static_cast<uint16_t>(field[0] | (field[1] << 8));
}

inline uint32_t GetU32(std::span<const uint8_t> buf, size_t offset) {
  auto field = buf.subspan(offset, 4);
  return static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
         (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24);
}

// Bytes [offset, offset + size) as text up to the first NUL.
inline std::string_view GetText(std::span<const uint8_t> buf, size_t offset, size_t size) {
  auto field = buf.subspan(offset, size);
  const char* text = reinterpret_cast<const char*>(field.data());
  return std::string_view(text, strnlen(text, size));
}

// The base-2 logarithm rounded up (1 -> 0, 768 -> 10, 1000 -> 10); 0 gives 0,
// so a part with no blocks or pages still gets a defined shift.
inline uint8_t CeilLog2(uint32_t value) {
  uint8_t count = 0;
  bool exact = true;
  if (value == 0) return 0;
  while (value != 1) {
    if (value & 1) exact = false;
    value >>= 1;
    ++count;
  }
  return static_cast<uint8_t>(count + (exact ? 0 : 1));
}

}  // namespace image_bytes
