// The os-release text of the machine: any bytes give a name or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/OsName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)platform::PrettyNameOf(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
