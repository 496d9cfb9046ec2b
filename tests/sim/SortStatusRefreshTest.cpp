// The rescan's sorting-status refresh against a simulated controller that
// runs the sorting firmware.
#include <cstring>

#include "ModeFixture.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/procedures/SortStatusRefresh.h"

namespace {

// Drives RefreshSortStatus through its four outcomes by setting the arguments, the plugged-in mode
// and the controller's reply, then reading the result from the shared PortDevInfo record. That
// record is global, so it is zeroed before and after each test to keep states from carrying over.
class SortStatusRefreshTest : public ModePortTest {
 protected:
  void SetUp() override {
    ModePortTest::SetUp();
    std::memset(&PortDevInfo[kPort], 0, sizeof PortDevInfo[kPort]);
  }
  void TearDown() override {
    std::memset(&PortDevInfo[kPort], 0, sizeof PortDevInfo[kPort]);
    ModePortTest::TearDown();
  }
};

TEST_F(SortStatusRefreshTest, StatusByteGivesThePortState) {
  struct Case { uint8_t byte; int32_t state; SortRefresh refresh; };
  const Case cases[] = {
      {0, STATUS_SORTING, SortRefresh::Sorting}, {1, STATUS_SORTING, SortRefresh::Sorting},
      {7, STATUS_SORTED, SortRefresh::Done},     {8, STATUS_NONE, SortRefresh::Done},
      {200, STATUS_SORTED, SortRefresh::Done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    auto modes = PlugIn(sim::Mode::Rdt);
    // The status is the fifth byte of the reply; the four before it are non-zero and differ, so
    // reading a wrong offset fails the case.
    modes->SetReply(0x4D, {0x11, 0x22, 0x33, 0x44, c.byte});
    EXPECT_EQ(RefreshSortStatus(kPort, 1, 3), c.refresh);
    EXPECT_EQ(PortDevInfo[kPort].nSortStatus, c.byte);
    EXPECT_EQ(PortDevInfo[kPort].nExecuteStatus, c.state);
  }
}

TEST_F(SortStatusRefreshTest, OnlyASortingBoardInSortModeIsAsked) {
  auto modes = PlugIn(sim::Mode::Rdt);
  modes->SetReply(0x4D, {0, 0, 0, 0, 7});
  // STATUS_PASS is a marker here: had the drive been asked, its byte 7 would have turned it into
  // STATUS_SORTED.
  PortDevInfo[kPort].nExecuteStatus = STATUS_PASS;
  EXPECT_EQ(RefreshSortStatus(kPort, 0, 1), SortRefresh::NotAsked) << "RIR mode";
  EXPECT_EQ(RefreshSortStatus(kPort, 1, 2), SortRefresh::NotAsked) << "another sorting mode";
  EXPECT_EQ(PortDevInfo[kPort].nExecuteStatus, STATUS_PASS);

  PlugIn(sim::Mode::Gdp);
  EXPECT_EQ(RefreshSortStatus(kPort, 1, 1), SortRefresh::NotAsked) << "not running the sorting firmware";
  EXPECT_EQ(PortDevInfo[kPort].nExecuteStatus, STATUS_PASS);
}

TEST_F(SortStatusRefreshTest, FailedReadLeavesTheState) {
  PlugIn(sim::Mode::Rdt);
  PortDevInfo[kPort].nExecuteStatus = STATUS_PASS;
  PortDevInfo[kPort].nSortStatus = 4;
  // The fault covers 1000 commands, so a retry inside the refresh cannot succeed and hide the
  // failed read.
  drive_->InjectFault(sim::Fault::TransportError, 1000);
  EXPECT_EQ(RefreshSortStatus(kPort, 1, 1), SortRefresh::ReadFailed);
  EXPECT_EQ(PortDevInfo[kPort].nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(PortDevInfo[kPort].nSortStatus, 4);
}

}  // namespace
