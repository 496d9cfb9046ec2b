// The setting pages on the real window: the pages and their controls, the
// load that fills them and the save that takes them back into ZARODU.ini,
// the event rules of their controls, the test list's handlers, and a text
// that is no number.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <mutex>

#include "PackedValue.h"
#include "RunWindowFixture.h"
#include "forms/main/MainFormShow.h"
#include "forms/settings/SettingsPages.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DebugOutput.h"
#include "run/settings/BindingWords.h"
#include "settings/LoadPath.h"

namespace {

class SettingsPagesTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(logLock_);
      log_ += line;
    });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    bUIReady = 0;
    RunWindowTest::TearDown();
  }
  size_t Logged(const std::string& line) {
    std::lock_guard lock(logLock_);
    size_t n = 0;
    for (size_t at = log_.find(line); at != std::string::npos; at = log_.find(line, at + 1)) ++n;
    return n;
  }
  void ClearLog() {
    std::lock_guard lock(logLock_);
    log_.clear();
  }
  template <class W = QLineEdit>
  static W* Find(TMainForm& form, const char* name) {
    auto* w = form.findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  static QListWidget* List(TMainForm& form) { return Find<QListWidget>(form, "FunCheckListBox"); }
  static QStringList Items(QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
  }
  static QListWidgetItem* Item(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
  }
  // The operator switches to page `index`.
  static void ChoosePage(TMainForm& form, int index) {
    auto* pages = Find<QTabWidget>(form, "SettingPageControl");
    emit pages->tabBar()->tabBarClicked(index);
    pages->setCurrentIndex(index);
  }
  // The settings of the tests: RIR with DRAM, a few values on the pages.
  void WriteJobSettings() {
    WriteSettings("LogPath=log\r\nAutoSaveIni=0\r\nEnVNUI=1\r\nProductModel=TZ\r\n",
                  "[TestItems]\r\nEnFlashModule=1\r\nEnDramTest=0\r\nEnPreFormat=1\r\nEnDownload=1\r\nEnUpload=1\r\n"
                  "[DeviceSetting]\r\nSerialString=YJ####\r\nSerialNum=0001\r\nSNLength=12\r\nDramProfile=3\r\n"
                  "DeviceCount=4\r\n"
                  "[FlashSetting]\r\nExtFlashFile=Flash.ini\r\nFlashUniName=B27A8T\r\n"
                  "[FwSetting]\r\nMPChannel=4\r\nMPBank=2\r\nVN_LBBTh=17\r\nVN_FBBTh=300\r\n");
  }

  std::mutex logLock_;
  std::string log_;
};

TEST_F(SettingsPagesTest, NinePagesWithTheirNamedControls) {
  WriteJobSettings();
  TMainForm form;
  auto* pages = Find<QTabWidget>(form, "SettingPageControl");
  ASSERT_EQ(pages->count(), 9);
  const char* captions[] = {"Main", "Flash Setting", "Test Items", "Device Setting", "SYS FW Setting",
                            "SORT Setting", "Port SortResult ", "RD Setting", "Identify Setting"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pages->tabText(i), captions[i]);
  for (const char* name : {"VN_LBBThershold_LabE", "CurrentSetting_SN", "LabeledEditECCThreshold", "Sweep_blk_LE",
                           "MaxLBAValue", "CheckPower_Read_labE", "SNMaskLabeledEdit", "IDEMACapacityEdit",
                           "Attr8LabeledEdit", "MPDpdEdit", "DeviceConut_LabE", "ModelNumberLabeledEdit"})
    Find(form, name);
  for (const char* name : {"FunCheckListBox", "ToolType_RG", "PFormatRadioGroup", "Select_M26N28_RG", "FlashModule_GB",
                           "FlashInterface_GB", "DramTest_GB", "SetMaxLba_GB", "CheckPower_GB", "DummyProgram_CB",
                           "EnSaveDiskResult_CB", "Gen3RadioButton", "ProdModalPanel", "TestItemPageControl"})
    Find<QWidget>(form, name);
  EXPECT_EQ(Find<QComboBox>(form, "DramTypeComboBox")->count(), 25);
  EXPECT_EQ(Find<QComboBox>(form, "DramTypeComboBox")->itemText(1), "64M16 (DDR3)");
  auto* options = Find<QTabWidget>(form, "TestItemPageControl");
  EXPECT_EQ(options->count(), 13);
  EXPECT_FALSE(options->isVisibleTo(&form));
  EXPECT_EQ(Find<TRadioGroup>(form, "PFormatRadioGroup")->Count(), 6);
}

// The load fills the pages; the end of the program takes them back into
// ZARODU.ini, with what the operator changed.
TEST_F(SettingsPagesTest, TheLoadFillsThePagesAndTheSaveRoundTrips) {
  WriteJobSettings();
  {
    TMainForm form;
    ASSERT_TRUE(form.SettingsLoaded());
    EXPECT_EQ(Find(form, "VN_LBBThershold_LabE")->text(), "17");
    EXPECT_EQ(Find(form, "VN_FBBThershold_LabE")->text(), "300");
    EXPECT_EQ(Find(form, "DeviceConut_LabE")->text(), "4");
    EXPECT_EQ(Find<QComboBox>(form, "DramTypeComboBox")->currentIndex(), 3);
    EXPECT_EQ(Find<QLabel>(form, "ProdModalPanel")->text(), "TZ");
    EXPECT_EQ(Items(List(form)), (QStringList{"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Dram Test",
                                              "Preformat", "Download", "Upload", "R/W Test", "Check Tables"}));
    EXPECT_EQ(Item(List(form), "Preformat")->checkState(), Qt::Checked);
    EXPECT_EQ(Item(List(form), "Dram Test")->checkState(), Qt::Unchecked);
    Find(form, "VN_PFThershold_LabE")->setText("42");
  }
  const std::string saved = ReadFile("ZARODU.ini");
  EXPECT_NE(saved.find("VN_PFTh=42\r\n"), std::string::npos);
  EXPECT_NE(saved.find("VN_LBBTh=17\r\n"), std::string::npos);
  EXPECT_NE(saved.find("VN_FBBTh=300\r\n"), std::string::npos);
  EXPECT_NE(saved.find("DeviceCount=4\r\n"), std::string::npos);
  EXPECT_NE(saved.find("DramProfile=3\r\n"), std::string::npos);

  // Loaded again and saved again without a change: the same file.
  { TMainForm form; }
  EXPECT_EQ(ReadFile("ZARODU.ini"), saved);
}

// A text that is no number: the copy stops with the message, nothing is
// stored, no slot lets it out, and the end of the program keeps the file.
TEST_F(SettingsPagesTest, ABadEditLosesNothing) {
  WriteJobSettings();
  const std::string before = [&] {
    { TMainForm form; }
    return ReadFile("ZARODU.ini");
  }();
  auto form = std::make_unique<TMainForm>();
  FormShow(*form);
  Find(*form, "VN_PFThershold_LabE")->setText("7");
  Find(*form, "SNLengthLabeledEdit")->setText("12a");
  const auto record = std::make_unique<AP_INIState_t>(AP_INIState);
  EXPECT_THROW(form->UpdateUI2Struct(), ConversionError);
  EXPECT_EQ(std::memcmp(record.get(), &AP_INIState, sizeof AP_INIState), 0);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError("'12a' is not a valid integer value");
    ChoosePage(*form, 2);
    EXPECT_EQ(std::memcmp(record.get(), &AP_INIState, sizeof AP_INIState), 0);
    // The end of the program: the same message, and no save.
    dialogs.ExpectError("'12a' is not a valid integer value");
    form.reset();
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), before);
}

TEST_F(SettingsPagesTest, TheCopiesLogTheirFrame) {
  WriteJobSettings();
  TMainForm form;
  ClearLog();
  AP_INIState.wDisableMptLog = 0;
  form.UpdateUI2Struct();
  EXPECT_EQ(Logged("################ UpdateUI2Struct \n"), 2u);
  AP_INIState.wDisableMptLog = 0x40;
  form.UpdateUI2Struct();
  EXPECT_EQ(Logged("################ UpdateUI2Struct \n"), 3u);
  form.UpdateStruct2UI();
  EXPECT_EQ(Logged("################ UpdateStruct2UI \n"), 1u);
}

// Changes by code and by the operator, before and after the window is
// ready: which handler runs.
TEST_F(SettingsPagesTest, EventRulesOfThePageControls) {
  WriteJobSettings();
  TMainForm form;
  auto* preformat = Find<TRadioGroup>(form, "PFormatRadioGroup");
  QSignalSpy groupClicks(preformat, &TRadioGroup::ItemClick);
  auto* dram = Find<QComboBox>(form, "DramTypeComboBox");
  QSignalSpy comboChanges(dram, &QComboBox::activated);
  auto* pin = form.findChild<QToolButton*>("PinSpeedButton");
  std::unique_ptr<QSignalSpy> pinClicks;
  if (pin) pinClicks = std::make_unique<QSignalSpy>(pin, &QToolButton::clicked);

  // A fill that changes the group's index runs its handler; -1 is reachable.
  AP_INIState.enAutoInherit = 1;
  AP_INIState.bDramProfile = 5;
  AP_INIState.EnPinMapping = 1;
  form.UpdateStruct2UI();
  EXPECT_EQ(preformat->ItemIndex(), 5);
  EXPECT_EQ(groupClicks.count(), 1);
  form.UpdateStruct2UI();
  EXPECT_EQ(groupClicks.count(), 1) << "the same index runs nothing";
  // -1 reaches the Preformat Mode choice, which clears every flag; its
  // refresh then selects "Inherit FW BB", the item of no flag set.
  AP_INIState.enEarlyBad = 1;
  preformat->SetItemIndex(-1);
  EXPECT_EQ(Val(AP_INIState.enEarlyBad), 0);
  EXPECT_EQ(Val(AP_INIState.enAutoInherit), 0);
  EXPECT_EQ(preformat->ItemIndex(), 1);
  EXPECT_EQ(groupClicks.count(), 3);
  for (int i = 0; i < preformat->Count(); ++i) EXPECT_EQ(preformat->Item(i)->isChecked(), i == 1);
  preformat->Item(2)->click();
  EXPECT_EQ(preformat->ItemIndex(), 2);
  EXPECT_EQ(groupClicks.count(), 4);
  EXPECT_EQ(dram->currentIndex(), 5);
  EXPECT_EQ(comboChanges.count(), 0) << "a combo box set by code runs nothing";
  if (pin) {
    EXPECT_TRUE(pin->isChecked());
    EXPECT_EQ(pinClicks->count(), 0) << "a speed button set down by code runs nothing";
  }

  // The page change copies only once the window is ready.
  ClearLog();
  bUIReady = 0;
  ChoosePage(form, 2);
  EXPECT_EQ(Logged("################ UpdateUI2Struct \n"), 0u);
  bUIReady = 1;
  ChoosePage(form, 0);
  EXPECT_GE(Logged("################ UpdateUI2Struct \n"), 1u);
  ClearLog();
  form.bRunning = 1;
  ChoosePage(form, 2);
  EXPECT_EQ(Logged("################ UpdateUI2Struct \n"), 0u) << "nor during a run";
  form.bRunning = 0;
  ClearLog();
  Find<QTabWidget>(form, "SettingPageControl")->setCurrentIndex(1);
  EXPECT_EQ(Logged("################ UpdateUI2Struct \n"), 0u) << "the window's own choice of page";
}

// The rebuild marks the list without its check handler; the operator's mark
// runs it, with the Dram Test notice and the Download rule.
TEST_F(SettingsPagesTest, TheTestListKeepsTheEnableBytes) {
  WriteJobSettings();
  TMainForm form;
  QListWidget* list = List(form);
  ClearLog();
  form.UpdateStruct2UI();
  EXPECT_EQ(Logged("=== Check BeforeExecute Show(0) \n"), 0u) << "no check handler in the rebuild";
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "DramTest should be checked only on RQ47V01!");
    Item(list, "Dram Test")->setCheckState(Qt::Checked);
  }
  EXPECT_EQ(AP_INIState.enTestItemIndex[ROW_DRAM], 1);
  EXPECT_EQ(Logged("=== Check BeforeExecute Show(0) \n"), 3u) << "Download, Upload and Check Tables";
  {
    ScriptedDialogs dialogs;  // no notice: the item is enabled already
    Item(list, "Download")->setCheckState(Qt::Unchecked);
  }
  EXPECT_EQ(Item(list, "Download")->checkState(), Qt::Checked) << "Preformat keeps it";
  EXPECT_EQ(AP_INIState.enTestItemIndex[ROW_DOWNLOAD], 1);
  g_bGodMode = 1;
  Item(list, "Download")->setCheckState(Qt::Unchecked);
  g_bGodMode = 0;
  EXPECT_EQ(Item(list, "Download")->checkState(), Qt::Unchecked);
  EXPECT_EQ(AP_INIState.enTestItemIndex[ROW_DOWNLOAD], 0);

  // The selected item shows its option tab and highlights its groups.
  list->setCurrentRow(static_cast<int>(Items(list).indexOf("Preformat")));
  auto* options = Find<QTabWidget>(form, "TestItemPageControl");
  EXPECT_TRUE(options->isTabVisible(1));
  EXPECT_FALSE(options->isTabVisible(0));
  const QColor info(0xFF, 0xFF, 0xE1), face(0xF0, 0xF0, 0xF0);
  EXPECT_EQ(Find<QWidget>(form, "PFormatRadioGroup")->palette().color(QPalette::Window), info);
  EXPECT_EQ(Find<QWidget>(form, "FlashModule_GB")->palette().color(QPalette::Window), face);
  // An unlisted optional item is dropped by the next rebuild.
  Item(list, "Upload")->setCheckState(Qt::Unchecked);
  form.UpdateStruct2UI();
  EXPECT_FALSE(Items(list).contains("Upload"));
}

// START on the window's own list: nothing ticked is refused.
TEST_F(SettingsPagesTest, StartWithNothingTickedIsRefused) {
  WriteJobSettings();
  TMainForm form;
  FormShow(form);
  QListWidget* list = List(form);
  {
    const ListCodeChange code(list);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  }
  AP_INIState.bDeviceCount = 0;  // no drive count to compare after the refusal
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Please select test item!");
  form.ExecuteButtonClick();
}

}  // namespace
