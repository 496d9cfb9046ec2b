// A system bin chosen for "T 1": any bytes give a refusal or a code map
// whose parts all lie inside the file and fit the RAM image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "run/engineering/EngineeringCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RamCodeParse parse = ParseRamCodeImage(std::span<const uint8_t>(data, size));
  if (!parse.image) return 0;
  for (size_t n = 0; n < parse.image->parts.size(); ++n) {
    const CodePart& part = parse.image->parts[n];
    if (part.dwCodePartLenth > kCodePartLimit || uint64_t{part.dwBinCodeOffset} + part.dwCodePartLenth > size ||
        parse.image->bytes[n].size() != part.dwCodePartLenth)
      std::abort();
  }
  return 0;
}
