/*
 * Builds the controls of three setting pages and ties them to the option handlers. Maker gives
 * each control a fixed object name, place and starting state, and that name is the link by which
 * the wiring finds it again. A click or change then goes through RunHandler, which bundles the
 * live records, the window's state and its commands into a context, runs the handler and emits a
 * report. Controls must exist before the wiring, since a name that is not found is passed over in
 * silence. A shared count of live SettingsFill objects tells handlers that records are being
 * copied into the controls.
 */
#include "forms/settings/SettingsDevicePages.h"
#include "forms/settings/SettingsPages.h"

#include <QCheckBox>
#include <algorithm>
#include <utility>
#include <cstdint>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "forms/settings/CapacityPlanner.h"
#include "forms/settings/DieMapPage.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormRun.h"
#include "forms/settings/SerialSettings.h"
#include "forms/settings/SettingOptionControls.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "run/settings/BindingPages.h"
#include "run/settings/OptionHandlers.h"
#include "settings/SerialCounters.h"
#include "settings/LoadPath.h"
#include "tables/FileChecks.h"
#include "tables/NandClass.h"

namespace {

// Pixels: the height of an edit, the height of a check box or caption, and the distance from one
// row to the next. A step of 24 leaves 3 pixels between two edits 21 high.
constexpr int kLine = 21, kBox = 17, kStep = 24;

// A count and not a flag, so fills may nest: when an inner one ends the count drops from 2 to 1
// and the outer fill still holds. It has no lock, so fills belong on one thread.
int gFills = 0;

// Makes the named controls of one parent.
class Maker {
 public:
  // Holds only the pointer. Each control made is a Qt child of this parent and is deleted with it,
  // so a Maker can be copied or dropped freely.
  explicit Maker(QWidget* parent) : parent_(parent) {}

  // A typing limit of 0 leaves the edit without one. The starting text is set before any handler
  // is wired, so it sets none off.
  TLabeledEdit* Edit(const char* name, const char* label, QRect place, const char* text = "", int typing = 0) const {
    auto* edit = new TLabeledEdit(parent_);
    edit->setObjectName(name);
    edit->setGeometry(place);
    edit->setText(text);
    edit->SetLabelText(label);
    if (typing > 0) LimitTyping(edit, typing);
    return edit;
  }
  QCheckBox* Box(const char* name, const char* caption, QRect place, bool checked = false) const {
    auto* box = new QCheckBox(caption, parent_);
    box->setObjectName(name);
    box->setGeometry(place);
    box->setChecked(checked);
    return box;
  }
  // Radio buttons with the same parent exclude one another in Qt, so each independent choice needs
  // a group box of its own.
  QRadioButton* Radio(const char* name, const char* caption, QRect place, bool checked = false) const {
    auto* button = new QRadioButton(caption, parent_);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setChecked(checked);
    return button;
  }
  QComboBox* Combo(const char* name, const QStringList& items, QRect place, int index = -1) const {
    auto* combo = new QComboBox(parent_);
    combo->setObjectName(name);
    combo->setGeometry(place);
    FillComboItems(combo, items);
    // Set after the items, because a combo box filled from empty selects its first entry by
    // itself; -1 clears that and leaves nothing chosen.
    combo->setCurrentIndex(index);
    return combo;
  }
  // The Maker returned works inside the new box, so places given to it count from the box's corner
  // and not from the page's.
  Maker Group(const char* name, const char* caption, QRect place) const {
    auto* group = new QGroupBox(caption, parent_);
    group->setObjectName(name);
    group->setGeometry(place);
    return Maker(group);
  }
  TRadioGroup* Radios(const char* name, const char* caption, const QStringList& items, QRect place, int index) const {
    auto* group = new TRadioGroup(name, caption, items, parent_);
    group->setGeometry(place);
    group->SetItemIndex(index);
    return group;
  }
  QWidget* Parent() const { return parent_; }

 private:
  QWidget* parent_;
};

// A control hidden this way stays hidden when its page is shown, yet findChild still reaches it,
// so it can hold a value and be wired like a visible one.
void Hide(QWidget* w) { w->setVisible(false); }

QLabel* Caption(QWidget* parent, const char* name, const char* text, QRect place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(place);
  return label;
}

// The counting modes' boxes show "Auto Increase in Hexadecimal" whole, with
// room for a face a little wider than this machine's.
constexpr int kModeComboWidth = 230;

// A counter the operator types is set: the run hands out its numbers in
// place of the file's (after a load that made it up, a wrap, or a counter
// set back), and the next save writes it.
void SetsCounter(QLineEdit* edit, settings::CounterId id) { TrackCounterEdit(edit, id); }

// The "Serial Number " group: the mask, its legend and the counted numbers.
void BuildSerialNumberGroup(const Maker& sn) {
  // The arrows keep to 10 to 20 and the box starts at 13; a value set by code may lie outside that
  // range.
  auto* length = new TSpinEdit(sn.Parent(), 10, 20);
  length->setObjectName("SNLengthSpinEdit");
  length->setGeometry(110, 20, 60, kLine);
  length->setValue(13);
  Caption(sn.Parent(), "SNLength_Lab", "Length", {60, 22, 46, kBox});
  SetsCounter(sn.Edit("SerialNumLabeledEdit", "Start SN  ", {110, 44, 200, kLine}, "", 20), settings::CounterId::Serial);
  // Mask and end serial number fit their 21-character fields.
  sn.Edit("SerialNum_StringEdit", "SN Mask", {110, 68, 200, kLine}, "", 21);
  Caption(sn.Parent(), "SNMaskCount_Legend", "#: Count Number Mask", {110, 92, 150, kBox});
  Caption(sn.Parent(), "SNMaskTime_Legend", "%: Mount time Mask", {110, 110, 150, kBox});
  sn.Edit("End_SerialNumLabeledEdit", "End SN  ", {110, 132, 200, kLine}, "", 21);
  // The labels stand 2 pixels below the top of their edits. In the rows at 44 and 68 they start at
  // x 316; in the row at 132 the "En" box takes 316 to 366, so the label moves to 370.
  for (auto [name, top] : {std::pair{"startSN_count_lab", 44}, {"mask_count_lab", 68}, {"endSN_count_lab", 132}})
    Caption(sn.Parent(), name, "(20)", {top == 132 ? 370 : 316, top + 2, 40, kBox});
  sn.Box("En_EndSN_CB", "En", {316, 134, 50, kBox});
  auto* mount = sn.Edit("Mount_Time_LE", "(7)", {110, 156, 200, kLine});
  // Read-only and disabled: the operator cannot type here, the text can only come from code.
  mount->setReadOnly(true);
  mount->setEnabled(false);
  Hide(sn.Box("Mount_Time_CB", "Mount time", {316, 158, 100, kBox}));
  // The order of the entries fixes the index of each counting mode, so a new mode inserted in the
  // middle would shift those after it.
  sn.Combo("SNInputComboBox",
           {"Don't Auto Increase", "Auto Increase in Decimal", "Auto Increase in Hexadecimal", "Inherit SN"},
           {110, 180, kModeComboWidth, 22}, 0);
  sn.Edit("TargetSN_LabE", "Target SN : ", {110, 206, 200, kLine})->setEnabled(false);
  sn.Box("SN_BarCode_CB", "SN Bar Code", {110, 232, 120, kBox});
}

// The "World Wide Name" group: the WWN parts the run counts up.
void BuildWorldWideNameGroup(const Maker& wwn) {
  wwn.Edit("OUILabeledEdit", "OUI (6)(Hex)", {110, 20, 80, kLine}, "", 6);
  // Of the two parts only the UID is tracked as a counter; the OUI beside it is a plain edit. The
  // typing limits, 6 and 9, are the numbers shown in the captions.
  SetsCounter(wwn.Edit("UIDLabeledEdit", "UID (9)", {260, 20, 100, kLine}, "", 9), settings::CounterId::Uid);
  wwn.Combo("UIDInputComboBox", {"Don't Auto Increase", "Auto Increase in Decimal", "Auto Increase in Hexadecimal"},
            {110, 44, kModeComboWidth, 22}, 0);
  wwn.Box("WWN_BarCode_CB", "WWN Bar Code", {110, 70, 120, kBox});
}

void BuildDevicePage(const Maker& page) {
  const Maker identify = page.Group("GroupBox28", "Identify Info", {4, 4, 420, 450});
  identify.Edit("ModelNumLabeledEdit", "Model Number (40)   ", {150, 20, 300, kLine}, "", 40);
  identify.Edit("FirmwareVerLabeledEdit", "Firmware Version (8)   ", {150, 44, 100, kLine}, "", 8);
  BuildSerialNumberGroup(identify.Group("CommonGroupBox", "Serial Number ", {8, 72, 410, 256}));
  BuildWorldWideNameGroup(identify.Group("WWNGroupBox", "World Wide Name", {8, 332, 410, 94}));

  const Maker other = page.Group("GroupBox5", "Device setting", {0, 0, 300, 240});
  other.Edit("DefectBlockRatioLabeledEdit", "Defect Ratio", {110, 8, 80, kLine})->setEnabled(false);
  other.Edit("IDEMALabeledEdit", "IDEMA Capacity", {110, 32, 80, kLine}, "", 5);
  // "AUTO" comes last, so its index equals the number of entries in kIdemaCapacities and moves
  // when that table grows.
  QStringList capacities;
  for (int gb : kIdemaCapacities) capacities << QString("%1GB").arg(gb);
  capacities << "AUTO";
  Hide(other.Combo("IDEMAComboBox", capacities, {200, 32, 90, 22}));
  // The capacity edits move on into the IDEMA Capacity group.
  other.Box("RefineLDPC_TH_CB", " Refine LDPC Correct", {8, 20, 170, kBox});
  other.Edit("AssignLDPCTH_LE", "Threshold :", {130, 40, 60, kLine}, "80");
  other.Edit("MPT_CB_Threshold_LabEdit", "RIR CB Threshold ", {130, 64, 60, kLine});
  other.Box("Intel_B0KB_CB", "  Intel L06B to B0KB", {8, 90, 180, kBox});
  other.Box("Intel_M26_CB", "  Intel M26 to N28A", {8, 110, 180, kBox});
  other.Box("PureMLC_CB", "  Pseudo MLC", {8, 130, 180, kBox});
  other.Box("Del_Partition_CB", "  Del Partition", {8, 150, 180, kBox});
  Hide(other.Radios("Intel_NandType_RG", "Intel N28A Nand Type", {"Micron", "Intel"}, {8, 172, 190, 70}, 0));
}

// Lays the groups out in three columns that start at x 4, 368 and 732, two groups to a column.
void BuildSysFwPage(const Maker& page) {
  const Maker feature = page.Group("FeatureSetting_GB", "Feature Setting", {4, 4, 360, 130});
  feature.Box("PureSLC_CB", " Pure SLC", {8, 18, 170, kBox});
  feature.Box("PureTLC_CB", " Pure TLC", {8, 38, 170, kBox});
  feature.Box("En_VD_CB", " Enable RAID", {8, 58, 170, kBox});
  Hide(feature.Box("DisableHIPM_CB", " Disable HIPM", {8, 78, 170, kBox}));
  Hide(feature.Box("DisableDIPM_CB", " Disable DIPM", {8, 98, 170, kBox}));
  feature.Box("EnablePLD_ChB", " Enable PLD", {180, 18, 175, kBox});
  feature.Box("EnablePLP_ChB", " Enable PLP", {180, 38, 175, kBox});
  feature.Box("KeepEraseCount_CB", " Keep Erase Count", {180, 58, 175, kBox});
  feature.Box("TurboMode_CB", " Full Turbo Mode", {180, 78, 175, kBox});
  feature.Box("EnablePLDLockCPU_ChB", " Enable PLD Lock CPU", {180, 98, 175, kBox});
  Hide(feature.Box("KeepSMARTInfo_CB", " Keep SMART Info", {8, 110, 170, kBox}));

  const Maker thermal = page.Group("ThermalGroupBox", "Thermal Sensor", {4, 138, 360, 190});
  // Hiding the box takes all the thermal controls out of sight at once. They are still made,
  // because lookups by name and the wiring go on finding them.
  Hide(qobject_cast<QWidget*>(thermal.Parent()));
  thermal.Box("DisableC2_CheckBox", " Disable C2", {8, 18, 120, kBox});
  thermal.Radio("Internal_thermal_RB", "Internal thermal sensor", {8, 38, 200, kBox});
  // The starting choice of the three sensor buttons, which share this box and so exclude one
  // another.
  thermal.Radio("Default_thermal_RB", "Default thermal value (ex:0~99)", {8, 58, 220, kBox}, true);
  thermal.Radio("External_thermal_RB", "External thermal sensor", {8, 78, 200, kBox});
  auto* external = thermal.Combo("External_type_CB", {"LM75B", "G781", "TMP102", "S5851", "GT34TS02", "GT34TS04", "LM73"},
                                 {210, 76, 110, 22}, 0);
  // Editable, so the combo can also hold a type that is not among the seven listed.
  external->setEditable(true);
  thermal.Edit("MaxThermal_LabEdit", "Max ", {40, 100, 40, kLine}, "", 2);
  thermal.Edit("CurThermal_LabEdit", "Cur  ", {130, 100, 40, kLine}, "", 2);
  thermal.Edit("MinThermal_LabEdit", "Min  ", {220, 100, 40, kLine}, "", 2);
  thermal.Edit("Internal_thermal_value_edit", "Degree Base", {90, 124, 40, kLine});
  thermal.Edit("Internal_thermal_Minvalue_edit", "Min ", {180, 124, 40, kLine});
  thermal.Edit("Internal_thermal_Maxvalue_edit", "Max ", {270, 124, 40, kLine});
  thermal.Edit("Internal_thermal_Scale_edit", "Scale ", {90, 148, 40, kLine});
  thermal.Edit("throttle_high_LabE", "Throttle high LV  ", {130, 166, 40, kLine});
  thermal.Edit("throttle_mid_LabE", "Throttle mid LV  ", {300, 166, 40, kLine});

  const Maker feature2 = page.Group("FeatureSettingII_GB", "Feature Setting II", {368, 4, 360, 190});
  const char* const boxes[][2] = {
      {"EnableWP_ChB", " Enable Write Protect"},    {"EnableQE_ChB", " Enable Quick Erase"},
      {"EnableAES_ChB", " Enable AES"},              {"EnableTCG_ChB", " Enable TCG"},
      {"Enable_DS_ChB", " Enable Device Sleep"},     {"EnSMART05Chkbox", " Enable SMART 0x05"},
      {"EnSMARTC4Chkbox", " Enable SMART 0xC4"},     {"EnSMARTC7Chkbox", " Enable SMART 0xC7"},
      {"SMART05C4C7Chkbox", " Enable 05/C4/C7 RAW"}, {"EnSMARTA9Chkbox", " Enable SMART 0xA9"},
      {"EnSMARTC3Chbox", " Enable SMART 0xC3"},      {"EnSMART05Displaybox", " Enable 05 RAW"},
      {"EnSMARTC3Displaybox", " Enable C3 RAW"},     {"EnSMARTC4Displaybox", " Enable C4 RAW"},
      {"EnSMARTC7Displaybox", " Enable C7 RAW"},     {"EnCustomSMART", " EN 01/05/B1/C4/C5/C7"}};
  // Fills two columns of eight, going down first: entry 9, EnSMARTA9Chkbox, lands in the second
  // column at x 8 + 175 = 183 and y 18 + 20 = 38. The bound of 16 is written out and has to follow
  // the table when rows are added or removed.
  for (int i = 0; i < 16; ++i)
    feature2.Box(boxes[i][0], boxes[i][1], {8 + (i / 8) * 175, 18 + (i % 8) * 20, 170, kBox});

  const Maker smart = page.Group("GroupBox30", "SMART Info", {368, 198, 360, 290});
  smart.Box("Reset_smart_CB", "  Clear S.M.A.R.T. Info", {8, 18, 170, kBox});
  smart.Box("Set_smart_CB", "  Set S.M.A.R.T. Info", {180, 18, 170, kBox});
  const char* const attrs[10] = {"0C", "C0", "09", "E9", "EA", "F1", "F2", "A8", "B1", "05"};
  for (int i = 0; i < 10; ++i) {
    // Both object names and the caption come from one attribute text: "0C" gives Smart_0C_CB,
    // Smart_0C_edit and "  0x0C". The byte arrays are named locals so that their characters
    // outlive the calls that take the bare pointers.
    const QByteArray box = QString("Smart_%1_CB").arg(attrs[i]).toLatin1();
    const QByteArray edit = QString("Smart_%1_edit").arg(attrs[i]).toLatin1();
    const QByteArray caption = QString("  0x%1").arg(attrs[i]).toLatin1();
    smart.Box(box.constData(), caption.constData(), {8, 42 + i * kStep, 80, kBox});
    // Only the first row, 0C, starts with a text other than "0".
    smart.Edit(edit.constData(), "", {100, 40 + i * kStep, 120, kLine}, i == 0 ? "EEEEEEEE" : "0");
  }

  const Maker sata = page.Group("SataConnector_GB", "SATA Connector Type", {732, 4, 330, 250});
  sata.Radios("ConnectorType_RG", "Type", {"2.5in", "M.2", "mSATA"}, {8, 18, 100, 92}, 0);
  sata.Box("SATA_Para_CB", " Customized", {200, 20, 120, kBox});
  const Maker phy = sata.Group("SATA_Para_GP", "", {8, 112, 390, 110});
  // The 0x stands in the label only; the edit holds the eight hex digits alone, and code that
  // reads it must take the text as hex without a prefix.
  phy.Edit("G1_Emphasis_LabE", "G1_Emphasis 0x", {112, 8, 80, kLine}, "000FF000");
  phy.Edit("G2_Emphasis_LabE", "G2_Emphasis 0x", {112, 32, 80, kLine}, "000FF000");
  phy.Edit("G3_Emphasis_LabE", "G3_Emphasis 0x", {112, 56, 80, kLine}, "000FF000");
  phy.Edit("G1_Amplitude_LabE", "G1_Amplitude 0x", {304, 8, 80, kLine}, "00536006");
  phy.Edit("G2_Amplitude_LabE", "G2_Amplitude 0x", {304, 32, 80, kLine}, "00536006");
  phy.Edit("G3_Amplitude_LabE", "G3_Amplitude 0x", {304, 56, 80, kLine}, "00536006");
  phy.Edit("EQ_Step_LE", "EQ_Step", {112, 80, 40, kLine}, "7");

  const Maker common = page.Group("CommonSetting_GB", "Common Setting", {732, 258, 330, 250});
  common.Combo("limit_SATA_Speed", {"Normal", "Gen1", "Gen2", "Gen3"}, {140, 18, 90, 22}, 0);
  common.Edit("Read_disturb_LE", "Read Disturb ", {140, 44, 90, kLine});
  common.Edit("HSPDCapacity_LabEd", "HSPD Capacity (GB) ", {140, 68, 60, kLine});
  common.Edit("DCO_LabEd", "DCO (GB) ", {300, 68, 60, kLine});
  common.Box("SW_THR_Auto_CB", " Auto", {8, 94, 60, kBox});
  common.Edit("FW_SWL_LabEd", "SWL Threshold ", {170, 92, 60, kLine});
  common.Edit("FW_SWECThreshold_LabEd", "Switch EC THR", {170, 116, 60, kLine});
  // Four characters are enough for a 16-bit number in hex, whose largest value is the starting
  // text FFFF.
  common.Edit("ManufactureID_LabEd", "ManufactureID 0x", {140, 140, 50, kLine}, "FFFF", 4);
  common.Edit("ProductionID_LabEd", "ProductionID 0x", {310, 140, 50, kLine}, "FFFF", 4);
  common.Edit("HSPD_BLK_Qnty_LabEd", "Fix SLC BU ", {140, 164, 50, kLine});
  common.Edit("FW_BLK_Qnty_LabEd", "SYS BU ", {310, 164, 50, kLine});
  common.Edit("KWString_LabE", "KWString", {140, 188, 180, kLine}, "", 20);
}

// The Identify page's own controls beside the hidden option pages; most of
// its groups are not shown.
void BuildIdentifyPage(const Maker& page) {
  // OP_FlashModule is not made here: it has to be on the page already. Without it the six flash ID
  // boxes are left out and the rest of the page is still built.
  if (auto* module = page.Parent()->findChild<QWidget*>("OP_FlashModule")) {
    const Maker ids = Maker(module).Group("CheckFlashID_GB", "Check Flash ID", {8, 8, 220, 90});
    // Runs across two columns and then down: i = 3 makes FlashID4CheckBox at x 8 + 105 = 113 and y
    // 18 + 22 = 40.
    for (int i = 0; i < 6; ++i) {
      const QByteArray name = QString("FlashID%1CheckBox").arg(i + 1).toLatin1();
      const QByteArray caption = QString("Flash ID %1").arg(i + 1).toLatin1();
      ids.Box(name.constData(), caption.constData(), {8 + (i % 2) * 105, 18 + (i / 2) * 22, 100, kBox});
    }
  }
  // No index is given, so nothing is selected until other code chooses an entry.
  page.Combo("DrvCurrentComboBox", {"Max ", "High", "Mid", "Low"}, {800, 8, 80, 22});

  const Maker unused = page.Group("FWSettingUnuse_GB", "FW setting unuse", {710, 40, 200, 60});
  Hide(unused.Parent());
  unused.Box("RemapCheckBox", " Remap", {8, 18, 90, kBox});
  unused.Box("ExtendBlockCheckBox", "  ExtendBlock", {100, 18, 95, kBox});

  const Maker pairs = page.Group("OBJ_CheckPPGGBox", "Check Pair Page", {710, 104, 300, 100});
  Hide(pairs.Parent());
  // Disabling the box disables every control in it, so the pair page choice takes no input even if
  // the box is shown.
  pairs.Parent()->setEnabled(false);
  // The names come from kPairPageButtons and the captions are written here, so the two are matched
  // by position alone; a change of order in the table would put names on the wrong buttons.
  pairs.Radio(kPairPageButtons[0], "None", {8, 18, 80, kBox});
  pairs.Radio(kPairPageButtons[1], "All CE/CH Pair Page", {90, 18, 160, kBox});
  pairs.Radio(kPairPageButtons[2], "Assign", {8, 40, 80, kBox});
  pairs.Radio(kPairPageButtons[3], "Rand", {90, 40, 80, kBox}, true);
  // Both combos start without entries.
  pairs.Combo("OBJ_ChannelCBox", {}, {40, 64, 50, 22});
  pairs.Combo("OBJ_BankCBox", {}, {140, 64, 50, 22});
  Hide(pairs.Box("TestFactoryBBCheckBox", "Test Factory BB", {200, 64, 95, kBox}));
  // Hidden but checked from the start, so code that reads the box before anything sets it gets a
  // yes.
  Hide(pairs.Box("SkipTestBBCheckBox", "Skip Test BB", {200, 82, 95, kBox}, true));

  const Maker sort = page.Group("SortUnuse_GB", "SORT unuse", {710, 208, 300, 60});
  Hide(sort.Parent());
  sort.Box("Download_cbSetRunTime", "Set NAND Run Time:", {8, 18, 150, kBox});
  sort.Edit("Download_ePatternRunTime", "Minutes", {160, 16, 50, kLine}, "90");
  page.Box("Bad_Block_Threshold_CB", "Bad Block Threshold by Capacity", {4, 260, 240, kBox});
  Hide(page.Box("SortDA_CB", "Sorting DA/None DA", {250, 260, 160, kBox}));
  Hide(page.Box("CheckFP_CB", "Check Flash Paramerer", {420, 260, 170, kBox}));
  Hide(page.Box("DramOnBoard_CB", "  Dram on board", {4, 280, 150, kBox}));
  page.Box("Unbalance_CB", "  Unbalance ", {160, 280, 120, kBox});
  page.Box("FullCapacity_CB", "  Full Capacity", {600, 260, 150, kBox});
  page.Box("HybridLun_CB", "  Hybrid LUN", {600, 280, 150, kBox});
  Hide(page.Box("QDP_CB", "  QDP", {290, 280, 80, kBox}));
  Hide(page.Box("DieRemap_CB", "  Die Remap", {380, 280, 120, kBox}));

  const Maker patterns = page.Group("Pattern_GroupBox", "Test Pattern Setting", {1014, 4, 220, 190});
  Hide(patterns.Parent());
  patterns.Box("Enable_Pattern_CBox", "Enable Test Pattern", {8, 18, 160, kBox});
  patterns.Radio("RadioButton11", "Sequential Pattern (Word)", {8, 38, 200, kBox});
  patterns.Radio("RadioButton10", "Random Pattern", {8, 56, 200, kBox}, true);
  // The numbers in the names run apart from the captions: k = 2 pairs CheckBox5 with LabeledEdit9
  // under "Pattern 3", at y 122 and 120.
  for (int k = 0; k < 5; ++k) {
    const QByteArray box = QString("CheckBox%1").arg(k + 3).toLatin1();
    const QByteArray edit = QString("LabeledEdit%1").arg(k + 7).toLatin1();
    const QByteArray caption = QString("Pattern %1").arg(k + 1).toLatin1();
    patterns.Box(box.constData(), caption.constData(), {8, 78 + k * 22, 80, kBox});
    patterns.Edit(edit.constData(), "0x", {120, 76 + k * 22, 60, kLine}, "0000");
  }

  const Maker adv = page.Group("AdvStatistics_GB", "", {1014, 198, 220, 130});
  Hide(adv.Parent());
  const char* const advs[][2] = {{"Adv_LB1_LabE", "Bad Block Per Die (S) "}, {"Adv_LB2_LabE", "Bad Block Per Die (L) "},
                                 {"Adv_PF_LabE", "Program Fail Per Die "},   {"Adv_TP1_LabE", "TProgram Per Die (S) "},
                                 {"Adv_TP2_LabE", "TProgram Per Die (L) "}};
  // Read-only, so these five figures are for display; each shows "0" until code sets it.
  for (int i = 0; i < 5; ++i) adv.Edit(advs[i][0], advs[i][1], {150, 8 + i * kStep, 60, kLine}, "0")->setReadOnly(true);

  // The two rows carry the same captions; only the object names, Sort_Capacity and
  // Sort_FullCapacity, tell them apart.
  const Maker grades = page.Group("SortCapacity_GB", "", {4, 300, 500, 60});
  grades.Edit("Sort_Capacity_PlaneFail_LE", "Per Plane Fail  ", {110, 8, 50, kLine})->setReadOnly(true);
  grades.Edit("Sort_Capacity_DieFail_LE", "Bad Block Per Die", {300, 8, 50, kLine})->setReadOnly(true);
  grades.Edit("Sort_FullCapacity_PlaneFail_LE", "Per Plane Fail  ", {110, 32, 50, kLine})->setReadOnly(true);
  grades.Edit("Sort_FullCapacity_DieFail_LE", "Bad Block Per Die", {300, 32, 50, kLine})->setReadOnly(true);
}

// Finds the window's reporter by its object name and makes it on first use, so there is one to a
// window. As a child of the form it is deleted with it.
SettingHandlerEvents* Events(TMainForm& form) {
  if (auto* events = form.findChild<SettingHandlerEvents*>("SettingHandlers")) return events;
  auto* events = new SettingHandlerEvents(&form);
  events->setObjectName("SettingHandlers");
  return events;
}

// Runs one handler and reports it. The context is built anew for each run, so the ready flag and
// the fill state are those of the moment the event arrives, not of the wiring.
void RunHandler(TMainForm& form, const OptionHandler& handler) {
  WidgetBindingView view(form);
  // The members are given by position, so this list has to keep the order in which
  // OptionHandlerContext declares them.
  OptionHandlerContext c{view,
                         BindingRecords::Live(),
                         bUIReady.load() != 0,
                         SettingsFill::Active(),
                         [&form] { form.UpdateUI2Struct(); },
                         [&form] { form.UpdateStruct2UI(); },
                         [&form] { form.RestoreDefaultRatioButtonClick(); },
                         [] { platform::ShowNotices(CheckOPALBin().messages); },
                         [&form] { WindowBinFileChkClick(form); },
                         [&form] { WindowCheckBeforeExecute(form, false); },
                         [] { SetNandClass(); }};
  const bool acted = handler.run(c);
  // Emitted after every handler that returns, also one that did nothing; `acted` tells the two
  // apart. The name is passed with its length, so it needs no closing zero.
  emit Events(form)->HandlerRan(QString::fromLatin1(handler.name.data(), static_cast<qsizetype>(handler.name.size())), acted);
}

void WireHandlers(TMainForm& form) {
  // Makes the reporter before anything can run, so a watcher can connect to it ahead of the first
  // event.
  Events(form);
  for (const OptionHandler& h : PageOptionHandlers()) {
    QWidget* control = form.findChild<QWidget*>(QString::fromLatin1(h.control.data(), static_cast<qsizetype>(h.control.size())));
    // Keeps references to the form and to the table's entry, not copies, so both must live as long
    // as the connection does.
    auto run = [&form, &h] { RunHandler(form, h); };
    // The control's type decides which event counts as its change. A name without a control gives
    // null, every cast of null is null, and the entry stays unwired. The spin box is heard through
    // its text, the form in which it is bound.
    if (auto* box = qobject_cast<QCheckBox*>(control)) OnCheckClick(box, run);
    else if (auto* radio = qobject_cast<QRadioButton*>(control)) OnRadioClick(radio, run);
    else if (auto* group = qobject_cast<TRadioGroup*>(control)) OnGroupClick(group, run);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) OnComboChange(combo, run);
    else if (auto* edit = qobject_cast<QLineEdit*>(control)) OnEditChange(edit, run);
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
      ConnectGuarded(spin, &QSpinBox::textChanged, spin, run);
  }
}

}  // namespace

// The two limits apply to stepping only, and the minimum must not exceed the maximum, because
// stepBy clamps between them.
TSpinEdit::TSpinEdit(QWidget* parent, int stepMinimum, int stepMaximum)
    : QSpinBox(parent), stepMinimum_(stepMinimum), stepMaximum_(stepMaximum) {
  // Any value a record gives is shown as it is; typing is off.
  setRange(INT32_MIN, INT32_MAX);
  // Only the inner line edit is made read-only; on the spin box itself the setting would stop the
  // arrows as well.
  lineEdit()->setReadOnly(true);
}

// Clamps the result and not the starting value, so the first step from outside lands on the nearer
// limit: with 10 to 20, a value of 25 stepped down by one gives 24 and is set to 20.
void TSpinEdit::stepBy(int steps) {
  setValue(std::clamp(value() + steps, stepMinimum_, stepMaximum_));
}

// Outside the range only the arrow that leads back is enabled: with 10 to 20, a value of 25 can go
// down and 5 can go up.
QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value() < stepMaximum_) enabled |= StepUpEnabled;
  if (value() > stepMinimum_) enabled |= StepDownEnabled;
  return enabled;
}

SettingsFill::SettingsFill() { ++gFills; }
SettingsFill::~SettingsFill() { --gFills; }
// RunHandler asks this at each event and passes the answer on to the handler; it turns false only
// when the outermost fill has ended.
bool SettingsFill::Active() { return gFills > 0; }

// The Device page's own controls come first, because the capacity group then takes over edits made
// there. The wiring comes last: by then every control it looks up has been made, and the starting
// values set during the building have run no handler.
void BuildDevicePages(TMainForm& form, QTabWidget* pages) {
  BuildDevicePage(Maker(SettingsPage(pages, kDevicePage)));
  ShowCountersWhenShown(form, SettingsPage(pages, kDevicePage));
  BuildCapacityGroup(form, SettingsPage(pages, kDevicePage));
  BuildParaIniGroup(SettingsPage(pages, kDevicePage));
  BuildDieMapGroup(form, SettingsPage(pages, kDevicePage));
  BuildSysFwPage(Maker(SettingsPage(pages, kSysFwPage)));
  BuildIdentifyPage(Maker(SettingsPage(pages, kIdentifyPage)));
  WireHandlers(form);
}

// Gives other code the same path as a click or change, with the same context and the same report,
// without a control being touched.
void RunSettingHandler(TMainForm& form, const OptionHandler& handler) { RunHandler(form, handler); }
