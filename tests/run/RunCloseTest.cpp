/*
 * Checks what closing a run decides: ports are counted as passed or failed, the counts are
 * compared with the configured device count, and a plan combines the notice, saving settings and
 * quitting. The cases share the globals PortDevInfo and AP_INIState, which the fixture clears
 * before each test. Whether sort status resumes is checked separately.
 */
#include "run/production/RunClose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "QVLib/ports/PortScan.h"

namespace {

class RunCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
  }
  // AP_INIState keeps the test's last values here; the next SetUp clears it.
  void TearDown() override { std::memset(PortDevInfo, 0, sizeof PortDevInfo); }
  static void Port(int p, int32_t status) {
    PortDevInfo[p].bActive = 1;
    PortDevInfo[p].nExecuteStatus = status;
  }
};

TEST_F(RunCloseTest, CountsOnlyActivePortsThatTookPart) {
  Port(0, STATUS_PASS);
  Port(1, STATUS_FAIL);
  Port(2, 7);            // killed: counts as failed
  Port(3, STATUS_PASS);  // active but left out of the run
  PortDevInfo[4].nExecuteStatus = STATUS_PASS;  // not active
  // Port 4 takes part but is inactive and port 3 is the reverse, so each condition is tested
  // alone.
  const std::set<int> taking = {0, 1, 2, 4};
  const RunEndCount count = CountRunEnds([&](int p) { return taking.count(p) != 0; });
  EXPECT_EQ(count.passed, 1);
  EXPECT_EQ(count.failed, 2);
}

TEST_F(RunCloseTest, DeviceCountMismatchGivesTheNotice) {
  struct Case { int deviceCount, passed, failed; bool notice; };
  // Passed plus failed must equal the setting: 3 against 1+1 gives the notice. A setting of 0
  // skips the comparison, yet 2 against 0+0 still mismatches.
  const Case cases[] = {{0, 1, 1, false}, {2, 1, 1, false}, {3, 1, 1, true}, {1, 0, 2, true}, {2, 0, 0, true}};
  for (const Case& c : cases) {
    const auto notice = DeviceCountNotice(c.deviceCount, {c.passed, c.failed});
    ASSERT_EQ(notice.has_value(), c.notice) << c.deviceCount << " " << c.passed << "+" << c.failed;
    if (!notice) continue;
    EXPECT_EQ(notice->kind, platform::MessageKind::Plain);
    EXPECT_EQ(notice->title, "");
    EXPECT_EQ(notice->text, "Device Number Mismatch! Please check it.");
  }
}

TEST_F(RunCloseTest, PlanFollowsTheSettings) {
  Port(0, STATUS_PASS);
  Port(1, STATUS_FAIL);
  const auto all = [](int) { return true; };
  AP_INIState.bDeviceCount = 2;
  RunCloseSteps steps = PlanRunClose(AP_INIState, false, all);
  EXPECT_FALSE(steps.notice);
  EXPECT_FALSE(steps.saveSettings);
  EXPECT_FALSE(steps.quit);

  // 4 against 1+1 mismatches, and the notice does not hold back saving or quitting.
  AP_INIState.bDeviceCount = 4;
  AP_INIState.bAutoSaveIni = 1;
  steps = PlanRunClose(AP_INIState, true, all);
  EXPECT_TRUE(steps.notice);
  EXPECT_TRUE(steps.saveSettings);
  EXPECT_TRUE(steps.quit);

  AP_INIState.bDeviceCount = 0;  // no count set: nothing to compare
  EXPECT_FALSE(PlanRunClose(AP_INIState, false, [](int) { return false; }).notice);
}

TEST_F(RunCloseTest, SortStatusResumesOnlyForARunningSortingMode) {
  struct Case { uint8_t toolMode, mode, stop; bool resumes; };
  // Each later case changes one value of the first: mode 3 still resumes, while mode 2, a stop of
  // 1 or tool mode 0 does not.
  const Case cases[] = {{1, 1, 0, true}, {1, 3, 0, true}, {1, 2, 0, false}, {1, 1, 1, false}, {0, 1, 0, false}};
  for (const Case& c : cases) {
    AP_INIState.bToolMode = c.toolMode;
    EXPECT_EQ(SortStatusResumesAfterRun(AP_INIState, c.mode, c.stop), c.resumes)
        << int(c.toolMode) << "/" << int(c.mode) << "/" << int(c.stop);
  }
}

}  // namespace
