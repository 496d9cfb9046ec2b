#pragma once
// The standard CRC-32 (IEEE 802.3, zlib): reflected polynomial 0x04C11DB7,
// initial value 0xFFFFFFFF, final complement.
#include <cstddef>
#include <cstdint>

// The low `n` bits of `value` in reverse order (bit 0 becomes bit n - 1);
// the other bits are 0. `n` above 32 counts as 32.
uint32_t BitReverse(uint32_t value, unsigned n);

uint32_t CRC32(const void* buf, size_t len);

// Continues a CRC over more bytes: CRC32Append(CRC32(a), b) == CRC32(a + b),
// and CRC32Append(0, b) == CRC32(b). For data read piece by piece.
uint32_t CRC32Append(uint32_t crc, const void* buf, size_t len);
