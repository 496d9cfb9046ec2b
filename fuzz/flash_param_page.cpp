// The flash parameter page: any bytes give a kind and a model or nothing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tables/FlashParamPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ReadFlashParamModel(std::span(data, size));
  return 0;
}
