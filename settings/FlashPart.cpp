/*
 * Applies one flash list entry, combined with the settings record, to the working records
 * AP_Flash, AP_FwSet and AP_DevSet. A caller picks the part by index or by short name; the name
 * route only finds the index and hands over to the index route. The entry is checked before
 * anything is written, then the part values go in, the flash configuration is computed from them,
 * and the option bytes, identity texts and page table follow. The settings record is also written:
 * it receives the part's names and its serial number and UID are fitted to length.
 */
#include "settings/FlashPart.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/SerialCounters.h"
#include "settings/DevSet.h"
#include "settings/FlashConfig.h"
#include "settings/FlashList.h"
#include "settings/FwSet.h"
#include "settings/RecordView.h"
#include "settings/Switches.h"
#include "settings/TmcDram.h"

// The 2 holds until GetGlobalParameter first succeeds; a refused part leaves the value as it was.
uint8_t bSATACmdMode = 2;

namespace {

// Copies a text into a fixed field, cut to leave room for the zero.
template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  // For the 9-byte GPIO field, a 12-character text is cut to 8 characters, and the memset then
  // writes the closing zero.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// A field may be filled to its last byte with no zero, so the length search stops at N.
template <size_t N>
std::string_view TextOf(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

// Byte access by offset lets the option bytes be filled from a table instead of one assignment for
// each setting.
uint8_t ByteAt(const AP_INIState_t& state, size_t offset) { return reinterpret_cast<const uint8_t*>(&state)[offset]; }

// Option bytes 0-37 and 42-55 are plain copies of these settings bytes.
#define FIELD(name) offsetof(AP_INIState_t, name)
// Position is meaning here: entry i becomes option byte i, so bEnSPI, the fifth, lands in byte 4.
// Inserting an entry in the middle shifts the ones after it. Too few entries would still compile,
// with the rest reading offset 0 of the record.
constexpr std::array<size_t, 38> kFeatureBytesLow = {
    FIELD(enKeepEraseCount), FIELD(bEnIntelB0KB), FIELD(RemapEnable), FIELD(bCB_Mode), FIELD(bEnSPI),
    FIELD(enDeviceSleep), FIELD(enTrimCmd), FIELD(bEnSuperDie), FIELD(bDisableSmartC2), FIELD(EnAssertionHang),
    FIELD(bDisableHIPM), FIELD(bDisableDIPM), FIELD(bDisableAESMode), FIELD(enQuelbarSmartC7), FIELD(bEnPureSLC),
    FIELD(bNoOpCode), FIELD(bEnVirtualDieRaid), FIELD(bEnPLD), FIELD(WriteProtectAbort), FIELD(QuickErase),
    FIELD(En_Pro_DS_Delay), FIELD(EnPld_lock_cpu), FIELD(EnSmart05Enable), FIELD(EnSmartB1Enable),
    FIELD(EnSmartC7Enable), FIELD(EnSmartDisplayRawDataEnable), FIELD(bEnPLP), FIELD(bEnSkipPF), FIELD(bEnSSC),
    FIELD(EnSmartC4Enable), FIELD(EnVREFEnable), FIELD(KeepSATASpeed), FIELD(bEnOPAL), FIELD(bEnSaveLog),
    FIELD(bEnAES), FIELD(bEnSM4), FIELD(bEnATA_SECURITY), FIELD(bEnIEEE),
};
// Entry i becomes option byte 42 + i, so the 14 entries end at byte 55, the last of the 56.
constexpr std::array<size_t, 14> kFeatureBytesHigh = {
    FIELD(bEnThermalThrottle), FIELD(EnSmart01Enable), FIELD(EnSmartC5Enable), FIELD(EnSmartC3Enable),
    FIELD(EnSaveUncInfo), FIELD(EnSmartA9Enable), FIELD(EnSmartA9_Display), FIELD(EnSmart05_Display),
    FIELD(EnSmartC3_Display), FIELD(EnSmartC4_Display), FIELD(EnSmartC7_Display), FIELD(EnPowerLossDetect),
    FIELD(EnSata2WorkAround), FIELD(EnDisableLBA48),
};
#undef FIELD

// Fills all 56 option bytes: 38 from the first table, four derived from the AES and key modes, 14
// from the second table.
void SetFeatureBytes(AP_Flash_t& flash, const AP_INIState_t& state) {
  for (size_t i = 0; i < kFeatureBytesLow.size(); ++i) flash.abFeatureSet[i] = ByteAt(state, kFeatureBytesLow[i]);
  const bool aes = state.bEnAES != 0;
  // At most one of the two bytes is 1: mode 1 gives 1, 0 and mode 2 gives 0, 1. With AES off, or
  // in another mode, both are 0.
  flash.abFeatureSet[38] = aes && state.bEnAESMode == 1;
  flash.abFeatureSet[39] = aes && state.bEnAESMode == 2;
  // A key mode other than 0, 1 or 2 leaves both bytes as the last part had them.
  if (state.bEnKEYMode <= 2) {
    flash.abFeatureSet[40] = state.bEnKEYMode == 1;
    flash.abFeatureSet[41] = state.bEnKEYMode == 2;
  }
  for (size_t i = 0; i < kFeatureBytesHigh.size(); ++i)
    flash.abFeatureSet[42 + i] = ByteAt(state, kFeatureBytesHigh[i]);
}

// Interface class by NAND type 0..10.
constexpr uint8_t kIfClassByNandType[] = {0, 1, 2, 3, 4, 3, 1, 3, 8, 9, 10};

// Returns the first reason to refuse the entry, or an empty text when it can be used. It writes
// nothing, so the caller can refuse without undoing anything.
std::string CheckPart(uint16_t index) {
  if (FlashPartCount <= 0) return "The flash list holds no flash part.";
  if (index >= FlashPartCount)
    return "Flash part " + std::to_string(index) + " is not in the flash list of " + std::to_string(FlashPartCount) +
           " parts.";
  const AP_FlashInfo_t& e = AP_FlashInfo[index];
  const std::string name = FlashUniNameOf(e);
  // This test must stay ahead of the next one, which divides by the die count.
  if (e.ucDiePerCE == 0) return "Flash part " + name + " has 0 dies per chip enable.";
  // Integer division: 3 blocks over 4 dies gives 0 and is refused, although the block count itself
  // is not zero.
  if (e.wBlocks / e.ucDiePerCE == 0) return "Flash part " + name + " has no blocks per die.";
  if (e.wPagesNum == 0) return "Flash part " + name + " has no pages per block.";
  return {};
}

void CopyPartParameters(AP_Flash_t& flash, const AP_FlashInfo_t& e, const AP_INIState_t& state) {
  flash.bFlashVendor = e.bFlashVendor;
  flash.bCellType = e.bCellType;
  flash.wBlocks = e.wBlocks;
  flash.wPagesNum = e.wPagesNum;
  flash.wPageSize = e.wPageSize;
  flash.ucDiePerCE = e.ucDiePerCE;
  flash.bMPChannel = state.MPChannel;
  flash.bMPBank = state.MPBank;
  flash.bCENum = static_cast<uint8_t>(e.wCENum);
  flash.bLDPCRate = e.bLDPCRate;
  std::memcpy(flash.sFullName, e.sFullName, sizeof flash.sFullName);
  flash.ucPlanes = static_cast<uint8_t>(e.wPlanes);
  // A nonzero bPatchPlane overrides the plane count of the list entry; 0 means no override. It has
  // to come after the copy above.
  if (state.bPatchPlane != 0) {
    flash.ucPlanes = state.bPatchPlane;
    MptDbgPrint("===========PATCH PLANE = %d\n", state.bPatchPlane);
  }
}

void CopyHeadParameters(AP_Flash_t& flash, uint16_t index, const AP_FlashInfo_t& e, const AP_INIState_t& state) {
  // With the setting off the extended block count is forced to 0, so nothing of the last part's
  // value remains.
  flash.wExtendBlock = state.enExtendBlock ? e.wExtendBlock : 0;
  flash.wDieOffset = e.wDieOffset;
  flash.bPageLayout = e.bPageLayout;
  flash.bNandType = e.bNandType;
  flash.dwPECycle = e.dwPECycle;
  // Both fields carry the same op command type, and the override below replaces them together to
  // keep them equal.
  flash.bNandmem = flash.bOPCmdType = e.bOPCmdType;
  flash.bFlashParam = e.bFlashParam;
  CopyText(flash.GPIO, TextOf(e.GPIO));
  MptDbgPrint("AP_FlashInfo[%d].GPIO %s  \n", index, std::string(TextOf(e.GPIO)).c_str());
  MptDbgPrint("AP_Flash.GPIO %s \n", flash.GPIO);
  if (state.bPatchNandmem != 0) {
    flash.bNandmem = flash.bOPCmdType = state.bPatchNandmem;
    MptDbgPrint("===========PATCH OPCmdType = %d\n, Nandmem=%d\n", flash.bOPCmdType, flash.bNandmem);
  }
}

// Makes this part's ID the only accepted one. Later rows of FlashIDList keep their bytes but fall
// out of use through the count of 1, and the seventh byte of row 0 is not written.
void SetFlashIds(const AP_FlashInfo_t& e) {
  std::memcpy(AP_FwSet.abFlashID, e.abFlashID, 6);
  std::memcpy(AP_FwSet.FlashIDList[0], e.abFlashID, 6);
  AP_FwSet.bFlashIDNum = 1;
  MptDbgPrint("ID(%d) 0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x  \n", 0, e.abFlashID[0], e.abFlashID[1],
              e.abFlashID[2], e.abFlashID[3], e.abFlashID[4], e.abFlashID[5]);
}

// Takes the modes as they stand: a bEnKEYMode above 2 is stored here, while SetFeatureBytes
// ignores it.
void CopyFirmwareSettings(const AP_INIState_t& state) {
  AP_FwSet.bDrvCurrent = state.DrvCurrent;
  AP_FwSet.wDefRatio = state.DefRatio;
  AP_FwSet.wResRatio = state.ResRatio;
  AP_FwSet.bEnSPI = state.bEnSPI;
  AP_FwSet.bEnOPAL = state.bEnOPAL;
  AP_FwSet.bEnAES = state.bEnAES;
  AP_FwSet.bEnSM4 = state.bEnSM4;
  AP_FwSet.bEnATA_SECURITY = state.bEnATA_SECURITY;
  AP_FwSet.bEnIEEE = state.bEnIEEE;
  AP_FwSet.bEnKEYMode = state.bEnKEYMode;
  AP_FwSet.bEnAESMode = state.bEnAESMode;
}

// Copies the full width, so bytes after the text's zero go along too; the assertion stops the
// build if the two fields ever differ in size.
template <size_t N, size_t M>
void CopyIdentity(char (&to)[N], const char (&from)[M]) {
  static_assert(N == M, "identity copies keep the settings' width");
  std::memcpy(to, from, N);
}

// The counter fitted to its places; a fit of the window's record that
// changes the number makes the counter one the run does not hand out.
template <size_t N>
void FitCounter(settings::CounterId id, AP_INIState_t& state, char (&field)[N], size_t places) {
  char counter[N];
  std::memcpy(counter, field, N);
  const std::string before(TextOf(counter));
  CopyText(counter, settings::FitDigits(before, places));
  std::memcpy(field, counter, N);
  // The address comparison singles out the process-wide record; fitting the number in a copy is
  // not reported to the counter.
  if (&state == &ProcessSettingsRecord()) settings::NoteFittedCounter(id, before, TextOf(counter));
}

// The counts made here serve the log only; the length used comes from CounterPlaces. A pattern
// "AB%%####" gives 4 number places, 2 time places and 2 fixed characters.
void FitSerialNumber(AP_INIState_t& state) {
  const std::string_view pattern = TextOf(state.SerialNum_String);
  const int number = static_cast<int>(std::count(pattern.begin(), pattern.end(), '#'));
  const int time = static_cast<int>(std::count(pattern.begin(), pattern.end(), '%'));
  const int fixed = static_cast<int>(pattern.size()) - number - time;
  MptDbgPrint("######### GetGlobalParameter - nSN_Stringlen %d , Number_length %d , nSN_Timelen %d \n", fixed, number,
              time);
  const std::optional<size_t> places = settings::CounterPlaces(settings::CounterId::Serial, state);
  if (!places) {
    // Nothing of the serial would remain: keep it rather than empty it.
    MptDbgPrint("######### GetGlobalParameter - serial counter length %d kept the serial number\n",
                state.iSNLength - fixed - time);
    return;
  }
  FitCounter(settings::CounterId::Serial, state, state.SerialNum, *places);
}

void FitUid(AP_INIState_t& state) {
  FitCounter(settings::CounterId::Uid, state, state.UID, *settings::CounterPlaces(settings::CounterId::Uid, state));
}

}  // namespace

// Checks first and writes afterwards, so a refusal leaves the records and `state` untouched.
FlashPartResult GetGlobalParameter(uint16_t index, AP_INIState_t& state) {
  if (std::string error = CheckPart(index); !error.empty()) {
    MptDbgPrint("######### GetGlobalParameter - %s\n", error.c_str());
    return {false, error};
  }
  const AP_FlashInfo_t& e = AP_FlashInfo[index];
  if (state.bEnFlashPNnID) {
    std::memcpy(state.FlashFullName, e.sFullName, sizeof state.FlashFullName);
    std::memcpy(state.STR_FlashID, e.abFlashID, 6);
    // The seventh byte is bits 8 to 15 of the sixth ID value: 0x1234 puts 0x34 in the sixth byte
    // and 0x12 here.
    state.STR_FlashID[6] = e.abFlashIDHigh[0];
  }
  // Local copies: the record is packed, so its texts are never bound by reference.
  char uniName[sizeof state.FlashUniName];
  CopyText(uniName, TextOf(e.sUniName));
  std::memcpy(state.FlashUniName, uniName, sizeof uniName);
  std::memcpy(state.FlashFullName, e.sFullName, sizeof state.FlashFullName);

  // The part values, with their overrides, must be in AP_Flash before MakeFlashCnfg and
  // GetFlashCnfgShift receive it below, or those would see the previous part's values.
  CopyPartParameters(AP_Flash, e, state);
  CopyHeadParameters(AP_Flash, index, e, state);
  // NAND type 5 gives class 3, for example; a type above 10 has no table entry and leaves the
  // class as it was.
  if (AP_Flash.bNandType < sizeof kIfClassByNandType) AP_FwSet.bIfClass = kIfClassByNandType[AP_Flash.bNandType];

  ReadTMCIni(TmcIniPath);

  uint8_t bankSet[8];
  std::memcpy(bankSet, state.FwBankSet, sizeof bankSet);  // of the record passed in, which may be a copy
  MakeFlashCnfg(AP_Flash, bankSet);
  AP_Flash.bFlashCnfg = GetFlashCnfgShift(AP_Flash, state.bToolMode);

  SetFlashIds(e);
  CopyFirmwareSettings(state);
  AP_Flash.abFlashFlags[0] = 1;
  AP_Flash.abFlashFlags[1] = 0;
  AP_Flash.abFlashFlags[2] = 0;
  // Each signature has 15 characters and exactly fills its 16-byte field with the zero; CopyText
  // would silently cut a longer one.
  CopyText(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00");
  CopyText(AP_Flash.sLdbkConfigSig, "LDBK CONFIG V00");
  SetFeatureBytes(AP_Flash, state);
  CopyIdentity(AP_DevSet.FirmwareVer, state.FirmwareVer);
  CopyIdentity(AP_DevSet.ModelNum, state.ModelNum);
  CopyIdentity(AP_DevSet.MSID, state.MSID);

  // The table is built in an aligned local array because tbl_PageNo sits at odd offset 175 of a
  // packed record.
  uint16_t pages[kPageRoles];
  FillPageNoTable(pages, AP_Flash.bPageLayout);
  SetPageNoTable(AP_Flash, pages);

  FitSerialNumber(state);
  CopyIdentity(AP_DevSet.OUI, state.OUI);
  FitUid(state);
  bSATACmdMode = bSataBusMode.load();
  return {true, {}};
}

// The name must match exactly, including case, and the first of several equal names wins.
FlashPartResult SelectFlashPartByName(const std::string& name, AP_INIState_t& state) {
  const int index = FindFlashIndexByName(name);
  if (index == kFlashPartNotFound && FlashPartCount > 0) {
    const std::string error = "Flash part " + name + " is not in the flash list.";
    MptDbgPrint("######### GetGlobalParameter - %s\n", error.c_str());
    return {false, error};
  }
  // An empty list is refused by GetGlobalParameter with its own message.
  return GetGlobalParameter(static_cast<uint16_t>(std::max(index, 0)), state);
}
