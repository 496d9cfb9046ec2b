// The main window's show refresh, settings lock, layout buttons and end,
// offscreen: what the operator sees and what reaches the files.
#include "settings/InitDome.h"
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <deque>

#include "MainFormFixture.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/channel/Transport.h"
#include "forms/main/MainFormLayout.h"
#include "forms/main/PanelDrag.h"
#include "forms/main/Shutdown.h"
#include "platform/Clock.h"
#include "run/production/PanelRedraw.h"
#include "settings/LoadPath.h"
#include "settings/LockPassword.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"

namespace {

// Records every box; password boxes take their answers in order.
class RecordingDialogs final : public platform::DialogService {
 public:
  // The fixture holds this object as a member, and GoogleTest builds the fixture before SetUp and
  // destroys it after TearDown. The service is therefore in place for the whole test body and
  // withdrawn before the object goes.
  RecordingDialogs() { platform::SetDialogService(this); }
  ~RecordingDialogs() override { platform::SetDialogService(nullptr); }
  void ShowMessage(platform::MessageKind, const std::string&, const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string& title, const std::string&, const std::string&, bool password) override {
    // A wrong title or an unmasked box marks the running test as failed, yet the call still goes
    // on to answer, so the test runs to its end.
    EXPECT_EQ(title, "Please Input the Password");
    EXPECT_TRUE(password);
    // Counted before the queue is looked at, so a box that finds no answer waiting is counted too.
    ++passwordBoxes;
    // An empty queue gives the caller the same as a queued nullopt: the operator pressed Cancel.
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> AskOpenFile(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return {}; }
  // Matches a whole message, trailing newline included, at any position in the list.
  bool Shown(const std::string& text) const { return std::find(messages.begin(), messages.end(), text) != messages.end(); }

  std::vector<std::string> messages;
  std::deque<std::optional<std::string>> answers;
  int passwordBoxes = 0;
};

class WindowRulesTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // These globals outlive a form and a test, so each test starts from cleared ports, unlocked
    // settings and a UI not yet ready. The base SetUp runs first, and TearDown goes the other way
    // round.
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = 0;
    bSettingsUnlocked = 1;
    bUIReady = 0;
    bParaFileFound = 0;
  }
  void TearDown() override {
    bSettingsUnlocked = 1;
    bUIReady = 0;
    MainFormTest::TearDown();
  }
  // The name has to be the object name of a QToolButton in the form. findChild gives null
  // otherwise, and callers use the result directly.
  static QToolButton* Button(TMainForm& form, const char* name) { return form.findChild<QToolButton*>(name); }
  // One disabled top-level menu is enough for false, so a false result does not say that all of
  // them are disabled. An empty menu bar gives true.
  static bool MenusEnabled(TMainForm& form) {
    bool all = true;
    for (QAction* menu : form.menuBar()->actions()) all = all && menu->isEnabled();
    return all;
  }
  RecordingDialogs dialogs_;
};

TEST_F(WindowRulesTest, FirstShowBringsTheControlsIntoLineAndArmsTheRescan) {
  WriteSettings("EnAutoAlignmentByPortMapping=1\r\nEnAutoAlignment=0\r\nToolMode=1\r\n",
                "[RDT]\r\nRunSortingMode=2\r\n[FlashSetting]\r\nFlashUniName=B27A8T\r\n[FwSetting]\r\nMPChannel=4\r\nMPBank=2\r\n");
  TMainForm form;
  ASSERT_TRUE(form.SettingsLoaded());
  // Loading the settings in the constructor must not raise the flag; the show below does.
  EXPECT_EQ(bUIReady.load(), 0);
  form.show();
  EXPECT_EQ(bUIReady.load(), 1);
  // The first show leaves the timer pending but starts no run.
  EXPECT_TRUE(form.Timers.Pending(TIMER_UPDATEEXECUTEBTN_ID));
  EXPECT_EQ(form.bExecuting, 0);
  EXPECT_EQ(form.findChild<QLabel*>("ToolBarPanel")->text(), "SORT-SortingBoard");
  EXPECT_TRUE(form.findChild<QPushButton*>("SaveSeq_Btn")->isVisibleTo(&form));
  EXPECT_TRUE(Button(form, "PortMappingButton")->isChecked());
  EXPECT_FALSE(Button(form, "AlignmentSpeedButton")->isChecked());
  // The part went through the change sequence: the page shows the counts
  // in use, and the status line names the part's full name.
  EXPECT_EQ(form.findChild<QComboBox*>("FlashChannelComboBox")->currentText(), "4");
  EXPECT_EQ(form.findChild<QComboBox*>("FlashBankComboBox")->currentText(), "2");
  EXPECT_EQ(form.findChild<QLabel*>("StatusBarPanel0")->text(), "[1]Flash: B27A512GTLC, Channel: 4, Bank: 2");
  EXPECT_EQ(std::strlen(AP_INIState.sMPTimebitmap), 7u);
  // The default PARA file is not among the fixture's: the load fell back.
  EXPECT_TRUE(dialogs_.Shown("Please make sure the file Para.ini exist!,Tool load Para_NULL.ini\n"));
  form.hide();
}

TEST_F(WindowRulesTest, LockWithThePasswordSetting) {
  const std::string hash = settings::MakeLockPasswordHash("line seven", {4, 5, 6, 7}, 100);
  WriteSettings("MPVersion=1\r\nLockPassword=" + hash + "\r\n");
  TMainForm form;
  // MPVersion 1: the start-up load locked the tool.
  EXPECT_EQ(bSettingsUnlocked.load(), 0);
  // The button is checked while the tool is locked, the inverse of bSettingsUnlocked, so each step
  // below checks both.
  QToolButton* lock = Button(form, "LockSpeedButton");
  EXPECT_TRUE(lock->isChecked());
  EXPECT_FALSE(MenusEnabled(form));
  // The Flash Setting page's rows are locked; the port area below them, with
  // the SN and WWN edits the barcodes go into, is not.
  auto* flashRows = form.findChild<QWidget*>("FlashSettingRows");
  ASSERT_TRUE(flashRows);
  EXPECT_FALSE(flashRows->isEnabled());
  EXPECT_TRUE(form.findChild<QWidget*>("StyleScrollBox")->isEnabled());
  EXPECT_TRUE(form.PortLEdit[0]->isEnabled());

  // One answer for each attempt to unlock: a wrong password, Cancel, then the words the hash was
  // made from. The first two must leave the tool locked.
  dialogs_.answers = {"trevo", std::nullopt, "line seven"};
  lock->click();  // the default password no longer opens
  lock->click();  // Cancel
  EXPECT_EQ(bSettingsUnlocked.load(), 0);
  // Qt flips a checkable button before it emits clicked, so a refused click has to set the check
  // mark back. Testing the flag alone would miss a button that shows the wrong state.
  EXPECT_TRUE(lock->isChecked());
  lock->click();
  EXPECT_EQ(bSettingsUnlocked.load(), 1);
  EXPECT_FALSE(lock->isChecked());
  EXPECT_TRUE(MenusEnabled(form));
  EXPECT_TRUE(flashRows->isEnabled());

  // A click during a run changes nothing, the button included.
  form.bExecuting = 1;
  lock->click();
  EXPECT_EQ(bSettingsUnlocked.load(), 1);
  EXPECT_FALSE(lock->isChecked());
  form.bExecuting = 0;
  lock->click();  // locking asks nothing
  EXPECT_EQ(bSettingsUnlocked.load(), 0);
  EXPECT_TRUE(lock->isChecked());
  // Three clicks tried to unlock and each opened a box. The click during the run and the one that
  // locked opened none, so the count stays at 3.
  EXPECT_EQ(dialogs_.passwordBoxes, 3);
}

TEST_F(WindowRulesTest, ModeButtonRefusedDuringARunKeepsItsState) {
  WriteSettings();
  TMainForm form;
  QToolButton* mapping = Button(form, "PortMappingButton");
  // Read from the form instead of assumed, so the test holds whichever mode the fixture's settings
  // start in.
  const bool before = mapping->isChecked();
  form.bExecuting = 1;
  mapping->click();
  EXPECT_EQ(mapping->isChecked(), before);
  // The setting has to stay in step with the button, not just the button's look.
  EXPECT_EQ(AP_INIState.EnAutoAlignmentByPortMapping, before ? 1 : 0);
  form.bExecuting = 0;
  Button(form, "AlignmentSpeedButton")->click();  // up: port mapping goes down
  EXPECT_EQ(mapping->isChecked(), !Button(form, "AlignmentSpeedButton")->isChecked());
}

TEST_F(WindowRulesTest, CloseDuringARunWaitsForItsEnd) {
  WriteSettings();
  TMainForm form;
  form.show();
  form.bExecuting = 1;
  // close() returns false when the window ignores the close event.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  CloseIfAskedDuringRun(form);  // still running
  EXPECT_TRUE(form.isVisible());
  form.bExecuting = 0;
  // No second close() is made: the request refused during the run is carried out here, once
  // bExecuting is 0.
  CloseIfAskedDuringRun(form);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowRulesTest, APortPanelFollowsTheMouseUnlessPinned) {
  WriteSettings();
  TMainForm form;
  QWidget* panel = form.PortPanel[0];
  // The panel's filter gets the events straight, with a mouse of the test's
  // own: a shared default device would outlive the application.
  auto* filter = form.findChild<PanelDrag*>("PanelDrag");
  ASSERT_NE(filter, nullptr);
  const QPointingDevice mouse("test mouse", 1, QInputDevice::DeviceType::Mouse, QPointingDevice::PointerType::Generic,
                              QInputDevice::Capability::Position, 1, 3);
  // Each point is mapped to global when it is sent. Press at (5,5) and move to (45,25) differ by
  // (40,20), which is the shift expected. By the release the panel has already moved, so the same
  // local point lies another (40,20) further on globally; a filter that moved the panel again on
  // release would fail the test.
  auto drag = [panel, filter, &mouse](QPoint from, QPoint to) {
    auto send = [panel, filter, &mouse](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
      const QPointF global = panel->mapToGlobal(QPointF(local));
      QMouseEvent event(type, QPointF(local), QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier, &mouse);
      filter->eventFilter(panel, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  };
  const QPoint start = panel->pos();
  drag({5, 5}, {45, 25});
  EXPECT_EQ(panel->pos(), start + QPoint(40, 20));
  auto* pin = form.findChild<QToolButton*>("PinSpeedButton");
  ASSERT_NE(pin, nullptr);
  // Qt ignores setChecked on a button that is not checkable, so this comes first.
  pin->setCheckable(true);
  pin->setChecked(true);  // pinned: the panels stay
  // Unpinned, this drag would add (60,60); the position must stay where the first drag left it.
  drag({5, 5}, {65, 65});
  EXPECT_EQ(panel->pos(), start + QPoint(40, 20));
}

TEST_F(WindowRulesTest, YieldCountersAreSavedAfterEveryBooking) {
  WriteSettings();
  TMainForm form;
  AP_INIState.totalCount = 4;
  AP_INIState.passCount = 3;
  // A result of -1 raises the total only, from 4 to 5, with passes still 3; the result 1 below
  // raises both, to 6 and 4. The file is read straight after each booking, so BookResult itself
  // must have saved it.
  PortDevInfo[2].nResult = -1;
  ASSERT_TRUE(BookResult(PortDevInfo[2]));
  EXPECT_NE(ReadFile("log/ORVSSD.log").find("TotalTestCount=5\r\nNumberOfPass=3\r\n"), std::string::npos);
  PortDevInfo[2].nResult = 1;
  ASSERT_TRUE(BookResult(PortDevInfo[2]));
  EXPECT_NE(ReadFile("log/ORVSSD.log").find("TotalTestCount=6\r\nNumberOfPass=4\r\n"), std::string::npos);
  ResetYieldButtonClick(form);
  EXPECT_NE(ReadFile("log/ORVSSD.log").find("TotalTestCount=0\r\nNumberOfPass=0\r\n"), std::string::npos);
}

TEST_F(WindowRulesTest, ShutdownDuringARunEndsAWorkerStuckInACommand) {
  WriteSettings();
  platform::SetClockSpeedup(1000);
  auto parsed = sim::ParseWorld("roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 bridge\n");
  ASSERT_TRUE(parsed.world) << parsed.error;
  auto built = sim::BuildWorld(*parsed.world, folder_ / "sys");
  ASSERT_TRUE(built.ok) << built.error;
  platform::SetDiscoverySource(built.source);

  // Declared outside the form's block because the worker writes them through references and ended
  // is read after the form is gone. They are atomic because the worker and the test share them.
  std::atomic<bool> inCommand{false}, ended{false};
  {
    TMainForm form;
    g_InitDome = 1;  // as after the window's show
    form.RefreshButtonClick();
    g_InitDome = 0;
    ASSERT_EQ(g_nPortConnectedNum, 1);
    // One hour in milliseconds, far longer than the test waits before it ends the form.
    constexpr uint32_t kStuckMs = 3600000;
    // Set before the launch, so that the worker's command meets the delay.
    sim::FindSimDrive("sim:sdb")->InjectFault(sim::Fault::Delay, 1, kStuckMs);
    ASSERT_TRUE(form.RunControl.Launch(0, WorkerRole::Production, [&](PortWorker& w) {
      inCommand = true;
      VP_GetCapacityMB(static_cast<uint8_t>(w.port()));
      ended = true;
    }));
    while (!inCommand) platform::SleepMs(1);
    // inCommand is raised just before the call, so this pause gives the worker time to get inside
    // it.
    platform::SleepMs(50);
    form.bExecuting = 1;
    EXPECT_FALSE(form.close());  // held back while the run lasts
    // The flag says no run, but the worker is still in its command, so the form's destruction has
    // to deal with it.
    form.bExecuting = 0;
  }  // the window goes: stop, bounded join, then the files and the buffers
  // True only if the command returned and the worker reached its last statement before the form
  // was gone.
  EXPECT_TRUE(ended);
  EXPECT_NE(ReadFile("Style.cs").find("PortPanel127=Left "), std::string::npos);
  EXPECT_NE(ReadFile("log/ORVSSD.log").find("[TestRecord]"), std::string::npos);

  // Devices are detached before the simulated drives behind them are removed. The discovery source
  // and clock speed are global too, and later tests would inherit them.
  for (int p = 0; p < MAX_PORT_NUM; ++p) DetachPortDevice(p);
  sim::RemoveAllSimDrives();
  platform::SetDiscoverySource({});
  platform::SetClockSpeedup(1);
}

}  // namespace
