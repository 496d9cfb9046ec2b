// The main window's port manager over a simulated bench: rescans from the
// timers, plug events during a run, STOP and the watchdog through the window,
// the window's message dispatcher, its run refresher, the map boxes' enable
// rule and the loader jump of the ticked drives.
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <optional>

#include "forms/dialogs/BarcodeWindow.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainFormRun.h"
#include "forms/dialogs/OptionsWindow.h"
#include "run/production/Barcodes.h"
#include "run/production/PanelArrays.h"
#include "run/production/ScriptProfile.h"

#include "MainFormFixture.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "sim/ControllerModes.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"
#include "settings/InitDome.h"

namespace {

class PortManagerTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    platform::SetClockSpeedup(1000);
    std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = 0;
    g_InitDome = 1;  // as after the window's show
    WriteSettings();
  }
  void TearDown() override {
    g_InitDome = 0;
    std::memset(&gQVGlobal, 0, sizeof gQVGlobal);
    for (int p = 0; p < MAX_PORT_NUM; ++p) DetachPortDevice(p);
    sim::RemoveAllSimDrives();
    platform::SetDiscoverySource({});
    platform::SetClockSpeedup(1);
    MainFormTest::TearDown();
  }
  void UseWorld(const std::string& drives) {
    auto parsed = sim::ParseWorld("roothub 1 0000:00:14.0 2.00 2\nhub 1-1 2.00 4\n" + drives);
    ASSERT_TRUE(parsed.world) << parsed.error;
    auto built = sim::BuildWorld(*parsed.world, folder_ / ("sys" + std::to_string(++worlds_)));
    ASSERT_TRUE(built.ok) << built.error;
    platform::SetDiscoverySource(built.source);
  }
  int worlds_ = 0;
};

// Nothing wakes the window while no timer is due: one single-shot timer is
// armed for the next due time, also when a worker thread arms a timer, and
// the timer's handler runs when it is due.
TEST_F(PortManagerTest, PortTimersWakeTheWindowOnlyWhenDue) {
  UseWorld("");
  TMainForm form;
  form.StartPortManager();
  auto* wake = form.findChild<QTimer*>("PortTimerWake");
  ASSERT_NE(wake, nullptr);
  for (int id : {TIMER_UPDATEEXECUTEBTN_ID, TIMER_DEVICEREMOVE_ID}) form.Timers.Kill(id);
  QCoreApplication::processEvents();
  EXPECT_FALSE(wake->isActive());

  std::thread([&form] { form.Timers.Arm(TIMER_DEVICEREMOVE_ID, 200000); }).join();  // 200 ms of real time
  QCoreApplication::processEvents();
  ASSERT_TRUE(wake->isActive());
  EXPECT_TRUE(wake->isSingleShot());
  EXPECT_LE(wake->interval(), 200);
  for (int i = 0; i < 2000 && form.Timers.Pending(TIMER_DEVICEREMOVE_ID); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(form.Timers.Pending(TIMER_DEVICEREMOVE_ID)) << "handled when due";
  QCoreApplication::processEvents();
  EXPECT_EQ(wake->isActive(), form.Timers.MsUntilNext().has_value()) << "armed only for what the rescan armed";
}

TEST_F(PortManagerTest, RescansWaitForTheEndOfARun) {
  TMainForm form;
  UseWorld("drive 1-1.2 bridge\ndrive 1-2 controller\n");
  form.WMTimer(TIMER_UPDATEEXECUTEBTN_ID);
  EXPECT_EQ(g_TotalPortCount, 5);
  EXPECT_EQ(g_nPortConnectedNum, 2);
  EXPECT_TRUE(form.PortPanel[1]->isVisibleTo(form.findChild<QWidget*>("StyleScrollBox")));
  EXPECT_EQ(PortDevInfo[1].bActive, 1);
  EXPECT_EQ(PortDevInfo[4].bActive, 1);

  // During a run: the unplug arms nothing and a rescan changes nothing ...
  form.bExecuting = 1;
  UseWorld("drive 1-2 controller\n");
  form.WMDeviceChange(DeviceEvent::RemoveComplete);
  EXPECT_FALSE(form.Timers.Pending(TIMER_DEVICEREMOVE_ID));
  form.RefreshButtonClick();
  EXPECT_EQ(PortDevInfo[1].bActive, 1);
  // ... until the run ends.
  form.bExecuting = 0;
  form.Scans.OnRunEnd();
  ASSERT_TRUE(form.Timers.Pending(TIMER_DEVICEREMOVE_ID));
  form.WMTimer(TIMER_DEVICEREMOVE_ID);
  EXPECT_EQ(PortDevInfo[1].bActive, 0);
  EXPECT_EQ(PortDevInfo[4].bActive, 1);
  EXPECT_EQ(g_nPortConnectedNum, 1);

  // A plug gives a rescan 1500 ms later.
  UseWorld("drive 1-2 controller\ndrive 1-1.4 bridge\n");
  form.WMDeviceChange(DeviceEvent::Arrival);
  EXPECT_TRUE(form.Timers.Pending(TIMER_UPDATEEXECUTEBTN_ID));
  platform::SleepMs(1600);
  for (int id : form.Timers.TakeDue()) form.WMTimer(id);
  EXPECT_EQ(PortDevInfo[3].bActive, 1);
  EXPECT_EQ(g_nPortConnectedNum, 2);
}

TEST_F(PortManagerTest, StopAndWatchdogThroughTheWindow) {
  TMainForm form;
  UseWorld("drive 1-1.1 bridge\ndrive 1-1.2 bridge\n");
  form.RefreshButtonClick();
  ASSERT_EQ(g_nPortConnectedNum, 2);
  constexpr uint32_t kStuckMs = 3600000;
  sim::FindSimDrive("sim:sdb")->InjectFault(sim::Fault::Delay, 1, kStuckMs);
  sim::FindSimDrive("sim:sdc")->InjectFault(sim::Fault::Delay, 1, kStuckMs);
  std::atomic<int> inCommand{0};
  auto stuck = [&](PortWorker& w) {
    w.Write([](PortDevInfo_t& p) { p.nExecuteStatus = STATUS_RUNNING; });
    w.ArmWatchdog();
    ++inCommand;
    VP_GetCapacityMB(static_cast<uint8_t>(w.port()));
    w.Write([](PortDevInfo_t& p) { p.nExecuteStatus = STATUS_PASS; });
  };
  ASSERT_TRUE(form.RunControl.Launch(0, WorkerRole::Production, stuck));
  ASSERT_TRUE(form.RunControl.Launch(1, WorkerRole::Production, stuck));
  while (inCommand < 2) platform::SleepMs(1);
  platform::SleepMs(50);

  form.WMTimer(form.RunControl.WatchdogId(1));  // port 1's watchdog expires
  EXPECT_EQ(PortDevInfo[1].nErrorCode, ERROR_WATCHDOG_TIMEOUT);
  EXPECT_EQ(form.RunControl.ExitCode(0), STILL_ACTIVE);
  auto* stop = form.findChild<QToolButton*>("StopSpeedButton");  // the operator's STOP
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->toolTip(), "Stop");
  stop->click();
  EXPECT_EQ(form.RunControl.ExitCode(0), THREAD_EXIT_KILLED);
  EXPECT_EQ(PortDevInfo[0].nResult, -1);
  const uint64_t stoppedAt = platform::TickCountMs();
  ASSERT_TRUE(form.RunControl.StopAndJoinAll(kStuckMs));
  EXPECT_LT(platform::TickCountMs() - stoppedAt, kStuckMs / 10);
  for (int p : {0, 1}) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_FAIL) << p;
}

// Before the window is ready a rescan does nothing and comes again; the
// drives plugged meanwhile are then found and START comes back.
TEST_F(PortManagerTest, RescanBeforeTheWindowIsReadyComesAgain) {
  // Slow enough that a loaded machine does not time the drives' commands out.
  platform::SetClockSpeedup(20);
  TMainForm form;
  g_InitDome = 0;
  UseWorld("drive 1-1.2 bridge\n");
  form.WMDeviceChange(DeviceEvent::Arrival);
  form.WMTimer(TIMER_UPDATEEXECUTEBTN_ID);
  EXPECT_EQ(g_TotalPortCount, 0) << "nothing scanned";
  EXPECT_FALSE(form.findChild<QPushButton*>("ExecuteButton") &&
               form.findChild<QPushButton*>("ExecuteButton")->isEnabled());
  ASSERT_TRUE(form.Timers.Pending(TIMER_UPDATEEXECUTEBTN_ID)) << "armed again";
  g_InitDome = 1;
  platform::SleepMs(1600);
  for (int id : form.Timers.TakeDue()) form.WMTimer(id);
  EXPECT_EQ(g_nPortConnectedNum, 1);
  EXPECT_EQ(PortDevInfo[1].bActive, 1);
}

// Answers the barcode window each time it shows, from a list; a nested
// rescan is tried while it is open.
class BarcodeAnswers : public QObject {
 public:
  BarcodeAnswers(TBarcodeInputBoxForm& window, std::vector<std::optional<std::string>> answers,
                 std::function<void()> whileOpen)
      : window_(window), answers_(std::move(answers)), whileOpen_(std::move(whileOpen)) {
    startTimer(5);
  }
  std::vector<std::string> asked;

 protected:
  void timerEvent(QTimerEvent*) override {
    if (!window_.isVisible() || busy_) return;
    busy_ = true;
    asked.push_back(window_.windowTitle().toStdString());
    if (whileOpen_) whileOpen_();
    const auto answer = next_ < answers_.size() ? answers_[next_++] : std::nullopt;
    if (answer) {
      window_.BarcodeEdit()->setText(QString::fromStdString(*answer));
      window_.findChild<QPushButton*>("OKButton")->click();
    } else {
      window_.findChild<QPushButton*>("CancelButton")->click();
    }
    busy_ = false;
  }

 private:
  TBarcodeInputBoxForm& window_;
  std::vector<std::optional<std::string>> answers_;
  std::function<void()> whileOpen_;
  size_t next_ = 0;
  bool busy_ = false;
};

TEST_F(PortManagerTest, RescanAsksBarcodesAndWaitsWhileAWindowIsOpen) {
  platform::SetClockSpeedup(20);
  TMainForm form;
  TBarcodeInputBoxForm barcode;
  UseWorld("drive 1-1.1 bridge\ndrive 1-1.3 bridge\n");
  AP_INIState.EnBarCode = 1;
  AP_INIState.EnPPID = 1;
  AP_INIState.BarCodeInputMode = 0;
  {
    int nestedScans = 0;
    BarcodeAnswers answers(barcode, {"SN-A", "PPID-A", std::nullopt, "PPID-B"}, [&] {
      // The rescan timer fires inside the window's loop: refused, the drives
      // and the question stay as they are.
      const int32_t ports = g_TotalPortCount;
      form.WMTimer(TIMER_DEVICEREMOVE_ID);
      ++nestedScans;
      EXPECT_EQ(g_TotalPortCount, ports);
    });
    form.RefreshButtonClick();
    EXPECT_EQ(nestedScans, 4);
    EXPECT_EQ(answers.asked, (std::vector<std::string>{"Please Input the SN(Port1)", "Please Input the PPID(Port1)",
                                                       "Please Input the SN(Port3)", "Please Input the PPID(Port3)"}));
  }
  EXPECT_STREQ(PortDevInfo[0].sSN, "SN-A");
  EXPECT_STREQ(tbl_PortSN[0], "SN-A");
  EXPECT_STREQ(tbl_PortPPID[0], "PPID-A");
  EXPECT_STREQ(PortDevInfo[2].sSN, "") << "cancelled";
  EXPECT_STREQ(PortDevInfo[2].sPPID, "PPID-B");
  EXPECT_EQ(PortDevInfo[2].bActive, 1);

  // The cancelled question comes again at the next rescan of the timers
  // (which keeps the drives' records), and only it.
  BarcodeAnswers again(barcode, {"SN-B"}, nullptr);
  form.WMTimer(TIMER_DEVICEREMOVE_ID);
  EXPECT_EQ(again.asked, std::vector<std::string>{"Please Input the SN(Port3)"});
  EXPECT_STREQ(PortDevInfo[2].sSN, "SN-B");
}

TEST_F(PortManagerTest, PortNumberCaptureIntoTheFocusedDeviceEdit) {
  platform::SetClockSpeedup(20);
  TMainForm form;
  TOptionsForm options;
  UseWorld("drive 1-1.3 bridge\n");
  options.AutoCapturePortNumCheckBox->setChecked(true);
  options.DeviceLabeledEdit[0]->setText("3");  // device 1 had port 3
  options.DeviceLabeledEdit[5]->setText("7");
  options.show();
  QApplication::setActiveWindow(&options);
  options.OptionsPageControl->setCurrentWidget(options.TabSheet2);  // no tree node opens it
  options.DeviceLabeledEdit[2]->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(options.DeviceLabeledEdit[2])) << "the offscreen platform gives no focus";
  form.RefreshButtonClick();
  EXPECT_EQ(options.DeviceLabeledEdit[2]->text(), "3");
  EXPECT_EQ(options.DeviceLabeledEdit[0]->text(), "0") << "no other device keeps the port";
  EXPECT_EQ(options.DeviceLabeledEdit[5]->text(), "7");
  EXPECT_TRUE(options.ApplyButton->isEnabled());
}

// An applied profile ends with the setting controls shown again; a refused
// one changes nothing and refreshes nothing.
TEST_F(PortManagerTest, AppliedProfileRefreshesTheSettingControls) {
  TMainForm form;
  int refreshed = 0;
  QObject::connect(&form, &TMainForm::SettingsRecordChanged, [&] { ++refreshed; });
  std::vector<uint8_t> keepAll(24, 255);
  for (char c : std::string("N/A")) keepAll.push_back(static_cast<uint8_t>(c));
  keepAll.push_back(0);
  form.ScriptProfileMessage(kScriptProfileMessage, keepAll);
  EXPECT_EQ(refreshed, 1);
  form.ScriptProfileMessage(kScriptProfileMessage, {1, 2, 3});
  form.ScriptProfileMessage(0x728, keepAll);
  form.bExecuting = 1;
  form.ScriptProfileMessage(kScriptProfileMessage, keepAll);
  form.bExecuting = 0;
  EXPECT_EQ(refreshed, 1);
}

TEST(PortNumberCapture, EditTexts) {
  EXPECT_EQ(CapturedDeviceText(true, "0", 2), "3");
  EXPECT_EQ(CapturedDeviceText(false, "3", 2), "0");
  EXPECT_EQ(CapturedDeviceText(false, "13", 2), "13");
  EXPECT_EQ(CapturedDeviceText(false, "0", 2), "0");
}

// The simulated controller behind a drive's path.
sim::ControllerModes& ModesOf(const char* path) {
  return dynamic_cast<sim::ControllerModes&>(sim::FindSimDrive(path)->Controller());
}

// The window and the application carry the program's icon from the start,
// and the 16 device boxes exist with their title buttons disabled.
TEST_F(PortManagerTest, ConstructorGivesTheIconAndTheDeviceBoxes) {
  TMainForm form;
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  for (int n = 1; n <= 16; ++n) {
    auto* title = form.findChild<QPushButton*>(QString("DeviceInfo%1_Btn").arg(n));
    ASSERT_NE(title, nullptr) << n;
    EXPECT_FALSE(title->isEnabled()) << n;
    EXPECT_NE(form.findChild<QWidget*>(QString("Device%1_SN").arg(n)), nullptr) << n;
  }
}

// Port timers go to the timer handler, plug events to the plug handler.
TEST_F(PortManagerTest, DispatchRoutesTimersAndPlugEvents) {
  TMainForm form;
  UseWorld("drive 1-2 controller\n");
  form.Dispatch(WindowMessage::Timer(TIMER_UPDATEEXECUTEBTN_ID));
  EXPECT_EQ(g_TotalPortCount, 5) << "the rescan timer's handler ran";
  EXPECT_EQ(PortDevInfo[4].bActive, 1);
  form.Dispatch(WindowMessage::DeviceChange(DeviceEvent::RemoveComplete));
  EXPECT_TRUE(form.Timers.Pending(TIMER_DEVICEREMOVE_ID)) << "an unplug arms its rescan";
}

// The refresher's end copies the workers' last entries into the panels of
// the active ports, leaves the others, and takes the picture away.
TEST_F(PortManagerTest, RunRefreshEndsWithTheFinalStatesInThePanels) {
  TMainForm form;
  PortDevInfo[2].bActive = 1;
  StartRunRefresh(form);
  auto* image = form.findChild<QLabel*>("ProgressImage");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->isVisibleTo(&form));
  SetPanelEntry(2, {"Pass", 100, "SN7", "WWN7"});
  SetPanelEntry(3, {"Download", 40, "SN8", "WWN8"});
  StopRunRefresh(form);
  EXPECT_EQ(form.PortPanel[2]->text(), "Pass");
  EXPECT_EQ(form.PortCGuage[2]->value(), 100);
  EXPECT_EQ(form.PortLEdit[2]->text(), "SN7");
  EXPECT_EQ(form.PortLEditWWN[2]->text(), "WWN7");
  EXPECT_EQ(form.PortPanel[3]->text(), "") << "an inactive port is left as it was";
  EXPECT_FALSE(image->isVisibleTo(&form));
  EXPECT_TRUE(image->pixmap().isNull());
  for (int p : {2, 3}) SetPanelEntry(p, {});
}

TEST_F(PortManagerTest, MapBoxesFollowTheRecordsChannelAndCeLists) {
  TMainForm form;
  const uint8_t channels[4] = {1, 0, 1, 0};
  const uint8_t ces[8] = {0, 1, 1, 0, 0, 0, 0, 1};
  std::memcpy(AP_INIState.bCHMP_CB, channels, sizeof channels);
  std::memcpy(AP_INIState.bCEMP_CB, ces, sizeof ces);
  form.EnCHCEMAP_CB();
  for (int c = 0; c < 4; ++c) {
    auto* box = form.findChild<QWidget*>(QString::asprintf("CHMAP%d_CB", c));
    ASSERT_NE(box, nullptr) << c;
    EXPECT_EQ(box->isEnabled(), channels[c] != 0) << c;
  }
  for (int e = 0; e < 8; ++e)
    for (const char* format : {"CEMAP%d_CB", "AllCE%d_C", "AllCE%d_UC"}) {
      auto* control = form.findChild<QWidget*>(QString::asprintf(format, e));
      ASSERT_NE(control, nullptr) << format << e;
      EXPECT_EQ(control->isEnabled(), ces[e] != 0) << format << e;
    }
}

// Only the ticked drives are sent into their loader; the count that finds
// as many drives as before ends it.
TEST_F(PortManagerTest, LoaderJumpSendsOnlyTheTickedDrives) {
  TMainForm form;
  UseWorld("drive 1-1.1 production\ndrive 1-1.3 production\n");
  form.RefreshButtonClick();
  ASSERT_EQ(g_nPortConnectedNum, 2);
  ASSERT_EQ(ModesOf("sim:sdb").CurrentMode(), sim::Mode::Gdp);
  form.PortCheckBox[0]->setChecked(true);
  form.PortCheckBox[2]->setChecked(false);
  form.ForceQVSSDIntoLoaderMode();
  EXPECT_EQ(ModesOf("sim:sdb").CurrentMode(), sim::Mode::Loader);
  EXPECT_EQ(ModesOf("sim:sdc").CurrentMode(), sim::Mode::Gdp);
  EXPECT_EQ(g_nPortConnectedNum, 2) << "the count leaves it as it was";
}

}  // namespace
