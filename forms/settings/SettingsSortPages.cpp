#include "forms/settings/SettingsSortPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

#include "forms/settings/BinSwatches.h"
#include "forms/settings/DieMapHandler.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/settings/SettingsDevicePages.h"
#include "forms/widgets/SettingsView.h"
#include "run/settings/BindingSortPages.h"
#include "run/settings/SettingPageIndex.h"
#include "run/settings/SortPageHandlers.h"
#include "settings/Edition.h"
#include "settings/LoadPath.h"

namespace {

constexpr int kLine = 21, kBox = 17, kRow = 24;

// Places the named controls of one parent.
struct Place {
  QWidget* parent;

  TLabeledEdit* Edit(const char* name, const char* label, QRect at, const char* text = "") const {
    auto* edit = new TLabeledEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(at);
    edit->setText(text);
    edit->SetLabelText(label);
    return edit;
  }
  QCheckBox* Box(const char* name, const char* caption, QRect at) const {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(at);
    return box;
  }
  QRadioButton* Radio(const char* name, const char* caption, QRect at) const {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(at);
    return button;
  }
  // A combo box with its label on the left; `none` is what it shows while
  // nothing is selected.
  QComboBox* Combo(const char* name, const char* label, const QStringList& items, QRect at, int index,
                   const char* none = "") const {
    if (*label) {
      auto* caption = new QLabel(label, parent);
      const int width = caption->fontMetrics().horizontalAdvance(caption->text()) + 6;
      caption->setGeometry(at.x() - width, at.y() + 3, width, kBox);
    }
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(at);
    FillComboItems(combo, items);
    combo->setPlaceholderText(none);
    combo->setCurrentIndex(index);
    return combo;
  }
  Place Group(const char* name, const char* caption, QRect at) const {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    group->setGeometry(at);
    return {group};
  }
};

void Hide(QWidget* w) { w->setVisible(false); }

QStringList Levels() {
  QStringList items;
  for (int i = 0; i <= 10; ++i) items << QString::number(i);
  return items;
}

void BuildFwSetting(const Place& page) {
  const Place fw = page.Group("FWSetting_GB", "FW Setting", {4, 4, 560, 326});
  fw.Box("Download_ScanFactoryBadCB", "Scan Factory Bad", {8, 18, 140, kBox});
  fw.Box("Download_EraseAlCB", "Erase All", {160, 18, 120, kBox});
  fw.Box("Download_OBJ_NANDTestLoopCBox", "Set NAND Test Loops:", {8, 40, 170, kBox});
  fw.Edit("Download_OBJ_NANDTestLoopTEdit", "", {190, 38, 60, kLine}, "0")->setEnabled(false);
  fw.Edit("SLCLoop_LabE", "SLC Test Loop :", {150, 62, 60, kLine}, "0");
  fw.Edit("TLCLoop_LabE", "Non-SLC Test Loop :", {150, 86, 60, kLine}, "0");
  fw.Edit("RDT_Read_Loop_LabE", "Non-SLC R-Loop / W :", {150, 110, 60, kLine}, "0");
  fw.Edit("RDT_SLCRead_Loop_LabE", "SLC R-Loop / W :", {150, 134, 60, kLine}, "0");
  fw.Box("EntProgTh_CB", "tProgram Threshold :", {8, 160, 170, kBox});
  fw.Edit("SLCtProgTh_LE", "SLC : ", {60, 182, 50, kLine}, "400");
  fw.Edit("TLCtProgTh_LE", "Non-SLC : ", {200, 182, 60, kLine}, "4000");
  fw.Box("Download_OBJ_FastSortCBox", "Fast Sort", {8, 208, 100, kBox});
  fw.Box("bLED_OP_CB", "Sorting Board LED OP", {120, 208, 160, kBox});
  fw.Box("SkipErase_CB", "Skip Erase Status", {8, 230, 140, kBox});
  fw.Box("SkipPro_CB", "Skip Program Status", {150, 230, 140, kBox});
  fw.Edit("FullBU_S_LE", "Full BU Start", {100, 252, 50, kLine}, "400");
  fw.Edit("FullBU_E_LE", "Full BU End", {240, 252, 50, kLine}, "400");
  fw.Edit("RunningDelay_LE", "Running Delay (sec)", {150, 276, 50, kLine}, "0");
  fw.Box("SuperDie_CB", "Enable Link Mode Stop FW", {8, 302, 220, kBox});

  auto* order = new TRadioGroup("Block_RW_RG", "", {"Write all then read", "One block write / read", "All of the above"},
                                fw.parent);
  order->setGeometry(296, 14, 256, 80);
  order->SetItemIndex(0);
  const Place retry = fw.Group("RetryTable_GB", "Retry Table", {296, 96, 256, 72});
  if (settings::CurrentEdition() == settings::Edition::Earlier) {
    // The earlier edition's built-in tables: the index is the table itself.
    retry.Combo("Retry_CB", "Retry Type", {"Non", "Easy", " Full"}, {80, 18, 100, 22}, -1, " Full");
    retry.Box("FullincludeEasy_CB", "Full Retry Include Easy Retey Table", {186, 20, 66, kBox});
    retry.Combo("RetryTable_index_CB", "Index", {"0-GD", "1-DAZ", "2-ADA", "3-KSM16", "4-TestM16", "5-GetFile"},
                {80, 44, 100, 22}, 0);
  } else {
    retry.Combo("Retry_CB", "Retry Type", {"Non", "Easy", "Full", "Full & Easy"}, {80, 18, 100, 22}, -1, " Full");
    retry.Box("FullincludeEasy_CB", " By Size", {186, 20, 66, kBox});
    retry.Combo("RetryTable_index_CB", "Index", {"Non", "1-GD", "2-DAZ", "3-ADA", "4-KSM16", "5-TestM16", "6-GetFile"},
                {80, 44, 100, 22}, 0);
  }
  const Place ldpc = fw.Group("LDPCCorrect_GB", "LDPC Correct Threshold", {296, 170, 256, 74});
  ldpc.Edit("RDTLDPC1LabE", "TLC / QLC Th :", {96, 18, 40, kLine}, "80");
  ldpc.Edit("RDTLDPC2LabE", "SLC Th :", {206, 18, 40, kLine}, "30");
  ldpc.Edit("RDTLDPC3LabE", "MLC Th :", {96, 44, 40, kLine}, "35");
  ldpc.Edit("RDTLDPC4LabE", "SLC Th :", {206, 44, 40, kLine}, "18");
  fw.Combo("SLCPageLevel_CB", "SLC Page Level", Levels(), {430, 250, 60, 22}, 10);
  fw.Combo("TLCPageLevel_CB", "Non-SLC Page Level", Levels(), {430, 276, 60, 22}, 10);
}

void BuildLedSetting(const Place& page, const Place& fw2) {
  fw2.Box("Enable_LED_CBox", "Enable LED Setting", {8, 282, 160, kBox});
  const Place led = page.Group("LED_GroupBox", "LED Setting", {902, 4, 300, 326});
  const char* const groups[3][2] = {{"LEDRunning_GB", "LED Running Feature"},
                                    {"LEDPass_GB", "LED Pass Feature"},
                                    {"LEDFail_GB", "LED Fail Feature"}};
  const char* const modes[3] = {"Light", "Dark", "Blinking"};
  for (int state = 0; state < 3; ++state) {
    const Place g = led.Group(groups[state][0], groups[state][1], {6, 16 + state * 102, 288, 98});
    for (int m = 0; m < 3; ++m) g.Radio(kLedButtons[state][m], modes[m], {8 + m * 80, 18, 76, kBox});
    g.Edit(kLedTimeEdits[state * 2], "Light On (sec)", {120, 42, 60, kLine}, "0");
    g.Edit(kLedTimeEdits[state * 2 + 1], "Light Off (sec)", {120, 68, 60, kLine}, "0");
  }
}

void BuildFwSetting2(const Place& page) {
  const Place fw2 = page.Group("FWSetting2_GB", "FW Setting 2", {568, 4, 330, 326});
  const Place plane = fw2.Group("BadBlockPlaneDie_GB", "Bad Block Per Plane / Per Die", {4, 16, 322, 142});
  plane.Edit("ReadPlaneMaxLabE", "Read Fail Over Per Plane ", {200, 18, 50, kLine}, "200");
  plane.Edit("BadPlaneLabE", "Bad Block Per Plane ", {200, 42, 50, kLine}, "200");
  Hide(plane.Edit("FBadDieLabE", "Factory Bad Block Per Die", {264, 18, 50, kLine}, "200"));
  plane.Edit("PgPlaneMaxLabE", "Program Fail Over Per Plane ", {200, 66, 50, kLine}, "200");
  plane.Edit("ErPlaneMaxLabE", "Erase Fail Over Per Plane ", {200, 90, 50, kLine}, "200");
  plane.Edit("BadDieLabE", "Bad Block Over Per Die ", {200, 114, 50, kLine}, "400");
  const Place drive = fw2.Group("ThresholdPerDrive_GB", "Threshold Per Drive", {4, 162, 322, 94});
  drive.Edit("BadDriveLabE", "Bad Block Over  ", {200, 18, 50, kLine}, "400");
  drive.Edit("PgDriveMaxLabE", "Program Fail Over  ", {200, 42, 50, kLine}, "200");
  drive.Edit("ErDriveMaxLabE", "Erase Fail Over  ", {200, 66, 50, kLine}, "200");
  fw2.Box("AdjustBBThreshold_CB", " Adjust Bad Block Threshod ", {8, 260, 250, kBox});
  BuildLedSetting(page, fw2);
}

// The easy-result thresholds and the detail result filter.
void BuildSortingResult(const Place& page) {
  const Place result = page.Group("SortingResultSetting_GB", "Sorting Result Setting", {1206, 4, 330, 270});
  result.Box("Advance_TH_CB", "Adjust Threshold at Easy Result", {8, 18, 250, kBox});
  const char* const captions[7] = {"Program Fail Over ",    "Erase Fail Over ",   "ECC Fail Over ",
                                   "Bad Block  Per Plane ", "Bad Block Per Die ", "Bad Block Per Drive ",
                                   "Thermal Threshold "};
  for (int i = 0; i < 7; ++i) result.Edit(kEasyResultEdits[i], captions[i], {170, 40 + i * kRow, 80, kLine});
  const Place filter = result.Group("ResultFilter_GB", "Detail Result Filter ", {8, 212, 200, 46});
  filter.Radio("RDT_RB", "RDT", {8, 20, 60, kBox})->setChecked(true);
  Hide(filter.Radio("Tool_RB", "TOOL", {80, 20, 60, kBox}));
}

void BuildBinLevels(const Place& page) {
  page.Box("EraseAllCheckBad_CB", " Erase All Block Check Bad Block ", {1540, 4, 260, kBox});
  const Place bins = page.Group("ResultBinThreshold_GB", "Sorting Bin Level", {1540, 24, 520, 306});
  bins.Box("RDT_Bin_CB", " Enable Sorting Result Bin Class", {8, 18, 240, kBox});
  const char* const edits[10] = {"Bin1_LbEdit", "Bin2A_LbEdit", "Bin2B_LbEdit", "Bin2C_LbEdit", "Bin3_LbEdit",
                                 "Bin4_LbEdit", "Bin7_LbEdit",  "Bin8_LbEdit",  "Bin9_LbEdit",  "Bin10_LbEdit"};
  const QStringList types{"NA", "2 Plane or 4 Plane", "4 Plane to 2 Plane"};
  for (int level = 0; level < 10; ++level) {
    const QByteArray caption = QString("Bin%1 Bad block  <   ").arg(level + 1).toLatin1();
    const QByteArray type = QString("ClassType%1_CB").arg(level + 1).toLatin1();
    bins.Edit(edits[level], caption.constData(), {150, 40 + level * kRow, 70, kLine}, level == 0 ? "999999" : "");
    if (level == 4) bins.Combo(type.constData(), "", QStringList(types) << "Die", {228, 40 + level * kRow, 150, 22}, -1, "NA");
    else bins.Combo(type.constData(), "", types, {228, 40 + level * kRow, 150, 22}, 0);
  }
  auto* classBy = new TRadioGroup("ClassBy_RG", "Class by ", {"Per Plane", "Per Die"}, bins.parent);
  classBy->setGeometry(388, 40, 124, 70);
  classBy->SetItemIndex(0);
  bins.Edit("Max_Plane_LE", "Max Plane Bad", {460, 118, 50, kLine});
  // The level switches lie outside the group's visible part.
  const char* const levels[5] = {"  Level 1 ", "  Level 2", "  Level 3 ", "  Level 4", "  Level 5"};
  for (int i = 0; i < 5; ++i) {
    const QByteArray name = QString("Bin%1_CB").arg(i + 1).toLatin1();
    Hide(bins.Box(name.constData(), levels[i], {388, 150 + i * 20, 100, kBox}));
  }
}

void BuildSortPage(const Place& page) {
  BuildFwSetting(page);
  BuildFwSetting2(page);
  BuildSortingResult(page);
  BuildBinLevels(page);
}

void BuildFwDpd(const Place& page) {
  const Place dpd = page.Group("FWDPD_GB", "FW DPD", {4, 4, 600, 330});
  const char* const left[][2] = {{"RefreshFreq_LabEd", "Refresh Freq "},
                                 {"def_percentage_LabEd", "Defect Ratio "},
                                 {"CloseBlockRefreshThreshold_LabEd", "Close BLK THR "},
                                 {"HeaderBlockRefreshThreshold_LabEd", "Header BLK THR "},
                                 {"GoodSuperBlocknum_LabEd", "Good Super BLK Num "},
                                 {"CodeBlockThreshold_LabEd", "Code BLK THR "},
                                 {"QBT_Qnty_LabEd", "QBT_Qnty "},
                                 {"RmpPartialTHR_LabE", "RmpPartialTHR"},
                                 {"FW_Cuttype_LabEd", "Cut type "},
                                 {"LPS_LabEd", "LPS_Disable"},
                                 {"Read_disturb_pc_LE", "Read_Disturb_PC 0x"},
                                 {"NormalFactor_LE", "Normal Factor"},
                                 {"wEnter_PLD_time_LE", "Enter PLD time"}};
  for (int i = 0; i < 13; ++i) dpd.Edit(left[i][0], left[i][1], {150, 16 + i * kRow, 80, kLine});
  dpd.parent->findChild<QWidget*>("CloseBlockRefreshThreshold_LabEd")->setToolTip("Close Block Refresh Threshold");
  dpd.parent->findChild<QWidget*>("HeaderBlockRefreshThreshold_LabEd")->setToolTip("Header Block Refresh Threshold");
  dpd.parent->findChild<QWidget*>("CodeBlockThreshold_LabEd")->setToolTip("Code Block Threshold");
  for (int k = 0; k < 4; ++k) {
    const QByteArray name = QString("ECNT_TH_%1_Lbed").arg(k).toLatin1();
    const QByteArray caption = QString("ECNT Threshold %1 ").arg(k).toLatin1();
    dpd.Edit(name.constData(), caption.constData(), {400, 16 + k * kRow, 80, kLine});
  }
  dpd.Edit("throttle_dies_LabE", "bthrottle_max_dies ", {400, 112, 80, kLine});
  dpd.Edit("throttle_hyst_LabE", "bthrottle_HYST ", {400, 136, 80, kLine});
  dpd.Box("EnSSC_CB", "Enable SSC", {300, 162, 120, kBox});
  const Place empty = dpd.Group("LDPCReadEmpty_GB", "LDPC Read Empty Threshold", {244, 190, 350, 74});
  for (int k = 0; k < 4; ++k) {
    const QByteArray name = QString("LDPC_RETH_%1_Lbed").arg(k + 1).toLatin1();
    const QByteArray caption = QString("LDPC Rate%1").arg(k + 1).toLatin1();
    empty.Edit(name.constData(), caption.constData(), {90 + (k % 2) * 170, 18 + (k / 2) * 26, 70, kLine}, "0");
  }
}

void BuildMaps(const Place& page) {
  const Place ch = page.Group("CHMap_GB", "CH Map", {608, 4, 210, 46});
  for (int c = 0; c < 4; ++c) ch.Box(kChannelMapBoxes[c], QString("CH%1").arg(c).toLatin1().constData(), {8 + c * 50, 20, 46, kBox});
  const Place ce = page.Group("CEMap_GB", "CE Map", {608, 54, 410, 46});
  for (int e = 0; e < 8; ++e) ce.Box(kBankMapBoxes[e], QString("CE%1").arg(e).toLatin1().constData(), {8 + e * 50, 20, 46, kBox});
}

void BuildRdtSetting(const Place& page) {
  const Place rdt = page.Group("RDTSetting_GB", "RDT Setting", {608, 104, 410, 226});
  const Place pe = rdt.Group("PECycle_GB", "PE Cycle Setting", {6, 16, 398, 48});
  pe.Box("PECycle_CB", "Enable", {8, 20, 70, kBox});
  pe.Edit("PECycle_S_LE", "Start BU: ", {160, 18, 60, kLine}, "100");
  pe.Edit("PECycle_E_LE", "End BU", {300, 18, 60, kLine}, "100");
  const Place fast = rdt.Group("FastBLKCheck_GB", "", {6, 68, 398, 72});
  Hide(fast.parent);
  fast.Box("EnFastBLKCheck_CB", "Speed Up test loop", {8, 18, 160, kBox});
  fast.Edit("FastBLKLoop_LE", "NonSLC Loop: ", {100, 40, 60, kLine});
  fast.Edit("FastBLKCSBits_LE", "ErrorBits: ", {260, 40, 60, kLine}, "130");
  const Place page_ = rdt.Group("PagetProgTh_GB", "", {6, 144, 398, 76});
  Hide(page_.parent);
  page_.Box("EnPagetProgTh_CB", "TLC tProgram assign page", {8, 18, 200, kBox});
  page_.Edit("PagetProgTh_LabEdit", "Program Threshold :", {330, 16, 60, kLine});
  page_.Edit("StartPagetProg_labE", "Start Page 0x", {100, 44, 60, kLine});
  page_.Edit("EndPagetProg_labE", "End Page 0x", {260, 44, 60, kLine});
  const Place id = page.Group("ChangeID_GB", "Change ID", {1022, 4, 220, 76});
  id.Box("EnableSDML_CB", "  Enable Change ID", {8, 20, 180, kBox});
  id.Combo("ChangeID_CB", "", {"Null", "SD BIC4 ML"}, {8, 44, 150, 22}, -1, "Null");
}

void BuildRdPage(const Place& page) {
  BuildFwDpd(page);
  BuildMaps(page);
  BuildRdtSetting(page);
}

void WireHandlers(TMainForm& form) {
  for (const OptionHandler& h : SortPageOptionHandlers()) {
    QWidget* control = form.findChild<QWidget*>(QString::fromLatin1(h.control.data(), static_cast<qsizetype>(h.control.size())));
    auto run = [&form, &h] {
      RunSettingHandler(form, h);
      // A bin switch shows or hides the bins on the port panels.
      if (h.control == "RDT_Bin_CB" && bUIReady.load() && settings::CurrentEdition() != settings::Edition::Earlier)
        UpdateDrawPanel(form, form.bRunning != 0);
    };
    if (auto* box = qobject_cast<QCheckBox*>(control)) OnCheckClick(box, run);
    else if (auto* edit = qobject_cast<QLineEdit*>(control)) OnEditChange(edit, run);
  }
  // The twelve map boxes share the die map's handler.
  auto mapClick = [&form] { CHMAP0_CBClick(form); };
  for (const char* box : kChannelMapBoxes) OnCheckClick(form.findChild<QCheckBox*>(box), mapClick);
  for (const char* box : kBankMapBoxes) OnCheckClick(form.findChild<QCheckBox*>(box), mapClick);
}

}  // namespace

void BuildSortPages(TMainForm& form, QTabWidget* pages) {
  BuildSortPage({pages->widget(kSortPage)});
  BuildRdPage({pages->widget(kRdPage)});
  BuildBinSwatches(form);
  WireHandlers(form);
}

void TMainForm::UpdateFWStruct2FWUI() {
  WidgetBindingView view(*this);
  FirmwareParamsToControls(view, BindingRecords::Live());
}
