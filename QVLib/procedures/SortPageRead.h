#pragma once
// One result page of a die read as every sorting reader reads it: the page
// command in the sorting ECC mode into the channel's slice of a page buffer,
// then the read status. The buffer holds one page per channel of the part.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class SortPageRead {
  Good,
  ReadCommandFailed,    // the page command failed
  StatusCommandFailed,  // the status read did not answer
  StatusZero,           // the drive reports the page bad
};

class SortPageBuffer {
 public:
  // Channels x page size of the selected part; nothing (logged) when the
  // part's geometry cannot hold the result pages: no channel, more than four,
  // or a page too small for the mark page.
  static std::optional<SortPageBuffer> ForPart(uint8_t port);

  // Clears the buffer, reads page `role` of the result block at (ch, bank)
  // and polls its status.
  SortPageRead Read(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t role);
  std::span<const uint8_t> Slice(uint8_t ch) const;
  size_t PageBytes() const { return pageBytes_; }
  void Clear();

 private:
  SortPageBuffer(size_t channels, size_t pageBytes) : bytes_(channels * pageBytes, 0), pageBytes_(pageBytes) {}
  std::vector<uint8_t> bytes_;
  size_t pageBytes_;
};
