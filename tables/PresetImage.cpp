/*
 * Decodes the two header layouts into one record, passes both through the same bounds checks, and
 * collects the image bytes that the caller reads afterwards. A refused header comes back without a
 * value and with a text that says why. The size from an accepted header is what the caller can
 * hand to Take once the pages are appended.
 */
#include "tables/PresetImage.h"

#include "base/ReportText.h"

namespace tables {

namespace {

// Reads four bytes without a length check, so callers must test the page size first.
uint32_t PresetBigEndian32(std::span<const uint8_t> b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

PresetHeaderCheck RefusedPresetHeader(std::string problem) { return {std::nullopt, std::move(problem)}; }

// What every layout must hold: an image, the buffer and the page roles.
PresetHeaderCheck CheckPresetBounds(const PresetImageHeader& h, size_t pagesHold) {
  if (h.size == 0) return RefusedPresetHeader("The drive's firmware header names an empty image.");
  if (h.size > kPresetImageCapacity)
    return RefusedPresetHeader(FormatText("The drive's firmware image of %u bytes is larger than the %zu bytes it may take.",
                                          h.size, kPresetImageCapacity));
  // The sum is the first page after the image: 54 + 74 = 128 still passes, 54 + 75 does not.
  if (size_t{h.firstPage} + h.pages > kPresetPageRoles)
    return RefusedPresetHeader(
        FormatText("The drive's firmware header names pages %u to %u, past the code block.",
                   unsigned{h.firstPage}, unsigned{h.firstPage} + h.pages - 1));
  if (h.size > pagesHold)
    return RefusedPresetHeader(
        FormatText("The drive's firmware header names %u bytes, more than its %u pages hold.", h.size,
                   unsigned{h.pages}));
  return {h, {}};
}

}  // namespace

PresetHeaderCheck ParseRdtPresetHeader(std::span<const uint8_t> page, uint32_t pageBytes) {
  if (page.size() < 6) return RefusedPresetHeader("The drive's firmware header page is too short.");
  PresetImageHeader h;
  h.size = PresetBigEndian32(page);
  h.firstPage = page[4];
  h.pages = page[5];
  // The image has to start after the header page, so 11 is refused and 12 is the lowest first
  // page.
  if (h.firstPage <= kRdtPresetHeaderPage)
    return RefusedPresetHeader(FormatText("The drive's firmware header names page %u as the image's first.",
                                          unsigned{h.firstPage}));
  return CheckPresetBounds(h, size_t{h.pages} * pageBytes);
}

PresetHeaderCheck ParseSysPresetHeader(std::span<const uint8_t> page, uint32_t pageBytes) {
  if (page.size() < kSysPresetHeaderAt + kSysPresetHeaderBytes)
    return RefusedPresetHeader("The drive's firmware header page is too short.");
  const std::span<const uint8_t> header = page.subspan(kSysPresetHeaderAt, kSysPresetHeaderBytes);
  PresetImageHeader h;
  h.size = PresetBigEndian32(header);
  h.firstPage = kSysPresetFirstPage;
  h.pages = header[4];
  // The 4 KB head page counts on top of the whole pages: one page of 16384 bytes allows an image
  // of up to 20480 bytes.
  return CheckPresetBounds(h, kSysPresetHeadBytes + size_t{h.pages} * pageBytes);
}

bool PresetImage::Append(std::span<const uint8_t> bytes) {
  // Compares with the room left; this cannot wrap, because bytes_ never grows past the capacity.
  if (bytes.size() > kPresetImageCapacity - bytes_.size()) return false;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

std::optional<std::vector<uint8_t>> PresetImage::Take(uint32_t size) const {
  if (size > bytes_.size()) return std::nullopt;
  return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + size);
}

}  // namespace tables
