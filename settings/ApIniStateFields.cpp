#include "settings/ApIniStateFields.h"

#include <type_traits>

// Whole-table checks; ApIniStateLayoutCheck.cpp checks each field of the
// struct against its row. (The generator refuses a name that appears twice in
// one edition; the compiler does the same for the struct.)
namespace {

using settings::Edition;

// Each edition's rows must follow each other without gaps and end at the
// record size: that also keeps VOV.txt in strictly ascending order.
constexpr bool RowsTileTheRecord(Edition edition) {
  uint32_t next = 0;
  for (const ApIniField& row : kApIniStateFields) {
    if (!row.In(edition)) continue;
    if (row.OffsetIn(edition) != next || row.bytes == 0) return false;
    next += row.bytes;
  }
  return next == ApIniStateSize(edition);
}

static_assert(sizeof(AP_INIState_t) == 211389, "the record is a file format: 211,389 bytes");
static_assert(kApIniStateSize == sizeof(AP_INIState_t));
static_assert(kEarlierApIniStateSize == 11702, "the earlier edition's record is 11,702 bytes");
static_assert(std::is_trivially_copyable_v<AP_INIState_t> && std::is_standard_layout_v<AP_INIState_t>);
static_assert(RowsTileTheRecord(Edition::Current));
static_assert(RowsTileTheRecord(Edition::Earlier));
static_assert(ApIniFieldNamed("wMptCusFunBitMap").offset + 2 == sizeof(AP_INIState_t));

}  // namespace
