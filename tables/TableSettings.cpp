/*
 * Checks the geometry limits that the table code depends on, reporting the first one broken, and
 * builds a die map in which each die stands for itself.
 */
#include "tables/TableSettings.h"

namespace tables {

std::string ValidateTableSettings(const TableSettings& s) {
  if (s.channels < 1 || s.channels > kMaxChannels) return "channel count must be 1 to 4";
  if (s.banks < 1 || s.banks > 8) return "bank count must be 1 to 8";
  if (s.luns < 1 || s.luns > 2) return "LUN count must be 1 or 2";
  if (s.planes < 1 || s.planes > kMaxPlanes) return "plane count must be 1 to 4";
  if (s.pageSize < 64 || s.pageSize > kMaxPageSize) return "page size must be 64 to 16384 bytes";
  if (s.blockUnitsPerDie() == 0) return "the flash part has no block units";
  return {};
}

void MapAllDies(TableSettings& s) {
  s.dieMap.fill(kUnmappedDie);
  for (int ch = 0; ch < s.channels; ++ch)
    for (int die = 0; die < s.dieCount() && die < kMaxDies; ++die) {
      int lun = die / s.banks, bank = die % s.banks;
      // For channel 1, die 5 and 4 banks, LUN 1 and bank 1 give 0x25 at index 21.
      s.dieMap[size_t(ch + 4 * die)] = uint8_t(ch | bank << 2 | lun << 5);
    }
}

}  // namespace tables
