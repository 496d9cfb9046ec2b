#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "EngineeringWindowFake.h"
#include "settings/RecordView.h"

namespace {

class EngineeringPortWork : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<AP_INIState_t>(ProcessSettingsRecord());
    flash_ = ProcessFlashRecord();
    fwSet_ = ProcessFwSetRecord();
  }
  void TearDown() override {
    ProcessSettingsRecord() = *settings_;
    ProcessFlashRecord() = flash_;
    ProcessFwSetRecord() = fwSet_;
  }
  std::unique_ptr<AP_INIState_t> settings_;
  AP_Flash_t flash_{};
  AP_FwSet_t fwSet_{};
};

// A command's device work runs on the worker with the port's records: it
// sees what the window's records held, writes only its copies, and what it
// changed reaches the window's records once it has ended.
TEST_F(EngineeringPortWork, TheWorkerWritesItsPortsCopiesAndTheWindowGetsThemAfter) {
  FakeEngineeringWindow window;
  AP_INIState.bMaxChNum = 2;
  AP_INIState.EnThermalLog = 0;
  AP_Flash.bMPChannel = 2;
  AP_FwSet.bCodeCount = 3;
  bool sawWindowValues = false, windowUntouched = false;
  RunPortDeviceWork(window, 5, [&] {
    sawWindowValues = ThreadHasPortRecords() && AP_INIState.bMaxChNum == 2 && AP_Flash.bMPChannel == 2 &&
                      AP_FwSet.bCodeCount == 3;
    AP_INIState.bMaxChNum = 4;
    AP_Flash.bMPChannel = 4;
    AP_FwSet.bCodeCount = 5;
    windowUntouched = ProcessSettingsRecord().bMaxChNum == 2 && ProcessFlashRecord().bMPChannel == 2 &&
                      ProcessFwSetRecord().bCodeCount == 3;
  });
  EXPECT_EQ(window.offThreadWork, 1);
  EXPECT_TRUE(sawWindowValues);
  EXPECT_TRUE(windowUntouched) << "a worker never writes the window's records";
  EXPECT_EQ(AP_INIState.bMaxChNum, 4);
  EXPECT_EQ(AP_Flash.bMPChannel, 4);
  EXPECT_EQ(AP_FwSet.bCodeCount, 5);
  EXPECT_EQ(AP_INIState.EnThermalLog, 0) << "what the work left alone stays";
}

}  // namespace
