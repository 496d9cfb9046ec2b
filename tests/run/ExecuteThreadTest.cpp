// The worker's frame against a simulated drive: preset states, the
// pre-checks and the end states, each failure path ending with its state
// and code.
#include "WorkerFixture.h"

#include "../ScriptedDialogs.h"
#include "run/TestItems.h"

namespace {

TEST_F(WorkerTest, PresetStatesEndAtOnceWithoutTouchingTheDrive) {
  for (int32_t preset : {STATUS_SATA_TIMEOUT, STATUS_SN_FAIL}) {
    PlugPreformat();
    PortDevInfo[kPort].nExecuteStatus = preset;
    PortDevInfo[kPort].nErrorCode = 0;
    RunWorker();
    EXPECT_EQ(exitCode_, THREAD_EXIT_FINISHED);
    EXPECT_EQ(Rec().nExecuteStatus, preset);
    EXPECT_EQ(Rec().nResult, -1);
    EXPECT_EQ(Rec().nErrorCode, 0);
    EXPECT_TRUE(drive_->VendorCalls().empty());
    EXPECT_EQ(PanelSnapshot(kPort).percent, 100);
  }
}

TEST_F(WorkerTest, PassWithoutItemsClearsTheLastRunsCode) {
  auto controller = PlugPreformat();
  controller->SetThermal(0x1234, 1, 2, 3);
  PortDevInfo[kPort].nFailItem = 12;
  RunWorker();
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(Rec().nResult, 1);
  EXPECT_EQ(Rec().nFailItem, 0);
  EXPECT_EQ(AP_Instance[kPort].wThermalReadingBase, 0x1234);
  const PanelEntry panel = PanelSnapshot(kPort);
  EXPECT_EQ(panel.stateText, "Pass");
  EXPECT_EQ(panel.percent, 100);
  EXPECT_FALSE(timers_.Pending(controller_.WatchdogId(kPort)));
}

}  // namespace
