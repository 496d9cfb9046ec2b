/*
 * Turns the settings records into an ordered list of control changes by way of a fixed table.
 * FromRecords copies the flags into a plain ShowInputs, and ShowChanges asks each table row for
 * its state and emits the matching change. Several rows name the same control and property, so the
 * changes have to be applied in table order for the last one to win. The other functions are small
 * text and layout helpers, except ApplyShowRecordRules, which writes to the shared record: it
 * stamps the time and clears test items whose feature is off.
 */
#include "run/settings/ShowRules.h"
#include "run/settings/SettingPageIndex.h"

#include <cstdio>
#include <cstring>

#include "base/ReportText.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"

namespace {

using P = ControlProp;
constexpr RuleAct On = RuleAct::On, Off = RuleAct::Off, Leave = RuleAct::Leave;

// Test-item rows whose enable byte the refresh may clear.
constexpr int kDramTestItem = 5, kCheckPowerItem = 6, kSetMaxLbaItem = 18;


// A rule's state: 1 takes its whenOn act and 0 its whenOff act. The helpers below also return -1,
// which skips the rule.
int B(bool on) { return on ? 1 : 0; }
// Tool mode 1 (SORT) on, 0 (RIR) off; any other mode leaves the controls.
int Sort(const ShowInputs& s) { return s.toolMode == 1 ? 1 : s.toolMode == 0 ? 0 : -1; }
// While locked this gives -1, so the page rules that use it cannot undo what the lock set.
int SortUnlocked(const ShowInputs& s) { return s.unlocked ? Sort(s) : -1; }
int Always(const ShowInputs&) { return 1; }
// Unlocked, the SORT page is on in SORT; in RIR only the earlier edition
// turns it off.
int ShowSortPageUnlocked(const ShowInputs& s) {
  if (!s.unlocked || s.toolMode > 1) return -1;
  return s.toolMode == 0 && s.earlier ? 0 : 1;
}
// Only 0 and 1 decide anything; a chip mode of 2 or more gives -1 and the boxes stay as they are.
int ShowChipMode(const ShowInputs& s) { return s.chipMode <= 1 ? B(s.chipMode == 1) : -1; }
int ShowEarlierChipMode(const ShowInputs& s) { return s.earlier ? ShowChipMode(s) : -1; }
// This and ShowEarlierAutoSortResult split on the edition: one of the two gives -1, so just one
// setting governs ResultBinThreshold_GB at a time.
int ShowCurrentBinClass(const ShowInputs& s) { return s.earlier ? -1 : B(s.binClass); }
int ShowEarlierAutoSortResult(const ShowInputs& s) { return s.earlier ? B(s.outputAutoSortResult) : -1; }

// The order of the rows is part of the rules. Moving a row past another one for the same control
// and property changes which of them wins.
std::vector<ShowRule> BuildTable() {
  std::vector<ShowRule> t;
  // `when` is a plain function pointer, so a lambda passed here must capture nothing and take all
  // it needs from ShowInputs. The page stays -1 for rows that are not about a page.
  auto add = [&t](const char* setting, int (*when)(const ShowInputs&), const char* control, P prop, RuleAct on,
                  RuleAct off, int page = -1) { t.push_back({setting, when, control, prop, on, off, page}); };
  auto addEach = [&](const char* setting, int (*when)(const ShowInputs&), std::initializer_list<const char*> controls,
                     P prop, RuleAct on, RuleAct off) {
    for (const char* c : controls) add(setting, when, c, prop, on, off);
  };

  // Preformat items: their slots are PreformatItemTops'.
  add("EnDefectBBFun", [](const ShowInputs& s) { return B(s.defectBB); }, "PFormatRadioGroup_Item0", P::Enabled, On, Off);
  add("EnEraseSearchFun", [](const ShowInputs& s) { return B(s.eraseSearch); }, "PFormatRadioGroup_Item2", P::Enabled, On, Off);
  add("EnRDTInheritFun", [](const ShowInputs& s) { return B(s.rdtInherit); }, "PFormatRadioGroup_Item3", P::Visible, On, Off);
  add("EnSortingInheritFun", [](const ShowInputs& s) { return B(s.sortingInherit); }, "PFormatRadioGroup_Item4", P::Visible, On, Off);
  add("EnAutoInheritFun", [](const ShowInputs& s) { return B(s.autoInherit); }, "PFormatRadioGroup_Item5", P::Visible, On, Off);

  // Option controls by setting.
  auto powerCheck = [](const ShowInputs& s) { return B(s.powerCheck); };
  add("PowerCheck", powerCheck, "CheckPower_GB", P::Enabled, On, Off);
  add("PowerCheck", powerCheck, "CheckPower_GB", P::Visible, On, Off);
  // Leave on the on side means this row can hide the group but never shows it; showing it is not
  // this table's work.
  add("EnIDEMAGroupBox", [](const ShowInputs& s) { return B(s.idemaGroupBox); }, "IDEMAGroupBox", P::Visible, Leave, Off);
  add("CellType MLC", [](const ShowInputs& s) { return B(s.cellType == 1); }, "OBJ_CheckPPGGBox", P::Enabled, On, Off);
  auto fwUI = [](const ShowInputs& s) { return B(s.fwUI); };
  add("En_FWUI", fwUI, "MPT_CB_Threshold_LabEdit", P::Visible, On, Leave);
  addEach("En_FWUI", fwUI,
          {"EnPagetProgTh_CB", "GroupBox16", "GPIO_GB", "GroupBox25", "CHMap_GroupBox", "CEMap_GroupBox",
           "EnFastBLKCheck_CB", "GroupBox18"},
          P::Visible, On, Off);
  add("En_FWUI", fwUI, kSettingPages, P::TabVisible, On, Off, kRdPage);
  // The reverse case: a threshold other than 0 shows both boxes, and 0 leaves them alone.
  addEach("TProgramTimeThreshold", [](const ShowInputs& s) { return B(s.tProgramTimeThreshold != 0); },
          {"SortDA_CB", "ChecktPro_CB"}, P::Visible, On, Leave);
  addEach("EnFeatureSettingII_UI", [](const ShowInputs& s) { return B(s.featureSettingII); },
          {"ThermalGroupBox", "DisableHIPM_CB", "DisableDIPM_CB"}, P::Visible, On, Leave);
  add("EnEndSN", [](const ShowInputs& s) { return B(s.endSN); }, "End_SerialNumLabeledEdit", P::Enabled, On, Off);
  // Locked, the group keeps what the lock gave it.
  add("EnWWN", [](const ShowInputs& s) { return s.unlocked ? B(s.wwn) : -1; }, "WWNGroupBox", P::Enabled, On, Off);
  auto dram = [](const ShowInputs& s) { return B(s.dramOnBoard); };
  add("DramOnBoard", dram, "DramTest_GB", P::Enabled, On, Off);
  add("DramOnBoard", dram, "DramTest_GB", P::Visible, On, Off);
  add("EnShow_Custom_SMART", [](const ShowInputs& s) { return B(s.customSmart); }, "EnCustomSMART", P::Visible, On, Off);
  addEach("EnChangeID_UI", [](const ShowInputs& s) { return B(s.changeIdUI); }, {"EnableSDML_CB", "ChangeID_CB"},
          P::Visible, On, Off);
  add("EnSetMaxLBA", [](const ShowInputs& s) { return B(s.setMaxLba); }, "SetMaxLba_GB", P::Visible, On, Off);
  add("SATAParaCus", [](const ShowInputs& s) { return B(s.sataParaCus); }, "SATA_Para_GP", P::Enabled, On, Off);

  // Tool mode (after TProgramTimeThreshold: it decides ChecktPro_CB last).
  add("ToolMode", Sort, "RDTDramTestBn", P::Visible, On, Off);
  add("ToolMode", Sort, "PFormatRadioGroup", P::Enabled, Off, On);
  addEach("ToolMode", Sort,
          {"LabE_tprogThreshold", "ChecktPro_CB", "Check_Intel_M26N28_CB", "Check_M26N28_BLK_LabE", "Select_M26N28_RG"},
          P::Visible, On, Off);
  // The SYS FW page is the opposite of SORT: off in mode 1, on in mode 0, and untouched while
  // locked or in any other mode.
  add("ToolMode, unlocked", SortUnlocked, kSettingPages, P::PageEnabled, Off, On, kSysFwPage);
  add("ToolMode, unlocked", ShowSortPageUnlocked, kSettingPages, P::PageEnabled, On, Off, kSortPage);
  // On for both sides is not the same as no condition: the row still drops out when locked or in a
  // mode above 1.
  add("ToolMode, unlocked", SortUnlocked, kSettingPages, P::PageEnabled, On, On, kSortResultPage);
  add("ToolMode", Sort, kSettingPages, P::TabVisible, On, On, kDevicePage);
  add("ToolMode", Sort, kSettingPages, P::TabVisible, On, On, kSysFwPage);

  add("(always)", Always, kSettingPages, P::TabVisible, Off, Off, kIdentifyPage);
  addEach("(always)", Always, {"Test1SpeedButton", "Test2SpeedButton", "Test3SpeedButton", "Test4SpeedButton"},
          P::Visible, Off, Off);
  // Unlike the ToolMode row for this page, this one holds in every mode and while locked.
  add("(always)", Always, kSettingPages, P::PageEnabled, On, On, kSortResultPage);
  addEach("(always)", Always, {"Smart_B1_CB", "Smart_05_CB", "Smart_B1_edit", "Smart_05_edit", "Read_disturb_LE"},
          P::Visible, Off, Off);

  // Feature boxes and the Para group.
  addEach("bChipMode", ShowChipMode, {"PureSLC_CB", "EnableTCG_ChB", "EnablePLP_ChB"}, P::Enabled, On, Off);
  add("bChipMode", ShowEarlierChipMode, "En_VD_CB", P::Enabled, On, Off);
  add("EnOPAL", [](const ShowInputs& s) { return B(s.opal); }, "Enable_DS_ChB", P::Enabled, Off, On);
  // Follows the bChipMode rows and so has the last word on EnableTCG_ChB: with chip mode 1 and
  // device sleep on, the box is first enabled and then ends disabled.
  add("EnDeviceSleep", [](const ShowInputs& s) { return B(s.deviceSleep); }, "EnableTCG_ChB", P::Enabled, Off, On);
  auto autoPara = [](const ShowInputs& s) { return B(s.autoLoadPara); };
  add("EnAutoLoadPara", autoPara, "ParaFilterEdit_1", P::Enabled, On, Off);
  add("EnAutoLoadPara", autoPara, "AutoParaCheckBox", P::Checked, On, Off);
  auto partial = [](const ShowInputs& s) { return B(s.partialGood); };
  add("EnPartialGood", partial, "GroupBox7", P::Enabled, On, Off);
  add("EnPartialGood", partial, "GroupBox7", P::InfoColour, On, Off);
  // GroupBox8 mirrors GroupBox7, in enabling and in colour, so one of the two is in use at a time.
  add("EnPartialGood", partial, "GroupBox8", P::Enabled, Off, On);
  add("EnPartialGood", partial, "GroupBox8", P::InfoColour, Off, On);
  addEach("EnPartialGood", partial, {"Advance_BBP_TH", "Advance_BBD_TH"}, P::Enabled, Off, On);
  add("EnPartialGood", partial, "Advance_BBDr_TH", P::Enabled, On, Off);
  add("EnSMARTCheck", [](const ShowInputs& s) { return B(s.smartCheck); }, "GroupBox30", P::Visible, Leave, Off);
  addEach("EnAutoAlignmentByPortMapping", [](const ShowInputs& s) { return B(s.portMapping); },
          {"ResetSeq_Btn", "SaveSeq_Btn"}, P::Visible, On, Off);
  addEach("EnK1K2K3", [](const ShowInputs& s) { return B(s.k1k2k3); }, {"K1_Btn", "K2_Btn", "K3_Btn"}, P::Visible, On, Off);
  addEach("EnSwThrAuto", [](const ShowInputs& s) { return B(s.swThrAuto); }, {"FW_SWL_LabEd", "FW_SWECThreshold_LabEd"},
          P::Enabled, Off, On);
  add("EnBinClass", ShowCurrentBinClass, "ResultBinThreshold_GB", P::Visible, On, Off);
  add("EnOutputAutoSORTResult", ShowEarlierAutoSortResult, "ResultBinThreshold_GB", P::InfoColour, On, Leave);
  // In the earlier edition this row only hides the group; when the setting is on, its visibility
  // is left alone.
  add("EnOutputAutoSORTResult", ShowEarlierAutoSortResult, "ResultBinThreshold_GB", P::Visible, Leave, Off);

  // The refresh's last step.
  add("(always)", Always, kSettingPages, P::TabVisible, Off, Off, kIdentifyPage);
  add("EnVNUI", [](const ShowInputs& s) { return B(s.vnui); }, kSettingPages, P::TabVisible, On, Off, kMainPage);
  return t;
}

}  // namespace

// The records and the edition are read here, once, so the table's rules depend on the struct
// alone. A later change to the records does not show until this runs again. The lock state is not
// taken from the records; the caller passes it in.
ShowInputs ShowInputs::FromRecords(bool unlocked) {
  const AP_INIState_t& r = AP_INIState;
  ShowInputs s;
  s.unlocked = unlocked;
  s.toolMode = r.bToolMode;
  s.runSortingMode = AP_RDT_Param.RunSortingMode;
  s.chipMode = r.bChipMode;
  s.cellType = AP_Flash.bCellType;
  s.tProgramTimeThreshold = r.TProgramTimeThreshold;
  s.powerCheck = r.bEnCheckPower;
  s.idemaGroupBox = r.EnIDEMAGroupBox;
  s.fwUI = r.En_FWUI;
  s.featureSettingII = r.EnFeatureSettingII_UI;
  s.endSN = r.bEndSN;
  s.wwn = r.enWWN;
  s.dramOnBoard = r.bDramOnboard;
  s.customSmart = r.EnShowCustom_SMART;
  s.changeIdUI = r.EnChangeID_UI;
  s.setMaxLba = r.enTestItemIndex[kSetMaxLbaItem];
  s.sataParaCus = r.bSATAPara_Customer;
  s.opal = r.bEnOPAL;
  s.deviceSleep = r.enDeviceSleep;
  s.autoLoadPara = r.EnAutoLoadPara;
  s.partialGood = r.bEnPartialGood;
  s.smartCheck = r.bEnSMARTCheck;
  s.portMapping = r.EnAutoAlignmentByPortMapping;
  s.k1k2k3 = r.EnK1K2K3;
  s.swThrAuto = r.bEnSwThrAuto;
  s.binClass = r.bEnBinClass;
  s.vnui = r.bUIVarnok;
  s.defectBB = r.EnDefectBB;
  s.eraseSearch = r.EnEraseSearch;
  s.rdtInherit = r.EnRDTInherit;
  s.sortingInherit = r.EnSortingInherit;
  s.autoInherit = r.EnAutoInheritFun;
  s.earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  s.outputAutoSortResult = r.EnOutputAutoSORTResult != 0;
  return s;
}

// Built on the first call and kept for the life of the program, so the reference stays valid and
// nothing may depend on settings at build time: the rows hold conditions, not answers.
const std::vector<ShowRule>& ShowRuleTable() {
  static const std::vector<ShowRule> table = BuildTable();
  return table;
}

// A rule can drop out in two ways: its state is negative, or the act for its state is Leave. In
// tool mode 2, for instance, the ToolMode rows add nothing, while the (always) rows still do. What
// remains keeps the table's order.
ControlChanges ShowChanges(const ShowInputs& in) {
  ControlChanges changes;
  for (const ShowRule& rule : ShowRuleTable()) {
    const int state = rule.when(in);
    if (state < 0) continue;
    const RuleAct act = state ? rule.whenOn : rule.whenOff;
    if (act == RuleAct::Leave) continue;
    changes.push_back({rule.control, rule.prop, act == RuleAct::On, rule.page});
  }
  return changes;
}

// Packs the time into bit fields: 6 bits each for second and minute, 5 each for hour and day, and
// the month above them; the year is left out. Month 12, day 3, 14:25:36 gives 306E664. With fields
// in their normal ranges the value stays within 26 bits, so it always fits the 7 padded hex
// digits.
std::string MountTimeCode(const platform::LocalTime& t) {
  const uint32_t code = static_cast<uint32_t>(t.month) << 22 | static_cast<uint32_t>(t.day) << 17 |
                        static_cast<uint32_t>(t.hour) << 12 | static_cast<uint32_t>(t.minute) << 6 |
                        static_cast<uint32_t>(t.second);
  char text[16];
  std::snprintf(text, sizeof text, "%07X", code);
  return text;
}

CapacityTexts CapacityTextsFor(float idemaCapacity, uint8_t channels, uint8_t banks) {
  // Channels and banks serve only as a test for a known part; their values do not enter the
  // result.
  if (channels == 0 || banks == 0) return {"0", "0", "0"};
  // The factor is 2^30 / 10^9, from binary to decimal gigabytes: 100.00 becomes 107.37.
  const auto decimal = static_cast<float>(static_cast<long double>(idemaCapacity) * 1.073741824L);
  return {FormatText("%4.2f", idemaCapacity), FormatText("%4.2f", decimal), FormatText("%4.2f", idemaCapacity)};
}

// Visible items close up: the slot moves on only when an item takes it. With item 3 hidden and
// items 4 and 5 shown, item 4 gets the first top, item 5 the one a step below, and item 3 has no
// value.
std::array<std::optional<int>, 3> PreformatItemTops(bool item3, bool item4, bool item5) {
  std::array<std::optional<int>, 3> tops;
  int slot = 0;
  const bool visible[3] = {item3, item4, item5};
  for (size_t i = 0; i < 3; ++i)
    if (visible[i]) tops[i] = kPreformatFirstSlotTop + kPreformatSlotStep * slot++;
  return tops;
}

// Mode 0 ignores the sorting mode. No value means there is no caption for the pair, as with
// sorting modes 4 and 5 or a tool mode above 1.
std::optional<std::string> ToolTypeCaption(uint8_t toolMode, uint8_t runSortingMode) {
  if (toolMode == 0) return "MP";
  if (toolMode != 1) return std::nullopt;
  switch (runSortingMode) {
    case 0: return "SORT";
    case 1: return "SORT-SATA Link";
    case 2: return "SORT-SortingBoard";
    case 3: return "     SORT-SortingBoard-SATA Link";
    case 6: return "     SORT-SortingBoard with SPI";
    default: return std::nullopt;
  }
}

std::optional<std::string> ParaWarning(bool paraFileFound, const std::string& extParaFile) {
  if (paraFileFound) return std::nullopt;
  return "Please make sure the file " + extParaFile + " exist!,Tool load Para_NULL.ini\n";
}

bool ProgramPathTooLong(const std::string& folderWithSeparator) {
  // Counts bytes, not characters, and includes the trailing separator; a path of exactly the limit
  // still passes.
  return folderWithSeparator.size() > kMaxProgramPathBytes;
}

// Changes AP_INIState itself, so a save made afterwards carries the new stamp and the cleared
// items.
void ApplyShowRecordRules(const platform::LocalTime& now) {
  const std::string code = MountTimeCode(now);
  // Cleared first, as the copy below brings no terminator of its own. The field must have room for
  // the whole code.
  std::memset(AP_INIState.sMPTimebitmap, 0, sizeof AP_INIState.sMPTimebitmap);
  std::memcpy(AP_INIState.sMPTimebitmap, code.data(), code.size());
  // Works one way only: turning power check or DRAM back on later does not restore the test item,
  // which has to be enabled again elsewhere.
  if (!AP_INIState.bEnCheckPower) AP_INIState.enTestItemIndex[kCheckPowerItem] = 0;
  if (!AP_INIState.bDramOnboard) AP_INIState.enTestItemIndex[kDramTestItem] = 0;
}
