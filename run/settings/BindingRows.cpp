/*
 * Copies the setting pages' controls into the records and back by walking two ordered step lists.
 * A step either points at a table row, whose word picks the text or number conversion, or at a
 * function for what no word can express. Toward the records, the steps work on private copies that
 * replace the live data only after the last step has returned; toward the controls, they write
 * straight into the view. The step lists point into static row tables, so a table's row order
 * decides which rows a step range takes in. The last functions build the texts of the
 * current-setting display from the same records.
 */
#include "run/settings/BindingRows.h"

#include <cstring>
#include <memory>

#include "base/Logger.h"
#include "run/settings/BindingPages.h"
#include "run/settings/BindingSortPages.h"
#include "run/settings/BindingWords.h"
#include "run/settings/BoundFields.h"
#include "run/engineering/EngineeringCommands.h"
#include "run/production/SerialMask.h"
#include "run/production/TestFunctionList.h"
#include "settings/ApIniState.h"
#include "settings/ApIniStateFields.h"
#include "settings/DevSet.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "settings/RecordFields.h"
#include "tables/FileChecks.h"

// The live name that Live() hands out by address. ControlsToRecords edits a copy of it and assigns
// the result here once its steps are through.
std::string sMPProfileFile;

namespace {

using W = BindWord;
using F = FieldWidth;

constexpr size_t kFileNameText = 260;  // with its terminating zero

using boundfields::Ini;
using boundfields::Rdt;

// Stops at the first zero or at `size`, so an array filled to its last byte with no terminator is
// still read within its bounds.
std::string FieldString(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Zero-extends: bytes the field does not cover stay 0, so a two-byte field of FF FF reads as
// 65535, and its sign comes back only in IntText. A field longer than eight bytes, such as a text
// array, yields just its first eight.
uint64_t ReadField(const uint8_t* p, uint32_t bytes) {
  uint64_t v = 0;
  std::memcpy(&v, p, std::min<uint32_t>(bytes, sizeof v));
  return v;
}

// The low-order bytes of `value` into the field: no range check.
void WriteField(uint8_t* p, uint32_t bytes, uint64_t value) { std::memcpy(p, &value, std::min<uint32_t>(bytes, sizeof value)); }

// The width decides how the raw bits are read: 0xFFFF is "-1" as I16 but "65535" as U16. Widths
// without a case of their own are shown unsigned.
std::string IntText(FieldWidth w, uint64_t raw) {
  switch (w) {
    case F::I16: return DecimalText(static_cast<int16_t>(raw));
    case F::I32: return DecimalText(static_cast<int32_t>(raw));
    default: return UnsignedText(raw);
  }
}

// The text of an 8-bit array cut to what it holds with its zero.
void StoreText(uint8_t* p, uint32_t bytes, std::string text) {
  // A text of 12 characters for a 10-byte array keeps 9, which leaves room for the zero that the
  // memset provides. `bytes` must be at least 1, because `bytes - 1` is unsigned and would wrap.
  if (text.size() >= bytes) text.resize(bytes - 1);
  // Clearing the whole array first also removes the tail of a longer old text, so no stale
  // characters stay behind the new terminator.
  std::memset(p, 0, bytes);
  std::memcpy(p, text.data(), text.size());
}

// Each row gives the control, its field, the field's width, the word for the copy into the record,
// the word for the copy into the control, then a format or a size where the word needs one. The
// order of the rows matters: AddRows takes everything between two named rows, so moving a row can
// move it out of a range or into another. The steps keep pointers to these elements, which stay
// valid because the vector is static and const.
const std::vector<BindingRow>& BoundRows() {
  // BoundRows of the Test Items page, the Main page and outside every page.
  static const std::vector<BindingRow> rows = {
      {"LabeledEditECCThreshold", Ini("ucFlashTestDataPathThreshold"), F::U8, W::Int, W::Int},
      {"Sweep_Loop_LE", Ini("dwNandSweepLoop"), F::I32, W::Int, W::Int},
      {"Sweep_blk_LE", Ini("dwNandSweepBLK"), F::I16, W::Int, W::Int},
      {"Sweep_TH_LE", Ini("ucNandSweepThreshold"), F::U8, W::Int, W::Int},
      {"MaxLBAValue", Ini("SetMaxLBAValue"), F::U64, W::Int64, W::Int64},
      // Filled from the record too, so a loaded expectation is kept.
      {"ModelNumberLabeledEdit", Ini("CheckModelNumberValue"), F::Chars, W::Text, W::Text, nullptr, 42},
      {"FirmwareVersionLabeledEdit", Ini("CheckFirmwareVersionValue"), F::Chars, W::Text, W::Text, nullptr, 10},
      {"LabE_tprogThreshold", Ini("wAssignBLK"), F::U32, W::Hex, W::Hex, "%04X"},
      {"CheckPower_BLK_labE", Ini("wCP_AssignBLK"), F::U16, W::Hex, W::Hex, "%04X"},
      {"CheckPower_End_BLK_labE", Ini("wCP_AssignEndBLK"), F::U16, W::Hex, W::Hex, "%04X"},
      {"CheckPower_Erase_labE", Ini("wCP_Erase_TH"), F::U16, W::Int, W::Int},
      {"CheckPower_Pro_labE", Ini("wCP_Pro_TH"), F::U16, W::Int, W::Int},
      {"CheckPower_Read_labE", Ini("wCP_Read_TH"), F::U16, W::Int, W::Int},
      {"DeviceConut_LabE", Ini("bDeviceCount"), F::U8, W::Int, W::Int},
      {"SNPatternLabeledEdit", Ini("SnCheckPattern"), F::Chars, W::Text, W::Text, nullptr, 40},
      {"SNMaskLabeledEdit", Ini("SnCheckMask"), F::Chars, W::Text, W::Text, nullptr, 40},
      {"SNLengthLabeledEdit", Ini("SnCheckLength"), F::U8, W::Int, W::Int},
      {"WWNPatternLabeledEdit", Ini("WWNCheckPattern"), F::Chars, W::Text, W::Text, nullptr, 20},
      {"WWNMaskLabeledEdit", Ini("WWNCheckMask"), F::Chars, W::Text, W::Text, nullptr, 20},
      {"IDEMACapacityEdit", Ini("CheckIDEMACapacityValue"), F::F32, W::Float, W::Float, "%4.1f"},
      {"RWTestPercentageEdit", Ini("RWTestPercentageValue"), F::U16, W::Int, W::Int},
      {"RWTestPercentageCycleEdit", Ini("RWTestPercentageCycleValue"), F::U16, W::Int, W::Int},
      {"WTestFullCycleEdit", Ini("WTestFullCycleValue"), F::U16, W::Int, W::Int},
      {"RWTestFullCycleEdit", Ini("RWTestFullCycleValue"), F::U16, W::Int, W::Int},
      {"CheckTemperatureValueLabeledEdit", Ini("CheckMaxTemperatureValue"), F::U8, W::Int, W::Int},
      {"Attr1LabeledEdit", Ini("SmartAttrValue1"), F::U32, W::ScanHex, W::ScanHex},
      {"Attr2LabeledEdit", Ini("SmartAttrValue2"), F::U32, W::ScanHex, W::ScanHex},
      {"Attr3LabeledEdit", Ini("SmartAttrValue3"), F::U32, W::ScanHex, W::ScanHex},
      {"Attr4LabeledEdit", Ini("SmartAttrValue4"), F::U32, W::ScanHex, W::ScanHex},
      {"Attr5LabeledEdit", Ini("SmartAttrValue5"), F::U32, W::ScanHex, W::ScanHex},
      {"PartitionCountLabeledEdit", Ini("PartitionCount"), F::U8, W::Int, W::Int},
      {"CheckFlashID_CB", Ini("bCheckFlashID"), F::U8, W::Check, W::Check},
      {"CheckCHCEComp_CB", Ini("bCheckCHCE"), F::U8, W::Check, W::Check},
      {"CheckVID_CB", Ini("bCheckVID"), F::U8, W::Check, W::Check},
      {"CheckUNIC_CB", Ini("bCheckUNIC"), F::U8, W::Check, W::Check},
      {"CheckGPIO_CB", Ini("CheckGPIO"), F::U8, W::Check, W::Check},
      {"FIT_Reset_CB", Ini("bCheckNandReset"), F::U8, W::Check, W::Check},
      {"FIT_SecBuf_CB", Ini("bCheckSectorBuf"), F::U8, W::Check, W::Check},
      {"FIT_ECC_CB", Ini("bCheckECCEngine"), F::U8, W::Check, W::Check},
      {"FIT_DataPath_CB", Ini("bCheckDataPath"), F::U8, W::Check, W::Check},
      {"FIT_NandSweep_CB", Ini("bEnNandSweep"), F::U8, W::Check, W::Check},
      {"ChecktPro_CB", Ini("bChecktProg"), F::U8, W::Check, W::Check},
      {"Check_Intel_M26N28_CB", Ini("bCheckM26N28"), F::U8, W::Check, W::Check},
      {"Check_M26N28_BLK_LabE", Ini("wCheckM26N28AssignBLK"), F::U16, W::Hex, W::Hex, "%04X"},
      {"Select_M26N28_RG", Ini("bSelectM26N28"), F::U8, W::Index, W::Index},
      {"DramTypeComboBox", Ini("bDramProfile"), F::U8, W::Index, W::Index},
      {"VN_LBBThershold_LabE", Ini("wVN_LBBTh"), F::U16, W::Int, W::Int},
      {"VN_PFThershold_LabE", Ini("wVN_PFTh"), F::U16, W::Int, W::Int},
      {"VN_EFThershold_LabE", Ini("wVN_EFTh"), F::U16, W::Int, W::Int},
      {"VN_ECCThershold_LabE", Ini("wVN_ECCTh"), F::U16, W::Int, W::Int},
      {"VN_FBBThershold_LabE", Ini("wVN_FBBTh"), F::U16, W::Int, W::Int},
      {"EnSaveDiskResult_CB", Rdt("EnSaveDiskResult"), F::U8, W::Check, W::Check},
  };
  return rows;
}

// The table above is searched first, then the pages' table, then the SORT pages'. A control name
// present in two tables therefore resolves to the earlier one, and the later row can't be reached
// by name.
const BindingRow* Row(std::string_view control) {
  for (const BindingRow& r : BoundRows())
    if (r.control == control) return &r;
  if (const BindingRow* r = PageBindingRow(control)) return r;
  return SortPageBindingRow(control);
}

// Steps of plain rows, from `first` to `last` of one table, inclusive.
void AddRows(std::vector<BindingStep>& steps, std::string_view first, std::string_view last) {
  // Both names have to come from the same table, since the loop walks from one address to the
  // other. An unknown first name, or a last row that stands before the first, adds no steps and
  // raises no error, so a misspelled name shows up only as controls that are not copied.
  const BindingRow* from = Row(first);
  const BindingRow* to = Row(last);
  for (const BindingRow* r = from; r && r <= to; ++r) steps.push_back({r->control, r, nullptr});
}

// The null row is what marks a special step: the copy loops test `row` first and call the function
// only when it is null.
void AddStep(std::vector<BindingStep>& steps, std::string_view name, SpecialStep step) {
  steps.push_back({name, nullptr, step});
}

// The list and the state of the groups around it are worked out in one go by RebuildTestList from
// the settings and RDT records, so the groups agree with the entries shown.
void TestListToControl(BindingView& view, const BindingRecords& records) {
  const TestListRebuild list = RebuildTestList(*records.settings, *records.rdt);
  if (view.Has("FunCheckListBox")) view.SetListItems("FunCheckListBox", list.entries);
  // Set in both directions on each fill, unlike the power group below, so a group enabled by an
  // earlier record is disabled again when the new one asks for it.
  view.SetEnabled("DramTest_GB", list.dramGroupEnabled);
  // The Check Power group is enabled with the power check, never disabled.
  if (list.checkPowerGroupEnabled) view.SetEnabled("CheckPower_GB", true);
  view.SetVisible("SetMaxLba_GB", list.setMaxLbaGroupVisible);
}

// Does nothing while bUIVarnok is zero, and the display then keeps the texts it had.
void CurrentSettingToControl(BindingView& view, const BindingRecords& records) {
  if (!records.settings->bUIVarnok) return;
  // The capacity text is taken from the edit as it stands in the view, not from a record; a view
  // without that edit gives an empty text. The sort version in the call below is likewise a
  // global, so `records` alone does not determine the result.
  const std::string idema = view.Has("IDEMALabeledEdit") ? view.Text("IDEMALabeledEdit") : std::string();
  for (const CurrentSettingText& t : CurrentSettingTexts(records, gFwVersion.sortVersion, idema))
    if (view.Has(t.control)) view.SetText(t.control, t.text);
}

// Checks the one named button and leaves its neighbours alone; clearing those is left to the radio
// group. A name the view lacks is skipped.
void SetRadio(BindingView& view, std::string_view name) {
  if (view.Has(name)) view.SetChecked(name, true);
}

// A trio of radio buttons for the values 0, 1 and 2: each checked one, in
// order, stores its value; none checked keeps the field.
void ModeToRecord(BindingView& view, const char* const (&names)[3], uint8_t& field) {
  // The loop does not stop at the first hit, so if buttons 0 and 2 both read as checked, the field
  // ends up as 2.
  for (uint8_t v = 0; v < 3; ++v)
    if (view.Has(names[v]) && view.Checked(names[v])) field = v;
}
// A value other than 1 or 2 shows the first button: a stored 7 selects names[0], and a later
// ModeToRecord with that button checked turns the 7 into 0.
void ModeToControl(BindingView& view, const char* const (&names)[3], uint8_t value) {
  SetRadio(view, names[value == 1 ? 1 : value == 2 ? 2 : 0]);
}
// The position in each of the two trios is the stored mode value, so reordering the names would
// change the meaning of records already saved.
constexpr const char* kSnMode[3] = {"SNBarcodeRadioButton", "SNPatternRadioButton", "SNBarcodeAndPatternRadioButton"};
constexpr const char* kWwnMode[3] = {"WWNBarcodeRadioButton", "WWNPatternRadioButton", "WWNBarcodeAndPatternRadioButton"};
// Paired by index with kSmartLongFields below; the two arrays must keep the same order and length.
constexpr const char* kSmartLong[3] = {"Attr6LabeledEdit", "Attr7LabeledEdit", "Attr8LabeledEdit"};

// These three are handled by steps rather than rows because the scanned value goes through
// SignFilled and is written as eight bytes, which the ScanHex word of attributes 1 to 5 does not
// do.
constexpr BoundField kSmartLongFields[3] = {Ini("SmartAttrValue6"), Ini("SmartAttrValue7"), Ini("SmartAttrValue8")};

// Takes the records only to fit the signature of a step; none of them is read.
void BackgroundToControl(BindingView& view, const BindingRecords&) { view.ShowBackground(); }

// Builds the order in which controls are read into the records. Each AddRows names just the ends
// of a run: "LabeledEditECCThreshold" to "FirmwareVersionLabeledEdit" stands for seven rows, the
// sweep, LBA and model rows among them. A row added to a table inside such a run is copied without
// a change here, while one added outside each run is not copied at all. Where two steps touch the
// same field, the later one has the last word.
std::vector<BindingStep> BuildToRecord() {
  std::vector<BindingStep> s;
  AddRows(s, "FlashID1CheckBox", "FlashID6CheckBox");
  AddRows(s, "LabeledEditECCThreshold", "FirmwareVersionLabeledEdit");
  AddRows(s, "TurboMode_CB", "Mount_Time_LE");
  AddStep(s, "SNInputComboBox", bindsteps::SnInputToRecord);
  AddStep(s, "OUILabeledEdit", bindsteps::OuiToRecord);
  AddRows(s, "UIDLabeledEdit", "UIDLabeledEdit");
  AddStep(s, "UIDInputComboBox", bindsteps::UidInputToRecord);
  // The RD page's maps, then their counts.
  AddRows(s, "CHMAP0_CB", "CEMAP7_CB");
  AddStep(s, "MPChannel", bindsteps::MapCountsToRecord);
  AddRows(s, "LabE_tprogThreshold", "CheckPower_Read_labE");
  // The Flash Setting page's vendor, part, channel and bank rows go here.
  AddStep(s, "DrvCurrentComboBox", bindsteps::DriveCurrentToRecord);
  // The Flash Setting page's plane row goes here.
  AddRows(s, "DefectBlockRatioLabeledEdit", "DefectBlockRatioLabeledEdit");
  // The RD page's thresholds hold the two throttle rows of the SYS FW page.
  AddRows(s, "LDPC_RETH_1_Lbed", "throttle_dies_LabE");
  AddRows(s, "throttle_high_LabE", "throttle_mid_LabE");
  AddRows(s, "throttle_hyst_LabE", "throttle_hyst_LabE");
  AddRows(s, "RemapCheckBox", "ExtendBlockCheckBox");
  AddStep(s, "PFormatRadioGroup", bindsteps::PreformatToRecord);
  AddStep(s, "None_CPP_RB", bindsteps::PairPageToRecord);
  AddStep(s, "TestFactoryBBCheckBox", bindsteps::HiddenBadBlockBoxesToRecord);
  // The SORT page's first block, with Identify and RD rows among its own.
  AddRows(s, "Download_ScanFactoryBadCB", "Download_EraseAlCB");
  AddRows(s, "Download_cbSetRunTime", "Download_ePatternRunTime");
  AddRows(s, "Download_OBJ_NANDTestLoopCBox", "Download_OBJ_NANDTestLoopCBox");
  AddRows(s, "Bad_Block_Threshold_CB", "Bad_Block_Threshold_CB");
  AddStep(s, "TLCLoop_LabE", bindsteps::NandLoopsToRecord);
  AddRows(s, "RDT_Read_Loop_LabE", "EndPagetProg_labE");
  AddStep(s, "wSpecialTestCase", bindsteps::SpecialTestCaseToRecord);
  AddRows(s, "OBJ_ChannelCBox", "OBJ_BankCBox");
  AddRows(s, "Download_OBJ_FastSortCBox", "SkipPro_CB");
  AddRows(s, "RefineLDPC_TH_CB", "AssignLDPCTH_LE");
  AddRows(s, "DeviceConut_LabE", "DeviceConut_LabE");
  AddStep(s, "SNBarcodeRadioButton", bindsteps::SnModeToRecord);
  AddRows(s, "SNPatternLabeledEdit", "SNLengthLabeledEdit");
  AddStep(s, "WWNBarcodeRadioButton", bindsteps::WwnModeToRecord);
  AddRows(s, "WWNPatternLabeledEdit", "WWNMaskLabeledEdit");
  // Has no counterpart among the steps of BuildToControl, so a fill from the records does not
  // bring these names back into their edits.
  AddStep(s, "MPProfileEdit", bindsteps::MpImageNamesToRecord);
  AddRows(s, "IDEMACapacityEdit", "CheckTemperatureValueLabeledEdit");
  AddStep(s, "Gen1RadioButton", bindsteps::SataSpeedToRecord);
  AddRows(s, "Attr1LabeledEdit", "Attr5LabeledEdit");
  // Continues the five attribute rows above with attributes 6 to 8, whose fields are written as
  // eight bytes.
  AddStep(s, "Attr6LabeledEdit", bindsteps::SmartLongToRecord);
  AddRows(s, "PartitionCountLabeledEdit", "PartitionCountLabeledEdit");
  AddRows(s, "SortDA_CB", "CheckFP_CB");
  AddRows(s, "CheckFlashID_CB", "Select_M26N28_RG");
  AddRows(s, "Intel_NandType_RG", "Intel_NandType_RG");
  AddRows(s, "DramTypeComboBox", "DramTypeComboBox");
  // The SORT page's second block.
  AddRows(s, "Block_RW_RG", "Block_RW_RG");
  AddStep(s, "Enable_LED_CBox", bindsteps::LedFeatureToRecord);
  AddStep(s, "LabeledEdit1", bindsteps::LedTimesToRecord);
  // The SYS FW page, with Device and Identify boxes among its rows.
  AddRows(s, "DisableC2_CheckBox", "External_type_CB");
  // Must follow the range ending in "External_type_CB": the thermal rule takes the external chip's
  // code from the combo box's index as stored in the record, so run earlier it would work with the
  // previous index.
  AddStep(s, "Default_thermal_RB", bindsteps::ThermalToRecord);
  AddRows(s, "Intel_B0KB_CB", "En_EndSN_CB");
  // The RD page's "FW DPD" values, with the SYS FW page's among them.
  AddRows(s, "EnCustomSMART", "ProductionID_LabEd");
  AddRows(s, "RefreshFreq_LabEd", "RefreshFreq_LabEd");
  AddRows(s, "limit_SATA_Speed", "limit_SATA_Speed");
  AddRows(s, "def_percentage_LabEd", "HeaderBlockRefreshThreshold_LabEd");
  AddRows(s, "HSPDCapacity_LabEd", "FW_BLK_Qnty_LabEd");
  AddStep(s, "wHSPDCFixRation", bindsteps::FixedSlcToRecord);
  AddRows(s, "GoodSuperBlocknum_LabEd", "RmpPartialTHR_LabE");
  AddRows(s, "FW_SWL_LabEd", "FW_SWECThreshold_LabEd");
  AddRows(s, "FW_Cuttype_LabEd", "LPS_LabEd");
  AddRows(s, "ConnectorType_RG", "ConnectorType_RG");
  AddStep(s, "SATA_Para_CB", bindsteps::SataPhyToRecord);
  AddRows(s, "Read_disturb_pc_LE", "Read_disturb_pc_LE");
  AddRows(s, "Read_disturb_LE", "Read_disturb_LE");
  AddRows(s, "NormalFactor_LE", "EnSSC_CB");
  AddRows(s, "Reset_smart_CB", "Smart_05_CB");
  AddStep(s, "Smart_0C_edit", bindsteps::SmartValuesToRecord);
  // The SORT page's fourth block begins: the level switches.
  AddRows(s, "Bin1_CB", "Bin5_CB");
  AddRows(s, "SW_THR_Auto_CB", "SW_THR_Auto_CB");
  AddStep(s, "Enable_Pattern_CBox", bindsteps::TestPatternsToRecord);
  // The SORT page's third block, with RD and Identify rows among its own.
  AddRows(s, "RDTLDPC1LabE", "FullincludeEasy_CB");
  AddRows(s, "RunningDelay_LE", "Advance_TH_CB");
  AddStep(s, "Advance_PG_TH", bindsteps::EasyResultToRecord);
  AddRows(s, "Adv_LB1_LabE", "Adv_TP2_LabE");
  AddRows(s, "AdjustBBThreshold_CB", "AdjustBBThreshold_CB");
  AddStep(s, "RDT_RB", bindsteps::ResultFilterToRecord);
  // The rest of the fourth block among the Main page's thresholds.
  AddRows(s, "VN_LBBThershold_LabE", "VN_FBBThershold_LabE");
  AddRows(s, "RDT_Bin_CB", "EraseAllCheckBad_CB");
  AddRows(s, "EnSaveDiskResult_CB", "EnSaveDiskResult_CB");
  AddRows(s, "KWString_LabE", "KWString_LabE");
  return s;
}

// Not a mirror of BuildToRecord: filling a control can run its change handler, which reads or
// writes other controls, so the order here is part of the result. Several runs that are one range
// there are cut into pieces here, for example "TurboMode_CB" to "Mount_Time_LE". A new row must be
// checked against both lists, since it can lie inside a range of one and in a gap of the other,
// and would then be saved but not shown.
std::vector<BindingStep> BuildToControl() {
  std::vector<BindingStep> s;
  AddStep(s, "ProdModalPanel", bindsteps::ProductPanelToControl);
  AddStep(s, "OBJ_CheckPPGGBox", bindsteps::PairPageGroupToControl);
  AddStep(s, "DummyProgram_Panel", bindsteps::DummyProgramToControl);
  AddRows(s, "DramTypeComboBox", "DramTypeComboBox");
  AddStep(s, "AlignmentSpeedButton", bindsteps::SpeedButtonsToControl);
  AddRows(s, "TurboMode_CB", "TurboMode_CB");
  AddStep(s, "FunCheckListBox", TestListToControl);
  AddRows(s, "FlashID1CheckBox", "FlashID6CheckBox");
  AddRows(s, "LabeledEditECCThreshold", "FirmwareVersionLabeledEdit");
  AddRows(s, "ModelNumLabeledEdit", "FirmwareVerLabeledEdit");
  AddRows(s, "SerialNumLabeledEdit", "Mount_Time_LE");
  AddRows(s, "CHMAP0_CB", "CEMAP7_CB");
  AddStep(s, "SNInputComboBox", bindsteps::SnInputToControl);
  AddRows(s, "SNLengthSpinEdit", "SNLengthSpinEdit");
  AddRows(s, "OUILabeledEdit", "UIDLabeledEdit");
  AddStep(s, "UIDInputComboBox", bindsteps::UidInputToControl);
  // The Flash Setting page's part selection, channel and bank go here.
  AddStep(s, "DrvCurrentComboBox", bindsteps::DriveCurrentToControl);
  // The Flash Setting page's plane, interface and TMC rows go here.
  AddRows(s, "DefectBlockRatioLabeledEdit", "DefectBlockRatioLabeledEdit");
  // Has to stay ahead of the "CurrentSetting_FW" step, which reads this edit back from the view.
  AddStep(s, "IDEMALabeledEdit", bindsteps::IdemaToControl);
  AddRows(s, "Sort_Capacity_PlaneFail_LE", "Sort_FullCapacity_DieFail_LE");
  AddRows(s, "LDPC_RETH_1_Lbed", "throttle_dies_LabE");
  AddRows(s, "throttle_high_LabE", "throttle_mid_LabE");
  AddRows(s, "throttle_hyst_LabE", "throttle_hyst_LabE");
  AddRows(s, "LabE_tprogThreshold", "CheckPower_Read_labE");
  AddRows(s, "Block_RW_RG", "Block_RW_RG");
  AddStep(s, "Enable_LED_CBox", bindsteps::LedFeatureToControl);
  AddStep(s, "LabeledEdit1", bindsteps::LedTimesToControl);
  AddRows(s, "RemapCheckBox", "ExtendBlockCheckBox");
  AddStep(s, "PFormatRadioGroup", bindsteps::PreformatToControl);
  AddStep(s, "None_CPP_RB", bindsteps::PairPageToControl);
  AddRows(s, "Download_ScanFactoryBadCB", "Download_EraseAlCB");
  AddRows(s, "Download_cbSetRunTime", "Download_ePatternRunTime");
  AddRows(s, "Download_OBJ_NANDTestLoopCBox", "Download_OBJ_NANDTestLoopCBox");
  AddRows(s, "Bad_Block_Threshold_CB", "Bad_Block_Threshold_CB");
  AddRows(s, "RDT_Read_Loop_LabE", "EndPagetProg_labE");
  AddStep(s, "wSpecialTestCase", bindsteps::SpecialTestCaseToControl);
  AddRows(s, "RefineLDPC_TH_CB", "AssignLDPCTH_LE");
  AddRows(s, "DeviceConut_LabE", "DeviceConut_LabE");
  // The loops come last in the first block: their change handler writes
  // the total box, which the SLC and non-SLC texts then agree with.
  AddStep(s, "TLCLoop_LabE", bindsteps::NandLoopsToControl);
  AddRows(s, "Download_OBJ_FastSortCBox", "SkipPro_CB");
  AddStep(s, "SNBarcodeRadioButton", bindsteps::SnModeToControl);
  AddRows(s, "SNPatternLabeledEdit", "SNLengthLabeledEdit");
  AddStep(s, "WWNBarcodeRadioButton", bindsteps::WwnModeToControl);
  AddRows(s, "WWNPatternLabeledEdit", "WWNMaskLabeledEdit");
  AddRows(s, "IDEMACapacityEdit", "CheckTemperatureValueLabeledEdit");
  AddStep(s, "Gen1RadioButton", bindsteps::SataSpeedToControl);
  AddRows(s, "Attr1LabeledEdit", "Attr5LabeledEdit");
  AddStep(s, "Attr6LabeledEdit", bindsteps::SmartLongToControl);
  AddRows(s, "PartitionCountLabeledEdit", "PartitionCountLabeledEdit");
  AddRows(s, "SortDA_CB", "CheckFP_CB");
  AddRows(s, "CheckFlashID_CB", "Select_M26N28_RG");
  AddRows(s, "Intel_NandType_RG", "Intel_NandType_RG");
  // The SYS FW page in its own order of the fill.
  AddRows(s, "DisableC2_CheckBox", "DisableC2_CheckBox");
  AddRows(s, "MaxThermal_LabEdit", "MinThermal_LabEdit");
  AddRows(s, "DisableHIPM_CB", "DisableDIPM_CB");
  AddRows(s, "Internal_thermal_value_edit", "Intel_M26_CB");
  // The combo box before the radio buttons: the default button's handler reads it.
  AddRows(s, "External_type_CB", "External_type_CB");
  AddStep(s, "Default_thermal_RB", bindsteps::ThermalToControl);
  AddRows(s, "PureSLC_CB", "PureMLC_CB");
  AddRows(s, "EnablePLD_ChB", "Unbalance_CB");
  AddRows(s, "DieRemap_CB", "DieRemap_CB");
  AddRows(s, "Mount_Time_CB", "Del_Partition_CB");
  AddRows(s, "QDP_CB", "QDP_CB");
  AddRows(s, "En_EndSN_CB", "ProductionID_LabEd");
  AddRows(s, "RefreshFreq_LabEd", "RefreshFreq_LabEd");
  AddRows(s, "limit_SATA_Speed", "limit_SATA_Speed");
  AddRows(s, "def_percentage_LabEd", "HeaderBlockRefreshThreshold_LabEd");
  AddRows(s, "HSPDCapacity_LabEd", "FW_BLK_Qnty_LabEd");
  AddRows(s, "GoodSuperBlocknum_LabEd", "RmpPartialTHR_LabE");
  AddRows(s, "FW_SWL_LabEd", "FW_SWECThreshold_LabEd");
  AddRows(s, "FW_Cuttype_LabEd", "Read_disturb_pc_LE");
  AddRows(s, "Read_disturb_LE", "Read_disturb_LE");
  AddRows(s, "NormalFactor_LE", "EnSSC_CB");
  AddRows(s, "ConnectorType_RG", "EQ_Step_LE");
  AddStep(s, "BackGroundPanel", BackgroundToControl);
  // Runs after the identity rows and the IDEMA step because it repeats the capacity text found in
  // the view; moved ahead of them, it would show the capacity of the previous fill.
  AddStep(s, "CurrentSetting_FW", CurrentSettingToControl);
  AddRows(s, "Reset_smart_CB", "Smart_05_CB");
  AddStep(s, "Smart_0C_edit", bindsteps::SmartValuesToControl);
  AddRows(s, "Bin1_CB", "Bin5_CB");
  AddRows(s, "SW_THR_Auto_CB", "SW_THR_Auto_CB");
  // The name is only a label here and no control's name: the copy loop calls the function without
  // passing it, and the function finds its controls itself.
  AddStep(s, "PureSLC_CB.Enabled", bindsteps::PureSlcEnableToControl);
  AddStep(s, "Enable_Pattern_CBox", bindsteps::TestPatternsToControl);
  // The SORT page's third block shows the thresholds in an order of its own.
  AddRows(s, "RDTLDPC1LabE", "BadPlaneLabE");
  AddRows(s, "PgPlaneMaxLabE", "ErDriveMaxLabE");
  AddRows(s, "FBadDieLabE", "FBadDieLabE");
  AddRows(s, "Retry_CB", "SuperDie_CB");
  AddRows(s, "FullincludeEasy_CB", "FullincludeEasy_CB");
  AddRows(s, "EnFastBLKCheck_CB", "FastBLKCSBits_LE");
  AddRows(s, "RunningDelay_LE", "Advance_Threm_TH");
  AddRows(s, "Adv_LB1_LabE", "Adv_TP2_LabE");
  AddRows(s, "AdjustBBThreshold_CB", "AdjustBBThreshold_CB");
  AddStep(s, "RDT_RB", bindsteps::ResultFilterToControl);
  AddStep(s, "LED_GroupBox", bindsteps::LedGroupToControl);
  AddStep(s, "Pattern_GroupBox", bindsteps::PatternGroupToControl);
  AddRows(s, "VN_LBBThershold_LabE", "VN_FBBThershold_LabE");
  AddRows(s, "RDT_Bin_CB", "EraseAllCheckBad_CB");
  AddRows(s, "EnSaveDiskResult_CB", "EnSaveDiskResult_CB");
  AddRows(s, "KWString_LabE", "KWString_LabE");
  return s;
}

}  // namespace

// A field is stored as a record kind and a byte offset, not as an address, which is why the same
// row works on the live records and on the scratch copies alike. The pointer for `f.record` must
// be set, as it is not tested. The two file names and the DevSet record can't be reached this way,
// only by special steps.
uint8_t* BindingRecords::Field(const BoundField& f) const {
  uint8_t* base = nullptr;
  switch (f.record) {
    case BindRecord::IniState: base = reinterpret_cast<uint8_t*>(settings); break;
    case BindRecord::RdtParam: base = reinterpret_cast<uint8_t*>(rdt); break;
    case BindRecord::FwSet: base = reinterpret_cast<uint8_t*>(fwSet); break;
    case BindRecord::Flash: base = reinterpret_cast<uint8_t*>(flash); break;
  }
  return base + f.offset;
}

// Gathers the addresses of the global records without owning or copying anything, so a write
// through the result changes the program's settings at once. The order has to follow the member
// order of BindingRecords.
BindingRecords BindingRecords::Live() {
  return {&AP_INIState, &AP_RDT_Param, &AP_FwSet, &AP_Flash, &sMPProfileFile, &sMPDpdFile, &AP_DevSet};
}

// Built once, on the first call, which also builds the row tables it points into. After that the
// list is read-only and shared by all copies.
const std::vector<BindingStep>& ControlsToRecordSteps() {
  static const std::vector<BindingStep> steps = BuildToRecord();
  return steps;
}

const std::vector<BindingStep>& RecordToControlsSteps() {
  static const std::vector<BindingStep> steps = BuildToControl();
  return steps;
}

// Joins the tables in the same order in which Row searches them. The elements are copies, so their
// addresses differ from the row pointers held by the steps; compare by control name, not by
// pointer.
const std::vector<BindingRow>& AllBindingRows() {
  static const std::vector<BindingRow> all = [] {
    std::vector<BindingRow> rows = BoundRows();
    rows.insert(rows.end(), PageBindingRows().begin(), PageBindingRows().end());
    rows.insert(rows.end(), SortPageBindingRows().begin(), SortPageBindingRows().end());
    return rows;
  }();
  return all;
}

// A row with no word for this direction, or whose control is not in the view, leaves its field as
// it was. In the text words the conversion runs before the write, so one that throws leaves the
// field untouched and the exception goes on to the caller.
void RowToRecord(BindingView& view, const BindingRow& row, const BindingRecords& records) {
  if (row.toRecord == W::None || !view.Has(row.control)) return;
  uint8_t* p = records.Field(row.field);
  const uint32_t bytes = row.field.bytes;
  switch (row.toRecord) {
    // Widening through a signed type keeps the sign in fields of any width: -1 fills a two-byte
    // field with FF FF and an eight-byte one with eight FF bytes. Since only the low-order bytes
    // are kept, 300 in a one-byte field is stored as 44.
    case W::Int: WriteField(p, bytes, static_cast<uint64_t>(static_cast<int64_t>(TextToInt(view.Text(row.control))))); break;
    case W::Int64: WriteField(p, bytes, static_cast<uint64_t>(TextToInt64(view.Text(row.control)))); break;
    case W::Hex: WriteField(p, bytes, static_cast<uint64_t>(static_cast<int64_t>(HexTextToInt(view.Text(row.control))))); break;
    case W::ScanHex: WriteField(p, bytes, ScanHexText(view.Text(row.control))); break;
    case W::Float: {
      const float value = TextToFloat(view.Text(row.control));
      // Copies the four bytes of a float whatever `bytes` says, so a Float row must name a field
      // of exactly that size.
      std::memcpy(p, &value, sizeof value);
      break;
    }
    case W::Check: WriteField(p, bytes, view.Checked(row.control) ? 1 : 0); break;
    // The index is cut to the field like any number, so an index of -1 is stored as 0xFF in a
    // one-byte field.
    case W::Index: WriteField(p, bytes, static_cast<uint64_t>(static_cast<int64_t>(view.ItemIndex(row.control)))); break;
    // `arg` is the text's size including its zero, and the smaller of it and the field's size
    // applies: with 42, at most 41 characters are kept. A Text row must therefore give a nonzero
    // `arg`.
    case W::Text: StoreText(p, std::min<uint32_t>(bytes, static_cast<uint32_t>(row.arg)), view.Text(row.control)); break;
    case W::Bit: {
      // Several rows can share one field, a bit each. An unchecked box only leaves its bit alone,
      // so the row with `clearsField` must come first in its group to wipe the old bits. From
      // 0x07, a clearing row for bit 0 that is checked gives 0x01, an unchecked bit 1 changes
      // nothing, and a checked bit 2 gives 0x05. If the clearing row's control is missing, the
      // early return skips the wipe too.
      uint64_t value = row.clearsField ? 0 : ReadField(p, bytes);
      if (view.Checked(row.control)) value |= uint64_t{1} << row.arg;
      WriteField(p, bytes, value);
      break;
    }
    case W::None: break;
  }
}

// Uses the row's second word, which may differ from the first: rows made by Shown are displayed
// here while their way into the record is a step of its own.
void RowToControl(BindingView& view, const BindingRow& row, const BindingRecords& records) {
  if (row.toControl == W::None || !view.Has(row.control)) return;
  const uint8_t* p = records.Field(row.field);
  // Read ahead for all words, though Float and Text go back to `p` themselves; for a long text
  // array this is just its first eight bytes, left unused.
  const uint64_t raw = ReadField(p, row.field.bytes);
  switch (row.toControl) {
    // The raw value was zero-extended, so a negative number reappears only if the row's width is a
    // signed one that matches the field's size.
    case W::Int: view.SetText(row.control, IntText(row.width, raw)); break;
    case W::Int64: view.SetText(row.control, UnsignedText(raw)); break;
    // Hex and Float rows must carry a format, since it is passed on as it is: "%04X" shows 26 as
    // "001A". ScanHex rows need none, as theirs is fixed below and shows "0x1A".
    case W::Hex: view.SetText(row.control, HexFormatText(row.format, static_cast<uint32_t>(raw))); break;
    case W::ScanHex: view.SetText(row.control, HexFormatText("0x%X", static_cast<uint32_t>(raw))); break;
    case W::Float: {
      float value = 0;
      std::memcpy(&value, p, sizeof value);
      view.SetText(row.control, FloatFormatText(row.format, value));
      break;
    }
    // Any nonzero value shows as checked, and the copy back stores 1, so a field that held 2 comes
    // out of a fill and a save as 1.
    case W::Check: view.SetChecked(row.control, raw != 0); break;
    case W::Index: view.SetItemIndex(row.control, static_cast<int>(raw)); break;
    case W::Text:
      view.SetText(row.control, FieldString(reinterpret_cast<const char*>(p), std::min<uint32_t>(row.field.bytes, static_cast<uint32_t>(row.arg))));
      break;
    // Picks out one bit and ignores the rest: of 0x05, the rows for bits 0 and 2 are checked and
    // the row for bit 1 is not.
    case W::Bit: view.SetChecked(row.control, (raw >> row.arg) & 1); break;
    case W::None: break;
  }
}

// All or nothing with regard to the conversions: if a step throws, the scratch copies are dropped
// and no live record has changed. They start out as copies of the live data, so fields without a
// control in this view keep their values. Apart from devSet, the pointers in `live` must not be
// null.
void ControlsToRecords(BindingView& view, const BindingRecords& live) {
  auto settings = std::make_unique<AP_INIState_t>(*live.settings);
  auto rdt = std::make_unique<AP_RDT_Param_t>(*live.rdt);
  auto fwSet = std::make_unique<AP_FwSet_t>(*live.fwSet);
  auto flash = std::make_unique<AP_Flash_t>(*live.flash);
  std::string profile = *live.mpProfileFile, dpd = *live.mpDpdFile;
  std::unique_ptr<AP_DevSet_t> devSet = live.devSet ? std::make_unique<AP_DevSet_t>(*live.devSet) : nullptr;
  // The steps see these copies under the same type as the live records, so a step must write
  // through its argument; one that wrote to a global directly would escape the rollback.
  const BindingRecords scratch{settings.get(), rdt.get(), fwSet.get(), flash.get(), &profile, &dpd, devSet.get()};
  for (const BindingStep& step : ControlsToRecordSteps()) {
    if (step.row) RowToRecord(view, *step.row, scratch);
    else step.special(view, scratch);
  }
  // Every row converted: now the records take them, all at once.
  std::memcpy(static_cast<void*>(live.settings), settings.get(), sizeof *settings);
  // The records are taken over byte by byte, so they must stay plain data: a member that owns
  // memory, such as a std::string, would end up shared with the scratch copy and be freed twice.
  std::memcpy(static_cast<void*>(live.rdt), rdt.get(), sizeof *rdt);
  std::memcpy(static_cast<void*>(live.fwSet), fwSet.get(), sizeof *fwSet);
  std::memcpy(static_cast<void*>(live.flash), flash.get(), sizeof *flash);
  *live.mpProfileFile = profile;
  *live.mpDpdFile = dpd;
  // The copy exists only when `live` brought a DevSet record, so this test covers both pointers.
  if (devSet) std::memcpy(static_cast<void*>(live.devSet), devSet.get(), sizeof *devSet);
}

// There is no staging in this direction: if a step throws, the controls filled before it keep
// their new contents and the later ones keep their old.
void RecordsToControls(BindingView& view, const BindingRecords& records) {
  for (const BindingStep& step : RecordToControlsSteps()) {
    if (step.row) RowToControl(view, *step.row, records);
    else step.special(view, records);
  }
}

// The first flag found set wins, in the order of the tests: with enEarlyBad and enAutoInherit both
// set the result is 0. The result always lies in 0..5, which CurrentSettingTexts relies on when it
// uses it as an array index.
int PreformatItemOf(const AP_INIState_t& s) {
  if (s.enEarlyBad) return 0;
  if (s.enEraseReBuildBad) return 2;
  if (s.enInheritRDT) return 3;
  if (s.enInheritSORTING) return 4;
  if (s.enAutoInherit) return 5;
  return 1;  // enLaterToEarly is not read: all clear is "Inherit FW BB" too
}

// An item in 0..5 sets its own flag and clears the other five, so a record with several flags set
// is tidied by a save. Any other item, such as -1 for no selection, clears all six, and
// PreformatItemOf then reads that back as item 1.
void SetPreformatFlags(AP_INIState_t& s, int item) {
  s.enEarlyBad = item == 0;
  s.enLaterToEarly = item == 1;
  s.enEraseReBuildBad = item == 2;
  s.enInheritRDT = item == 3;
  s.enInheritSORTING = item == 4;
  s.enAutoInherit = item == 5;
}

namespace bindsteps {

void PreformatToRecord(BindingView& view, const BindingRecords& r) {
  if (view.Has("PFormatRadioGroup")) SetPreformatFlags(*r.settings, view.ItemIndex("PFormatRadioGroup"));
}
void PreformatToControl(BindingView& view, const BindingRecords& r) {
  if (view.Has("PFormatRadioGroup")) view.SetItemIndex("PFormatRadioGroup", PreformatItemOf(*r.settings));
}
void SnModeToRecord(BindingView& view, const BindingRecords& r) { ModeToRecord(view, kSnMode, r.settings->SnCheckMode); }
void SnModeToControl(BindingView& view, const BindingRecords& r) { ModeToControl(view, kSnMode, r.settings->SnCheckMode); }
void WwnModeToRecord(BindingView& view, const BindingRecords& r) { ModeToRecord(view, kWwnMode, r.settings->WWNCheckMode); }
void WwnModeToControl(BindingView& view, const BindingRecords& r) { ModeToControl(view, kWwnMode, r.settings->WWNCheckMode); }

void SataSpeedToRecord(BindingView& view, const BindingRecords& r) {
  // Both buttons must be there because 3 is reached by elimination; otherwise a view without them
  // would overwrite the stored mode with 3.
  if (!view.Has("Gen1RadioButton") || !view.Has("Gen2RadioButton")) return;
  // The third button is never asked: if neither of the first two is checked, the mode becomes 3.
  r.settings->CheckSATASpeedMode = view.Checked("Gen1RadioButton") ? 1 : view.Checked("Gen2RadioButton") ? 2 : 3;
}
void SataSpeedToControl(BindingView& view, const BindingRecords& r) {
  const uint8_t mode = r.settings->CheckSATASpeedMode;
  // Anything but 1 and 2 shows the third button, so a stored 0 appears as Gen3 and is saved as 3
  // afterwards.
  SetRadio(view, mode == 1 ? "Gen1RadioButton" : mode == 2 ? "Gen2RadioButton" : "Gen3RadioButton");
}

// Each edit is handled on its own, so a missing one keeps its field. The write is always eight
// bytes long, and the three fields must be that wide.
void SmartLongToRecord(BindingView& view, const BindingRecords& r) {
  for (int i = 0; i < 3; ++i)
    if (view.Has(kSmartLong[i]))
      WriteField(r.Field(kSmartLongFields[i]), 8, SignFilled(ScanHexText(view.Text(kSmartLong[i]))));
}
// Shows the low 32 bits only, at most eight digits after "0x"; the upper half of the field never
// appears in the edit.
void SmartLongToControl(BindingView& view, const BindingRecords& r) {
  for (int i = 0; i < 3; ++i)
    if (view.Has(kSmartLong[i]))
      view.SetText(kSmartLong[i], HexFormatText("0x%X", static_cast<uint32_t>(ReadField(r.Field(kSmartLongFields[i]), 8))));
}

// During ControlsToRecords the targets are the scratch strings, so the live names change only when
// the whole copy succeeds.
void MpImageNamesToRecord(BindingView& view, const BindingRecords& r) {
  auto take = [&view](const char* name, std::string& target) {
    if (!view.Has(name)) return;
    std::string text = view.Text(name);
    // A name of 300 characters is cut to 259, the most that fits a buffer of kFileNameText
    // characters with its zero.
    if (text.size() >= kFileNameText) text.resize(kFileNameText - 1);
    target = text;
  };
  take("MPProfileEdit", *r.mpProfileFile);
  take("MPDpdEdit", *r.mpDpdFile);
}

// The model "QV" hides the panel; any other model, an empty one included, becomes its caption and
// shows it.
void ProductPanelToControl(BindingView& view, const BindingRecords& r) {
  if (!view.Has("ProdModalPanel")) return;
  const std::string model = FieldString(r.settings->ProductModel, sizeof r.settings->ProductModel);
  if (model == "QV") {
    view.SetVisible("ProdModalPanel", false);
  } else {
    view.SetCaption("ProdModalPanel", model);
    view.SetVisible("ProdModalPanel", true);
  }
  // Comes last so that it replaces the model caption set above. It changes the caption alone;
  // whether the panel is visible was already decided by the model.
  if (r.settings->bEnRecovery) view.SetCaption("ProdModalPanel", "RecoveryMode");
}

// Hides the panel on each fill, whatever the records hold.
void DummyProgramToControl(BindingView& view, const BindingRecords&) { view.SetVisible("DummyProgram_Panel", false); }

void SpeedButtonsToControl(BindingView& view, const BindingRecords& r) {
  const AP_INIState_t& s = *r.settings;
  const std::pair<const char*, bool> buttons[] = {{"AlignmentSpeedButton", s.EnAutoAlignment != 0},
                                                  {"PortMappingButton", s.EnAutoAlignmentByPortMapping != 0},
                                                  {"PowerMappingButton", s.bEnPowerOnSeq != 0},
                                                  {"PinSpeedButton", s.EnPinMapping != 0}};
  // Each button is looked up by itself, so a view that has only some of the four still gets the
  // right state for those.
  for (const auto& [name, down] : buttons)
    if (view.Has(name)) view.SetDown(name, down);
}

}  // namespace bindsteps

// The vendor code is the position in the list, so new names belong at the end: one inserted
// earlier would rename all codes after it. With seven names, code 6 gives the last one and code 7
// gives "Unknown".
std::string FlashVendorText(uint8_t vendor) {
  static const char* const kNames[] = {"Micron", "Samsung", "Toshiba", "Hynix", "Intel", "SanDisk", "YMTC"};
  return vendor < std::size(kNames) ? kNames[vendor] : "Unknown";
}

// Works out the serial number for display from the mask, the stored serial and the time bitmap
// text, and leaves the record unchanged. The mask and the result both go to the debug log, so each
// call adds two lines there.
std::string CurrentSettingSerial(const AP_INIState_t& s) {
  const std::string mask = FieldString(s.SerialNum_String, sizeof s.SerialNum_String);
  MptDbgPrint("######### - SerialNum Mask = %s \n", mask.c_str());
  const std::string serial = ApplySerialMask(mask, FieldString(s.SerialNum, sizeof s.SerialNum),
                                             FieldString(s.sMPTimebitmap, sizeof s.sMPTimebitmap), kSerialMaskBytes);
  MptDbgPrint("######### - SN_temp = %s \n", serial.c_str());
  return serial;
}

// Pairs each display control with its text but touches no control itself; CurrentSettingToControl
// puts the texts into the view. The RDT version and the capacity text come in as arguments because
// the records do not supply them.
std::vector<CurrentSettingText> CurrentSettingTexts(const BindingRecords& r, const std::string& rdtVersion,
                                                    const std::string& idemaText) {
  const AP_INIState_t& s = *r.settings;
  const uint8_t* id = r.fwSet->abFlashID;
  // Six two-digit bytes and five commas make 17 characters, 18 with the zero, so the buffer has
  // room to spare.
  char idText[32];
  std::snprintf(idText, sizeof idText, "%02X,%02X,%02X,%02X,%02X,%02X", id[0], id[1], id[2], id[3], id[4], id[5]);
  // Indexed by the item from PreformatItemOf, so the six names must stay in the order of items 0
  // to 5; an item added there needs a name here as well.
  static const char* const kPreformat[] = {"Factory Defect BB", "Inherit FW BB", "Erase Search",
                                           "Inherit RDT BB",    "Inherit Sorting BB", "Auto Inherit BB"};
  return {
      {"CurrentSetting_FW", FieldString(s.FirmwareVer, sizeof s.FirmwareVer)},
      {"CurrentSetting_RDT", rdtVersion},
      {"CurrentSetting_CEN", UnsignedText(s.bLunNumCount)},
      {"CurrentSetting_ID", idText},
      {"CurrentSetting_MN", FieldString(s.ModelNum, sizeof s.ModelNum)},
      {"CurrentSetting_SN", CurrentSettingSerial(s)},
      {"CurrentSetting_IEMA", idemaText},
      {"CurrentSetting_Preformat", kPreformat[PreformatItemOf(s)]},
      {"CurrentSetting_Verdor", FlashVendorText(r.flash->bFlashVendor)},
      {"CurrentSetting_type", FieldString(s.FlashFullName, sizeof s.FlashFullName)},
  };
}
