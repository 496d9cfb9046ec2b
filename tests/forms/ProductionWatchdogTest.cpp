// The main job with a drive that hangs: START through the main window over
// four simulated production drives with the real worker. The fourth drive
// stops answering once its worker is under way, and only its watchdog ends
// it; the other three pass. A fifth drive, left out by the operator, stays
// out.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <atomic>

#include "RunWindowFixture.h"
#include "forms/main/MainFormShow.h"
#include "run/production/TestItems.h"

namespace {

constexpr int kHungPort = 3;     // drive 4
constexpr int kLeftOutPort = 4;  // drive 5, not ticked
constexpr uint32_t kWatchdogMs = 60000;  // TimeOut=1
// Long enough that only the watchdog can end the run in time, short enough
// that a watchdog that never fires fails the test instead of hanging it.
constexpr uint32_t kHangMs = 5 * kWatchdogMs;

class ProductionWatchdogTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    platform::SetClockSpeedup(20);  // the one-minute watchdog is three seconds of real time
    SetRunWorker(nullptr);          // the production worker
    // The job with a one-minute watchdog, on a bench of five drives.
    UseJobFolder();
    std::string settings = ReadFile("ZARODU.ini");
    for (auto [from, to] : {std::pair{"TimeOut=10\r\n", "TimeOut=1\r\n"}, std::pair{"ConnectDevNum=4\r\n", "ConnectDevNum=5\r\n"}}) {
      const size_t at = settings.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      settings.replace(at, std::strlen(from), to);
    }
    WriteFile("ZARODU.ini", settings);
  }
  void FiveProductionDrivesFourTicked(TMainForm& form) {
    FormShow(form);
    std::string world = "roothub 1 0000:00:14.0 2.00 5\n";
    for (int p = 1; p <= 5; ++p) world += "drive 1-" + std::to_string(p) + " production\n";
    UseWorld(form, world, 5);
    form.PortCheckBox[kLeftOutPort]->setChecked(false);
    CheckItems(form, {"Flash Module Test"});
    OnlyFlashModuleEnabled();
  }
  // Once the port's worker has armed its watchdog, the drive takes the next
  // command and answers nothing for far longer than the watchdog allows.
  void HangOnceWatched(sim::SimDrive& drive, TMainForm& form) {
    const int watchdogId = form.RunControl.WatchdogId(kHungPort);
    drive.SetCommandHook([this, &drive, &timers = form.Timers, watchdogId](const platform::ScsiCommand&,
                                                                           std::stop_token) {
      if (hung_ || !timers.Pending(watchdogId)) return;
      hungAt_ = platform::TickCountMs();
      hung_ = true;
      drive.InjectFault(sim::Fault::Delay, 1, kHangMs);
    });
  }
  void Start(TMainForm& form) {
    static const std::array<uint8_t, kLoaderBlockMapSize> noLoaderBlocks{};
    ASSERT_TRUE(CheckGDPBin(true, noLoaderBlocks).ok);
    ImageFiles();
    QTimer pump;  // the window's timer service, as the port manager pumps it
    QObject::connect(&pump, &QTimer::timeout, &form, [this, &form] {
      for (int id : form.Timers.TakeDue()) {
        form.WMTimer(id);
        if (id == form.RunControl.WatchdogId(kHungPort)) captionAtKill_ = form.PortPanel[kHungPort]->text().toStdString();
      }
    });
    pump.start(5);
    ScriptedDialogs dialogs;  // no box at all
    form.ExecuteButtonClick();
  }

  std::atomic<bool> hung_{false};
  std::atomic<uint64_t> hungAt_{0};
  std::string captionAtKill_;
};

}  // namespace

TEST_F(ProductionWatchdogTest, AHungDriveIsKilledByItsWatchdogAndTheOthersPass) {
  TMainForm form;
  const uint32_t watchdogMs = AP_INIState.TimeOut;  // a packed field: read it by value
  ASSERT_EQ(watchdogMs, kWatchdogMs);
  FiveProductionDrivesFourTicked(form);
  const std::shared_ptr<sim::SimDrive> hungDrive = sim::FindSimDrive("sim:sde");
  HangOnceWatched(*hungDrive, form);
  Start(form);
  ASSERT_TRUE(hung_);
  // The join ended through the watchdog, long before the drive would have
  // answered again.
  EXPECT_LT(platform::TickCountMs(), hungAt_ + kHangMs);

  // The window is unlocked and the hung worker has really ended.
  EXPECT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled());
  EXPECT_EQ(form.bRunning, 0);
  EXPECT_EQ(form.bExecuting, 0);
  EXPECT_TRUE(form.RunControl.StopAndJoinAll(kWatchdogMs));

  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p << " " << PanelSnapshot(p).stateText;
    EXPECT_EQ(form.RunControl.ExitCode(p), THREAD_EXIT_FINISHED) << p;
  }
  const PortDevInfo_t& hung = PortDevInfo[kHungPort];
  EXPECT_EQ(form.RunControl.ExitCode(kHungPort), THREAD_EXIT_KILLED);
  EXPECT_EQ(hung.nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(hung.nErrorCode, ROW_TIMEOUT);
  EXPECT_EQ(hung.nFailItem, ROW_TIMEOUT);
  EXPECT_EQ(captionAtKill_, " (T00)  Fail");  // shown at once
  // Nothing the unwinding worker did after the kill reached its port.
  EXPECT_NE(PanelSnapshot(kHungPort).stateText, "Pass");
  EXPECT_NE(PanelSnapshot(kHungPort).percent, 100);

  const std::string log = ReadFile("log/20261213_000.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_NE(log.find("000004\t000004\t2026/12/13 09:30:15\t2026/12/13 09:30:15\tYJ0000000001\t000000001\t----\tFail\tT00\t\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(ReadFile("result.ini"), "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\n"
                                    "sim:sde=(T00)  Fail\r\n");  // row 47 has no item name
  for (const char* marker : {"PASS.log", "PASS(1).log", "PASS(2).log", "FAIL.log"})
    EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / ("MP_YJ0000000001_20261213_093015_" + std::string(marker))))
        << marker;
  // The drive left out stays out: the watchdog's redraw keeps the selection.
  EXPECT_FALSE(form.PortCheckBox[kLeftOutPort]->isChecked());
  EXPECT_EQ(form.RunControl.ExitCode(kLeftOutPort), 0);
  // No error file: the watchdog's code has no report.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "log"))
    EXPECT_NE(entry.path().filename().string().rfind("Error_", 0), 0u) << entry.path();
  // The timed-out drive is booked as a failed test.
  EXPECT_EQ(AP_INIState.totalCount, 4u);
  EXPECT_EQ(AP_INIState.passCount, 3u);
  hungDrive->SetCommandHook({});
}
