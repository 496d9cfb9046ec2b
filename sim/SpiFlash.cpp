/*
 * Keeps the erased state as an empty vector and refuses ranges past the end before touching data.
 */
#include "sim/SpiFlash.h"

#include <algorithm>

namespace sim {

void SpiFlash::Erase() {
  // Erased flash needs no bytes: give them back.
  std::vector<uint8_t>().swap(bytes_);
  ++erases_;
}

bool SpiFlash::Write(uint32_t offset, const uint8_t* data, size_t length) {
  // The sum is made in size_t so that it does not wrap at 32 bits.
  if (size_t{offset} + length > size_) return false;
  if (bytes_.empty()) bytes_.assign(size_, 0xFF);
  for (size_t i = 0; i < length; ++i) bytes_[offset + i] &= data[i];
  ++writes_;
  return true;
}

bool SpiFlash::Read(uint32_t offset, uint8_t* out, size_t length) const {
  if (size_t{offset} + length > size_) return false;
  if (bytes_.empty())
    std::fill_n(out, length, uint8_t{0xFF});
  else
    std::copy_n(bytes_.begin() + offset, length, out);
  return true;
}

std::vector<uint8_t> SpiFlash::Bytes(uint32_t offset, size_t length) const {
  std::vector<uint8_t> out(length, 0xFF);
  // Clips the range, so bytes past the end stay 0xFF.
  Read(offset, out.data(), std::min(length, size_ - std::min<size_t>(offset, size_)));
  return out;
}

}  // namespace sim
