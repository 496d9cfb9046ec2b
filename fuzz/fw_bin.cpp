// The system firmware bin parse on arbitrary bytes, with and without the
// code-bank table: it must refuse or map, never read outside the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tables/FwBin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  for (bool banks : {false, true}) {
    const SysBinParse r = ParseSysFwBin(file, SysBinOptions{banks}, "SYS/fuzz.bin");
    if (!r.ok) continue;
    for (const CodePart& p : r.info.parts) {
      // Every mapped part lies inside the file.
      if (uint64_t{p.dwBinCodeOffset} + p.dwCodePartLenth > size) __builtin_trap();
    }
    if (r.info.version) (void)r.info.version->DisplayForm();
  }
  return 0;
}
