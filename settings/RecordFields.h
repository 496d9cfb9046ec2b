/*
 * Builds, at compile time, three tables that describe members of the parameter, firmware and flash
 * records by name, byte offset, size and kind. A caller names a field, RecordFieldNamed picks its
 * row while compiling, and the row then locates the field in an instance of the matching record.
 * The rows hold no record's address, so one table serves the process-wide record and a port's copy
 * alike. Sizes in macro rows follow the structs by themselves; array rows carry hand-written sizes
 * that must be kept in step.
 */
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
#include "settings/RDTParam.h"

namespace settings {

// Makes the row for a member that is a single value. A row whose member was renamed fails to
// compile until it is changed, and the row's name changes with it. The size is given twice, as the
// whole field and as one element: NANDTestTime gives 2 and 2, while an array needs a written-out
// row such as 10 and 2. Offset and size follow the struct, but kindOf and typeText are not checked
// against it; when a member goes from uint8_t to uint16_t, change the text by hand.
#define PELTRIX_FIELD(record, member, kindOf, typeText)                                                        \
  ApIniField {                                                                                                 \
    #member, static_cast<uint32_t>(offsetof(record, member)), kNoOffset,                                       \
        static_cast<uint32_t>(sizeof(record::member)), static_cast<uint32_t>(sizeof(record::member)), kindOf, \
        false, typeText                                                                                        \
  }

// This is a subset of the record: NANDTestLoops, for one, has no row, so looking it up fails to
// compile until a row is added. Row order need not follow the struct, because each row carries its
// own offset; EnSaveDiskResult, near the record's end, stands first. Keep names unique, as a
// lookup returns the first match and would not reach a second. The wAdvPerDieTh row is written out
// because the macro would give 10 as the element size too, where five uint16_t need 10 and 2.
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
    // The SORT and RD Setting pages.
    PELTRIX_FIELD(AP_RDT_Param_t, EnScanFactoryBad, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EnEraseAll, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EnNANDTest, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EntProgTh, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, FastRDTSort, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, bLED_OP, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, SkipEraseStatus, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, SkipProgStatus, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Block_RW, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Retrytype, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, RetryTableIndex, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, RDTStop, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, FRetryindERetry, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_TH, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, AdjustBBThreshold, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level1_Bin, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level2_Bin, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level3_Bin, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level4_Bin, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level5_Bin, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, RDT_Bin, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, BinClassBy, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin1ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin2ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin3ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin4ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin5ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin6ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin7ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin8ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin9ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, Bin10ClassType, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EraseAllCheckBad, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EnPagetProgTh, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EnPECycle, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, EnFastBlockCheck, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, FastBlock_CSBits, ApIniKind::Unsigned, "uint8"),
    PELTRIX_FIELD(AP_RDT_Param_t, ReadLoop, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, SLCReadLoop, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, tProgThreshold, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, TLCtProgThreshold, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, LDPCTLCThreshold, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, LDPCSLCThreshold, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, LDPCMLCThreshold, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, LDPCSLC_MThreshold, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wRdtMaxReadFailBlock, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wRdtMaxBadBlockPerPlane, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, RdtMaxFactoryBadBlockPerDie, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wRdtPgFailPerPlane, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wRdtEraseFailPerPlane, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wRdtMaxBadBlockPerDie, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wRDTBadperDrive, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wProgramBadperDrive, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, wEraseBadperDrive, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, SLC_CustomPageLevel, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, TLC_CustomPageLevel, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, CustomFullBlockUStar, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, CustomFullBlockUEnd, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, DelaySectoRun, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level1_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level2_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level3_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level4_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level5_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level6_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level7_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level8_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level9_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Level10_Value, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, MaxPlane, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, TLCtProgThAssigmPage, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, TLCtProgPageStart, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, TLCtProgPageEnd, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, PEBlockUStart, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, PEBlockUEnd, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, FastBlockCheckLoop, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_PF, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_ES, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_ECC, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_BBP, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_BBD, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_BBDr, ApIniKind::Unsigned, "uint16"),
    PELTRIX_FIELD(AP_RDT_Param_t, Advance_Thremal, ApIniKind::Unsigned, "uint16"),
};

// The two array rows give their sizes as numbers: abFlashID is 6 elements of 1 byte,
// wLDPCReadEmptyThreshold 4 elements of 2, so 8 in all. The offsets still follow the struct, but a
// new array length or element type in AP_FwSet_t needs the total, the element size and the type
// text changed here together. The total divided by the element size has to equal the count in the
// text.
inline constexpr ApIniField kFwSetFieldRows[] = {
    {"abFlashID", static_cast<uint32_t>(offsetof(AP_FwSet_t, abFlashID)), kNoOffset, 6, 1, ApIniKind::Unsigned, false,
     "uint8[6]"},
    PELTRIX_FIELD(AP_FwSet_t, bExThermalSensorType, ApIniKind::Unsigned, "uint8"),
    {"wLDPCReadEmptyThreshold", static_cast<uint32_t>(offsetof(AP_FwSet_t, wLDPCReadEmptyThreshold)), kNoOffset, 8, 2,
     ApIniKind::Unsigned, false, "uint16[4]"},
};

// For sFullName, 32 is the room in bytes, whatever the length of the name stored there, and 1 is
// the size of a character. Both are written by hand and must change with the member.
inline constexpr ApIniField kFlashFieldRows[] = {
    PELTRIX_FIELD(AP_Flash_t, bFlashVendor, ApIniKind::Unsigned, "uint8"),
    {"sFullName", static_cast<uint32_t>(offsetof(AP_Flash_t, sFullName)), kNoOffset, 32, 1, ApIniKind::Text, false,
     "text[32]"},
};

#undef PELTRIX_FIELD

// The span takes its length from the array, so a new row needs no count changed. It owns nothing;
// the rows have static storage, which keeps it valid for the whole program.
inline constexpr std::span<const ApIniField> kRdtParamFields{kRdtParamFieldRows};
// The span type names no fixed length, so tables of different lengths share it and
// RecordFieldNamed can accept each of them.
inline constexpr std::span<const ApIniField> kFwSetFields{kFwSetFieldRows};
// Use a table only with its own record: an offset from kFlashFields added to an AP_FwSet_t points
// at unrelated bytes, and nothing in the row names the record it belongs to.
inline constexpr std::span<const ApIniField> kFlashFields{kFlashFieldRows};

// The row called `name` of a companion table; a name the table lacks stops
// the build.
consteval ApIniField RecordFieldNamed(std::span<const ApIniField> table, std::string_view name) {
  // The scan costs nothing at run time, since consteval makes the compiler run it. The comparison
  // is exact, case included, unlike TIniFile's name lookup: retrytype does not find Retrytype.
  for (const ApIniField& f : table)
    if (f.name == name) return f;
  // A throw reached during constant evaluation makes the call ill-formed, so it ends in a compile
  // error and no exception can occur in the running program. The name must itself be a constant
  // expression; one known only at run time cannot be looked up here.
  throw "the record's field table has no field of that name";
}

}  // namespace settings
