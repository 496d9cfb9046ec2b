// The header of a firmware image read back from a drive's code block, and
// the image assembled from pages under it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tables/PresetImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t pageBytes = 512u << (data[0] % 6);
  const std::span<const uint8_t> page(data + 1, size - 1);
  for (const tables::PresetHeaderCheck& check :
       {tables::ParseRdtPresetHeader(page, pageBytes), tables::ParseSysPresetHeader(page, pageBytes)}) {
    if (!check.header) continue;
    const tables::PresetImageHeader& h = *check.header;
    if (h.size == 0 || h.size > tables::kPresetImageCapacity || h.firstPage + h.pages > tables::kPresetPageRoles)
      __builtin_trap();
    tables::PresetImage image;
    for (uint16_t i = 0; i < h.pages && image.Append(page); ++i) {
    }
    if (image.Assembled() > tables::kPresetImageCapacity) __builtin_trap();
    if (auto bytes = image.Take(h.size); bytes && bytes->size() != h.size) __builtin_trap();
  }
  return 0;
}
