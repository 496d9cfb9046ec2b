// The main window's small handlers in the real window: the status, CFT and
// "!" buttons open the right window for the right port, the log folder
// commands, "Go to" through a recording starter, the double-click loggers,
// the resize rule and the God Mode loader items.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtTest/QTest>
#include <map>
#include <fstream>
#include <functional>

#include "MainFormFixture.h"
#include "TypedKeys.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/channel/Transport.h"
#include "forms/dialogs/QtDialogService.h"
#include "forms/engineering/AccessFlashForm.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/engineering/ErrorMessageWindow.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/widgets/SettingsView.h"
#include "forms/engineering/PortPanelCommands.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/DesktopViewer.h"
#include "sim/DiagPrograms.h"
#include "sim/ModeGate.h"
#include "sim/SimRegistry.h"

namespace {

// Takes the place of the real desktop opener, so no process starts. Each request is kept and the
// answer is chosen by the test.
class RecordingStarter : public platform::DetachedStarter {
 public:
  bool Start(const std::vector<std::string>& argv, std::string& error) override {
    // Recorded before the failure check, so a refused start still leaves its argv here.
    started.push_back(argv);
    if (fail) error = "no opener";
    return !fail;
  }
  // One entry per request. The tests read back() as the path to open, so the target is expected as
  // the last argument.
  std::vector<std::vector<std::string>> started;
  bool fail = false;
};

// Builds a real main window for each test, with the debug lines gathered in log_ and the desktop
// opener replaced. The device tables, counters and flash settings are globals that outlive a test,
// so whatever a test changes has to be put back by TearDown or by the test itself.
class PortPanelCommandsTest : public MainFormTest {
 protected:
  // Counted from 0. The window caption and g_nCurrentPort count from 1, so this port appears there
  // as 4.
  static constexpr int kPort = 3;

  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings();
    form_ = std::make_unique<TMainForm>();
    // Installed after the window is built, so log_ holds nothing from its construction. The sink
    // captures this fixture and must be taken out before the fixture goes.
    platform::SetDebugOutputSink([this](std::string_view line) { log_ += line; });
    errors_ = std::make_unique<TErrorMessageForm>();
    platform::SetStarter(&starter_);
  }
  // Undoes the setup in an order that matters: both windows go while the drives still exist, and
  // the debug sink is removed only after them, so lines written during their destruction still
  // reach a live log_.
  void TearDown() override {
    platform::SetStarter(nullptr);
    errors_.reset();
    form_.reset();
    DetachPortDevice(kPort);
    sim::RemoveAllSimDrives();
    PortDevInfo[kPort] = {};
    g_nQVChipConnectedNum = 0;
    platform::SetClockSpeedup(1);
    platform::SetDebugOutputSink({});
    MainFormTest::TearDown();
  }

  // A log file and a pass count to clear, on the window shown and active.
  std::filesystem::path LogsOnTheShownWindow() {
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before any handler looks for it.
    std::ofstream(form_->sLogFolder / "day.txt") << "x";
    AP_INIState.totalCount = 9;
    form_->resize(1000, 700);
    form_->show();
    // Key presses are sent to the focus widget, and that exists only while a window of the program
    // is active.
    QApplication::setActiveWindow(form_.get());
    QApplication::processEvents();
    return form_->sLogFolder;
  }

  // Runs `act`; the name of the modal window it opened ("" for none), which
  // is then closed.
  QString OpenedBy(const std::function<void()>& act) {
    // Looked for until `act` returns: device work may run the event loop
    // before the window opens.
    QString opened;
    QTimer poll;
    // A modal window runs its own event loop inside act(), and this timer fires in that loop. It
    // has to be started before act(), which does not return until the window is closed.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        // The name is read before the window is closed. If act() opens several windows in turn,
        // the last name is the one returned.
        opened = modal->objectName();
        modal->close();
      }
    });
    poll.start(5);
    act();
    poll.stop();
    return opened;
  }

  // Clicks the port's status button at its place, as the mouse does: the
  // press goes to whatever control lies uppermost at the button's centre.
  void ClickStatusButtonAtItsPlace() {
    QPushButton* button = form_->PortBitBtn[kPort];
    QWidget* panel = button->parentWidget();
    const QPoint centre = button->geometry().center();
    // childAt gives the uppermost visible child at that point, so a control covering the button
    // would take the click, as it would from an operator. The assertion leaves only this helper;
    // the calling test goes on.
    QWidget* target = panel->childAt(centre);
    ASSERT_TRUE(target);
    // The point is in the panel's coordinates and mouseClick wants the target's own, hence the
    // mapping.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(panel, centre));
  }

  // A stand-in for a window another part of the program makes.
  std::unique_ptr<QDialog> Window(const char* name) {
    // Made without a parent, so the returned pointer is the sole owner. Resetting it is how a test
    // makes the window disappear from the program.
    auto window = std::make_unique<QDialog>();
    window->setObjectName(name);
    return window;
  }

  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<TErrorMessageForm> errors_;
  RecordingStarter starter_;
  // Grows through the whole test and is not cleared between steps, so a check that a line is
  // absent must come before the step that writes it.
  std::string log_;
};

TEST_F(PortPanelCommandsTest, StatusButtonOpensTheReportOfAFailedPortElseDeviceInfo) {
  auto deviceInfo = Window("DeviceInfoForm");
  struct Case {
    int32_t chips;
    uint8_t active;
    int32_t error;
    const char* opens;
  };
  // With a chip counted and the port active, error 5 opens the report and error 0 the device
  // window. With no chip counted, or an inactive port, nothing opens even though error 5 is set.
  for (const Case& c : {Case{1, 1, 5, "ErrorMessageForm"}, Case{1, 1, 0, "DeviceInfoForm"}, Case{0, 1, 5, ""},
                        Case{1, 0, 5, ""}}) {
    // A value no click on this button can produce, so a number left from the previous case cannot
    // pass for a new one.
    g_nCurrentPort = 99;
    g_nQVChipConnectedNum = c.chips;
    PortDevInfo[kPort].bActive = c.active;
    PortDevInfo[kPort].nErrorCode = c.error;
    EXPECT_EQ(OpenedBy([&] { ClickStatusButtonAtItsPlace(); }), c.opens) << c.chips << c.active << c.error;
    EXPECT_EQ(g_nCurrentPort, kPort + 1) << "set first, whatever follows";
  }
  // Left by the first case, the only one that opened the report. The warning button's test expects
  // mode 1 from the same window.
  EXPECT_EQ(g_nErrorMessageMode, 2);
  // The port state below matches the second case, which opened the device window. Only the window
  // itself is gone, so the click must open nothing and log the missing name.
  deviceInfo.reset();
  g_nQVChipConnectedNum = 1;
  PortDevInfo[kPort].bActive = 1;
  PortDevInfo[kPort].nErrorCode = 0;
  EXPECT_EQ(OpenedBy([&] { ClickStatusButtonAtItsPlace(); }), "");
  EXPECT_NE(log_.find("DeviceInfoForm is missing"), std::string::npos);
}

TEST_F(PortPanelCommandsTest, WarningButtonShowsTheCheckLines) {
  auto* button = form_->findChild<QPushButton*>("ExclamationMarkSpeedButton");
  ASSERT_NE(button, nullptr);
  form_->GeneralErrorList = {"Check A", "Check B"};
  QString memo;
  // Queued before the click and run by the event loop that the window opens during it. Closing the
  // window there lets click() return.
  QTimer::singleShot(0, [&] {
    memo = errors_->ErrorMessageMemo->toPlainText();
    errors_->close();
  });
  button->click();
  EXPECT_EQ(memo, "Check A\nCheck B");
  EXPECT_EQ(g_nErrorMessageMode, 1);
}

TEST_F(PortPanelCommandsTest, CftButtonOpensTheFlashWindowOnItsOwnPortsDrive) {
  platform::SetClockSpeedup(100);
  // A copy of the global geometry. TearDown does not restore it, so the test does so at its end.
  const AP_Flash_t savedFlash = AP_Flash;
  AP_Flash.bMPChannel = 4;
  AP_Flash.bMPBank = 1;
  AP_Flash.wBlocks = 64;
  AP_Flash.wPagesNum = 16;
  AP_Flash.bPageSectors = 16;
  // Two drives under their diagnostic image: port 0's and the button's.
  sim::KeepHistoryOfNewDrives keep;
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  std::map<int, std::shared_ptr<sim::SimDrive>> drives;
  std::vector<std::shared_ptr<sim::DiagController>> controllers;
  // controllers is filled in loop order while drives is keyed by port number, so the button's
  // drive is drives[3] but its controller is controllers[1].
  for (const int port : {0, kPort}) {
    const std::string path = "sim:cft" + std::to_string(port);
    controllers.push_back(std::make_shared<sim::DiagController>(config));
    drives[port] = sim::AddModeDrive(path, {}, controllers.back());
    AttachPortDevice(port, path.c_str());
    AP_Instance[port].bUSBCmdPath = 0;
    AP_Instance[port].bSATACmdMode = 2;
    controllers.back()->SetChannelOpen(true);
  }
  TAccessFlashForm flash;
  form_->show();
  form_->PortCFTBtn[kPort]->setVisible(true);  // as the panel drawing shows it with En_FWUI on
  // Differs from the 4 that the status button would store for this port, so the last check can
  // tell whether the CFT button wrote to it.
  g_nCurrentPort = 2;

  // Counts afresh from the drive's kept call history at each use, so two readings can be
  // subtracted.
  auto pageReads = [&] {
    int reads = 0;
    for (const auto& call : drives[kPort]->VendorCalls()) reads += call.opcode == 0x89;
    return reads;
  };
  QString caption;
  int readsAtOpen = -1;
  QTimer inside;
  // Runs inside the flash window's modal loop and plays the operator: waits until this very window
  // is the active modal one, types an address, reads and closes.
  QObject::connect(&inside, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != &flash) return;
    // Stopped before the read is clicked, because device work may run the event loop and would
    // otherwise enter this handler a second time.
    inside.stop();
    caption = flash.windowTitle();
    // The baseline at opening, so page reads made while the window was being prepared are not
    // counted as the operator's.
    readsAtOpen = pageReads();
    flash.findChild<TLabeledEdit*>("ReadBank_LabEdit")->setText("0");
    flash.findChild<TLabeledEdit*>("ReadBlock_LabEdit")->setText("1");
    flash.findChild<TLabeledEdit*>("ReadPage_LabEdit")->setText("2");
    flash.findChild<TRadioGroup*>("Channel_RG")->SetItemIndex(1);
    QPushButton* read = flash.findChild<QPushButton*>("Read_Btn");
    QTest::mouseClick(read, Qt::LeftButton, {}, read->rect().center());
    // Ends the modal loop, without which the click on the CFT button would never return.
    flash.close();
  });
  inside.start(5);
  ScriptedDialogs dialogs;
  dialogs.ExpectError("The \"GDP.bin\" file cann't be found!\n");  // the window opens after a failed check too
  QPushButton* cft = form_->PortCFTBtn[kPort];
  QTest::mouseClick(cft, Qt::LeftButton, {}, cft->rect().center());

  EXPECT_EQ(caption.toStdString(), "Access Flash (Port: " + std::to_string(kPort + 1) + ")");
  EXPECT_EQ(flash.bInstanceAccessFlash, kPort);
  EXPECT_EQ(controllers[1]->GdpInits(), 1u) << "GDP loaded on the button's port";
  EXPECT_EQ(pageReads() - readsAtOpen, 1) << "the page read reached the button's drive";
  // Port 0 has a working drive of its own, so a command sent to the first port instead of the
  // button's would show up here.
  EXPECT_EQ(drives[0]->CommandCount(), 0u) << "port 0's drive got nothing";
  EXPECT_EQ(g_nCurrentPort, 2) << "the status button's port stays";
  // TearDown detaches only kPort, so the extra port attached by this test is released here, before
  // the simulated drives are removed.
  DetachPortDevice(0);
  AP_Flash = savedFlash;
}

TEST_F(PortPanelCommandsTest, ClearLogFilesAsksThenDeletesTheTextLogsAndResetsTheCounters) {
  const auto logs = form_->sLogFolder;
  std::ofstream(logs / "day.txt") << "x";
  // Has another extension, so the question must count 1 file although the folder holds two, and
  // this one must survive the deletion.
  std::ofstream(logs / "keep.log") << "x";
  AP_INIState.totalCount = 9;
  AP_INIState.passCount = 7;
  auto* item = form_->findChild<QAction*>("ClearLogFiles");
  ASSERT_NE(item, nullptr);
  {
    // Each trigger gets its own scripted service, which ties one expected question and its answer
    // to one run of the command.
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("1 .txt file(s)", false);
    item->trigger();
  }
  EXPECT_TRUE(std::filesystem::exists(logs / "day.txt"));
  EXPECT_EQ(AP_INIState.totalCount, 9u);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("Are you sure you want to delete all log files?", true);
    item->trigger();
  }
  EXPECT_FALSE(std::filesystem::exists(logs / "day.txt"));
  EXPECT_TRUE(std::filesystem::exists(logs / "keep.log"));
  EXPECT_EQ(AP_INIState.totalCount, 0u);
  auto* shown = form_->findChild<QLineEdit*>("YieldLabeledEdit");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "0 / 0");
  // The reset has to reach the saved file as well as the globals and the yield box.
  EXPECT_NE(ReadFile("log/ORVSSD.log").find("TotalTestCount=0"), std::string::npos);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("0 .txt file(s)", true);
    item->trigger();  // nothing to delete: the counters are written all the same
  }
}

// Shows the questions as the program's own service does on a screen, with
// its boxes.
class ShownQuestions final : public platform::DialogService {
 public:
  // Registers itself as the program's dialog service for its lifetime and leaves none behind when
  // destroyed. The owner is only borrowed and must outlive the boxes shown on it.
  explicit ShownQuestions(QWidget* owner) : owner_(owner) { platform::SetDialogService(this); }
  ~ShownQuestions() override { platform::SetDialogService(nullptr); }
  void ShowMessage(platform::MessageKind, const std::string&, const std::string& text) override {
    // Fails the test at once instead of showing a box that nobody would close.
    ADD_FAILURE() << "unexpected box " << text;
  }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    return MakeYesNoQuestion(title, text, owner_)->exec() == QMessageBox::Yes;
  }
  bool AskYesNoDefaultNo(const std::string& title, const std::string& text) override {
    return MakeDefaultNoQuestion(title, text, owner_)->exec() == QMessageBox::Yes;
  }
  bool AskWarningYesNo(const std::string& title, const std::string& text) override {
    // exec() blocks until the box is answered. Anything but Yes, Escape included, counts as a
    // refusal.
    return MakeWarningQuestion(title, text, owner_)->exec() == QMessageBox::Yes;
  }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&, bool) override {
    return std::nullopt;
  }
  std::optional<std::string> AskOpenFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return std::nullopt; }

 private:
  QWidget* owner_;
};

// File > Clear Log Files by its keys, and Return on the question it asks:
// a warning captioned "Warning" whose default is No, so the logs stay.
TEST_F(PortPanelCommandsTest, ReturnOnTheClearLogFilesQuestionKeepsTheLogs) {
  const auto logs = LogsOnTheShownWindow();
  ShownQuestions dialogs(form_.get());
  QMessageBox* asked = nullptr;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer operatorKeys;  // Return on the box when it shows
  QObject::connect(&operatorKeys, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer keeps firing while the box is open, so a box already answered is skipped and gets
    // Return only once.
    if (!box || box == asked) return;
    asked = box;
    caption = box->windowTitle();
    icon = box->icon();
    QTest::keyClick(box, Qt::Key_Return);
  });
  operatorKeys.start(5);
  auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // An open menu takes the keyboard before the focus widget does, so the second key has to go to
    // the popup.
    QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
    ASSERT_TRUE(to);
    QTest::keyClick(to, key, modifiers);
    QApplication::processEvents();
  };
  press(Qt::Key_F, Qt::AltModifier);
  // Chooses the command in the File menu opened by Alt+F. This call stays inside the question's
  // modal loop until the timer's Return answers it.
  press(Qt::Key_C);
  operatorKeys.stop();
  // Without a question the log file and the count would also be untouched, and the checks below
  // would prove nothing.
  ASSERT_TRUE(asked) << "no question";
  EXPECT_EQ(caption, "Warning");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(std::filesystem::exists(logs / "day.txt"));
  EXPECT_EQ(AP_INIState.totalCount, 9u);
}

// File > Clear Log Files by its keys at the window, with the program's own
// box: a barcode scan typed while the warning waits, its Return on time or
// 50 ms late, answers nothing (its "Y" once deleted the logs, and the rest
// of the scan then pressed START);
// the operator's Escape keeps the logs.
TEST_F(PortPanelCommandsTest, AScanNeverAnswersTheClearLogFilesQuestion) {
  const auto logs = LogsOnTheShownWindow();
  auto* start = form_->findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start);
  // Puts the focus on the start button, so scan keys that slipped past the box would press it and
  // be counted by the spy.
  start->setFocus(Qt::TabFocusReason);
  QSignalSpy started(start, &QPushButton::clicked);
  using namespace typed_keys;
  ProgramBoxes boxes(form_.get());
  std::string caption;
  bool openAfterScan = false;
  AtEachDialog operatorKeys([&](QWidget* box) {
    caption = box->windowTitle().toStdString();
    QTest::qWait(600);
    ScannerTypes("YJ12345678");
    ScannerTypes("YJ12345678", {.returnMs = 50});
    // Read before Escape, which closes the box whatever the scans did.
    openAfterScan = box->isVisible();
    PersonPresses(Qt::Key_Escape);
  });
  PersonPresses('f', Qt::AltModifier);
  PersonPresses('c');
  ASSERT_EQ(operatorKeys.Seen(), 1);
  EXPECT_EQ(caption, "Warning");
  EXPECT_TRUE(openAfterScan) << "the scan answered the question";
  EXPECT_TRUE(std::filesystem::exists(logs / "day.txt"));
  EXPECT_EQ(AP_INIState.totalCount, 9u);
  EXPECT_EQ(started.size(), 0);
}

TEST_F(PortPanelCommandsTest, LogFolderAndGoToOpenThroughTheDesktopOpener) {
  form_->findChild<QAction*>("OpenLogFolder")->trigger();
  form_->findChild<QAction*>("Goto")->trigger();
  ASSERT_EQ(starter_.started.size(), 2u);
  EXPECT_EQ(starter_.started[0].back(), form_->sLogFolder.string());
  EXPECT_EQ(starter_.started[1].back(), form_->sFlashIniPath.string());
  EXPECT_EQ(starter_.started[1].size(), 2u) << "the opener and the file, nothing typed";
  // From here the starter refuses, and its error text must appear in the message after the quoted
  // path.
  starter_.fail = true;
  ScriptedDialogs dialogs;
  dialogs.ExpectError("\"" + form_->sFlashIniPath.string() + "\" could not be opened: no opener");
  form_->findChild<QAction*>("Goto")->trigger();
}

TEST_F(PortPanelCommandsTest, TheFlashTypeBoxPopsUpGoTo) {
  // A box made by the test under the expected object name. Being a local, it is destroyed before
  // the main window and takes itself off its parent.
  QComboBox type(form_->centralWidget());
  type.setObjectName("FlashTypeComboBox");
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  // sendEvent delivers at once, so the popup and the event's accepted flag can be checked on the
  // next lines.
  QApplication::sendEvent(&type, &event);
  auto* popup = form_->findChild<QMenu*>("PopupMenu1");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_TRUE(event.isAccepted()) << "no menu of the box's own after it";
  popup->hide();
}

TEST_F(PortPanelCommandsTest, DoubleClicksOnWwnAndDeviceEditsAreLogged) {
  auto doubleClick = [](QWidget* w) {
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  };
  doubleClick(form_->PortLEdit[kPort]);
  EXPECT_EQ(log_.find("DblClick"), std::string::npos) << "the serial-number edit does nothing";
  doubleClick(form_->PortLEditWWN[kPort]);
  EXPECT_NE(log_.find("######### - StyleWWNLEditDblClick\n"), std::string::npos);
  QLineEdit sn(form_->centralWidget()), wwn(form_->centralWidget());
  // The logged handler names do not follow the edit's number: Device16_SN gives the Device1_SN
  // line, and Device2_WWN a line with no number.
  sn.setObjectName("Device16_SN");
  wwn.setObjectName("Device2_WWN");
  doubleClick(&sn);
  doubleClick(&wwn);
  EXPECT_NE(log_.find("######### - Device1_SNSubLabelDblClick\n"), std::string::npos);
  EXPECT_NE(log_.find("######### - Device_WWNSubLabelDblClick\n"), std::string::npos);
}

TEST_F(PortPanelCommandsTest, LoaderItemsAreHiddenAndJumpRunsOnTheWindow) {
  for (const char* name : {"N4", "JumptoLoader", "LoadGDP"})
    EXPECT_FALSE(form_->findChild<QAction*>(name)->isVisible()) << name;
  // With no connected device the command must stop at the message, and the start button must be
  // usable afterwards.
  g_nPortConnectedNum = 0;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Please Make sure the Connection devices Number!!");
  // The item is hidden from the menu, so it is triggered from code.
  form_->findChild<QAction*>("JumptoLoader")->trigger();
  EXPECT_TRUE(form_->findChild<QWidget*>("ExecuteButton")->isEnabled());
}

}  // namespace
