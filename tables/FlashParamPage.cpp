/*
 * Recognizes a flash parameter page by its four-byte signature and copies the model text out of
 * it; short or unrecognized pages come back as the default result.
 */
#include "tables/FlashParamPage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kFlashModelAt = 44;

}  // namespace

FlashParamModel ReadFlashParamModel(std::span<const uint8_t> page) {
  FlashParamModel out;
  if (page.size() < kFlashModelAt + kFlashModelBytes) return out;
  if (std::memcmp(page.data(), "ONFI", 4) == 0) out.kind = FlashParamKind::Onfi;
  else if (std::memcmp(page.data(), "JESD", 4) == 0) out.kind = FlashParamKind::Jesd;
  else return out;
  std::copy_n(page.begin() + kFlashModelAt, kFlashModelBytes, out.model.begin());
  return out;
}
