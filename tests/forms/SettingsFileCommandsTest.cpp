// Load INI, Save INI, Load Para and the preset load of the K buttons,
// reached through the real window's menu items and buttons with scripted
// file boxes.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "CapturedLog.h"
#include "LineKeysText.h"
#include "MainFormFixture.h"
#include "RecordingDialogs.h"
#include "TypedKeys.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/settings/SettingCommands.h"
#include "forms/settings/SettingsFileCommands.h"
#include "settings/FwSet.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"
#include "settings/ParaIni.h"

namespace {

std::string FixtureSettings() {
  std::ifstream in(PELTRIX_TEST_DATA "/flashlist/ZARODU.ini", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SettingsFileCommandsTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteFile("ZARODU.ini", FixtureSettings());
  }
  void TearDown() override {
    bUIReady = 0;
    MainFormTest::TearDown();
  }
  void Trigger(TMainForm& form, const char* item) {
    auto* action = form.findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  }
  void Click(TMainForm& form, const char* button) {
    auto* found = form.findChild<QPushButton*>(button);
    ASSERT_NE(found, nullptr) << button;
    found->click();
  }
  std::string Path(const std::string& name) { return (folder_.path() / name).string(); }
};

TEST(SettingsFileNamesTest, FlashListFileRecognisedByItsNameAlone) {
  const struct {
    const char* chosen;
    const char* setting;
    bool flash;
  } cases[] = {{"/x/FLASH.INI", "Flash.ini", true},
               {"/elsewhere/flash.ini", "Flash.ini", true},
               {"/x/Flash.ini.bak", "Flash.ini", false},
               {"/x/ZARODU.ini", "Flash.ini", false},
               {"/x/List.ini", "sub/list.INI", true}};
  for (const auto& c : cases) EXPECT_EQ(IsFlashListFileName(c.chosen, c.setting), c.flash) << c.chosen;
}

TEST(SettingsFileNamesTest, ParaFileNameRelativeToThePARAFolder) {
  const struct {
    const char* chosen;
    const char* name;
  } cases[] = {{"/p/PARA/Para_x.ini", "Para_x.ini"},
               {"/p/PARA/sub/Para_x.ini", "sub/Para_x.ini"},
               {"/other/place/Para_x.ini", "lace/Para_x.ini"},  // cut by the root's length: not found at the next start
               {"/p/PARA/", ""},
               {"/q", ""}};
  for (const auto& c : cases) EXPECT_EQ(ParaFileRelativeName(c.chosen, "/p/PARA"), c.name) << c.chosen;
}

TEST_F(SettingsFileCommandsTest, LoadIniRefusesTheFlashListAndKeepsEverything) {
  TMainForm form;
  const std::filesystem::path before = IniFilePath;
  bUIReady = 0;
  {
    RecordingDialogs dialogs;
    dialogs.files = {Path("other/FLASH.INI"), std::nullopt};  // the flash list, then cancelled
    Trigger(form, "LoadINI");
    Click(form, "LoadIniButton");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{
                                    "The file is a setting file for flash, please choose a correct setting file for MP tool!"});
  }
  EXPECT_EQ(IniFilePath, before);
  EXPECT_EQ(bUIReady.load(), 0) << "nothing ran";
}

TEST_F(SettingsFileCommandsTest, LoadIniOfACopyMakesItTheFileTheSavesGoTo) {
  std::string copy = FixtureSettings();
  copy.replace(copy.find("SerialNum=123"), 13, "SerialNum=456");
  copy.replace(copy.find("MPBank=2\r\n"), 10, "MPBank=2\r\nIDEMACapacity=1234\r\n");
  WriteFile("lines/Line2.ini", copy);
  TMainForm form;
  bUIReady = 1;  // shown
  {
    CapturedLog log;
    RecordingDialogs dialogs;
    dialogs.files = {Path("lines/Line2.ini")};
    Trigger(form, "LoadINI");
    EXPECT_EQ(log.Count("######### - FlashInfoChange\n"), 2u) << "the show's and the load's own";
    // The load's part changes take the short form: no default capacity is
    // restored (nor planned) over the loaded one.
    for (const std::string& box : dialogs.messages) EXPECT_FALSE(box.starts_with("IDEMA capacity(")) << box;
  }
  EXPECT_EQ(IniFilePath, folder_.path() / "lines/Line2.ini");
  EXPECT_EQ(bUIReady.load(), 1);
  EXPECT_EQ(g_InitDome.load(), 1);
  EXPECT_TRUE(std::string(AP_INIState.SerialNum).ends_with("456")) << AP_INIState.SerialNum;
  EXPECT_FLOAT_EQ(AP_INIState.fIDEMACapacity, 123.4f);
}

TEST_F(SettingsFileCommandsTest, LoadIniThatFailsLeavesTheWindowReadyAndTheFileInUse) {
  WriteFile("lines/Cut.ini", "[DeviceSetting]\r\nSerialNum=9\r\n");  // no [Setting]: no settings file
  TMainForm form;
  const std::filesystem::path before = IniFilePath;
  {
    RecordingDialogs dialogs;
    dialogs.files = {Path("lines/Cut.ini")};
    Click(form, "LoadIniButton");
    EXPECT_EQ(dialogs.Count("Read Ini: \"" + (folder_.path() / "lines/Cut.ini").string() +
                            "\" is empty or has no [Setting] section; settings not loaded\n"),
              1u);
  }
  EXPECT_EQ(IniFilePath, before);
  EXPECT_EQ(bUIReady.load(), 1);
  EXPECT_TRUE(form.findChild<QPushButton*>("LoadIniButton")->isEnabled());
  EXPECT_FALSE(SaveINIToFile(IniFilePath.string())) << "a failed load is never saved back";
}

TEST_F(SettingsFileCommandsTest, LoadsRefusedDuringARun) {
  TMainForm form;
  form.bExecuting = 1;
  const std::string before = ReadFile("ZARODU.ini");
  {
    RecordingDialogs dialogs;  // no box at all
    Trigger(form, "LoadINI");
    Click(form, "LoadPara_Btn");
    EXPECT_FALSE(K1K2K3_LoadINI(form, "[Setting]\nToolMode=1\n"));
  }
  form.bExecuting = 0;
  EXPECT_EQ(ReadFile("ZARODU.ini"), before);
}

TEST_F(SettingsFileCommandsTest, SaveIniWritesTheChosenFileAndMovesTheSavesThere) {
  // As at program start: no part applied before the window is made.
  std::memset(&AP_Flash, 0, sizeof AP_Flash);
  std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
  bUIReady = 0;
  TMainForm form;
  FlashInfoChange(form);  // the stored part applied, as the show does
  const std::string original = ReadFile("ZARODU.ini");
  {
    RecordingDialogs dialogs;
    dialogs.files = {std::nullopt};  // cancelled: the records keep the packed lists
    Trigger(form, "SaveINI");
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "saved"));
  EXPECT_EQ(IniFilePath, folder_.path() / "ZARODU.ini");
  std::filesystem::create_directories(folder_.path() / "saved");
  {
    RecordingDialogs dialogs;
    dialogs.files = {Path("saved/Line3.ini")};
    Trigger(form, "SaveINI");
    EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Save INI"});
  }
  EXPECT_EQ(IniFilePath, folder_.path() / "saved/Line3.ini");
  EXPECT_EQ(ReadFile("ZARODU.ini"), original) << "the old file is not written";
  std::ifstream golden(PELTRIX_TEST_DATA "/ini/SaveIniGolden.ini", std::ios::binary);
  EXPECT_EQ(WithoutLineKeys(ReadFile("saved/Line3.ini")), std::string(std::istreambuf_iterator<char>(golden), {}));
}

// File > Save INI by its keys at the window, with the program's own file
// box: a barcode scan typed into it, its Return on time or 50 ms late,
// accepts nothing and writes no file (it once saved "YJ12345678" and
// "YJ12345678.lock" and moved the counters there, and with the late Return
// "YJ.ini"); a name the operator types without a suffix is saved with ".ini".
TEST_F(SettingsFileCommandsTest, AScanIntoSaveIniSavesNothingAndATypedNameGetsIni) {
  TMainForm form;
  form.resize(1000, 700);
  form.show();
  QApplication::setActiveWindow(&form);
  QApplication::processEvents();
  using namespace typed_keys;
  ProgramBoxes boxes(&form);
  std::vector<std::string> opened;
  bool openAfterScan = false;
  AtEachDialog operatorKeys([&](QWidget* dialog) {
    opened.push_back(dialog->windowTitle().toStdString());
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    if (!chooser) {
      dialog->close();
      return;
    }
    chooser->setDirectory(QString::fromStdString(folder_.path().string()));  // where the operator looks
    ScannerTypes("YJ12345678");
    ScannerTypes("YJ12345678", {.returnMs = 50});
    openAfterScan = chooser->isVisible();
    if (!openAfterScan) return;
    PersonTypes("Line3");
    PersonPresses(Qt::Key_Return);
  });
  PersonPresses('f', Qt::AltModifier);
  PersonPresses('s');
  EXPECT_EQ(opened, std::vector<std::string>{"Save INI"});
  EXPECT_TRUE(openAfterScan) << "the scan's Return accepted the box";
  for (const char* name : {"YJ12345678", "YJ12345678.ini", "YJ12345678.lock", "YJ.ini", "Line3"})
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "Line3.ini"));
  EXPECT_EQ(IniFilePath, folder_.path() / "Line3.ini");
}

TEST_F(SettingsFileCommandsTest, LoadParaStoresTheNameBelowThePARAFolder) {
  WriteFile("PARA/sub/Para_x.ini", ReadFile("PARA/B27A_TLC_Para.ini"));
  TMainForm form;
  {
    RecordingDialogs dialogs;
    dialogs.files = {Path("PARA/sub/Para_x.ini")};
    Click(form, "LoadPara_Btn");
  }
  EXPECT_EQ(std::string(AP_INIState.ExtParaFile), "sub/Para_x.ini");
  EXPECT_EQ(ParaIniPath, folder_.path() / "PARA/sub/Para_x.ini");
  EXPECT_EQ(form.findChild<QLineEdit*>("ParaINIFileLabeledEdit")->text(), "sub/Para_x.ini");
  EXPECT_EQ(AP_FwSet.bSet_Timingmode, 5) << "TMC_Type of the file's section";
}

TEST_F(SettingsFileCommandsTest, PresetLoadReplacesZaroduOnlyWithASettingsText) {
  TMainForm form;
  WriteFile("lines/Line2.ini", FixtureSettings());
  {
    RecordingDialogs dialogs;
    dialogs.files = {Path("lines/Line2.ini")};
    Trigger(form, "LoadINI");
  }
  ASSERT_EQ(IniFilePath, folder_.path() / "lines/Line2.ini");
  const std::string before = ReadFile("ZARODU.ini");
  const struct {
    std::string page;
    const char* error;
  } refused[] = {{std::string(16384, '\0'), "The drive's settings page is empty"},
                 {"[DeviceSetting]\nSerialNum=1\n", "The drive's settings page has no [Setting] section"},
                 {"[Setting\nToolMode=1\n", "The drive's settings page holds a broken section line"}};
  for (const auto& c : refused) {
    RecordingDialogs dialogs;
    EXPECT_FALSE(K1K2K3_LoadINI(form, c.page));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.error});
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), before);
  EXPECT_EQ(IniFilePath, folder_.path() / "lines/Line2.ini");

  std::string page = FixtureSettings();
  page.replace(page.find("SerialNum=123"), 13, "SerialNum=789");
  page.resize(16384, '\0');
  bUIReady = 0;
  {
    RecordingDialogs dialogs;
    EXPECT_TRUE(K1K2K3_LoadINI(form, page));
  }
  EXPECT_EQ(IniFilePath, folder_.path() / "ZARODU.ini");
  EXPECT_TRUE(std::string(AP_INIState.SerialNum).ends_with("789")) << AP_INIState.SerialNum;
  EXPECT_EQ(ReadFile("ZARODU.ini.bak"), before) << "the replaced file is kept";
  EXPECT_NE(ReadFile("ZARODU.ini").find("SerialNum=789"), std::string::npos);
  EXPECT_EQ(bUIReady.load(), 1);
}


// The die map's "map1" to "map3": a preset in Pirnow replaces ZARODU.ini
// (the old one kept as .bak) and is loaded in the short form; a missing
// preset is told and changes nothing.
TEST_F(SettingsFileCommandsTest, DieMapPresetReplacesTheSettingsFileOrIsToldMissing) {
  std::string preset = FixtureSettings();
  preset.replace(preset.find("SerialNum=123"), 13, "SerialNum=789");
  WriteFile("Pirnow/map2.ini", preset);
  TMainForm form;
  bUIReady = 1;  // shown
  {
    RecordingDialogs dialogs;
    Click(form, "DieRemap_Save_Btn_1");
    EXPECT_EQ(dialogs.Count("map1.ini file is not exists,save first !"), 1u);
  }
  EXPECT_EQ(WithoutLineKeys(ReadFile("ZARODU.ini")), FixtureSettings());
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "ZARODU.ini.bak"));
  {
    CapturedLog log;
    RecordingDialogs dialogs;
    Click(form, "DieRemap_Save_Btn_2");
    EXPECT_EQ(log.Count("######### - FlashInfoChange\n"), 2u) << "the show's and the preset's own";
    for (const std::string& box : dialogs.messages) EXPECT_FALSE(box.starts_with("IDEMA capacity(")) << box;
  }
  EXPECT_EQ(WithoutLineKeys(ReadFile("ZARODU.ini")), preset);
  EXPECT_EQ(WithoutLineKeys(ReadFile("ZARODU.ini.bak")), FixtureSettings());
  EXPECT_TRUE(std::string(AP_INIState.SerialNum).ends_with("789")) << AP_INIState.SerialNum;
  EXPECT_EQ(bUIReady.load(), 1);
  EXPECT_EQ(g_InitDome.load(), 1);
  EXPECT_EQ(form.findChild<QTabWidget*>("SettingPageControl")->currentIndex(), 3) << "the Device page";
  EXPECT_TRUE(form.findChild<QPushButton*>("DieRemap_Save_Btn_2")->isEnabled());
}

// Every writer of the settings file goes through the counters' door: with
// ZARODU.ini hard-linked to another line's file, a die-map preset and the
// INI editor's Apply are each refused with a box naming the links, and the
// link stays. Once the file has one name the preset is written, and its
// counters are not noted in the lock file as a START's.
TEST_F(SettingsFileCommandsTest, EveryWriterOfTheSettingsFileGoesThroughTheCountersDoor) {
  std::string preset = FixtureSettings();
  preset.replace(preset.find("SerialNum=123"), 13, "SerialNum=0000000077");
  WriteFile("Pirnow/map1.ini", preset);
  const auto settings = folder_.path() / "ZARODU.ini", other = folder_.path() / "line2" / "ZARODU.ini";
  std::filesystem::create_directories(other.parent_path());
  std::filesystem::create_hard_link(settings, other);
  TMainForm form;
  bUIReady = 1;  // shown
  auto* presetButton = form.findChild<QPushButton*>("DieRemap_Save_Btn_1");
  ASSERT_NE(presetButton, nullptr);
  const std::string linked = "\"" + settings.string() + "\" has 2 hard links";
  {
    RecordingDialogs dialogs;
    QTest::mouseClick(presetButton, Qt::LeftButton, {}, presetButton->rect().center());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find(linked), std::string::npos) << dialogs.messages[0];
  }
  {
    TINISettingForm editor(settings);
    editor.show();
    QTreeWidgetItem* serial = nullptr;
    for (QTreeWidgetItem* section : editor.INISettingTreeView->findItems("DeviceSetting", Qt::MatchExactly))
      for (int k = 0; k < section->childCount(); ++k)
        if (section->child(k)->text(0) == "SerialNum") serial = section->child(k);
    ASSERT_NE(serial, nullptr);
    editor.INISettingTreeView->setCurrentItem(serial);
    emit editor.INISettingTreeView->itemClicked(serial, 0);
    editor.INIValueLabeledEdit->setText("0000000099");
    editor.ApplyButton->setEnabled(true);  // as a key in the edit does
    RecordingDialogs dialogs;
    QTest::mouseClick(editor.ApplyButton, Qt::LeftButton, {}, editor.ApplyButton->rect().center());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find(linked), std::string::npos) << dialogs.messages[0];
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), FixtureSettings());
  EXPECT_EQ(std::filesystem::hard_link_count(settings), 2u);

  std::filesystem::remove(other);
  {
    RecordingDialogs dialogs;
    QTest::mouseClick(presetButton, Qt::LeftButton, {}, presetButton->rect().center());
  }
  EXPECT_EQ(WithoutLineKeys(ReadFile("ZARODU.ini")), preset);
  EXPECT_EQ(ReadFile("ZARODU.ini.lock").find("SerialNum=0000000077"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "ZARODU.ini.lock")) << "the preset took the lock";
}

}  // namespace
