#include "sim/SpiFlash.h"

#include <algorithm>

namespace sim {

void SpiFlash::Erase() {
  std::fill(bytes_.begin(), bytes_.end(), 0xFF);
  ++erases_;
}

bool SpiFlash::Write(uint32_t offset, const uint8_t* data, size_t length) {
  if (size_t{offset} + length > bytes_.size()) return false;
  for (size_t i = 0; i < length; ++i) bytes_[offset + i] &= data[i];
  ++writes_;
  return true;
}

bool SpiFlash::Read(uint32_t offset, uint8_t* out, size_t length) const {
  if (size_t{offset} + length > bytes_.size()) return false;
  std::copy_n(bytes_.begin() + offset, length, out);
  return true;
}

std::vector<uint8_t> SpiFlash::Bytes(uint32_t offset, size_t length) const {
  std::vector<uint8_t> out(length, 0xFF);
  Read(offset, out.data(), std::min(length, bytes_.size() - std::min<size_t>(offset, bytes_.size())));
  return out;
}

}  // namespace sim
