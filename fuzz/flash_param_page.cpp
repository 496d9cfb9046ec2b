// The flash parameter page: any bytes read as a model decoder written here
// from the page's layout reads them: "ONFI" or "JESD" first, and the device
// model in bytes 44-63; a page of neither kind, or one too short to hold
// the model, is of no kind and holds no model.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "tables/FlashParamPage.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FlashParamModel got = ReadFlashParamModel(std::span(data, size));
  FlashParamKind kind = FlashParamKind::None;
  if (size >= 64 && std::memcmp(data, "ONFI", 4) == 0) kind = FlashParamKind::Onfi;
  if (size >= 64 && std::memcmp(data, "JESD", 4) == 0) kind = FlashParamKind::Jesd;
  Check(got.kind == kind);
  for (size_t i = 0; i < got.model.size(); ++i)
    Check(got.model[i] == (kind == FlashParamKind::None ? '\0' : static_cast<char>(data[44 + i])));
  return 0;
}
