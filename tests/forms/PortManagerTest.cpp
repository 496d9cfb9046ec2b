// The main window's port manager over a simulated bench: rescans from the
// timers, plug events during a run, STOP and the watchdog through the window.
#include <QLabel>
#include <atomic>

#include "MainFormFixture.h"
#include "QVLib/LbaAccess.h"
#include "QVLib/PortMerge.h"
#include "QVLib/Transport.h"
#include "platform/Clock.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"

namespace {

class PortManagerTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    platform::SetClockSpeedup(1000);
    std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = 0;
    WriteSettings();
  }
  void TearDown() override {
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

TEST_F(PortManagerTest, RescansWaitForTheEndOfARun) {
  TMainForm form;
  UseWorld("drive 1-1.2 bridge\ndrive 1-2 controller\n");
  form.WMTimer(TIMER_UPDATEEXECUTEBTN_ID);
  EXPECT_EQ(g_TotalPortCount, 5);
  EXPECT_EQ(g_nPortConnectedNum, 2);
  EXPECT_TRUE(form.PortPanel[1]->isVisibleTo(&form));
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
  form.StopButtonClick();
  EXPECT_EQ(form.RunControl.ExitCode(0), THREAD_EXIT_KILLED);
  EXPECT_EQ(PortDevInfo[0].nResult, -1);
  const uint64_t stoppedAt = platform::TickCountMs();
  ASSERT_TRUE(form.RunControl.StopAndJoinAll(kStuckMs));
  EXPECT_LT(platform::TickCountMs() - stoppedAt, kStuckMs / 10);
  for (int p : {0, 1}) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_FAIL) << p;
}

}  // namespace
