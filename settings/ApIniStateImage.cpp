/*
 * Produces the settings record's bytes for either edition: a straight copy for the current layout,
 * a field-by-field gather by name for the earlier one.
 */
#include "settings/ApIniStateImage.h"

#include <algorithm>
#include <cstring>

#include "settings/ApIniStateFields.h"

namespace settings {

std::vector<uint8_t> ApIniStateImage(const AP_INIState_t& record, uint8_t support2T, Edition edition) {
  const auto* source = reinterpret_cast<const uint8_t*>(&record);
  if (edition == Edition::Current) return {source, source + sizeof record};

  std::vector<uint8_t> image(ApIniStateSize(Edition::Earlier), 0);
  for (const ApIniField& row : kApIniStateFields) {
    if (!row.In(Edition::Earlier)) continue;
    uint8_t* target = image.data() + row.earlierOffset;
    if (row.name == "enSupport2T") {
      *target = support2T;
      continue;
    }
    // A field split into one row per edition has no current offset in this row, so the name is
    // looked up again; the smaller width keeps the copy inside both fields.
    const ApIniField* current = FindApIniField(row.name, Edition::Current);
    if (current) std::memcpy(target, source + current->offset, std::min(row.bytes, current->bytes));
  }
  return image;
}

std::vector<uint8_t> ApIniStateImage() { return ApIniStateImage(AP_INIState, enSupport2T, CurrentEdition()); }

}  // namespace settings
