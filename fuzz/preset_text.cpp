// The check of a settings page read back from a drive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/PresetText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PresetTextCheck check = CheckPresetSettingsText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (check.ok && check.text.find('\0') != std::string::npos) __builtin_trap();
  return 0;
}
