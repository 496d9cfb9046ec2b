/*
 * Ties the controls of the settings pages to fields of the setting records. A table of rows covers
 * the controls that map one to one; the functions in bindsteps handle those that share a field,
 * depend on each other or need a conversion, and reuse table rows by control name. ToRecord steps
 * read the view into the records, ToControl steps go the other way, and the conversions between
 * them work on plain values where they can. Some steps read what a row or an earlier step has
 * stored, so the rows they depend on must have been copied first.
 */
#include "run/settings/BindingPages.h"

#include <cmath>
#include <cstring>

#include "run/settings/BindingRowMakers.h"
#include "run/settings/BindingWords.h"
#include "run/settings/BoundFields.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

namespace {

using rowmakers::Check;
using rowmakers::CheckedIn;
using rowmakers::Int;
using rowmakers::Shown;
using W = BindWord;
using F = FieldWidth;

using boundfields::FwSet;
using boundfields::Ini;
using boundfields::Rdt;

// The same word serves both directions, so the field is read from the control and shown in it as
// text.
BindingRow Text(std::string_view control, BoundField field, int n) {
  return {control, field, F::Chars, W::Text, W::Text, nullptr, n};
}
// The last value is true only for bit 0 and marks the row that writes the whole field. That row
// must come before the others of its field, or it would wipe the bits they have set.
BindingRow Bit(std::string_view control, BoundField field, FieldWidth width, int k) {
  return {control, field, width, W::Bit, W::Bit, nullptr, k, k == 0};
}
// The format fixes the shown width, four digits for a 16-bit field and eight for a 32-bit one.
BindingRow Hex(std::string_view control, BoundField field, FieldWidth width, const char* format) {
  return {control, field, width, W::Hex, W::Hex, format};
}

// Built once on the first call and never changed afterwards, so pointers and references to its
// rows stay valid until the program ends. Row order matters for the bit boxes.
const std::vector<BindingRow>& Rows() {
  static const std::vector<BindingRow> rows = {
      // Identify Setting: the flash-ID bytes the Flash Module Test compares;
      // the first box writes the whole byte, so bits 6 and 7 end clear.
      Bit("FlashID1CheckBox", Ini("CheckFlashMask"), F::U8, 0),
      Bit("FlashID2CheckBox", Ini("CheckFlashMask"), F::U8, 1),
      Bit("FlashID3CheckBox", Ini("CheckFlashMask"), F::U8, 2),
      Bit("FlashID4CheckBox", Ini("CheckFlashMask"), F::U8, 3),
      Bit("FlashID5CheckBox", Ini("CheckFlashMask"), F::U8, 4),
      Bit("FlashID6CheckBox", Ini("CheckFlashMask"), F::U8, 5),
      Check("TurboMode_CB", Ini("bEnTurboMode")),
      // Device Setting: identity and serial numbers.
      Text("ModelNumLabeledEdit", Ini("ModelNum"), 42),
      Text("FirmwareVerLabeledEdit", Ini("FirmwareVer"), 10),
      // Bound by its text: a stored length outside the spin range survives.
      Int("SNLengthSpinEdit", Ini("iSNLength"), F::U8),
      Text("SerialNumLabeledEdit", Ini("SerialNum"), 22),
      Text("SerialNum_StringEdit", Ini("SerialNum_String"), 22),
      Text("End_SerialNumLabeledEdit", Ini("EndSerialNum"), 22),
      Text("Mount_Time_LE", Ini("sMPTimebitmap"), 22),
      Text("OUILabeledEdit", Ini("OUI"), 8),
      Text("UIDLabeledEdit", Ini("UID"), 12),
      Int("DefectBlockRatioLabeledEdit", Ini("DefRatio"), F::U16),
      // SYS FW Setting: the throttle levels run among the RD page's values.
      Int("throttle_high_LabE", Ini("bthrottle_lv_high"), F::U8),
      Int("throttle_mid_LabE", Ini("bthrottle_lv_mid"), F::U8),
      // Identify Setting: unused firmware options and the hidden bad-block box.
      Check("RemapCheckBox", Ini("RemapEnable")),
      Check("ExtendBlockCheckBox", Ini("enExtendBlock")),
      {"TestFactoryBBCheckBox", Rdt("bTestFactoryBB"), F::U8, W::Check, W::None},
      // The SORT page's first block holds these.
      Check("Download_cbSetRunTime", Rdt("EnRDTSetRunTime")),
      Int("Download_ePatternRunTime", Rdt("NANDTestTime"), F::U16),
      Check("Bad_Block_Threshold_CB", Rdt("BBTh_Bytool")),
      {"OBJ_ChannelCBox", Rdt("bCheckPPChannel"), F::U8, W::Index, W::None},
      {"OBJ_BankCBox", Rdt("bCheckPPBank"), F::U8, W::Index, W::None},
      Check("RefineLDPC_TH_CB", Rdt("EnRefineLDPCTh")),
      Int("AssignLDPCTH_LE", Rdt("SetRefineLDPCTh"), F::U8),
      Check("SortDA_CB", Ini("bTestSwitchMode")),
      Check("CheckFP_CB", Ini("bCheckFlashParam")),
      {"Intel_NandType_RG", Ini("bIntelN28Type"), F::U8, W::Index, W::Index},
      // SYS FW Setting, with the Device and Identify boxes among its rows.
      Check("DisableC2_CheckBox", Ini("bDisableSmartC2")),
      // An index of 7 or more shows no selection; no selection stores 255.
      {"External_type_CB", FwSet("bExThermalSensorType"), F::U8, W::Index, W::Index},
      Int("MaxThermal_LabEdit", Ini("bMaxThermal"), F::U8),
      Int("CurThermal_LabEdit", Ini("bCurThermal"), F::U8),
      Int("MinThermal_LabEdit", Ini("bMinThermal"), F::U8),
      Int("Internal_thermal_value_edit", Ini("bInternalThermal"), F::U8),
      Int("Internal_thermal_Maxvalue_edit", Ini("bInternalMaxThermal"), F::U8),
      Int("Internal_thermal_Minvalue_edit", Ini("bInternalMinThermal"), F::U8),
      Int("Internal_thermal_Scale_edit", Ini("bInternalScale"), F::U8),
      Check("Intel_B0KB_CB", Ini("bEnIntelB0KB")),
      Check("Intel_M26_CB", Ini("bEnIntelM26ToN28")),
      Check("PureSLC_CB", Ini("bEnPureSLC")),
      Check("PureTLC_CB", Ini("bEnPureTLC")),
      Check("PureMLC_CB", Ini("bEnPureMLC")),
      Check("DisableHIPM_CB", Ini("bDisableHIPM")),
      Check("DisableDIPM_CB", Ini("bDisableDIPM")),
      Check("EnablePLD_ChB", Ini("bEnPLD")),
      Check("EnablePLDLockCPU_ChB", Ini("EnPld_lock_cpu")),
      // Only its click handler stores it.
      {"EnablePLP_ChB", Ini("bEnPLP"), F::U8, W::None, W::Check},
      Check("EnableWP_ChB", Ini("WriteProtectAbort")),
      Check("EnableQE_ChB", Ini("QuickErase")),
      Check("EnableAES_ChB", Ini("bEnAES")),
      Check("EnableTCG_ChB", Ini("bEnOPAL")),
      Check("Enable_DS_ChB", Ini("enDeviceSleep")),
      Check("En_VD_CB", Ini("bEnVirtualDieRaid")),
      Check("SN_BarCode_CB", Ini("EnBarCode")),
      Check("WWN_BarCode_CB", Ini("EnBarCodeWWN")),
      Check("DramOnBoard_CB", Ini("bDramOnboard")),
      Check("KeepEraseCount_CB", Ini("enKeepEraseCount")),
      Check("KeepSMARTInfo_CB", Ini("enKeepSmartInfo")),
      Int("MPT_CB_Threshold_LabEdit", Ini("bCB_Threshold"), F::U8),
      Check("Unbalance_CB", Ini("bUnbalance")),
      // Shown only: its click handler stores it.
      {"DieRemap_CB", Ini("bDieRemap"), F::U8, W::None, W::Check},
      Check("QDP_CB", Ini("bQDP")),
      Check("Mount_Time_CB", Ini("bSNMountTime")),
      Check("Del_Partition_CB", Ini("EnDeleteVolumeBeforeMP")),
      Check("En_EndSN_CB", Ini("bEndSN")),
      Check("EnCustomSMART", Ini("EnCustom_SMART")),
      Check("EnSMART05Chkbox", Ini("EnSmart05Enable")),
      Check("EnSMARTC4Chkbox", Ini("EnSmartC4Enable")),
      Check("EnSMARTC7Chkbox", Ini("EnSmartC7Enable")),
      Check("SMART05C4C7Chkbox", Ini("EnSmartDisplayRawDataEnable")),
      Check("EnSMARTA9Chkbox", Ini("EnSmartA9Enable")),
      Check("EnSMARTC3Chbox", Ini("EnSmartC3Enable")),
      Check("EnSMART05Displaybox", Ini("EnSmart05_Display")),
      Check("EnSMARTC3Displaybox", Ini("EnSmartC3_Display")),
      Check("EnSMARTC4Displaybox", Ini("EnSmartC4_Display")),
      Check("EnSMARTC7Displaybox", Ini("EnSmartC7_Display")),
      Hex("ManufactureID_LabEd", Ini("wManufactureID"), F::U16, "%04X"),
      Hex("ProductionID_LabEd", Ini("wProductionID"), F::U16, "%04X"),
      {"limit_SATA_Speed", Ini("bLimitSATASpeed"), F::U8, W::Index, W::Index},
      Int("HSPDCapacity_LabEd", Ini("wHSPDCapacity"), F::U16),
      Int("DCO_LabEd", Ini("wDCO_SYS"), F::U16),
      Int("HSPD_BLK_Qnty_LabEd", Ini("wHSPDC_BLKQnty"), F::U16),
      Int("FW_BLK_Qnty_LabEd", Ini("wFW_BLKQnty"), F::U16),
      Int("FW_SWL_LabEd", Ini("wSWLThreshold"), F::U16),
      Int("FW_SWECThreshold_LabEd", Ini("wswith_ec_Threshold"), F::U16),
      // A value of 3 or more selects the last item.
      {"ConnectorType_RG", Ini("bConnectorType"), F::U8, W::Index, W::Index},
      Check("SATA_Para_CB", Ini("bSATAPara_Customer")),
      // The PHY words and the EQ step reach the record only while the box
      // above is checked (its own step); they are always shown.
      Hex("G1_Emphasis_LabE", Ini("dwG1_Emphasis"), F::U32, "%08X"),
      Hex("G1_Amplitude_LabE", Ini("dwG1_Amplitude"), F::U32, "%08X"),
      Hex("G2_Emphasis_LabE", Ini("dwG2_Emphasis"), F::U32, "%08X"),
      Hex("G2_Amplitude_LabE", Ini("dwG2_Amplitude"), F::U32, "%08X"),
      Hex("G3_Emphasis_LabE", Ini("dwG3_Emphasis"), F::U32, "%08X"),
      Hex("G3_Amplitude_LabE", Ini("dwG3_Amplitude"), F::U32, "%08X"),
      Int("EQ_Step_LE", Ini("bEQ_Step"), F::U8),
      // Shown signed ("%d").
      Int("Read_disturb_LE", Ini("dwRead_Disturb"), F::I32),
      Check("Reset_smart_CB", Ini("EnResetSmart")),
      Check("Set_smart_CB", Ini("EnSetSmart")),
      Bit("Smart_0C_CB", Ini("dwSmartbitmap"), F::U32, 0),
      Bit("Smart_C0_CB", Ini("dwSmartbitmap"), F::U32, 1),
      Bit("Smart_09_CB", Ini("dwSmartbitmap"), F::U32, 2),
      Bit("Smart_E9_CB", Ini("dwSmartbitmap"), F::U32, 3),
      Bit("Smart_EA_CB", Ini("dwSmartbitmap"), F::U32, 4),
      Bit("Smart_F1_CB", Ini("dwSmartbitmap"), F::U32, 5),
      Bit("Smart_F2_CB", Ini("dwSmartbitmap"), F::U32, 6),
      Bit("Smart_A8_CB", Ini("dwSmartbitmap"), F::U32, 7),
      Bit("Smart_B1_CB", Ini("dwSmartbitmap"), F::U32, 8),
      Bit("Smart_05_CB", Ini("dwSmartbitmap"), F::U32, 9),
      Check("SW_THR_Auto_CB", Ini("bEnSwThrAuto")),
      // Statistics edits of the SORT page's third block.
      Int("Adv_LB1_LabE", Rdt("wAdvPerDieTh", 0), F::U16),
      Int("Adv_LB2_LabE", Rdt("wAdvPerDieTh", 1), F::U16),
      Int("Adv_PF_LabE", Rdt("wAdvPerDieTh", 2), F::U16),
      Int("Adv_TP1_LabE", Rdt("wAdvPerDieTh", 3), F::U16),
      Int("Adv_TP2_LabE", Rdt("wAdvPerDieTh", 4), F::U16),
      // Shown only: the capacity grades' thresholds.
      Shown("Sort_Capacity_PlaneFail_LE", Rdt("Capacity_SortPgFailPerPlane"), F::U16),
      Shown("Sort_Capacity_DieFail_LE", Rdt("Capacity_SortMaxBadBlockPerDie"), F::U16),
      Shown("Sort_FullCapacity_PlaneFail_LE", Rdt("FullCapacity_SortPgFailPerPlane"), F::U16),
      Shown("Sort_FullCapacity_DieFail_LE", Rdt("FullCapacity_SortMaxBadBlockPerDie"), F::U16),
      // The last row of both copies.
      Text("KWString_LabE", Ini("KW_String"), 22),
  };
  return rows;
}

// Entry i belongs to entry i of the field list below and follows the order of the dwSmartbitmap
// bits above: Smart_F1 is entry 5 and bit 5. All three have to change together.
constexpr const char* kSmartValueEdits[10] = {"Smart_0C_edit", "Smart_C0_edit", "Smart_09_edit", "Smart_E9_edit",
                                              "Smart_EA_edit", "Smart_F1_edit", "Smart_F2_edit", "Smart_A8_edit",
                                              "Smart_B1_edit", "Smart_05_edit"};
// Each must be a 32-bit field, as the SMART value steps copy exactly four bytes.
constexpr BoundField kSmartValueFields[10] = {
    Ini("dwSmart_0C_Value"), Ini("dwSmart_C0_Value"), Ini("dwSmart_09_Value"), Ini("dwSmart_E9_Value"),
    Ini("dwSmart_EA_Value"), Ini("dwSmart_F1_Value"), Ini("dwSmart_F2_Value"), Ini("dwSmart_A8_Value"),
    Ini("dwSmart_B1_Value"), Ini("dwSmart_05_Value")};

// Position k stands for the same pattern in the boxes, in the edits, in PatternValue and in bit k
// of bPattern_Index4UI.
constexpr const char* kPatternBoxes[5] = {"CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7"};
constexpr const char* kPatternEdits[5] = {"LabeledEdit7", "LabeledEdit8", "LabeledEdit9", "LabeledEdit10", "LabeledEdit11"};
// A template so that one body serves both directions: a const record yields pointers to const for
// unpacking, a mutable one yields writable pointers for packing.
template <class Rdt>
auto* PatternValue(Rdt& r, int k) {
  // The five values are separate members, so their addresses are listed instead of stepping from
  // one to the next. `k` must be 0 to 4; it is not checked.
  decltype(&r.Test_Pattern_Value1) const values[5] = {&r.Test_Pattern_Value1, &r.Test_Pattern_Value2,
                                                       &r.Test_Pattern_Value3, &r.Test_Pattern_Value4,
                                                       &r.Test_Pattern_Value5};
  return values[k];
}
// These bits lie above the count of chosen patterns, which is at most 5 and fits in the low three
// bits, so flags and count share Pattern_Feature without touching each other.
constexpr uint8_t kSequentialBit = 0x10, kRandomBit = 0x20, kPatternEnableBit = 0x80;

// A control the view does not have is passed over.
void SetCheckedIn(BindingView& view, std::string_view name, bool on) {
  if (view.Has(name)) view.SetChecked(name, on);
}
// A name without a table row does nothing and reports nothing, so a control renamed in the table
// has to be renamed in the lists below as well.
void RowToRecordNamed(BindingView& view, std::string_view control, const BindingRecords& r) {
  if (const BindingRow* row = PageBindingRow(control)) RowToRecord(view, *row, r);
}
void RowToControlNamed(BindingView& view, std::string_view control, const BindingRecords& r) {
  if (const BindingRow* row = PageBindingRow(control)) RowToControl(view, *row, r);
}

// Stored by ApplyThermalRule only when one of the three sensor buttons is checked, unlike the
// internal edits below, which it stores regardless.
constexpr const char* kThermalEdits[3] = {"MaxThermal_LabEdit", "CurThermal_LabEdit", "MinThermal_LabEdit"};
constexpr const char* kInternalThermalEdits[4] = {"Internal_thermal_value_edit", "Internal_thermal_Maxvalue_edit",
                                                  "Internal_thermal_Minvalue_edit", "Internal_thermal_Scale_edit"};
// The box that gates these edits is left out, since SataPhyToRecord has to store it before
// deciding whether to read them.
constexpr const char* kSataPhyEdits[7] = {"G1_Emphasis_LabE", "G1_Amplitude_LabE", "G2_Emphasis_LabE", "G2_Amplitude_LabE",
                                          "G3_Emphasis_LabE", "G3_Amplitude_LabE", "EQ_Step_LE"};

}  // namespace

const std::vector<BindingRow>& PageBindingRows() { return Rows(); }

// Names are compared exactly, letter case included, and the first match wins. The pointer leads
// into the static table; nullptr means that the control has no row.
const BindingRow* PageBindingRow(std::string_view control) {
  for (const BindingRow& r : Rows())
    if (r.control == control) return &r;
  return nullptr;
}

// Auto-increment is tested first, so a record with both bSNAutoInc and bSNInherit set shows as
// item 1 or 2, not 3.
int SnInputItemOf(const AP_INIState_t& s) {
  if (s.bSNAutoInc) return s.bSNDecimal ? 1 : 2;
  return s.bSNInherit ? 3 : 0;
}

// Writes all three flags, so no stale one survives: item 2 gives auto-increment 1, decimal 0 and
// inherit 0, which SnInputItemOf reads back as 2. Item 0 and any unexpected index clear all three.
void SetSnInputFlags(AP_INIState_t& s, int item) {
  s.bSNAutoInc = item == 1 || item == 2;
  s.bSNDecimal = item == 1;
  s.bSNInherit = item == 3;
}

// The decimal flag counts only while auto-increment is on, so a leftover value does no harm to the
// shown item.
int UidInputItemOf(const AP_INIState_t& s) {
  if (!s.bUIDAutoInc) return 0;
  return s.bUIDDecimal ? 1 : 2;
}

// Going from item 1 to item 0 leaves bUIDDecimal at 1, yet UidInputItemOf answers 0 because
// auto-increment is off.
void SetUidInputFlags(AP_INIState_t& s, int item) {
  if (item == 1 || item == 2) {
    s.bUIDAutoInc = 1;
    s.bUIDDecimal = item == 1;
  } else {
    s.bUIDAutoInc = 0;  // the decimal flag stays as it was
  }
}

// A code above 3, the 255 of an empty selection included, shows as item 0.
int DriveCurrentItemOf(uint8_t code) { return code <= 3 ? code : 0; }

// Only the whole part is compared, so 120.7 is looked up as 120. A capacity that matches none of
// the 16 entries selects the automatic item.
int IdemaItemOf(float capacity) {
  const double whole = std::trunc(static_cast<double>(capacity));
  for (int p = 0; p < 16; ++p)
    if (whole == kIdemaCapacities[p]) return p;
  return kIdemaAutoItem;
}

// The first two items are crossed: item 0 is code 3 and item 1 is code 2, after which items 2 to 6
// give 4 to 8. Anything else, such as a stored 255, gives -1 for no code.
int ExternalSensorCode(int item) {
  static constexpr int kCodes[7] = {3, 2, 4, 5, 6, 7, 8};
  return item >= 0 && item < 7 ? kCodes[item] : -1;
}

// The range 2 to 8 is exactly what ExternalSensorCode can yield, so a new sensor code has to be
// added in both places. Type 0 and unknown types fall to the default button.
const char* ThermalButtonOf(uint8_t type) {
  if (type == 1) return "Internal_thermal_RB";
  if (type >= 2 && type <= 8) return "External_thermal_RB";
  return "Default_thermal_RB";
}

// Stores the number of chosen patterns plus flags in Pattern_Feature, and which ones were chosen
// in bPattern_Index4UI. With patterns 0 and 2 chosen, random and enabled, the count 2 joins 0x20
// and 0x80 to 0xA2, and the index byte is 5. All five values are stored, chosen or not.
void PackTestPatterns(const PatternControls& c, AP_RDT_Param_t& r) {
  r.Pattern_Feature = 0;
  r.bPattern_Index4UI = 0;
  for (int k = 0; k < 5; ++k) {
    if (c.chosen[k]) ++r.Pattern_Feature;
    *PatternValue(r, k) = static_cast<uint16_t>(HexTextToInt(c.values[k]));
    if (c.chosen[k]) r.bPattern_Index4UI = static_cast<uint8_t>(r.bPattern_Index4UI | (1u << k));
  }
  // The flags are added after the loop, once the count is complete.
  if (c.sequential) r.Pattern_Feature |= kSequentialBit;
  if (c.random) r.Pattern_Feature |= kRandomBit;
  if (c.enabled) r.Pattern_Feature |= kPatternEnableBit;
}

// Which patterns were chosen comes from bPattern_Index4UI alone, because Pattern_Feature holds
// only their number. From 0xA2 and 5 it yields enabled, random, and patterns 0 and 2.
PatternControls UnpackTestPatterns(const AP_RDT_Param_t& r) {
  PatternControls c;
  c.enabled = r.Pattern_Feature & kPatternEnableBit;
  c.random = r.Pattern_Feature & kRandomBit;
  c.sequential = r.Pattern_Feature & kSequentialBit;
  for (int k = 0; k < 5; ++k) {
    c.chosen[k] = (r.bPattern_Index4UI >> k) & 1;
    c.values[k] = HexFormatText("%04X", *PatternValue(r, k));
  }
  return c;
}

// Accepts both the signed and the unsigned 32-bit range: "-1" and "4294967295" both store
// 0xFFFFFFFF, while "4294967296" throws ConversionError.
uint32_t SmartValueOfText(std::string_view text) {
  const int64_t value = TextToInt64(text);
  if (value < INT32_MIN || value > UINT32_MAX)
    throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
  return static_cast<uint32_t>(value);
}

// Changes the record only and leaves bSATAPara_Customer alone; edits already on show keep their
// old text until they are filled again.
void ResetSataPhy(AP_INIState_t& s) {
  s.bEQ_Step = 0;
  s.dwG3_Emphasis = 0x0000F000;
  s.dwG3_Amplitude = 0x00536006;
  s.dwG2_Emphasis = 0;
  s.dwG2_Amplitude = 0x00536006;
  s.dwG1_Emphasis = 0;
  s.dwG1_Amplitude = 0x00536006;
}

// Sets the sensor type from the checked button and then stores the thermal edits. The external
// branch reads the combo box's index from the firmware record, not from the view, so the row of
// External_type_CB must have been copied before.
void ApplyThermalRule(BindingView& view, const BindingRecords& r) {
  AP_FwSet_t& fw = *r.fwSet;
  bool readEdits = true;
  if (CheckedIn(view, "External_thermal_RB")) {
    const int code = ExternalSensorCode(fw.bExThermalSensorType);
    // Index 0 stores type 3. An index without a code, such as 255, leaves the type as it was.
    if (code >= 0) fw.bThermalSensorType = static_cast<uint8_t>(code);
  } else if (CheckedIn(view, "Internal_thermal_RB")) {
    fw.bThermalSensorType = 1;
  } else if (CheckedIn(view, "Default_thermal_RB")) {
    fw.bThermalSensorType = 0;
  } else {
    // With no button checked the type stays, and this step does not read the three external edits.
    readEdits = false;
  }
  if (readEdits)
    for (const char* edit : kThermalEdits) RowToRecordNamed(view, edit, r);
  for (const char* edit : kInternalThermalEdits) RowToRecordNamed(view, edit, r);
}

namespace bindsteps {

// Without the combo box the flags keep their values, so a view lacking that page cannot reset
// them.
void SnInputToRecord(BindingView& view, const BindingRecords& r) {
  if (view.Has("SNInputComboBox")) SetSnInputFlags(*r.settings, view.ItemIndex("SNInputComboBox"));
}
void SnInputToControl(BindingView& view, const BindingRecords& r) {
  if (view.Has("SNInputComboBox")) view.SetItemIndex("SNInputComboBox", SnInputItemOf(*r.settings));
}

void OuiToRecord(BindingView& view, const BindingRecords& r) {
  // Stored first, so that the copy below carries the new OUI and not the previous one.
  RowToRecordNamed(view, "OUILabeledEdit", r);
  // The device record is optional here. The length is that of its own field, so the settings field
  // must be at least as long.
  if (r.devSet && view.Has("OUILabeledEdit")) std::memcpy(r.devSet->OUI, r.settings->OUI, sizeof r.devSet->OUI);
}

// The index goes through SetUidInputFlags, which keeps the decimal flag when auto-increment is
// turned off.
void UidInputToRecord(BindingView& view, const BindingRecords& r) {
  if (view.Has("UIDInputComboBox")) SetUidInputFlags(*r.settings, view.ItemIndex("UIDInputComboBox"));
}
void UidInputToControl(BindingView& view, const BindingRecords& r) {
  if (view.Has("UIDInputComboBox")) view.SetItemIndex("UIDInputComboBox", UidInputItemOf(*r.settings));
}

void DriveCurrentToRecord(BindingView& view, const BindingRecords& r) {
  if (!view.Has("DrvCurrentComboBox")) return;
  const int item = view.ItemIndex("DrvCurrentComboBox");
  // The item's value is its position; no selection stores 255 as `index` does.
  r.settings->DrvCurrent = static_cast<uint8_t>(item);
  // The firmware record holds the same value and is written here too, so that the two cannot drift
  // apart.
  r.fwSet->bDrvCurrent = r.settings->DrvCurrent;
}
void DriveCurrentToControl(BindingView& view, const BindingRecords& r) {
  if (view.Has("DrvCurrentComboBox")) view.SetItemIndex("DrvCurrentComboBox", DriveCurrentItemOf(r.settings->DrvCurrent));
}

// The edit shows the capacity with one decimal while the combo box goes by its whole part, so
// 120.7 shows as "120.7" beside the item chosen for 120.
void IdemaToControl(BindingView& view, const BindingRecords& r) {
  const float capacity = r.settings->fIDEMACapacity;
  if (view.Has("IDEMALabeledEdit")) view.SetText("IDEMALabeledEdit", FloatFormatText("%4.1f", capacity));
  if (view.Has("IDEMAComboBox")) view.SetItemIndex("IDEMAComboBox", IdemaItemOf(capacity));
}

// The position of the first checked button is the mode. If none is checked the stored mode stays.
void PairPageToRecord(BindingView& view, const BindingRecords& r) {
  for (uint8_t mode = 0; mode < 4; ++mode)
    if (CheckedIn(view, kPairPageButtons[mode])) {
      r.rdt->CheckPPTmode = mode;
      return;
    }
}
// A stored mode of 4 or more checks no button and leaves the present choice standing.
void PairPageToControl(BindingView& view, const BindingRecords& r) {
  if (r.rdt->CheckPPTmode < 4) SetCheckedIn(view, kPairPageButtons[r.rdt->CheckPPTmode], true);
}
// Depends on the flash record rather than on a setting, so it has to run again whenever bCellType
// changes.
void PairPageGroupToControl(BindingView& view, const BindingRecords& r) {
  view.SetEnabled("OBJ_CheckPPGGBox", r.flash->bCellType == 1);
}

void HiddenBadBlockBoxesToRecord(BindingView& view, const BindingRecords& r) {
  RowToRecordNamed(view, "TestFactoryBBCheckBox", r);
  if (!view.Has("SkipTestBBCheckBox")) return;
  // The box is stored as exactly 1 or 0, and wTestBBParam returns to 0 in both cases.
  r.rdt->bSkipTestBB = view.Checked("SkipTestBBCheckBox") ? 1 : 0;
  r.rdt->wTestBBParam = 0;
}

// The enable box stands for the whole group: without it nothing is packed, and the stored patterns
// are not overwritten with empty ones.
void TestPatternsToRecord(BindingView& view, const BindingRecords& r) {
  if (!view.Has("Enable_Pattern_CBox")) return;
  PatternControls c;
  c.enabled = view.Checked("Enable_Pattern_CBox");
  c.sequential = CheckedIn(view, "RadioButton11");
  c.random = CheckedIn(view, "RadioButton10");
  for (int k = 0; k < 5; ++k) {
    c.chosen[k] = CheckedIn(view, kPatternBoxes[k]);
    // A missing edit counts as "0", so its pattern value is stored as 0.
    c.values[k] = view.Has(kPatternEdits[k]) ? view.Text(kPatternEdits[k]) : std::string("0");
  }
  PackTestPatterns(c, *r.rdt);
}
void TestPatternsToControl(BindingView& view, const BindingRecords& r) {
  if (!view.Has("Enable_Pattern_CBox")) return;
  const PatternControls c = UnpackTestPatterns(*r.rdt);
  view.SetChecked("Enable_Pattern_CBox", c.enabled);
  // A clear bit changes neither button.
  if (c.random) SetCheckedIn(view, "RadioButton10", true);
  // With both bits set, RadioButton11 is the last one checked.
  if (c.sequential) SetCheckedIn(view, "RadioButton11", true);
  for (int k = 4; k >= 0; --k) SetCheckedIn(view, kPatternBoxes[k], c.chosen[k]);
  for (int k = 0; k < 5; ++k)
    if (view.Has(kPatternEdits[k])) view.SetText(kPatternEdits[k], c.values[k]);
}
// Follows the box on the page and not the record, so it has to run after TestPatternsToControl has
// set that box.
void PatternGroupToControl(BindingView& view, const BindingRecords&) {
  view.SetEnabled("Pattern_GroupBox", CheckedIn(view, "Enable_Pattern_CBox"));
}

void ThermalToRecord(BindingView& view, const BindingRecords& r) { ApplyThermalRule(view, r); }
void ThermalToControl(BindingView& view, const BindingRecords& r) {
  // The combo box is set before: the default button's handler reads it.
  const char* chosen = ThermalButtonOf(r.fwSet->bThermalSensorType);
  // Each button is set explicitly, on or off. The string_view makes this a comparison of texts and
  // not of pointers.
  for (const char* button : kThermalButtons) SetCheckedIn(view, button, std::string_view(button) == chosen);
  // Filled after the buttons, so the record's values are the last ones written to the edits by
  // this step.
  for (const char* edit : kThermalEdits) RowToControlNamed(view, edit, r);
}

// Reads bEnPureTLC from the record, so the row of PureTLC_CB must have been stored before.
// Otherwise the value comes from the same edit that fills wHSPDC_BLKQnty; the cast keeps 16 bits,
// so 65537 would be stored as 1.
void FixedSlcToRecord(BindingView& view, const BindingRecords& r) {
  if (r.settings->bEnPureTLC) r.settings->wHSPDCFixRation = 0;
  else if (view.Has("HSPD_BLK_Qnty_LabEd"))
    r.settings->wHSPDCFixRation = static_cast<uint16_t>(TextToInt(view.Text("HSPD_BLK_Qnty_LabEd")));
}

void SataPhyToRecord(BindingView& view, const BindingRecords& r) {
  // The test below reads the record, so the box has to be stored first; otherwise its previous
  // state would decide.
  RowToRecordNamed(view, "SATA_Para_CB", r);
  if (!r.settings->bSATAPara_Customer) return;
  for (const char* edit : kSataPhyEdits) RowToRecordNamed(view, edit, r);
}

// A text that cannot be converted throws out of the loop, with the values of the edits before it
// already stored.
void SmartValuesToRecord(BindingView& view, const BindingRecords& r) {
  for (int i = 0; i < 10; ++i)
    if (view.Has(kSmartValueEdits[i])) {
      const uint32_t value = SmartValueOfText(view.Text(kSmartValueEdits[i]));
      // Copied as bytes, because the field is reached by its descriptor and not as a typed member.
      std::memcpy(r.Field(kSmartValueFields[i]), &value, sizeof value);
    }
}
// Shows the value unsigned, so one entered as "-1" comes back as 4294967295.
void SmartValuesToControl(BindingView& view, const BindingRecords& r) {
  for (int i = 0; i < 10; ++i)
    if (view.Has(kSmartValueEdits[i])) {
      uint32_t value = 0;
      std::memcpy(&value, r.Field(kSmartValueFields[i]), sizeof value);
      view.SetText(kSmartValueEdits[i], UnsignedText(value));
    }
}

// Only ever disables the box: with any other chip mode it keeps the state it has, and enabling it
// again is left to the caller.
void PureSlcEnableToControl(BindingView& view, const BindingRecords& r) {
  if (r.settings->bChipMode == 0) view.SetEnabled("PureSLC_CB", false);
}

}  // namespace bindsteps
