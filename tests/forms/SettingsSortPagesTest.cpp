// The SORT and RD pages on the real window: their controls, the handlers a
// fill and a click run before and after the window is ready, the edit that
// stores at every keystroke, and the firmware parameter view after a PARA
// file was read.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTabWidget>
#include <set>

#include "PackedValue.h"
#include "RecordingDialogs.h"
#include "SettingsPageFixture.h"
#include "forms/main/MainFormShow.h"
#include "run/settings/SettingPageIndex.h"
#include "forms/settings/SettingsDevicePages.h"
#include "forms/widgets/SettingsView.h"
#include "run/settings/BindingSortPages.h"
#include "run/settings/BindingWords.h"
#include "settings/Edition.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/ParaIni.h"
#include "settings/RDTParam.h"

namespace {

// Whether a signal of a control has a receiver.
struct SignalReceivers : QObject {
  // isSignalConnected() is protected in QObject. Naming it through this derived struct is allowed,
  // and the resulting pointer has the type of a QObject member, so it can be called on a control
  // that is no SignalReceivers at all.
  static bool Connected(const QObject* o, const QMetaMethod& signal) { return (o->*(&SignalReceivers::isSignalConnected))(signal); }
};

// Gives the tests below a settings file with the flash part already in place. The inherited
// TearDown clears AP_FwSet, AP_RDT_Param and bUIReady, so a test may write to these records freely
// without restoring them.
class SettingsSortPagesTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    // The file has to be written before a test builds its TMainForm, because the window loads its
    // settings while it is constructed. A test that needs other sections calls this again first.
    WritePageSettings();
  }
};

TEST_F(SettingsSortPagesTest, ThePagesCarryTheirControls) {
  TMainForm form;
  // The lookup is recursive, so a control inside a group box on the sheet counts as placed there.
  ExpectPlaced(form, {
      {"TabSheet19", "TLCLoop_LabE"},  {"TabSheet19", "RadioButton9"},  {"TabSheet19", "LabeledEdit6"},
      {"TabSheet19", "Advance_TH_CB"}, {"TabSheet19", "Tool_RB"},       {"TabSheet19", "ClassType10_CB"},
      {"TabSheet19", "Bin5_CB"},       {"TabSheet21", "CEMAP7_CB"},     {"TabSheet21", "Read_disturb_pc_LE"},
      {"TabSheet21", "LDPC_RETH_4_Lbed"}, {"TabSheet21", "EndPagetProg_labE"}, {"TabSheet21", "ChangeID_CB"}});
  EXPECT_EQ(Find<QComboBox>(form, "Retry_CB")->placeholderText(), " Full") << "shown while no type is selected";
  EXPECT_EQ(Find<QComboBox>(form, "ClassType5_CB")->count(), 4);
  // Find() returns just one match for a name, so a second control with the same name would go
  // unnoticed by the other checks; counting the matches exposes it.
  EXPECT_EQ(form.findChildren<QCheckBox*>("Advance_TH_CB").size(), 1) << "one result group on the page";
  // The twelve map boxes run the die map's handler.
  for (const char* box : kChannelMapBoxes)
    EXPECT_TRUE(SignalReceivers::Connected(Find<QCheckBox>(form, box), QMetaMethod::fromSignal(&QCheckBox::toggled))) << box;
  // Only the presence of a receiver is checked here, not which handler it is or what it does.
  for (const char* box : kBankMapBoxes)
    EXPECT_TRUE(SignalReceivers::Connected(Find<QCheckBox>(form, box), QMetaMethod::fromSignal(&QCheckBox::toggled))) << box;
}

// [RDSetting] En_FWUI decides at the window's show whether the RD page and
// its maps, GPIO, PE cycle, speed-up and assigned-page groups are shown.
TEST_F(SettingsSortPagesTest, TheFirmwareSettingShowsTheRdGroups) {
  for (int fwUI : {1, 0}) {
    SCOPED_TRACE(fwUI);
    // Replaces the file that SetUp wrote, and must come before the form so that its load sees this
    // En_FWUI.
    WritePageSettings("[RDSetting]\r\nEn_FWUI=" + std::to_string(fwUI) + "\r\n");
    TMainForm form;
    RecordingDialogs dialogs;
    // isVisible() is true only when the widget and its parents are shown, so the form really has
    // to be on screen for the checks below to mean anything.
    form.show();
    FormShow(form);
    auto* pages = Find<QTabWidget>(form, "SettingPageControl");
    ASSERT_EQ(pages->isTabVisible(kRdPage), fwUI == 1);
    // A tab widget shows just its current page, so the controls of the RD page would report
    // invisible until that page is chosen. With En_FWUI=0 the tab itself is hidden and there is
    // nothing to choose.
    if (fwUI) pages->setCurrentIndex(kRdPage);
    for (const char* name : {"GroupBox16", "GroupBox18", "GroupBox25", "GPIO_GB", "CHMap_GroupBox", "CEMap_GroupBox",
                             "EnPagetProgTh_CB", "EnFastBLKCheck_CB", "GPIO16_LabE", "FastBLKLoop_LE",
                             "PagetProgTh_LabEdit"}) {
      auto* control = form.findChild<QWidget*>(name);
      ASSERT_TRUE(control) << name;
      EXPECT_EQ(control->isVisible(), fwUI == 1) << name;
    }
    form.hide();
  }
}

// The handlers a fill runs and what they do, before and after the window
// is ready; then an operator's click.
TEST_F(SettingsSortPagesTest, TheFillRunsThePagesHandlers) {
  // These act whatever bUIReady holds. The names in onceReady are run by the fill as well, but act
  // only when bUIReady is set.
  const std::set<QString> always = {"RmpPartialTHR_LabEChange", "SLCLoop_LabEChange", "Enable_LED_CBoxClick"};
  const std::set<QString> onceReady = {"AdjustBBThreshold_CBClick", "SuperDie_CBClick", "FullincludeEasy_CBClick",
                                       "RDT_Bin_CBClick", "EnableSDML_CBClick"};
  for (uint8_t ready : {0, 1}) {
    TMainForm form;
    // The baseline fill is made with the window not ready, in both passes, so that the pass with
    // ready 1 starts from the same state as the other.
    bUIReady = 0;
    AP_RDT_Param_t& r = AP_RDT_Param;
    r.AdjustBBThreshold = r.RDTStop = r.FRetryindERetry = r.RDT_Bin = 0;
    r.LED_Feature = 0;
    r.NANDTestLoops = r.NANDSLCTestLoops = 0;
    AP_INIState.bEnSDML_UI = 0;
    AP_INIState.RmpPartialTHR = 0;
    // Brings the controls to the zero state first. A check box or edit that is set to the value it
    // already has emits no change signal, so without this fill the second one might run no
    // handler.
    form.UpdateStruct2UI();
    r.AdjustBBThreshold = r.RDTStop = r.FRetryindERetry = r.RDT_Bin = 1;
    r.LED_Feature = 0x80;
    r.NANDTestLoops = 7;
    r.NANDSLCTestLoops = 3;
    AP_INIState.bEnSDML_UI = 1;
    AP_INIState.RmpPartialTHR = 9;
    bUIReady = ready;
    // Attached after the baseline fill, so the spy holds only what the second fill runs.
    QSignalSpy spy(Find<SettingHandlerEvents>(form, "SettingHandlers"), &SettingHandlerEvents::HandlerRan);
    form.UpdateStruct2UI();
    std::set<QString> ran, acted;
    for (const QList<QVariant>& call : spy) {
      ran.insert(call[0].toString());
      // The signal carries the handler's name and whether it acted; a handler that returned early
      // because the window was not ready is in ran but not in acted.
      if (call[1].toBool()) acted.insert(call[0].toString());
    }
    for (const QString& name : always) EXPECT_TRUE(acted.count(name)) << name.toStdString() << ", ready " << int(ready);
    for (const QString& name : onceReady) {
      EXPECT_TRUE(ran.count(name)) << name.toStdString() << " did not run, ready " << int(ready);
      EXPECT_EQ(acted.count(name) != 0, ready != 0) << name.toStdString() << ", ready " << int(ready);
    }
    EXPECT_TRUE(Find<QWidget>(form, "LED_GroupBox")->isEnabled());
    EXPECT_EQ(Find(form, "Download_OBJ_NANDTestLoopTEdit")->text(), "7");
    // The record holds the total and the SLC loops, and the TLC edit shows the difference: 7 - 3 =
    // 4.
    EXPECT_EQ(Find(form, "TLCLoop_LabE")->text(), "4");
    EXPECT_EQ(Val(r.RDT_Bin), 1) << "the fill stores nothing back";

    // The operator's click: stored only once the window is ready.
    Find<QCheckBox>(form, "AdjustBBThreshold_CB")->setChecked(false);
    // With ready 0 the box changes on screen but the record keeps the 1 set above; with ready 1
    // the click stores 0.
    EXPECT_EQ(Val(r.AdjustBBThreshold), ready ? 0 : 1);
    Find<QCheckBox>(form, "Enable_LED_CBox")->setChecked(false);
    EXPECT_FALSE(Find<QWidget>(form, "LED_GroupBox")->isEnabled());
    Find(form, "SLCLoop_LabE")->setText("10");
    // The loop edits act in both passes, and the total follows them: 10 SLC loops plus the 4 TLC
    // loops still shown make 14.
    EXPECT_EQ(Find(form, "Download_OBJ_NANDTestLoopTEdit")->text(), "14");
  }
}

// The remap threshold stores at every keystroke: an emptied edit being
// retyped shows no box; a text that stays no number is reported once, by
// the copy into the records.
TEST_F(SettingsSortPagesTest, RemapThresholdTypedKeyByKey) {
  TMainForm form;
  bUIReady = 1;
  // No message is scripted, as none of the edits below should raise one, not even the emptied one.
  ScriptedDialogs dialogs;
  auto* edit = Find(form, "RmpPartialTHR_LabE");
  edit->setText("5");
  EXPECT_EQ(Val(AP_INIState.RmpPartialTHR), 5);
  edit->clear();
  // An operator who types 12 passes through "1", so the change handler sees both texts in turn.
  edit->setText("1");
  edit->setText("12");
  EXPECT_EQ(Val(AP_INIState.RmpPartialTHR), 12);
  edit->setText("12x");
  // The handler leaves the last good number in place when the text does not convert, and stays
  // silent about it.
  EXPECT_EQ(Val(AP_INIState.RmpPartialTHR), 12);
  // The copy is where the bad text surfaces, as an exception, and the record must still hold 12
  // afterwards.
  EXPECT_THROW(form.UpdateUI2Struct(), ConversionError);
  EXPECT_EQ(Val(AP_INIState.RmpPartialTHR), 12);
}

// After a PARA file was read, the view shows the record in the pages'
// formats, the PARA values among them; the next copy keeps them.
TEST_F(SettingsSortPagesTest, FirmwareParamViewAfterParaRead) {
  TMainForm form;
  // Fills all pages before the record is changed, so that whatever differs afterwards comes from
  // the firmware view's own refresh.
  form.UpdateStruct2UI();
  AP_INIState_t& s = AP_INIState;
  s.wManufactureID = 0x1A2B;
  s.wProductionID = 0xC;
  s.bLimitSATASpeed = 2;
  s.bQBT_Qnty = 3;
  s.wSWLThreshold = 400;
  s.bcut_type = 1;
  s.wdef_percentage = 15;
  s.bRefreshFreq = 6;
  s.wswith_ec_Threshold = 900;
  s.bLPS = 1;
  s.wHeaderBlockRefreshThreshold = 21;
  s.wCloseBlockRefreshThreshold = 22;
  s.wCodeBlockThreshold = 23;
  s.wGoodSuperBlocknum = 24;
  s.wecnt_thrshd0 = 100;
  s.wecnt_thrshd1 = 101;
  s.wecnt_thrshd2 = 102;
  s.wecnt_thrshd3 = 65535;
  s.bthrottle_lv_high = 80;
  s.bthrottle_lv_mid = 70;
  s.bthrottle_max_dies = 4;
  s.bthrottle_HYST = 5;
  s.dwRead_Disturb_pc = 0x600;
  // The top bit is set on purpose: the view prints this field as signed decimal, so the expected
  // text is -2147483648, while dwRead_Disturb_pc above is printed in hex, 0x600 as "600".
  s.dwRead_Disturb = 0x80000000u;
  s.wNormalFactor = 8;
  s.wEnter_PLD_time = 250;
  s.bEnSSC = 1;
  s.dwG1_Emphasis = 0xFF000;
  s.dwG1_Amplitude = 0x00536006;
  s.dwG2_Emphasis = 0;
  s.dwG2_Amplitude = 0xABCDEF01;
  s.dwG3_Emphasis = 0xF000;
  s.dwG3_Amplitude = 1;
  s.bEQ_Step = 7;
  s.bSATAPara_Customer = 0;
  s.bLunNumCount = 1;
  platform::Notices notices;
  // Read after the assignments above, so values from the file win over them. The expected 44, 31
  // and 7 for HSPD_BLK_Qnty, FW_BLK_Qnty and RmpPartialTHR are not assigned in this test.
  ASSERT_EQ(ReadParaIni(PELTRIX_TEST_DATA "/ini/Para_FwView.ini", notices), 1);
  // A marker typed into a control outside the view's list; if the refresh touched it, the 33 would
  // be lost.
  Find(form, "LDPC_RETH_1_Lbed")->setText("33");
  // The part derives these two from the PARA values.
  const std::string hspd = std::to_string(s.wHSPDCapacity), dco = std::to_string(s.wDCO_SYS);

  form.UpdateFWStruct2FWUI();
  std::string shown;
  for (std::string_view name : FirmwareParamControls()) {
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    const QString control = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    QWidget* w = form.findChild<QWidget*>(control);
    ASSERT_TRUE(w) << name;
    std::string text;
    // Each kind of control is turned into text in its own way. A widget of some other kind would
    // leave the text empty and show up as a mismatch on its line.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text().toStdString();
    else if (auto* box = qobject_cast<QCheckBox*>(w)) text = box->isChecked() ? "checked" : "clear";
    else if (auto* combo = qobject_cast<QComboBox*>(w)) text = "item " + std::to_string(combo->currentIndex());
    shown += std::string(name) + "=" + text + "\n";
  }
  // One comparison covers names, order and formats together. The IDs are padded to four hex digits
  // (0xC gives 000C) and the emphasis and amplitude values to eight (0xFF000 gives 000FF000).
  EXPECT_EQ(shown,
            std::string("ManufactureID_LabEd=1A2B\n"
                        "ProductionID_LabEd=000C\n"
                        "limit_SATA_Speed=item 2\n"
                        "HSPDCapacity_LabEd=") +
                hspd + "\nDCO_LabEd=" + dco +
                "\n"
                "HSPD_BLK_Qnty_LabEd=44\n"
            "FW_BLK_Qnty_LabEd=31\n"
            "QBT_Qnty_LabEd=3\n"
            "RmpPartialTHR_LabE=7\n"
            "FW_SWL_LabEd=400\n"
            "FW_Cuttype_LabEd=1\n"
            "def_percentage_LabEd=15\n"
            "RefreshFreq_LabEd=6\n"
            "FW_SWECThreshold_LabEd=900\n"
            "LPS_LabEd=1\n"
            "HeaderBlockRefreshThreshold_LabEd=21\n"
            "CloseBlockRefreshThreshold_LabEd=22\n"
            "CodeBlockThreshold_LabEd=23\n"
            "GoodSuperBlocknum_LabEd=24\n"
            "ECNT_TH_0_Lbed=100\n"
            "ECNT_TH_1_Lbed=101\n"
            "ECNT_TH_2_Lbed=102\n"
            "ECNT_TH_3_Lbed=65535\n"
            "throttle_high_LabE=80\n"
            "throttle_mid_LabE=70\n"
            "throttle_dies_LabE=4\n"
            "throttle_hyst_LabE=5\n"
            "Read_disturb_pc_LE=600\n"
            "Read_disturb_LE=-2147483648\n"
            "NormalFactor_LE=8\n"
            "wEnter_PLD_time_LE=250\n"
            "EnSSC_CB=checked\n"
            "G1_Emphasis_LabE=000FF000\n"
            "G1_Amplitude_LabE=00536006\n"
            "G2_Emphasis_LabE=00000000\n"
            "G2_Amplitude_LabE=ABCDEF01\n"
            "G3_Emphasis_LabE=0000F000\n"
            "G3_Amplitude_LabE=00000001\n"
            "EQ_Step_LE=7\n");
  EXPECT_EQ(Find(form, "LDPC_RETH_1_Lbed")->text(), "33") << "a control the view does not list";
  EXPECT_FALSE(Find<QCheckBox>(form, "SATA_Para_CB")->isChecked());
  EXPECT_EQ(Val(s.RmpPartialTHR), 7) << "its change handler stored the same number back";
  // Copies the page texts back into the record, so a PARA value survives only if the view had put
  // it into its control.
  form.UpdateUI2Struct();
  EXPECT_EQ(Val(s.wFW_BLKQnty), 31);
  EXPECT_EQ(Val(s.wHSPDC_BLKQnty), 44);
  EXPECT_EQ(Val(s.RmpPartialTHR), 7);
}

}  // namespace

namespace {

// The "Retry Table" group in each edition: its lists and the box, and the
// positions the copy into the record stores.
TEST_F(SettingsSortPagesTest, RetryGroupByEdition) {
  const struct {
    settings::Edition edition;
    QStringList types, indexes;
    const char* byEasy;
  } kEditions[] = {
      {settings::Edition::Current, {"Non", "Easy", "Full", "Full & Easy"},
       {"Non", "1-GD", "2-DAZ", "3-ADA", "4-KSM16", "5-TestM16", "6-GetFile"}, " By Size"},
      {settings::Edition::Earlier, {"Non", "Easy", " Full"}, {"0-GD", "1-DAZ", "2-ADA", "3-KSM16", "4-TestM16", "5-GetFile"},
       "Full Retry Include Easy Retey Table"},
  };
  for (const auto& e : kEditions) {
    // Has to precede the form, which takes its lists and captions from the edition in force when
    // it is built.
    settings::SetEdition(e.edition);
    TMainForm form;
    auto* type = Find<QComboBox>(form, "Retry_CB");
    auto* index = Find<QComboBox>(form, "RetryTable_index_CB");
    QStringList types, indexes;
    for (int i = 0; i < type->count(); ++i) types << type->itemText(i);
    for (int i = 0; i < index->count(); ++i) indexes << index->itemText(i);
    EXPECT_EQ(types, e.types);
    EXPECT_EQ(indexes, e.indexes);
    EXPECT_EQ(Find<QCheckBox>(form, "FullincludeEasy_CB")->text().toStdString(), e.byEasy);
    // Indexes 2 and 5 exist in both editions and are the last items of the Earlier lists. Index 5
    // reads "5-TestM16" in Current but "5-GetFile" in Earlier, yet the record stores 5 for both.
    type->setCurrentIndex(2);
    index->setCurrentIndex(5);
    Find<QCheckBox>(form, "FullincludeEasy_CB")->setChecked(true);
    form.UpdateUI2Struct();
    EXPECT_EQ(AP_RDT_Param.Retrytype, 2);
    EXPECT_EQ(AP_RDT_Param.RetryTableIndex, 5) << "the same value: the edition gives its meaning";
    EXPECT_EQ(AP_RDT_Param.FRetryindERetry, 1);
  }
  // The edition outlives the form and is not reset by the fixture's own TearDown code, so it is
  // put back here for the tests that follow.
  settings::SetEdition(settings::Edition::Current);
}

}  // namespace
