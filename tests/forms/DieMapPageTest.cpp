// The die map group on the Device page: the stored map and LUN selection
// shown in its boxes, and the die tables derived through the window (the
// LUN grid as the selection, the map boxes, the summary box).
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <vector>

#include "CapturedLog.h"
#include "forms/settings/SettingsPages.h"
#include "PackedValue.h"
#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "settings/ApParam.h"
#include "settings/DieRemap.h"
#include "settings/LoadPath.h"

namespace {

constexpr uint8_t X = 0xFF;

// The summary box of the worked example, rows by population.
constexpr const char* kWorkedExampleSummary =
    "\nCH[0] |  (0)O  (1)O  (2)O  (3)O  (4)X  (5)X  (6)X  (7)X "
    "\nCH[1] |  (0)X  (1)O  (2)O  (3)X  (4)X  (5)O  (6)X  (7)X "
    "\nCH[2] |  (0)O  (1)X  (2)O  (3)X  (4)X  (5)X  (6)X  (7)X "
    "\nCH[3] |  (0)X  (1)X  (2)X  (3)X  (4)X  (5)X  (6)X  (7)X ";

// The planner's box when the PARA file lacks the section of `luns`.
std::string NoParaSection(int luns) {
  return "Para [PARA_" + std::to_string(luns) + "] is not exist!!! Set IDEMA Fail, Please Check Para.ini \n";
}

constexpr const char* kPartChange = "######### - FlashInfoChange\n";

// The boxes from the first one equal to `text` on.
std::vector<std::string> BoxesFrom(const std::vector<std::string>& boxes, const std::string& text) {
  return {std::find(boxes.begin(), boxes.end(), text), boxes.end()};
}

class DieMapPageTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    WriteSettings("LogPath=log\r\nAutoSaveIni=0\r\n",
                  "[FlashSetting]\r\nExtFlashFile=Flash.ini\r\nFlashUniName=B27A8T\r\n"
                  "[FwSetting]\r\nMPChannel=4\r\nMPBank=8\r\n");
  }
  void TearDown() override {
    bUIReady = 0;
    AP_Flash = {};
    RunWindowTest::TearDown();
  }
  // Clicks the check box `name` where it stands, its page shown first.
  static void ClickOnItsPage(TMainForm& form, const char* name) {
    auto* box = form.findChild<QCheckBox*>(name);
    auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
    ASSERT_TRUE(box && pages) << name;
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->isAncestorOf(box)) pages->setCurrentIndex(i);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  static QCheckBox* Box(TMainForm& form, const QString& name) {
    auto* box = form.findChild<QCheckBox*>(name);
    if (!box) {  // the map boxes stand on another page
      box = new QCheckBox(&form);
      box->setObjectName(name);
    }
    return box;
  }
  // Dies at channel 0 CE 0 and 2, channel 1 CE 0 to 3, channel 3 CE 1, 2
  // and 5, one LUN each; the grid selects LUN 0 of each.
  static void WorkedExample(TMainForm& form) {
    AP_INIState_t& s = AP_INIState;
    std::memset(s.bBank_Ch_UI, X, sizeof s.bBank_Ch_UI);
    std::memset(s.bLunMap, X, sizeof s.bLunMap);
    std::memset(s.LunMapSet, 0, sizeof s.LunMapSet);
    for (uint8_t c = 0; c < 4; ++c) s.FwChannelSet[c] = c;
    for (uint8_t e = 0; e < 8; ++e) s.FwBankSet[e] = e;
    const int dies[][2] = {{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {3, 1}, {3, 2}, {3, 5}};
    for (const auto& d : dies) {
      s.bBank_Ch_UI[d[0]][d[1]] = 1;
      s.bLunMap[d[0]][d[1]] = 1;
    }
    for (auto& channel : form.LunCheck)
      for (auto& position : channel)
        for (QCheckBox* box : position) box->setChecked(false);
    for (const auto& d : dies) form.LunCheck[d[0]][d[1]][0]->setChecked(true);
  }
  // The worked example on the shown die map, ready for the operator's clicks.
  static void ShowWorkedExample(TMainForm& form) {
    form.resize(1920, 1080);
    form.show();
    WorkedExample(form);
    form.ShowDieMapUI();
    bUIReady = 1;
  }
};

}  // namespace

TEST_F(DieMapPageTest, TheGroupStandsOnTheDevicePage) {
  TMainForm form;
  auto* group = form.findChild<QGroupBox*>("Unbalance_GB");
  ASSERT_TRUE(group);
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  ASSERT_TRUE(pages);
  EXPECT_EQ(group->parentWidget(), SettingsPage(pages, 3));
  EXPECT_EQ(group->title(), "Die Map");
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 8; ++e) {
      auto* die = form.findChild<QCheckBox*>(QString::asprintf("DieRemap_CKB_CH%dCE%d", c, e));
      ASSERT_TRUE(die) << c << e;
      EXPECT_EQ(die->mapTo(group, QPoint()).y(), form.LunGroup[c][e]->y()) << "the LUNs beside their die";
    }
  EXPECT_TRUE(form.findChild<QWidget*>("DieRemap_Save_Btn"));
}

TEST_F(DieMapPageTest, ShowTheStoredMapAndSelection) {
  TMainForm form;
  AP_INIState_t& s = AP_INIState;
  std::memset(s.bBank_Ch_UI, X, sizeof s.bBank_Ch_UI);
  s.bBank_Ch_UI[0][1] = 0xEE;  // present, not used
  s.bBank_Ch_UI[0][2] = 0x00;  // any other value is a die in use
  s.bBank_Ch_UI[2][7] = 0x01;
  const uint8_t channels[4] = {1, 0, 1, 1};
  std::memcpy(s.bCHMP_CB, channels, sizeof channels);
  s.LunMapSet[3] = 1u << (6 * 4 + 2);  // LUN 2 at CE 6 of channel 3, where no die is
  form.ShowDieMapUI();
  form.ShowLunMapUI();
  struct Case {
    int c, e;
    bool checked, enabled;
  } cases[] = {{0, 0, false, false}, {0, 1, false, true}, {0, 2, true, true}, {2, 7, true, true}};
  for (const Case& k : cases) {
    auto* die = form.findChild<QCheckBox*>(QString::asprintf("DieRemap_CKB_CH%dCE%d", k.c, k.e));
    EXPECT_EQ(die->isChecked(), k.checked) << k.c << k.e;
    EXPECT_EQ(!die->testAttribute(Qt::WA_Disabled), k.enabled) << k.c << k.e;
  }
  EXPECT_TRUE(form.findChild<QGroupBox*>("DieRemap_CB_CH1_GB")->testAttribute(Qt::WA_Disabled));
  EXPECT_TRUE(form.LunCheck[3][6][2]->isChecked());
  for (auto& channel : form.LunCheck)
    for (auto& position : channel)
      for (QCheckBox* box : position) EXPECT_FALSE(box->testAttribute(Qt::WA_Disabled)) << "every LUN box usable";
}

// The grid, not the stored selection, is what the tables take; the map
// boxes follow the dies in use; the summary is shown once the window is ready
// and no run is on.
TEST_F(DieMapPageTest, SetDieReMapParaThroughTheWindow) {
  TMainForm form;
  for (int c = 0; c < 4; ++c) Box(form, QString::asprintf("CHMAP%d_CB", c))->setChecked(c == 2);
  for (int e = 0; e < 8; ++e) Box(form, QString::asprintf("CEMAP%d_CB", e))->setChecked(true);
  WorkedExample(form);
  AP_Flash.bMPChannel = 4;
  AP_Flash.bMPBank = 8;
  {
    ScriptedDialogs dialogs;  // before the window is ready: no box
    form.SetDieReMapPara();
  }
  EXPECT_EQ(Val(AP_INIState.bDieNumCount), 9);
  EXPECT_EQ(Val(AP_INIState.bLunNumCount), 9) << "counted from the grid";
  EXPECT_EQ(Val(AP_INIState.b_die_2_cech_FW[2]), 0x07);
  EXPECT_EQ(Val(AP_INIState.bBank_Ch_Remap[1][2]), 0x35);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Box(form, QString::asprintf("CHMAP%d_CB", c))->isChecked(), c != 2) << c;
  for (int e = 0; e < 8; ++e)
    EXPECT_EQ(Box(form, QString::asprintf("CEMAP%d_CB", e))->isChecked(), e <= 3 || e == 5) << e;

  form.LunCheck[3][5][0]->setChecked(false);
  bUIReady = 1;
  {
    // Once the window is ready the CH/CE map handler runs the part change
    // sequence and the capacity planner, which find no PARA section in this
    // bare test folder (their boxes are the sequence's); the summary ends it.
    RecordingDialogs dialogs;
    form.SetDieReMapPara();
    EXPECT_GE(dialogs.Count(NoParaSection(9)), 1u);
    EXPECT_EQ(dialogs.Count(kWorkedExampleSummary), 1u);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back(), kWorkedExampleSummary);
  }
  EXPECT_EQ(Val(AP_INIState.bLunNumCount), 8);
  form.bRunning = 1;
  {
    RecordingDialogs dialogs;  // no summary during a run, only the planner's box
    form.SetDieReMapPara();
    EXPECT_GE(dialogs.Count(NoParaSection(8)), 1u);
    EXPECT_EQ(dialogs.Count(kWorkedExampleSummary), 0u);
  }
  form.bRunning = 0;
}

// Save builds the tables through the window's remap: the LUN grid is the
// selection, each map box it changes runs the map handler (whose planner
// and part change sequence find no PARA section in this bare folder) and the
// handler runs once more; the LUN map stored is the grid's.
TEST_F(DieMapPageTest, SaveRemapsThroughTheWindow) {
  TMainForm form;
  for (int c = 0; c < 4; ++c) Box(form, QString::asprintf("CHMAP%d_CB", c))->setChecked(true);
  for (int e = 0; e < 8; ++e) Box(form, QString::asprintf("CEMAP%d_CB", e))->setChecked(true);
  WorkedExample(form);
  form.LunCheck[1][1][1]->setChecked(true);  // a second LUN the stored selection lacks
  AP_Flash.bMPChannel = 4;
  AP_Flash.bMPBank = 8;
  bUIReady = 1;
  {
    CapturedLog log;
    RecordingDialogs dialogs;
    form.findChild<QPushButton*>("DieRemap_Save_Btn")->click();
    // CHMAP2 and CEMAP4, 6 and 7 go off: four handler runs, then one more,
    // each a part change, all before the new LUN count is stored.
    EXPECT_EQ(log.Count(kPartChange), 5u);
    EXPECT_EQ(dialogs.Count(kWorkedExampleSummary), 1u);
    EXPECT_EQ(dialogs.Count(NoParaSection(10)), 1u) << "the planner on the new count runs once, after the summary";
    // After the summary: Save's PARA re-read and planner run, on the new count.
    EXPECT_EQ(BoxesFrom(dialogs.messages, kWorkedExampleSummary),
              (std::vector<std::string>{kWorkedExampleSummary, "[PARA_10] is not exist! Please check Para setting",
                                        "Please fix DCO_SYS(20) value", NoParaSection(10)}));
  }
  EXPECT_EQ(Val(AP_INIState.bLunNumCount), 10) << "counted from the grid";
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Box(form, QString::asprintf("CHMAP%d_CB", c))->isChecked(), c != 2) << c;
  for (int e = 0; e < 8; ++e)
    EXPECT_EQ(Box(form, QString::asprintf("CEMAP%d_CB", e))->isChecked(), e <= 3 || e == 5) << e;
  EXPECT_EQ(AP_INIState.LunMapSet[1], 1u << 0 | 1u << 4 | 1u << 5 | 1u << 8 | 1u << 12);
  EXPECT_EQ(g_bDieMapUnsaved.load(), 0);
}

// A die box edited and not saved stays flagged through a CH or CE map click,
// so START still asks for the save.
TEST_F(DieMapPageTest, MapClickKeepsAnUnsavedDieEditFlagged) {
  TMainForm form;
  ShowWorkedExample(form);
  g_bDieMapUnsaved = 0;
  RecordingDialogs dialogs;  // the part change sequence's boxes in this bare folder
  ClickOnItsPage(form, "DieRemap_CKB_CH0CE0");
  ASSERT_EQ(g_bDieMapUnsaved.load(), 1);
  ClickOnItsPage(form, "CHMAP0_CB");
  EXPECT_EQ(g_bDieMapUnsaved.load(), 1);
  form.close();
  g_bDieMapUnsaved = 0;  // later tests start with nothing unsaved
}

// A CH or CE map click ends by checking the firmware files again, and tells
// what that finds: a system firmware file without its tag gets its box.
TEST_F(DieMapPageTest, MapClickTellsAWrongSystemFirmwareFile) {
  TMainForm form;
  ShowWorkedExample(form);
  RecordingDialogs dialogs;
  // Twice: the map is as before, and the check names the file of that map.
  ClickOnItsPage(form, "CHMAP0_CB");
  ClickOnItsPage(form, "CHMAP0_CB");
  const std::filesystem::path sysBin = AP_Param.sSysBin;
  ASSERT_FALSE(sysBin.empty());
  std::filesystem::create_directories(sysBin.parent_path());
  std::ofstream(sysBin, std::ios::binary) << std::string(8192, 'x');
  ClickOnItsPage(form, "CHMAP0_CB");
  ClickOnItsPage(form, "CHMAP0_CB");
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back(), "The " + sysBin.string() + " is not the SYS FW BIN file, please check it.");
  form.close();
  g_bDieMapUnsaved = 0;
}
