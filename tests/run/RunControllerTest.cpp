// STOP and the port watchdog against workers stuck in a device command on a
// simulated drive: the port is marked at once, the worker ends within one
// bounded command, and nothing it writes afterwards reaches its port.
#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "../QVLib/SimBench.h"
#include "QVLib/channel/LbaAccess.h"
#include "platform/Clock.h"
#include "run/production/RunController.h"
#include "settings/ApIniState.h"
#include "sim/SimRegistry.h"

namespace {

constexpr uint32_t kStuckMs = 3600000;  // an hour of drive silence

class RunControllerTest : public SimBench {
 protected:
  void SetUp() override {
    SimBench::SetUp();
    UseWorld("roothub 1 0000:00:14.0 2.00 3\ndrive 1-1 bridge\ndrive 1-2 bridge\n");
    ASSERT_EQ(MergeScanAndIdentify(iScanUSBDevice()), 2);
  }
  void TearDown() override {
    controller_.StopAndJoinAll(kStuckMs);
    AP_INIState.TimeOut = 0;
    SimBench::TearDown();
  }

  // A production-like worker: marks itself running, arms its watchdog, then
  // hangs in a capacity query; afterwards it tries to report a pass.
  RunController::WorkerBody StuckWorker(std::atomic<bool>& inCommand, std::atomic<bool>& lateWriteKept) {
    return [&](PortWorker& w) {
      w.Write([](PortDevInfo_t& p) {
        p.nResult = 0;
        p.nErrorCode = 12;
        p.nExecuteStatus = STATUS_RUNNING;
      });
      w.ArmWatchdog();
      inCommand = true;
      VP_GetCapacityMB(static_cast<uint8_t>(w.port()));
      lateWriteKept = w.Write([](PortDevInfo_t& p) {
        p.nExecuteStatus = STATUS_PASS;
        p.nResult = 1;
        std::strcpy(p.sSN, "LATE");
      });
    };
  }

  void WaitFor(const std::atomic<bool>& flag) {
    while (!flag) platform::SleepMs(1);
    platform::SleepMs(50);  // well inside the command by now
  }

  platform::TimerService timers_;
  RunController controller_{timers_};
};

TEST_F(RunControllerTest, StopEndsAStuckWorkerAndDropsItsLaterWrites) {
  sim::FindSimDrive("sim:sdb")->InjectFault(sim::Fault::Delay, 1, kStuckMs);
  std::atomic<bool> inCommand{false}, lateWriteKept{true};
  ASSERT_TRUE(controller_.Launch(0, WorkerRole::Production, StuckWorker(inCommand, lateWriteKept)));
  EXPECT_FALSE(controller_.Launch(0, WorkerRole::Production, [](PortWorker&) {}));  // one worker per port
  WaitFor(inCommand);
  EXPECT_EQ(controller_.ExitCode(0), STILL_ACTIVE);
  EXPECT_TRUE(timers_.Pending(controller_.WatchdogId(0)));

  EXPECT_EQ(controller_.StopAll(), 1);
  // Marked at once, before the worker has unwound.
  EXPECT_EQ(controller_.ExitCode(0), THREAD_EXIT_KILLED);
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(PortDevInfo[0].nFailItem, 12);
  EXPECT_EQ(PortDevInfo[0].nErrorCode, 12);
  EXPECT_EQ(PortDevInfo[0].nResult, -1);
  EXPECT_FALSE(timers_.Pending(controller_.WatchdogId(0)));

  const uint64_t killedAt = platform::TickCountMs();
  ASSERT_TRUE(controller_.StopAndJoinAll(kStuckMs));
  EXPECT_LT(platform::TickCountMs() - killedAt, kStuckMs / 10);
  EXPECT_FALSE(lateWriteKept);
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(PortDevInfo[0].nResult, -1);
  EXPECT_STREQ(PortDevInfo[0].sSN, "");
  EXPECT_EQ(controller_.StopAll(), 0);  // nothing runs any more
}

TEST_F(RunControllerTest, WatchdogExpiryEndsOnlyItsPortWithTimeoutError) {
  AP_INIState.TimeOut = 60000;
  sim::FindSimDrive("sim:sdb")->InjectFault(sim::Fault::Delay, 1, kStuckMs);
  std::atomic<bool> inCommand{false}, lateWriteKept{true};
  std::atomic<bool> otherMayEnd{false};
  ASSERT_TRUE(controller_.Launch(0, WorkerRole::Production, StuckWorker(inCommand, lateWriteKept)));
  ASSERT_TRUE(controller_.Launch(1, WorkerRole::Production, [&](PortWorker& w) {
    while (!otherMayEnd && !w.StopRequested()) platform::SleepMs(5);
  }));
  WaitFor(inCommand);

  std::vector<int> fired;
  while (fired.empty()) {
    platform::SleepMs(1000);
    fired = timers_.TakeDue();
  }
  ASSERT_EQ(fired, std::vector<int>{controller_.WatchdogId(0)});
  EXPECT_TRUE(controller_.WatchdogExpired(fired[0]));
  EXPECT_EQ(controller_.ExitCode(0), THREAD_EXIT_KILLED);
  EXPECT_EQ(PortDevInfo[0].nErrorCode, ERROR_WATCHDOG_TIMEOUT);
  EXPECT_EQ(PortDevInfo[0].nFailItem, ERROR_WATCHDOG_TIMEOUT);
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(PortDevInfo[0].nResult, -1);  // counted as a failed test
  EXPECT_EQ(controller_.ExitCode(1), STILL_ACTIVE);
  EXPECT_FALSE(controller_.WatchdogExpired(fired[0]));  // a second expiry finds nothing to end

  otherMayEnd = true;
  ASSERT_TRUE(controller_.StopAndJoinAll(kStuckMs));
  EXPECT_FALSE(lateWriteKept);
  EXPECT_EQ(PortDevInfo[0].nResult, -1);
  EXPECT_EQ(controller_.ExitCode(1), THREAD_EXIT_FINISHED);
}

TEST_F(RunControllerTest, StopMarksByRoleAndLeavesEndedPortsAlone) {
  // Port 0: a sort-result reader; port 1: a worker that has finished.
  std::atomic<bool> readerIn{false};
  ASSERT_TRUE(controller_.Launch(0, WorkerRole::SortReader, [&](PortWorker& w) {
    readerIn = true;
    while (!w.StopRequested()) platform::SleepMs(5);
  }));
  ASSERT_TRUE(controller_.Launch(1, WorkerRole::Production, [](PortWorker& w) {
    w.Write([](PortDevInfo_t& p) {
      p.nExecuteStatus = STATUS_PASS;
      p.nResult = 1;
    });
  }));
  WaitFor(readerIn);
  while (controller_.ExitCode(1) != THREAD_EXIT_FINISHED) platform::SleepMs(1);
  PortDevInfo[0].nErrorCode = 3;

  EXPECT_EQ(controller_.StopAll(), 1);
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(PortDevInfo[0].nFailItem, 3);
  EXPECT_EQ(PortDevInfo[0].nResult, 0);  // a reader's end books no test
  EXPECT_EQ(PortDevInfo[1].nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(PortDevInfo[1].nResult, 1);
  EXPECT_EQ(controller_.ExitCode(1), THREAD_EXIT_FINISHED);
  EXPECT_EQ(controller_.ExitCode(5), 0);  // never ran

  // A killed port takes a new worker once the old one has unwound.
  ASSERT_TRUE(controller_.Launch(0, WorkerRole::Production, [](PortWorker&) {}));
  ASSERT_TRUE(controller_.StopAndJoinAll(kStuckMs));
  EXPECT_EQ(controller_.ExitCode(0), THREAD_EXIT_FINISHED);
}

TEST(RunControllerWatchdog, PeriodComesFromTheTimeOutSetting) {
  struct Case { uint32_t setting, ms; };
  for (const Case& c : {Case{0, 300000}, Case{60000, 60000}, Case{12000000, 12000000}}) {
    AP_INIState.TimeOut = c.setting;
    EXPECT_EQ(RunController::WatchdogMs(), c.ms) << c.setting;
  }
  AP_INIState.TimeOut = 0;
  platform::TimerService timers;
  RunController controller(timers);
  for (int id : {TIMER_UPDATEEXECUTEBTN_ID, TIMER_DEVICEREMOVE_ID, kFirstWatchdogTimerId - 1,
                 kFirstWatchdogTimerId + MAX_PORT_NUM})
    EXPECT_FALSE(controller.IsWatchdogId(id)) << id;
  EXPECT_TRUE(controller.IsWatchdogId(controller.WatchdogId(127)));
}

}  // namespace
