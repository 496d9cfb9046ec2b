/*
 * Supplies the callbacks that key rows carry, working mostly on the global records AP_INIState,
 * AP_FwSet and AP_RDT_Param and not on their arguments. ReadSection asks a row's gate, stores the
 * value and then runs the row's hook, going through the rows in table order. A gate or hook
 * therefore sees what earlier rows stored, and a later row can overwrite what a hook set. Moving a
 * row in the key table can change the result.
 */
#include "settings/SectionHooks.h"

#include <cmath>
#include <cstring>

#include "settings/ApIniState.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "settings/SectionFields.h"

// Each flag is assigned from a comparison, so 4 leaves enInheritRDT as the only one set. A value
// above 6 clears all six and still returns true.
bool ApplyKeptBadBlockSource(AP_INIState_t& s) {
  const uint8_t source = s.enKeepPFormatSetting;
  if (source == 0) return false;
  s.enEarlyBad = source == 1;
  s.enLaterToEarly = source == 2;
  s.enEraseReBuildBad = source == 3;
  s.enInheritRDT = source == 4;
  s.enInheritSORTING = source == 5;
  s.enAutoInherit = source == 6;
  return true;
}

namespace settings::hooks {
namespace {

// Test-item rows whose enable bytes these sections set.
constexpr int kItemSortingSataLink = 14;
constexpr int kItemCheckRdtFw = 15;
constexpr int kItemWritePpid = 17;
constexpr int kItemCopyImage = 20;
constexpr int kItemCheckTemperature = 21;
constexpr int kItemClearSmart = 42;

// The largest TimeOut whose milliseconds fit the 32-bit field.
constexpr int64_t kMaxTimeOutMinutes = UINT32_MAX / 60000;

// A text field whose characters must all be decimal digits becomes zeros of
// the same length otherwise.
template <size_t N>
void ZeroUnlessDigits(char (&text)[N]) {
  // Only the characters before the terminator are replaced: "12A4" becomes "0000", and an empty
  // text stays empty.
  const size_t length = strnlen(text, N);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      std::memset(text, '0', length);
      return;
    }
  }
}

}  // namespace

// A destination that does not resolve loads as empty text, so the gate answers no.
bool FieldNotEmpty(const KeyRow& row) { return !LoadText(row.dest).empty(); }
bool FieldNotZero(const KeyRow& row) { return LoadValue(row.dest) != 0; }

void TimeOutMinutesToMs(const KeyRow&, int64_t minutes) {
  // 0 means 5 minutes; a value whose milliseconds would not fit is held at the largest that does.
  if (minutes < 0 || minutes > kMaxTimeOutMinutes) minutes = kMaxTimeOutMinutes;
  // The product is computed in 64 bits; the largest case, 71582 minutes, gives 4294920000, which
  // still fits. A negative number is treated as too large, not as 0.
  AP_INIState.TimeOut = minutes == 0 ? 300000u : static_cast<uint32_t>(minutes * 60000);
}

// Runs after the row's own store, so whatever the file says is replaced.
void ForceOff(const KeyRow& row, int64_t) { StoreValue(row.dest, 0); }
void ForceOn(const KeyRow& row, int64_t) { StoreValue(row.dest, 1); }

// Copies the value in both directions: EnPPID at 0 also turns the test item off.
void PPIDAlsoEnablesWritePPID(const KeyRow&, int64_t) {
  AP_INIState.enTestItemIndex[kItemWritePpid] = AP_INIState.EnPPID;
}

bool CustIniFilePathSupported(const KeyRow&) { return AP_INIState.SupportCustIniFilePath != 0; }

void ClampSnLengthTo20(const KeyRow&, int64_t) {
  if (AP_INIState.CheckSnLengthValue > 20) AP_INIState.CheckSnLengthValue = 20;
}

// Works one way only: with the check on, the item keeps its value.
void SmartCheckOffClearsClearSmart(const KeyRow&, int64_t) {
  if (AP_INIState.bEnSMARTCheck == 0) AP_INIState.enTestItemIndex[kItemClearSmart] = 0;
}

bool CopyImageOn(const KeyRow&) { return AP_INIState.enTestItemIndex[kItemCopyImage] != 0; }
bool CheckTemperatureOn(const KeyRow&) { return AP_INIState.enTestItemIndex[kItemCheckTemperature] != 0; }

// Uses bSNDecimal as it stands at this moment, so that flag has to be stored before this hook
// runs; a later change does not check the serial again.
void ZeroSerialUnlessDecimal(const KeyRow&, int64_t) {
  if (AP_INIState.bSNDecimal != 0) ZeroUnlessDigits(AP_INIState.SerialNum);
}

// The same order rule holds for bUIDDecimal and the UID.
void ZeroUidUnlessDecimal(const KeyRow&, int64_t) {
  if (AP_INIState.bUIDDecimal != 0) ZeroUnlessDigits(AP_INIState.UID);
}

void DramOnboardForcedOn(const KeyRow&, int64_t) {
  AP_INIState.bDramOnboard = 1;
  AP_INIState.bDieRemap = 0;
}

bool CustomizeIdentifyOn(const KeyRow&) { return AP_INIState.EnCustomizeIdentify != 0; }
bool VendorSpecificOn(const KeyRow&) { return AP_INIState.EnVendorSpecific != 0; }

void ChangeIdNeedsItsOption(const KeyRow&, int64_t) {
  if (AP_INIState.EnChangeID_UI == 0) AP_INIState.bChangeSD_ID = 0;
}

// A stored 4800 becomes 480.0 in both fields. The product is formed in long double and narrowed to
// float once.
void IdemaTenthsToCapacity(const KeyRow&, int64_t) {
  const float capacity = static_cast<float>(static_cast<long double>(AP_INIState.IDEMACapacity) * 0.1L);
  AP_INIState.fIDEMACapacity = capacity;
  AP_INIState.fDieCapacity = capacity;
}

void IdemaCapacityToTenths(const KeyRow&) {
  // Rounded, not truncated: a float cannot hold most tenths exactly, and
  // truncation would lower the value by one at every save.
  const long double tenths = static_cast<long double>(AP_INIState.fIDEMACapacity) * 10.0L;
  // NaN and infinity have no rounded value, so they count as 0. For a normal case, 238.4 is held
  // as about 238.39999 and its tenths round to 2384, where truncation would give 2383.
  long long rounded = std::isfinite(static_cast<double>(tenths)) ? std::llround(tenths) : 0;
  if (rounded < 0) rounded = 0;
  // Without this cap the cast would wrap: 70000 would be saved as 4464.
  if (rounded > UINT16_MAX) rounded = UINT16_MAX;
  AP_INIState.IDEMACapacity = static_cast<uint16_t>(rounded);
}

void PartialRemapPolicyFromPartialGood(const KeyRow&, int64_t) {
  AP_INIState.bPartialRemapPolicy = AP_INIState.bEnPartialGood != 0 ? 2 : 0;
}

void IdleHandleTimeAtLeast5(const KeyRow&, int64_t) {
  if (AP_FwSet.wIdleHandleTime < 5) AP_FwSet.wIdleHandleTime = 5;
}

// The result is ignored, since a source of 0 simply leaves the flags as earlier rows set them.
void KeepPFormatSelectsBadBlockSource(const KeyRow&, int64_t) { ApplyKeptBadBlockSource(AP_INIState); }

bool WwnFromFwSetting(const KeyRow&) { return AP_INIState.enWWN == 0; }
bool FeatureSettingIIOn(const KeyRow&) { return AP_INIState.EnFeatureSettingII_UI != 0; }

// Modes 4, 5 and above 6 leave bRDTSortMode alone. Those are exactly the modes for which
// RdtSortModeKeyRead lets the key be read, so the two functions must change together.
void SortModeFromRunSortingMode(const KeyRow&, int64_t) {
  const uint8_t mode = AP_RDT_Param.RunSortingMode;
  if (mode == 6) AP_RDT_Param.bRDTSortMode = 3;
  else if (mode <= 3) AP_RDT_Param.bRDTSortMode = 1;
}

bool RdtSortModeKeyRead(const KeyRow&) {
  const uint8_t mode = AP_RDT_Param.RunSortingMode;
  return mode == 4 || mode == 5 || mode > 6;
}

// Never true together with RdtKeySetInUse; for a mode outside 1 to 3 both are false.
bool SortKeySetInUse(const KeyRow&) { return AP_RDT_Param.bRDTSortMode == 1 || AP_RDT_Param.bRDTSortMode == 3; }
bool RdtKeySetInUse(const KeyRow&) { return AP_RDT_Param.bRDTSortMode == 2; }

// Mode 1 or 3 with RDTStop at 0 turns the link item on and the firmware check off. Any other case
// clears the link item alone and does not restore the firmware check.
void SataLinkItemFromRdtStop(const KeyRow&, int64_t) {
  const uint8_t mode = AP_RDT_Param.RunSortingMode;
  if ((mode == 1 || mode == 3) && AP_RDT_Param.RDTStop == 0) {
    AP_INIState.enTestItemIndex[kItemSortingSataLink] = 1;
    AP_INIState.enTestItemIndex[kItemCheckRdtFw] = 0;
  } else {
    AP_INIState.enTestItemIndex[kItemSortingSataLink] = 0;
  }
}

void ClampPatinFilesTo20(const KeyRow&, int64_t) {
  if (AP_INIState.ucMaxDRAMPatinFiles > 20) AP_INIState.ucMaxDRAMPatinFiles = 20;
}

// An out-of-range count falls back to 1 and is not clamped to the nearest limit: 5 becomes 1, not
// 4.
void FragPageCountOneToFour(const KeyRow&, int64_t) {
  if (AP_RDT_Param.FragPageCount == 0 || AP_RDT_Param.FragPageCount > 4) AP_RDT_Param.FragPageCount = 1;
}

void ChecktproCountAtMost10(const KeyRow&, int64_t) {
  // Taken from the array itself, so the limit follows TproBlock if its length changes.
  constexpr uint8_t kTproBlocks = sizeof AP_RDT_Param.TproBlock / sizeof AP_RDT_Param.TproBlock[0];
  if (AP_RDT_Param.ChecktproCount > kTproBlocks) AP_RDT_Param.ChecktproCount = kTproBlocks;
}

// Sets one bit and keeps the others: 0x03 becomes 0x43.
void FunBitMapKeeps0x40(const KeyRow&, int64_t) { AP_INIState.bFunBitMap |= 0x40; }

}  // namespace settings::hooks
