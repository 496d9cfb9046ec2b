// The setting handlers on the real window: the tool type switch with its
// Preformat Mode cascade, Select/Unselect All and the loop edits; the cell
// mode boxes that recompute the capacity defaults (and a fill that does
// not); the PARA options; Enable Change ID; the timing type choice over a
// TMC.ini and BIN folder; the bin colour swatches.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <memory>

#include "CapturedLog.h"
#include "forms/settings/SettingsPages.h"
#include "PackedValue.h"
#include "RunWindowFixture.h"
#include "QVLib/procedures/ImageLoad.h"
#include "forms/settings/BinSwatches.h"
#include "forms/main/MainFormShow.h"
#include "forms/settings/SettingCommands.h"
#include "forms/widgets/SettingsView.h"
#include "forms/settings/ToolTypeSwitch.h"
#include "forms/main/PanelBinding.h"
#include "run/settings/BinColours.h"
#include "run/settings/SettingPageIndex.h"
#include "settings/Edition.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"
#include "settings/TmcDram.h"

namespace {

class SettingHandlersTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    WriteSettings("LogPath=log\r\nAutoSaveIni=0\r\n",
                  "[TestItems]\r\nEnFlashModule=1\r\nEnPreFormat=1\r\nEnDownload=1\r\n"
                  "[DeviceSetting]\r\nSerialString=YJ####\r\nSerialNum=0001\r\nSNLength=12\r\n"
                  "[FlashSetting]\r\nExtFlashFile=Flash.ini\r\nFlashUniName=B27A8T\r\n"
                  "[FwSetting]\r\nMPChannel=4\r\nMPBank=2\r\n");
    log_ = std::make_unique<CapturedLog>();
  }
  void TearDown() override {
    log_.reset();
    bUIReady = 0;
    bSettingsUnlocked = 1;
    g_bForceGDPLoad = 0;
    AP_RDT_Param = {};
    ResetBinSwatchColours();
    RunWindowTest::TearDown();
  }
  size_t Logged(const std::string& line) { return log_->Count(line); }
  template <class W = QLineEdit>
  static W* Find(TMainForm& form, const char* name) {
    auto* w = form.findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  static QStringList Items(TMainForm& form) {
    QStringList items;
    auto* list = Find<QListWidget>(form, "FunCheckListBox");
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
  }
  static bool Ticked(TMainForm& form, const char* text) {
    const auto found = Find<QListWidget>(form, "FunCheckListBox")->findItems(text, Qt::MatchExactly);
    return !found.isEmpty() && found.front()->checkState() == Qt::Checked;
  }

  std::unique_ptr<CapturedLog> log_;
};

TEST_F(SettingHandlersTest, ToolTypeSwitchAndBack) {
  TMainForm form;
  FormShow(form);  // makes the tool bar's caption
  auto* toolType = Find<TRadioGroup>(form, "ToolType_RG");
  auto* preformat = Find<TRadioGroup>(form, "PFormatRadioGroup");
  AP_INIState.bDramOnboard = 1;
  AP_INIState.bEnSMARTCheck = 0;
  AP_INIState.enMPTPFormatMode = 1;
  AP_RDT_Param.RunSortingMode = 3;
  AP_RDT_Param.RDTStop = 0;
  // The controls show the records, as a load leaves them: a map box the
  // switch's refresh changes runs the part change sequence, which copies
  // every control back into the records.
  bUIReady = 0;
  form.UpdateStruct2UI();
  preformat->SetItemIndex(1);
  bUIReady = 1;
  bSettingsUnlocked = 1;

  // To SORT: the Preformat Mode moves from "Inherit FW BB" to "Erase
  // Search", whose choice refreshes every control; the list is the full one.
  toolType->SetItemIndex(1);
  EXPECT_EQ(Val(AP_INIState.bToolMode), 1);
  EXPECT_EQ(Val(AP_INIState.enMPTPFormatMode), 1);
  EXPECT_EQ(preformat->ItemIndex(), 2);
  EXPECT_EQ(Val(AP_INIState.enEraseReBuildBad), 1);
  EXPECT_EQ(Val(AP_INIState.enLaterToEarly), 0);
  EXPECT_FALSE(preformat->isEnabled());
  EXPECT_EQ(Items(form).back(), "Sorting SATA Link");
  EXPECT_EQ(Find<QLabel>(form, "ToolBarPanel")->text(), "     SORT-SortingBoard-SATA Link");
  EXPECT_TRUE(Ticked(form, "Flash Module Test"));
  auto* pages = Find<QTabWidget>(form, "SettingPageControl");
  EXPECT_FALSE(SettingsPage(pages, 4)->isEnabled());
  EXPECT_FALSE(Find<QWidget>(form, "ChecktPro_CB")->isHidden());
  EXPECT_EQ(Logged("ToolType = 1\n"), 1u);

  // Back to RIR: "Inherit FW BB" again.
  toolType->SetItemIndex(0);
  EXPECT_EQ(Val(AP_INIState.bToolMode), 0);
  EXPECT_EQ(preformat->ItemIndex(), 1);
  EXPECT_EQ(Val(AP_INIState.enLaterToEarly), 1);
  EXPECT_TRUE(preformat->isEnabled());
  EXPECT_TRUE(SettingsPage(pages, 4)->isEnabled());
  EXPECT_TRUE(Find<QWidget>(form, "ChecktPro_CB")->isHidden());
  EXPECT_TRUE(Find<QLabel>(form, "ToolBarPanel")->text().startsWith("MP")) << "the redraw adds the run's counts";

  // Run again with the selection already right (as K 2 and K 3 do): the
  // short list stays, ticked from the enable bytes.
  ToolType_RGClick(form);
  EXPECT_EQ(Items(form), (QStringList{"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Dram Test",
                                      "Preformat", "Download", "R/W Test", "Check Tables"}));
  EXPECT_TRUE(Ticked(form, "Preformat"));
  EXPECT_FALSE(Ticked(form, "R/W Test"));

  // Locked settings: the switch leaves the pages' state alone.
  bSettingsUnlocked = 0;
  toolType->SetItemIndex(1);
  EXPECT_TRUE(SettingsPage(pages, 4)->isEnabled());
  AP_RDT_Param.RunSortingMode = 4;
  ToolType_RGClick(form);
  EXPECT_EQ(Items(form).back(), "Check RDT FW");
  EXPECT_EQ(Find<QLabel>(form, "ToolBarPanel")->text(), "     SORT-SortingBoard-SATA Link") << "mode 4 keeps the caption";

  // Before the window is ready the switch only logs.
  bUIReady = 0;
  toolType->SetItemIndex(0);
  EXPECT_EQ(Val(AP_INIState.bToolMode), 1);
  EXPECT_EQ(Logged("######### - ToolType_RGClick - g_InitDome\n"), 1u);
}

TEST_F(SettingHandlersTest, SelectAllMarksOnlyAndLoopEditsOnExit) {
  TMainForm form;
  bUIReady = 1;
  const uint8_t before[3] = {AP_INIState.enTestItemIndex[3], AP_INIState.enTestItemIndex[12], AP_INIState.enTestItemIndex[13]};
  Find<QCheckBox>(form, "SelectAllCheckBox")->setChecked(true);
  for (const QString& item : Items(form)) EXPECT_TRUE(Ticked(form, item.toLatin1().constData())) << item.toStdString();
  EXPECT_EQ(AP_INIState.enTestItemIndex[3], before[0]) << "only the marks change";
  EXPECT_EQ(AP_INIState.enTestItemIndex[12], before[1]);
  EXPECT_EQ(AP_INIState.enTestItemIndex[13], before[2]);
  Find<QCheckBox>(form, "SelectAllCheckBox")->setChecked(false);
  EXPECT_FALSE(Ticked(form, "Flash Module Test"));

  Find(form, "TLCLoop_LabE")->setText("0");
  Find(form, "SLCLoop_LabE")->setText("0");
  emit Find(form, "PECycle_S_LE")->editingFinished();
  EXPECT_EQ(Find(form, "TLCLoop_LabE")->text(), "1");
  EXPECT_EQ(Find(form, "Download_OBJ_NANDTestLoopTEdit")->text(), "1");

  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Error, "Error", "'x' is not a valid integer value");
  Find(form, "SLCLoop_LabE")->setText("x");
  emit Find(form, "SLCLoop_LabE")->editingFinished();
  EXPECT_EQ(Find(form, "Download_OBJ_NANDTestLoopTEdit")->text(), "1") << "the total keeps its text";
}

// The cell modes recompute the capacity defaults once per handler that
// changes a mode; the fill of the controls never does.
TEST_F(SettingHandlersTest, CellModesRunRestoreButFillsDoNot) {
  TMainForm form;
  AP_Flash.bFlashVendor = 1;
  AP_INIState.bEnPureTLC = 1;
  AP_INIState.bEnPureSLC = 0;
  form.UpdateStruct2UI();
  bUIReady = 1;
  const size_t restores = Logged("RestoreDefaultRatio ButtonClick \n");
  form.UpdateStruct2UI();
  EXPECT_EQ(Logged("RestoreDefaultRatio ButtonClick \n"), restores) << "a fill recomputes nothing";

  Find(form, "HSPD_BLK_Qnty_LabEd")->setText("12");
  Find<QCheckBox>(form, "PureSLC_CB")->setChecked(true);
  EXPECT_EQ(Val(AP_INIState.bEnPureSLC), 1);
  EXPECT_EQ(Val(AP_INIState.bEnPureTLC), 0);
  EXPECT_FALSE(Find<QCheckBox>(form, "PureTLC_CB")->isChecked());
  EXPECT_TRUE(Find(form, "HSPDCapacity_LabEd")->isEnabled()) << "Pure TLC's own handling ran";
  EXPECT_EQ(Val(AP_INIState.wHSPDCFixRation), 12);
  EXPECT_EQ(Logged("RestoreDefaultRatio ButtonClick \n"), restores + 2) << "Pure TLC's restore, then Pure SLC's";

  // An unsuitable part: the box unticks itself and nothing is recomputed.
  AP_Flash.bFlashVendor = 4;
  Find<QCheckBox>(form, "PureSLC_CB")->setChecked(false);
  const size_t now = Logged("RestoreDefaultRatio ButtonClick \n");
  Find<QCheckBox>(form, "PureSLC_CB")->setChecked(true);
  EXPECT_FALSE(Find<QCheckBox>(form, "PureSLC_CB")->isChecked());
  EXPECT_EQ(Val(AP_INIState.bEnPureSLC), 0);
  EXPECT_EQ(Logged("RestoreDefaultRatio ButtonClick \n"), now);
}

TEST_F(SettingHandlersTest, ParaOptionsAndChangeId) {
  TMainForm form;
  bUIReady = 1;
  auto* autoBox = Find<QCheckBox>(form, "AutoParaCheckBox");
  autoBox->setChecked(true);
  EXPECT_EQ(Val(AP_INIState.EnAutoLoadPara), 1);
  EXPECT_TRUE(Find(form, "ParaFilterEdit_1")->isEnabled());
  Find(form, "ParaFilterEdit_1")->setText("ABCDEFGHIJKL,RAID");
  EXPECT_STREQ(AP_INIState.ParaFilter_String, "ABCDEFGHI");
  autoBox->setChecked(false);
  EXPECT_FALSE(Find(form, "ParaFilterEdit_1")->isEnabled());
  EXPECT_EQ(Find(form, "ParaFilterEdit_1")->text(), "ABCDEFGHIJKL,RAID") << "the text stays";

  g_bForceGDPLoad = 0;
  auto* changeId = Find<QCheckBox>(form, "EnableSDML_CB");
  changeId->setChecked(true);
  g_bForceGDPLoad = 0;
  changeId->setChecked(false);
  EXPECT_EQ(Val(AP_INIState.bEnSDML_UI), 0);
  EXPECT_EQ(g_bForceGDPLoad.load(), 1) << "unticking still forces";
}

// TMC.ini beside the program holds the sections 0000, 0200, 0300 and 0508.
// The choice is made on the Flash Setting page's own combo, wired as the
// window builds it.
TEST_F(SettingHandlersTest, TimingTypeChecksItsSectionAndCommandBin) {
  TMainForm form;
  auto* page = Find<QWidget>(form, "TabSheet2");
  auto* combo = page->findChild<QComboBox*>("SelectTMCType_CB");
  ASSERT_TRUE(combo) << "the page carries the timing type";
  ASSERT_EQ(form.findChildren<QComboBox*>("SelectTMCType_CB").size(), 1);
  ASSERT_EQ(combo->count(), 100);
  auto* note = page->findChild<QLineEdit*>("TMCNote_String");
  ASSERT_TRUE(note);
  std::strncpy(AP_INIState.FlashUniName, "B27B8T", sizeof AP_INIState.FlashUniName);
  std::strncpy(AP_INIState.DEFAULTCmd, "sdr_cmd.bin", sizeof AP_INIState.DEFAULTCmd);
  AP_Flash.bOPCmdType = 3;
  AP_FwSet.bIfClass = 8;
  AP_FwSet.bEnIoPadTimingSettingProfile = 1;  // the section of the type gives the clock: 266
  ScriptedDialogs dialogs;

  // The bin of timing type 0, whose clock the file gives.
  AP_FwSet.bSet_Timingmode = 0;
  ReadTMCIni(TmcIniPath);
  WriteFile("BIN/B27B/003_" + std::to_string(AP_FwSet.wNPU) + "/B27B_003_sdr_cmd.bin", "bin");

  // A section TMC.ini lacks: back to 0.
  dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                        "[TIMING_SETTING_AFTER_SETFEATURE_4208] is not exist! Please check TMC setting, Reset to 0");
  combo->setCurrentIndex(42);
  emit combo->activated(42);
  EXPECT_EQ(Val(AP_FwSet.bSet_Timingmode), 0);
  EXPECT_EQ(combo->currentIndex(), 0);

  // The section is there, the command bin is not: the box names the path.
  combo->setCurrentIndex(5);
  dialogs.ExpectError("The \"" + folder_.path().string() + "/BIN/B27B/003_266/B27B_003_sdr_cmd.bin\" file cann't be found!\n");
  emit combo->activated(5);
  EXPECT_EQ(Val(AP_FwSet.bSet_Timingmode), 0);
  EXPECT_EQ(combo->currentIndex(), 0);

  // With the bin in place the type stays.
  WriteFile("BIN/B27B/003_266/B27B_003_sdr_cmd.bin", "bin");
  combo->setCurrentIndex(5);
  emit combo->activated(5);
  EXPECT_EQ(Val(AP_FwSet.bSet_Timingmode), 5);
  EXPECT_EQ(Val(AP_FwSet.wNPU), 266);
  EXPECT_EQ(note->text().toStdString(), std::string(AP_FwSet.TMCNote));

  // A selection made by code runs nothing.
  combo->setCurrentIndex(42);
  EXPECT_EQ(Val(AP_FwSet.bSet_Timingmode), 5);
}

TEST_F(SettingHandlersTest, SwatchesTakeTheDialogsColour) {
  TMainForm form;
  ScriptedDialogs dialogs;
  dialogs.ExpectColour(std::nullopt).ExpectColour(0x123456u).ExpectColour(std::nullopt);
  BinColorClicked(form, 3);
  EXPECT_EQ(BinSwatchColour(3), clBlack) << "a Cancel before any confirmation turns the swatch black";
  BinColorClicked(form, 10);
  EXPECT_EQ(BinSwatchColour(10), 0x563412);
  EXPECT_EQ(GetPanelValue(11), 0x563412) << "bins 10 and 11 share a colour";
  BinColorClicked(form, 1);
  EXPECT_EQ(BinSwatchColour(1), 0x563412) << "a Cancel takes the colour last confirmed";
  EXPECT_EQ(Find<QFrame>(form, "Panel1")->palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
}

// The tenth swatch starts with the desktop's colour, which no window palette
// has: drawn on the SORT page it stands out from the group it sits in and
// from every other bin's colour, and a die no bin level takes is drawn in it.
TEST_F(SettingHandlersTest, TheTenthSwatchStandsOutFromItsGroup) {
  TMainForm form;
  form.show();
  Find<QTabWidget>(form, "SettingPageControl")->setCurrentIndex(kSortPage);
  QApplication::processEvents();
  auto* swatch = Find<QFrame>(form, "Panel10");
  ASSERT_TRUE(swatch->isVisible());
  const QColor drawn = swatch->grab().toImage().pixelColor(swatch->width() / 2, swatch->height() / 2);
  const QColor group = swatch->parentWidget()->palette().color(QPalette::Window);
  EXPECT_GE(ContrastRatio(drawn, group), 3.0) << drawn.name().toStdString() << " on " << group.name().toStdString();
  EXPECT_EQ(ToQColor(GetPanelValue(11)), drawn) << "a die that meets no bin level";
  EXPECT_EQ(drawn, QColor(0x3A, 0x6E, 0xA5)) << "the classic desktop's blue-green";
  for (int bin = 1; bin < 10; ++bin) EXPECT_NE(ToQColor(BinSwatchColour(bin)), drawn) << "bin " << bin << " looks the same";
}

TEST_F(SettingHandlersTest, EarlierEditionBranches) {
  settings::SetEdition(settings::Edition::Earlier);
  struct CurrentAgain {
    ~CurrentAgain() { settings::SetEdition(settings::Edition::Current); }
  } currentAgain;
  TMainForm form;
  EXPECT_EQ(form.findChild<QFrame*>("Panel1"), nullptr) << "no swatches";
  EXPECT_EQ(Find<QCheckBox>(form, "RDT_Bin_CB")->text(), "By FW Test Result (Pass/Fail)");
  EXPECT_TRUE(Find(form, "Bin10_LbEdit")->isHidden());
  EXPECT_FALSE(Find(form, "Bin3_LbEdit")->isHidden());
  bUIReady = 1;
  AP_INIState.EnSmartC3Enable = 0;
  Find<QCheckBox>(form, "EnCustomSMART")->setChecked(true);
  EXPECT_EQ(Val(AP_INIState.EnSmartB1Enable), 1);
  EXPECT_EQ(Val(AP_INIState.EnSmartC3Enable), 0) << "no C3";
  AP_INIState.bConnectorType = 0;
  Find<TRadioGroup>(form, "ConnectorType_RG")->SetItemIndex(1);
  EXPECT_EQ(Val(AP_INIState.bConnectorType), 0) << "no connector handler";
  const std::string serial = AP_INIState.SerialNum;
  Find(form, "SerialNumLabeledEdit")->setText("777");
  form.SettingPageControlChange();
  EXPECT_EQ(std::string(AP_INIState.SerialNum), serial) << "a tab change copies nothing";
}

}  // namespace
