#pragma once
// Field tables of the companion records (the [RDT] parameters, the firmware
// settings, the selected flash part), in the shape of AP_INIState's own
// table, for code that reaches a field by name as data: the setting pages'
// binding rows. Each holds the fields that code reaches so far.
#include <cstddef>
#include <span>
#include <string_view>

#include "settings/ApIniStateFields.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RdtParam.h"

namespace settings {

#define PELTRIX_FIELD(record, member, kindOf, typeText)                                                        \
  ApIniField {                                                                                                 \
    #member, static_cast<uint32_t>(offsetof(record, member)), kNoOffset,                                       \
        static_cast<uint32_t>(sizeof(record::member)), static_cast<uint32_t>(sizeof(record::member)), kindOf, \
        false, typeText                                                                                        \
  }

inline constexpr ApIniField kRdtParamFieldRows[] = {
    PELTRIX_FIELD(AP_RDT_Param_t, EnSaveDiskResult, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, bTestFactoryBB, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EnRDTSetRunTime, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, NANDTestTime, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, BBTh_Bytool, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, bCheckPPChannel, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, bCheckPPBank, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EnRefineLDPCTh, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, SetRefineLDPCTh, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Capacity_SortPgFailPerPlane, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Capacity_SortMaxBadBlockPerDie, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, FullCapacity_SortPgFailPerPlane, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, FullCapacity_SortMaxBadBlockPerDie, ApIniKind::Unsigned, "uint16"),
    {"wAdvPerDieTh", static_cast<uint32_t>(offsetof(AP_RDT_Param_t, wAdvPerDieTh)), kNoOffset, 10, 2,
     ApIniKind::Unsigned, false, "uint16[5]"},
};

inline constexpr ApIniField kFwSetFieldRows[] = {
    {"abFlashID", static_cast<uint32_t>(offsetof(AP_FwSet_t, abFlashID)), kNoOffset, 6, 1, ApIniKind::Unsigned, false,
     "uint8[6]"},
    PELTRIX_FIELD(AP_FwSet_t, bExThermalSensorType, ApIniKind::Unsigned, "uint8"),
};

inline constexpr ApIniField kFlashFieldRows[] = {
    PELTRIX_FIELD(AP_Flash_t, bFlashVendor, ApIniKind::Unsigned, "uint8"),
    {"sFullName", static_cast<uint32_t>(offsetof(AP_Flash_t, sFullName)), kNoOffset, 32, 1, ApIniKind::Text, false,
     "text[32]"},
};

#undef PELTRIX_FIELD

inline constexpr std::span<const ApIniField> kRdtParamFields{kRdtParamFieldRows};
inline constexpr std::span<const ApIniField> kFwSetFields{kFwSetFieldRows};
inline constexpr std::span<const ApIniField> kFlashFields{kFlashFieldRows};

// The row called `name` of a companion table; a name the table lacks stops
// the build.
consteval ApIniField RecordFieldNamed(std::span<const ApIniField> table, std::string_view name) {
  for (const ApIniField& f : table)
    if (f.name == name) return f;
  throw "the record's field table has no field of that name";
}

}  // namespace settings
