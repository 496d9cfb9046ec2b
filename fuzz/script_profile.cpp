// Profile bytes from an outside program: checked whole, then applied to the
// settings record or refused.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run/production/ScriptProfile.h"
#include "settings/ApIniState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The CE list the Bank field indexes comes from the input too.
  if (size >= 8) {
    std::memcpy(AP_INIState.FwBankSet, data, 8);
    data += 8, size -= 8;
  }
  ProfileTarget target;
  ApplyScriptProfile(data, size, target);
  return 0;
}
