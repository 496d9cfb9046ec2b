// Colour texts from the settings file: any bytes give a colour or nothing,
// and the fallback form always gives a colour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/production/VclColour.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ParseColourText(text);
  (void)ColourTextOr(text, clWindow, "fuzz");
  return 0;
}
