#pragma once
// The SPI flash beside a simulated controller: bytes that read 0xFF when
// erased. The simulator's rule for a write: like NOR flash it can only clear
// bits, so a second write over the same bytes without an erase between
// leaves the AND of both (and a test sees the missing erase). The bytes are
// allocated at the first write: most simulated drives never touch their SPI
// flash, and reads of never-written flash answer as erased.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr size_t kSpiFlashBytes = 0x80000;

class SpiFlash {
 public:
  explicit SpiFlash(size_t size = kSpiFlashBytes) : size_(size) {}

  void Erase();
  // False when the range passes the end of the flash (nothing written).
  bool Write(uint32_t offset, const uint8_t* data, size_t length);
  bool Read(uint32_t offset, uint8_t* out, size_t length) const;
  std::vector<uint8_t> Bytes(uint32_t offset, size_t length) const;
  unsigned Erases() const { return erases_; }
  unsigned Writes() const { return writes_; }
  // The bytes held in memory: 0 until the first write and after an erase.
  size_t BytesHeld() const { return bytes_.capacity(); }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;  // empty while every byte is erased
  unsigned erases_ = 0;
  unsigned writes_ = 0;
};

}  // namespace sim
