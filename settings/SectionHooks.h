#pragma once
// The rules of the section readers and writers that are more than a store:
// gates that decide whether a key is read or written, and hooks that run
// right after their key (clamps, forced values, derived values, overrides of
// other sections' fields) or right before it is written.
#include <cstdint>

#include "settings/ApIniState.h"
#include "settings/ZaroduKeys.h"

// The preformat's bad-block source flags from EnKeepPFormatSetting: 1 to 6
// set their one flag and clear the others, 0 keeps them (false). The load
// and START both apply it.
bool ApplyKeptBadBlockSource(AP_INIState_t& s);

namespace settings::hooks {

// Gates on the row's own field.
bool FieldNotEmpty(const KeyRow& row);  // a text that holds something
bool FieldNotZero(const KeyRow& row);

// [Setting]
void TimeOutMinutesToMs(const KeyRow& row, int64_t minutes);
void ForceOff(const KeyRow& row, int64_t);  // EnKeepSmartInfo has no effect
void ForceOn(const KeyRow& row, int64_t);   // EnListStylePanel, EnUnbalance
void PPIDAlsoEnablesWritePPID(const KeyRow& row, int64_t);
bool CustIniFilePathSupported(const KeyRow& row);

// [TestItems]
void ClampSnLengthTo20(const KeyRow& row, int64_t);
void SmartCheckOffClearsClearSmart(const KeyRow& row, int64_t);
bool CopyImageOn(const KeyRow& row);
bool CheckTemperatureOn(const KeyRow& row);

// [DeviceSetting]
void ZeroSerialUnlessDecimal(const KeyRow& row, int64_t);
void ZeroUidUnlessDecimal(const KeyRow& row, int64_t);
void DramOnboardForcedOn(const KeyRow& row, int64_t);  // also clears bDieRemap
bool CustomizeIdentifyOn(const KeyRow& row);
bool VendorSpecificOn(const KeyRow& row);

// [FlashSetting]
void ChangeIdNeedsItsOption(const KeyRow& row, int64_t);

// [FwSetting]
void IdemaTenthsToCapacity(const KeyRow& row, int64_t);
void IdemaCapacityToTenths(const KeyRow& row);
void PartialRemapPolicyFromPartialGood(const KeyRow& row, int64_t);
void IdleHandleTimeAtLeast5(const KeyRow& row, int64_t);
void KeepPFormatSelectsBadBlockSource(const KeyRow& row, int64_t);
bool WwnFromFwSetting(const KeyRow& row);  // OUI and UID are read here only while EnWWN is 0
bool FeatureSettingIIOn(const KeyRow& row);

// [RDT]
void SortModeFromRunSortingMode(const KeyRow& row, int64_t);
bool RdtSortModeKeyRead(const KeyRow& row);
bool SortKeySetInUse(const KeyRow& row);  // bRDTSortMode 1 or 3
bool RdtKeySetInUse(const KeyRow& row);   // bRDTSortMode 2
void SataLinkItemFromRdtStop(const KeyRow& row, int64_t);
void ClampPatinFilesTo20(const KeyRow& row, int64_t);
void FragPageCountOneToFour(const KeyRow& row, int64_t);
void ChecktproCountAtMost10(const KeyRow& row, int64_t);  // TproBlock holds 10 entries

// [RDSetting]
void FunBitMapKeeps0x40(const KeyRow& row, int64_t);

}  // namespace settings::hooks
