// Sense data and kernel uevent messages from outside: the sense decoder and
// its description, and the uevent parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/HotPlug.h"
#include "platform/ScsiSense.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::SenseInfo sense = platform::DecodeSense(data, size);
  (void)platform::DescribeSense(sense);
  (void)platform::CheckConditionStillSucceeded(sense);
  (void)platform::ParseKernelUevent(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
