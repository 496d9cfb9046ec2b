/*
 * Turns the edits' texts into zero-filled fields of AP_RDT_Param; the limit of five characters
 * applies in both steps, which leaves the sixth byte for the terminator.
 */
#include "run/engineering/NandIndexText.h"

#include <algorithm>
#include <cstring>

#include "platform/Paths.h"
#include "settings/RDTParam.h"

static_assert(sizeof AP_RDT_Param.sNandIndex == kNandIndexFields * kNandIndexFieldSize);

std::string NandIndexFieldText(std::string_view latin1) {
  if (latin1.empty()) return "xx";
  std::string safe = platform::SafeFileNamePart(latin1);
  safe.resize(std::min(safe.size(), kNandIndexFieldSize - 1));
  return safe;
}

void StoreNandIndexTexts(const std::string (&texts)[kNandIndexFields]) {
  for (int n = 0; n < kNandIndexFields; ++n) {
    char* field = AP_RDT_Param.sNandIndex[n];
    // Clearing the field first supplies the terminator and removes the tail of a longer earlier
    // text.
    std::memset(field, 0, kNandIndexFieldSize);
    const std::string text = NandIndexFieldText(texts[n]);
    std::memcpy(field, text.data(), std::min(text.size(), kNandIndexFieldSize - 1));
  }
}

int EnabledNandIndexEdits(int channelCount) { return std::clamp(channelCount, 0, kNandIndexFields); }
