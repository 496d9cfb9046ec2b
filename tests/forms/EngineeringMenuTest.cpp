// The engineering commands in the main window: the menu items and hidden
// buttons, what the frame locks and restores under the settings lock, the
// device work off the window's thread, and the NAND sweep result window.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <thread>

#include "MainFormFixture.h"
#include "forms/engineering/EngineeringMenu.h"
#include "forms/engineering/NandSweepWindow.h"
#include "settings/Edition.h"
#include "settings/LoadPath.h"

namespace {

// Exercises the engineering commands on a complete main window, reached through the
// EngineeringMenu object found inside it. The fixture writes the settings before it builds the
// window, then fetches the menu object, which the tests use to lock and restore controls, run
// device work and open the sweep result window. The settings lock and the edition are globals that
// outlive a test, so whoever changes them has to put them back.
class EngineeringMenuTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings();
    form_ = std::make_unique<TMainForm>();
    menu_ = form_->findChild<EngineeringMenu*>("EngineeringMenu");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use menu_
    // without checking it again.
    ASSERT_NE(menu_, nullptr);
  }
  void TearDown() override {
    // The window goes first, while everything the base set up still stands. The menu object goes
    // with it, so menu_ must not be used after this.
    form_.reset();
    bSettingsUnlocked = 1;
    MainFormTest::TearDown();
  }
  std::unique_ptr<TMainForm> form_;
  EngineeringMenu* menu_ = nullptr;
};

// isVisibleTo asks whether a control would show if the window did. The window is never shown here,
// so plain isVisible would be false for every button and prove nothing. Triggering EraseAllCB1
// reveals its own button and leaves EraseAllData_Btn hidden.
TEST_F(EngineeringMenuTest, ToolsItemsAndHiddenButtons) {
  for (const char* name : {"NandSweep", "EraseAllCB1", "LoadTESTbin", "EraseSPI1", "ProgramSPI", "DelPartition", "DumpDPD"})
    EXPECT_NE(form_->findChild<QAction*>(name), nullptr) << name;
  for (const char* name : {"Test1SpeedButton", "Test2SpeedButton", "Test3SpeedButton", "Test4SpeedButton"}) {
    auto* button = form_->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(button->isVisibleTo(form_.get())) << name;
  }
  auto* eraseCb = form_->findChild<QPushButton*>("EraseCB_Btn");
  ASSERT_NE(eraseCb, nullptr);
  EXPECT_FALSE(eraseCb->isVisibleTo(form_.get()));
  form_->findChild<QAction*>("EraseAllCB1")->trigger();
  EXPECT_TRUE(eraseCb->isVisibleTo(form_.get()));
  EXPECT_FALSE(form_->findChild<QPushButton*>("EraseAllData_Btn")->isVisibleTo(form_.get()));
}

TEST_F(EngineeringMenuTest, TheMpDpdLoadButtonShowsTheChosenFile) {
  auto* load = form_->findChild<QPushButton*>("LoadMPDpdButton");
  auto* edit = form_->findChild<QLineEdit*>("MPDpdEdit");
  ASSERT_NE(load, nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  {
    // Each script has its own block, so it has ended before the next one is set up.
    ScriptedDialogs dialogs;
    dialogs.ExpectOpenFile(std::string("/ref/mp_a.raw"));
    load->click();
  }
  // Only the file's name is shown, without its folder: "/ref/mp_a.raw" becomes "mp_a.raw".
  EXPECT_EQ(edit->text(), "mp_a.raw");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectOpenFile(std::nullopt);  // cancelled: the line stays
    load->click();
  }
  EXPECT_EQ(edit->text(), "mp_a.raw");
}

TEST_F(EngineeringMenuTest, RestoreFollowsTheSettingsLock) {
  // The setting pages and combo boxes other parts of the window build.
  auto* pages = new QTabWidget(form_.get());
  pages->setObjectName("SettingPageControl");
  for (const char* page : {"Main", "Flash Setting", "Test Items"}) pages->addTab(new QWidget, page);
  auto* combo = new QComboBox(form_.get());
  combo->setObjectName("FlashVendorComboBox");
  auto* start = new QPushButton("START", form_.get());
  start->setObjectName("ExecuteButton");
  QAction* tools = form_->menuBar()->actions().front();
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    // The global has the opposite sense to the lock: 0 means locked.
    bSettingsUnlocked = locked ? 0 : 1;
    EXPECT_EQ(menu_->SettingsLocked(), locked);
    menu_->DisableControls();
    EXPECT_FALSE(tools->isEnabled());
    EXPECT_TRUE(pages->isTabEnabled(0));
    EXPECT_FALSE(pages->isTabEnabled(2));
    EXPECT_FALSE(start->isEnabled());
    // A restore under the lock opens START again but keeps the menus, the later pages and the
    // vendor box closed. Page 0 stays enabled through both steps.
    menu_->RestoreControls(menu_->SettingsLocked());
    EXPECT_EQ(tools->isEnabled(), !locked);
    EXPECT_EQ(pages->isTabEnabled(1), !locked);
    EXPECT_TRUE(pages->isTabEnabled(0));
    EXPECT_EQ(combo->isEnabled(), !locked);
    EXPECT_TRUE(start->isEnabled());
    combo->setEnabled(true);
  }
}

// The work writes plain local variables from another thread, and they are read right after the
// call. That holds only because RunDeviceWork returns after the work has finished; if it came back
// early, the locals would be read too soon. bExecuting is 1 just for that span.
TEST_F(EngineeringMenuTest, DeviceWorkRunsOffTheWindowThreadAndHoldsRescansBack) {
  const auto ui = std::this_thread::get_id();
  bool offThread = false;
  int32_t executingDuringWork = 0;
  menu_->RunDeviceWork([&] {
    offThread = std::this_thread::get_id() != ui;
    executingDuringWork = form_->bExecuting;
  });
  EXPECT_TRUE(offThread);
  EXPECT_EQ(executingDuringWork, 1);
  EXPECT_EQ(form_->bExecuting, 0);
  form_->PortCheckBox[0]->setChecked(true);
  // The answer follows the check box as it stands at the call, in both directions.
  EXPECT_TRUE(menu_->PortChecked(0));
  form_->PortCheckBox[0]->setChecked(false);
  EXPECT_FALSE(menu_->PortChecked(0));
}

TEST_F(EngineeringMenuTest, SweepResultWindowShowsFlagsAndRanges) {
  TNandSweepResultForm* window = menu_->NandSweepResultForm();
  NandSweepView view;
  view.InterfaceText = "ONFI 3.0";
  view.DQSSummaryText = "DQSI is 0x07060504\r\n";
  view.InterfaceMismatch = true;
  // One entry for each lane. Lane 0 has its flag set, so its error label shows and its range label
  // stays hidden, whatever its width. Lanes 1 and 2 have no flag and go by width: 16 gives
  // "Un-available", 3 gives "Range Fail".
  view.SweepFlags = {1, 0, 0, 0, 0, 0, 0, 0};
  view.SweepRangeWidth = {16, 16, 3, 9, 9, 9, 9, 9};
  window->ClearResult();
  window->Fill(view, 8);
  EXPECT_EQ(window->findChild<QLineEdit*>("InterfaceLabeledEdit")->text(), "ONFI 3.0");
  EXPECT_TRUE(window->findChild<QLabel*>("InterfaceMismatchLabel")->isVisibleTo(window));
  EXPECT_TRUE(window->findChild<QLabel*>("DQSI0ErrorLabel")->isVisibleTo(window));
  EXPECT_FALSE(window->findChild<QLabel*>("DQSI0RangeLabel")->isVisibleTo(window));
  EXPECT_EQ(window->findChild<QLabel*>("DQSI1RangeLabel")->text(), "DQSI[1] Un-available!");
  EXPECT_EQ(window->findChild<QLabel*>("DQSI2RangeLabel")->text(), "DQSI[2] Range Fail!");
  // The line end "\r\n" in the view's text reads back from the memo as a plain "\n".
  EXPECT_EQ(window->findChild<QPlainTextEdit*>("DQSIOMemo")->toPlainText(), "DQSI is 0x07060504\n");
  window->ClearResult();
  EXPECT_FALSE(window->findChild<QLabel*>("DQSI0ErrorLabel")->isVisibleTo(window));
  EXPECT_TRUE(window->findChild<QPlainTextEdit*>("DQSIOMemo")->toPlainText().isEmpty());
}

}  // namespace

namespace {

// The earlier edition judges by width alone and draws the lanes bold.
TEST_F(EngineeringMenuTest, SweepResultWindowOfTheEarlierEdition) {
  TNandSweepResultForm* window = menu_->NandSweepResultForm();
  NandSweepView view;
  // The first four widths bring out the four verdicts in turn: 16 is un-available, 11 a pass, 9 a
  // warning and 7 a failure.
  view.SweepRangeWidth = {16, 11, 9, 7, 9, 9, 9, 9};
  settings::SetEdition(settings::Edition::Earlier);
  window->ClearResult();
  window->Fill(view, 2);
  // The edition is read while the window fills, so it can be set back before the checks, which
  // then look at labels already drawn.
  settings::SetEdition(settings::Edition::Current);
  auto* pass = window->findChild<QLabel*>("DQSI1RangeLabel");
  EXPECT_EQ(window->findChild<QLabel*>("DQSI0RangeLabel")->text(), "DQSI[0] Un-available!");
  EXPECT_EQ(pass->text(), "DQSI[1] Range Pass!");
  EXPECT_EQ(pass->palette().color(QPalette::WindowText), QColor(0, 0x80, 0));
  EXPECT_TRUE(pass->font().bold());
  EXPECT_EQ(pass->font().pixelSize(), 13);
  EXPECT_EQ(window->findChild<QLabel*>("DQSI2RangeLabel")->text(), "DQSI[2] Range Warning!");
  EXPECT_EQ(window->findChild<QLabel*>("DQSI3RangeLabel")->text(), "DQSI[3] Range Fail!");
  EXPECT_TRUE(window->findChild<QLabel*>("DQSIOLabel"));
  // The face drawn, not the one asked for, keeps the sweep table's columns.
  EXPECT_TRUE(QFontInfo(window->findChild<QPlainTextEdit*>("DQSIOMemo")->font()).fixedPitch());
  // The same view is filled again without a clear between. Width 11 now gives a single space
  // instead of "Range Pass!", and Fill itself has to take the bold face off again.
  window->Fill(view, 2);
  EXPECT_EQ(pass->text(), " ") << "the current edition again";
  EXPECT_FALSE(pass->font().bold());
}

}  // namespace
