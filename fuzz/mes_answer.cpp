// The MES client's standard output: any bytes give an answer whose WWN,
// when it is one, is 16 hex digits, and whose text stays within the output.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run/production/MesExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const MesAnswer a = ParseMesAnswer(output);
  if (a.text.size() > 2 * size + 1) std::abort();
  if (a.kind == MesAnswer::Kind::Ok) {
    if (a.wwn.size() != kMesWwnLength) std::abort();
    for (char c : a.wwn)
      if (!std::isxdigit(static_cast<unsigned char>(c))) std::abort();
  }
  return 0;
}
