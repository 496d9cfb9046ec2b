#pragma once
// The firmware image a production run leaves in a drive's code block for a
// one-click restart, and the header that says where it lies. The image is
// read back page by page into a buffer of fixed size; a header whose numbers
// do not fit that buffer or the code block is refused before any page is
// read, and an image is only taken whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tables {

inline constexpr size_t kPresetImageCapacity = 491520;
// The sorting firmware's layout: the header page, the image from a later page.
inline constexpr uint16_t kRdtPresetTextPage = 10;
inline constexpr uint16_t kRdtPresetHeaderPage = 11;
// The system firmware's layout: the header at 880 of page 23, the image's
// first 4 KB in page 53, the rest from page 54.
inline constexpr uint16_t kSysPresetHeaderPage = 23;
inline constexpr size_t kSysPresetHeaderAt = 880;
inline constexpr size_t kSysPresetHeaderBytes = 16;
inline constexpr uint16_t kSysPresetHeadPage = 53;
inline constexpr uint16_t kSysPresetFirstPage = 54;
inline constexpr size_t kSysPresetHeadBytes = 4096;
inline constexpr size_t kPresetPageRoles = 128;

struct PresetImageHeader {
  uint32_t size = 0;       // bytes of the image
  uint16_t firstPage = 0;  // page role of the first whole image page
  uint16_t pages = 0;      // whole image pages from there
};

struct PresetHeaderCheck {
  std::optional<PresetImageHeader> header;
  std::string problem;  // why it was refused
};

// Page 11 of a sorting firmware's code block: bytes 0-3 the image size
// (big-endian), byte 4 the first image page, byte 5 the page count.
PresetHeaderCheck ParseRdtPresetHeader(std::span<const uint8_t> page, uint32_t pageBytes);
// Page 23 of a system firmware's code block: at 880 the image size
// (big-endian) and at 884 the count of pages from page 54.
PresetHeaderCheck ParseSysPresetHeader(std::span<const uint8_t> page, uint32_t pageBytes);

// The image assembled from the pages read, bounded by its buffer.
class PresetImage {
 public:
  // False, keeping nothing of `bytes`, when they would pass the buffer.
  bool Append(std::span<const uint8_t> bytes);
  size_t Assembled() const { return bytes_.size(); }
  // The first `size` bytes, only when that many were assembled.
  std::optional<std::vector<uint8_t>> Take(uint32_t size) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace tables
