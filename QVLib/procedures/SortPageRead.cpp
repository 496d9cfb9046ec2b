/*
 * Owns one page of space per channel and folds the read command and the status poll into one
 * verdict. ForPart checks the geometry before the private constructor sizes the buffer.
 */
#include "QVLib/procedures/SortPageRead.h"

#include <algorithm>

#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "base/Logger.h"
#include "settings/FlashPart.h"
#include "tables/SortResultPages.h"

std::optional<SortPageBuffer> SortPageBuffer::ForPart(uint8_t port) {
  const size_t channels = AP_Flash.bMPChannel;
  const size_t pageBytes = SortingPageSlot();
  if (channels == 0 || channels > 4 || pageBytes < tables::kMarkPageBytes) {
    MptDbgPrint("[%d] %zu channels of %zu-byte pages cannot hold the sorting result pages\n", port + 1, channels,
                pageBytes);
    return std::nullopt;
  }
  return SortPageBuffer(channels, pageBytes);
}

void SortPageBuffer::Clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

SortPageRead SortPageBuffer::Read(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t role) {
  // The whole buffer is zeroed on each read, so a slice taken from an earlier read loses its data
  // here.
  if (!ReadSortingPage(port, bytes_.data(), bytes_.size(), ch, bank, block, role))
    return SortPageRead::ReadCommandFailed;
  const GdpReturn r = VA_GDP_GetReturn(port);
  if (r.result != GDP_RETURN_OK) return SortPageRead::StatusCommandFailed;
  return r.status == 0 ? SortPageRead::StatusZero : SortPageRead::Good;
}

std::span<const uint8_t> SortPageBuffer::Slice(uint8_t ch) const {
  // Both ends are clamped: with two channels of 16,384 bytes, channel 2 starts at 32,768 and
  // yields an empty slice instead of reading past the buffer.
  const size_t at = std::min(bytes_.size(), size_t{ch} * pageBytes_);
  return std::span<const uint8_t>(bytes_).subspan(at, std::min(pageBytes_, bytes_.size() - at));
}
