// The simulator's bench description: any text either parses or names the line
// it stops at.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = sim::ParseWorld(text);
  if (!parsed.world && parsed.error.rfind("line ", 0) != 0) __builtin_trap();
  return 0;
}
