#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "QVLib/channel/DeviceContext.h"
#include "settings/RecordView.h"
#include "tables/ImageRecords.h"

namespace {

class DeviceContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<AP_INIState_t>(AP_INIState);
    savedFlash_ = AP_Flash;
  }
  void TearDown() override {
    AP_INIState = *saved_;
    AP_Flash = savedFlash_;
  }
  std::unique_ptr<AP_INIState_t> saved_;
  AP_Flash_t savedFlash_{};
};

// A worker's procedures see the run's records under the usual names, and
// what they write stays in the port's copies until the merge.
TEST_F(DeviceContextTest, AWorkerWritesOnlyItsPortsCopies) {
  AP_INIState.bMaxChNum = 2;
  AP_Flash.bMPChannel = 2;
  const auto settings = std::make_unique<AP_INIState_t>(AP_INIState);
  const AP_Flash_t flash = AP_Flash;
  const AP_FwSet_t fwSet = AP_FwSet;
  std::thread worker([&] {
    const PortRunRecords records(7, *settings, flash, fwSet);
    EXPECT_TRUE(ThreadHasPortRecords());
    EXPECT_EQ(AP_INIState.bMaxChNum, 2);
    AP_INIState.bMaxChNum = 4;
    AP_Flash.bMPChannel = 4;
    sSysPageText[0] = 'W';
  });
  worker.join();
  EXPECT_FALSE(ThreadHasPortRecords());
  EXPECT_EQ(AP_INIState.bMaxChNum, 2);
  EXPECT_EQ(AP_Flash.bMPChannel, 2);
  EXPECT_NE(sSysPageText[0], 'W');
  ASSERT_NE(PortContext(7).Records(), nullptr);
  EXPECT_EQ(PortContext(7).Records()->settings.bMaxChNum, 4);
  EXPECT_EQ(PortContext(7).Records()->flash.bMPChannel, 4);
}

// The merge takes what each worker changed, field by field and port by port:
// a port's own slice of a per-port array, the last port's value of a shared
// field; the window's own changes meanwhile and the flash record stay.
TEST_F(DeviceContextTest, TheMergeTakesWhatEachWorkerChangedOnce) {
  AP_INIState.bMaxChNum = 2;
  AP_INIState.DefectBBCount[1] = AP_INIState.DefectBBCount[2] = 11;
  AP_Flash.bMPChannel = 2;
  const auto settings = std::make_unique<AP_INIState_t>(AP_INIState);
  const AP_Flash_t flash = AP_Flash;
  const AP_FwSet_t fwSet = AP_FwSet;
  auto work = [&](int port, uint8_t channels) {
    const PortRunRecords records(port, *settings, flash, fwSet);
    AP_INIState.DefectBBCount[port] = static_cast<uint16_t>(100 + port);
    AP_INIState.bMaxChNum = channels;
    AP_Flash.bMPChannel = channels;
  };
  std::thread a(work, 1, 3), b(work, 2, 4);
  a.join();
  b.join();
  AP_INIState.SerialNum[0] = 'S';  // the window moved its counter during the run

  MergePortSettings(1);
  MergePortSettings(2);
  EXPECT_EQ(AP_INIState.DefectBBCount[1], 101);
  EXPECT_EQ(AP_INIState.DefectBBCount[2], 102);
  EXPECT_EQ(AP_INIState.bMaxChNum, 4);
  EXPECT_EQ(AP_INIState.SerialNum[0], 'S');
  EXPECT_EQ(AP_Flash.bMPChannel, 2);

  AP_INIState.bMaxChNum = 9;
  MergePortSettings(2);
  EXPECT_EQ(AP_INIState.bMaxChNum, 9) << "a run's changes are merged once";
}

}  // namespace
