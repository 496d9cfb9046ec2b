// START through the main window over a simulated bench of four drives, with
// a scripted worker: the run's files, the serial counters saved, the window
// unlocked again; and the refusals, which start nothing and write no result.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "EventWait.h"
#include "FlashGeometry.h"
#include "RunWindowFixture.h"
#include "WindowWalk.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/channel/Transport.h"
#include "base/Logger.h"
#include "forms/main/MainFormRun.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "run/production/Barcodes.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunExitStatus.h"
#include "settings/FwSet.h"
#include "settings/InitDome.h"
#include "settings/OtSet.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"
#include "tables/FileChecks.h"

namespace {

// Counts the close events the window receives.
struct CloseCounter : QObject {
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Close;
    return false;
  }
};

class RunStartTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    // Nothing of a part an earlier test applied: FourDrives applies the one
    // the settings name, as far as START's planner reads it.
    AP_Flash = {};
    AP_FwSet = {};
    AP_OtSet = {};
    platform::SetClockSpeedup(1000);
    SetRunWorker([this](PortWorker& w, const RunStart&) {
      ++workers_;
      w.Write([](PortDevInfo_t& rec) {
        rec.anItemStatus[1] = 1;
        rec.nExecuteStatus = STATUS_PASS;
        rec.nResult = 1;
      });
    });
  }
  void TearDown() override {
    SetRunWorker(nullptr);
    RunWindowTest::TearDown();
  }
  void FourDrives(TMainForm& form) {
    UseB27AGeometry(AP_INIState.MPChannel, AP_INIState.MPBank);
    UseWorld(form,
             "roothub 1 0000:00:14.0 2.00 4\ndrive 1-1 controller\ndrive 1-2 controller\ndrive 1-3 controller\n"
             "drive 1-4 controller\n",
             4);
    CheckItems(form, {"Flash Module Test"});
  }
  void Settings(const std::string& more = "") {
    WriteSettings("LogPath=log\r\nEnOutputAutoMPResult=1\r\nEnTessaryLogResult=1\r\nAutoSaveIni=1\r\n" + more,
                  "[DeviceSetting]\r\nSerialString=YJ####\r\nSerialNum=0001\r\nSNLength=12\r\nDramProfile=3\r\n"
                  "LunNumCount=4\r\nExtParaFile=B27A_TLC_Para.ini\r\n"
                  "[FlashSetting]\r\nExtFlashFile=Flash.ini\r\nFlashUniName=B27A8T\r\nDefaultTiming=1\r\n"
                  "[FwSetting]\r\nMPChannel=4\r\nMPBank=2\r\nEnIoPadTimingSettingProfile=1\r\nSet_Timingmode=3\r\n"
                  "IDEMACapacity=2400\r\n");
  }
  std::atomic<int> workers_{0};
};

}  // namespace

TEST_F(RunStartTest, FourDrivesLeaveTheirFilesAndTheWindowUnlocked) {
  Settings();
  TMainForm form;
  FourDrives(form);
  ImageFiles();
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start && start->isEnabled());
  {
    ScriptedDialogs dialogs;  // no box at all
    form.ExecuteButtonClick();
  }
  EXPECT_EQ(workers_, 4);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_EQ(form.bRunning, 0);
  EXPECT_EQ(form.bExecuting, 0);

  const std::string log = ReadFile("log/20261213_000.txt");
  EXPECT_EQ(log.rfind("  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tModule\tResult\tError code\t\r\n", 0),
            0u)
      << log;
  EXPECT_NE(log.find("000004\t000004\t2026/12/13 09:30:15\t2026/12/13 09:30:15\t"), std::string::npos) << log;
  const std::string ini = ReadFile("result.ini");
  EXPECT_EQ(ini.rfind("[Result]\r\n", 0), 0u);
  EXPECT_EQ(std::count(ini.begin(), ini.end(), '\n'), 5);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / "MP_YJ0001_20261213_093015_PASS.log"));
  EXPECT_EQ(AP_INIState.totalCount, 4u);  // booked before the lines were numbered
  EXPECT_EQ(AP_INIState.passCount, 4u);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunDone);

  // A drive left out of the next run does not count for DeviceCount.
  form.PortCheckBox[3]->setChecked(false);
  // START copies the controls into the settings: the count comes from its edit.
  form.findChild<QLineEdit*>("DeviceConut_LabE")->setText("4");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Device Number Mismatch! Please check it.");
    form.ExecuteButtonClick();
  }
  EXPECT_EQ(workers_, 7);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);  // the files are there, the count is not
}

// While a run holds the window its port panels are disabled, and their
// serial numbers and WWNs are what the operator reads then: the disabled
// text stands out from its field (4.5:1), not the style's grey on grey.
TEST_F(RunStartTest, ThePortPanelsReadWhileTheRunHoldsThem) {
  Settings();
  TMainForm form;
  FourDrives(form);
  ImageFiles();
  std::atomic<bool> walked{false};
  SetRunWorker([&walked](PortWorker& w, const RunStart&) {
    SetPanelSNText(w.port(), "YJ000" + std::to_string(w.port() + 1));
    SetPanelWWNText(w.port(), "5000000000000" + std::to_string(w.port() + 1));
    while (!walked && !w.StopRequested()) platform::SleepMs(2, w.stop());
    w.Write([](PortDevInfo_t& rec) { rec.nExecuteStatus = STATUS_PASS, rec.nResult = 1; });
  });
  QTimer pump;  // the window's timer service, as the port manager pumps it: the panels' refresh
  QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
    for (int id : form.Timers.TakeDue()) form.WMTimer(id);
  });
  pump.start(5);
  std::vector<std::string> findings;
  int disabledValues = 0, turns = 0;
  QTimer walk;  // once the run holds the window and the panels show each drive's identity
  QObject::connect(&walk, &QTimer::timeout, &form, [&] {
    if (walked || !form.bRunning) return;
    QWidget* area = form.findChild<QWidget*>("StyleScrollBox");
    disabledValues = 0;
    for (QLineEdit* edit : area->findChildren<QLineEdit*>())
      disabledValues += edit->isVisibleTo(area) && !edit->isEnabled() && !edit->text().isEmpty();
    if (disabledValues < 8 && ++turns < 2000) return;
    findings = window_walk::CheckContrast(area, "the port area during the run");
    walked = true;
  });
  walk.start(1);
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start && start->isEnabled());
  {
    ScriptedDialogs dialogs;
    QTest::mouseClick(start, Qt::LeftButton, Qt::NoModifier, start->rect().center());
  }
  ASSERT_TRUE(walked);
  EXPECT_GE(disabledValues, 8) << "each drive's serial number and WWN, disabled";
  std::string text;
  for (const std::string& f : findings) text += f + "\n";
  EXPECT_EQ(text, "");
}

TEST_F(RunStartTest, ScannedPpidAndPsidReachTheDrivesRecords) {
  Settings("EnPPID=1\r\nEnPSID=1\r\n");
  TMainForm form;
  FourDrives(form);
  ImageFiles();
  CopyTextField(tbl_PortPPID[1], "PN-0002", "test");
  CopyTextField(tbl_PortPSID[1], "PSID0002PSID0002PSID0002PSID0002", "test");
  std::mutex seenLock;
  std::map<int, std::pair<std::string, std::string>> seen;  // port: PPID, PSID
  SetRunWorker([&](PortWorker& w, const RunStart&) {
    w.Write([&](PortDevInfo_t& rec) {
      std::lock_guard lock(seenLock);
      seen[w.port()] = {rec.sPPID, rec.sPSID};
      rec.anItemStatus[1] = 1;
      rec.nExecuteStatus = STATUS_PASS;
      rec.nResult = 1;
    });
  });
  {
    ScriptedDialogs dialogs;
    form.ExecuteButtonClick();
  }
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& [port, codes] : seen) {
    EXPECT_EQ(codes.first, port == 1 ? "PN-0002" : "") << port;
    EXPECT_EQ(codes.second, port == 1 ? "PSID0002PSID0002PSID0002PSID0002" : "") << port;
  }
  std::memset(tbl_PortPPID, 0, sizeof tbl_PortPPID);
  std::memset(tbl_PortPSID, 0, sizeof tbl_PortPSID);
}

TEST_F(RunStartTest, ARefusedStartRunsNothingAndStillSaves) {
  Settings("ConnectDevNum=4\r\n");
  TMainForm form;
  FourDrives(form);
  auto* list = form.findChild<QListWidget*>("FunCheckListBox");
  list->item(0)->setCheckState(Qt::Unchecked);
  // Changed on disk since the load: the save puts the window's value back.
  std::string changed = ReadFile("ZARODU.ini");
  const size_t at = changed.find("ConnectDevNum=4\r\n");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 15, "ConnectDevNum=7");
  WriteFile("ZARODU.ini", changed);
  bCodeDumpIndex = 7;  // dumps of an earlier run
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Please select test item!");
    form.ExecuteButtonClick();
  }
  EXPECT_EQ(workers_, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "result.ini"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "log" / "20261213_000.txt"));
  EXPECT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled());
  EXPECT_EQ(form.bRunning, 0);
  EXPECT_NE(ReadFile("ZARODU.ini").find("ConnectDevNum=4\r\n"), std::string::npos);  // AutoSaveIni
  EXPECT_EQ(bCodeDumpIndex.load(), 0);  // every START ends by restarting the dump numbering
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
}

// With no flash part applied START has nothing to plan on: it refuses, told
// once, and no worker starts on the stale figures.
TEST_F(RunStartTest, StartWithoutAFlashPartIsRefused) {
  Settings();
  TMainForm form;
  FourDrives(form);
  ImageFiles();
  AP_Flash = {};
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          "No flash part is selected. Please select the flash part before START.");
    form.ExecuteButtonClick();
  }
  EXPECT_EQ(workers_, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "result.ini"));
  EXPECT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled());
  EXPECT_EQ(form.bRunning, 0);
}

TEST_F(RunStartTest, AHungDriveIsEndedByItsWatchdogDuringTheJoin) {
  Settings("TimeOut=1\r\n");  // one minute: 60 ms of the scaled clock
  TMainForm form;
  FourDrives(form);
  ImageFiles();
  SetRunWorker([this](PortWorker& w, const RunStart&) {
    ++workers_;
    if (w.port() == 2) {
      w.ArmWatchdog();
      platform::SleepMs(36000000, w.stop());  // a drive that never answers again
      return;
    }
    w.Write([](PortDevInfo_t& rec) {
      rec.nExecuteStatus = STATUS_PASS;
      rec.nResult = 1;
    });
  });
  QTimer pump;  // the window's timer service, as the port manager pumps it
  QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
    for (int id : form.Timers.TakeDue()) form.WMTimer(id);
  });
  pump.start(5);
  AP_INIState.bDeviceCount = 4;  // three passed and one failed: all there
  CloseCounter closes;
  form.installEventFilter(&closes);
  bool heldBack = false;
  QTimer::singleShot(1, &form, [&] { heldBack = !form.close(); });  // pressed while the drive hangs
  {
    ScriptedDialogs dialogs;
    form.ExecuteButtonClick();
  }
  EXPECT_TRUE(heldBack);
  EXPECT_EQ(closes.count, 1);
  QApplication::processEvents();  // the run has ended: the close asked for is carried out
  EXPECT_EQ(closes.count, 2);
  EXPECT_TRUE(form.close()) << "nothing held any more";
  EXPECT_EQ(workers_, 4);
  EXPECT_EQ(form.RunControl.ExitCode(2), THREAD_EXIT_KILLED);
  const std::string log = ReadFile("log/20261213_000.txt");
  EXPECT_NE(log.find("000003\t000003\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\tFail\tT00\t\r\n"), std::string::npos) << log;
  EXPECT_EQ(std::filesystem::exists(folder_ / "log" / "MP_YJ0001_20261213_093015_FAIL.log"), true);  // no download: the counter stays
  EXPECT_EQ(AP_INIState.totalCount, 4u);  // the timed-out drive counts as a failed test
  EXPECT_EQ(AP_INIState.passCount, 3u);
}

TEST_F(RunStartTest, AutomaticStartPressesStartOnceWhenItIsEnabled) {
  Settings();
  TMainForm form;
  auto* timer = form.findChild<QTimer*>("AutoTestTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive());  // nobody asked for it yet
  gQVGlobal.bAutoExecute = 1;
  form.AutoTestTimerTimer();  // no drive yet: START is disabled, the request waits
  EXPECT_EQ(gQVGlobal.bAutoExecute, 1);
  EXPECT_TRUE(timer->isActive());
  FourDrives(form);
  ImageFiles();
  {
    ScriptedDialogs dialogs;
    form.AutoTestTimerTimer();
    form.AutoTestTimerTimer();
  }
  EXPECT_EQ(workers_, 4);
  EXPECT_EQ(gQVGlobal.bAutoExecute, 0);
  EXPECT_FALSE(timer->isActive());
}

// A close asked for while the automatic START waits (an end signal closes
// the window so) ends the wait: neither the timer nor a tick already on its
// way starts a run.
TEST_F(RunStartTest, ACloseDuringTheAutomaticStartsWaitStartsNothing) {
  Settings();
  TMainForm form;
  FourDrives(form);
  ImageFiles();
  auto* timer = form.findChild<QTimer*>("AutoTestTimer");
  gQVGlobal.bAutoExecute = 1;
  timer->start();
  ASSERT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled());
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(timer->isActive());
  QSignalSpy ticked(timer, &QTimer::timeout);
  timer->start(1);  // as a scan that re-arms it would
  ASSERT_TRUE(event_wait::WaitFor([&ticked] { return !ticked.isEmpty(); })) << "the re-armed timer never ticked";
  EXPECT_EQ(workers_, 0);
  gQVGlobal.bAutoExecute = 0;
}

// A scan that counts as many drives as EnAutoTest asks for arms the
// automatic start and its timer.
TEST_F(RunStartTest, ScanWithTheExpectedDriveCountArmsTheAutomaticStart) {
  Settings("EnAutoTest=4\r\n");
  TMainForm form;
  FourDrives(form);
  EXPECT_EQ(gQVGlobal.bAutoExecute, 1);
  EXPECT_TRUE(form.findChild<QTimer*>("AutoTestTimer")->isActive());
  gQVGlobal.bAutoExecute = 0;
}
