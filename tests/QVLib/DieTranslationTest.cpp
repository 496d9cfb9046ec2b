// Inherited records moved to the dies the current die map gives the
// previous map's dies.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "QVLib/procedures/Inherit.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

class DieTranslation : public ::testing::Test {
 protected:
  void SetUp() override {
    savedState_ = std::make_unique<AP_INIState_t>(AP_INIState);
    savedFlash_ = std::make_unique<AP_Flash_t>(AP_Flash);
    // Previously 8 dies on 4 channels: CE 0 and 1 of each channel.
    previous_.fill(0xFF);
    for (int ch = 0; ch < 4; ++ch)
      for (int ce = 0; ce < 2; ++ce) previous_[ch * 8 + ce] = static_cast<uint8_t>(ch << 4 | ce);
    // Now: four dies, channel 0-1's old dies moved around, channels 2-3's gone.
    std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
    AP_INIState.bBank_Ch_Remap[0][0] = 0x00;
    AP_INIState.bBank_Ch_Remap[1][0] = 0x11;
    AP_INIState.bBank_Ch_Remap[2][0] = 0x01;
    AP_INIState.bBank_Ch_Remap[3][0] = 0x10;
    AP_INIState.bLunNumCount = 4;
    AP_Flash.ucDiePerCE = 2;
    AP_Flash.bMPBank = 1;
  }
  void TearDown() override {
    AP_INIState = *savedState_;
    AP_Flash = *savedFlash_;
  }
  static uint32_t Rec(uint8_t chBank, uint16_t unit) { return uint32_t(chBank) << 24 | 0x00010000u | unit; }

  std::array<uint8_t, 32> previous_;
  std::unique_ptr<AP_INIState_t> savedState_;
  std::unique_ptr<AP_Flash_t> savedFlash_;
};

TEST_F(DieTranslation, RecordsFollowTheirDies) {
  std::array<uint32_t, 8> list = {
      Rec(0x03, 5),  // channel 0, bank 3: LUN 1 (S = 2), looked up as bank 1 -> old die 0x01 -> now ch 2, LUN 1
      Rec(0x40, 6),  // channel 1, bank 0: old die 0x10 -> now channel 3, CE 0
      Rec(0x00, 7),  // channel 0, bank 0: stays where it is
      Rec(0x80, 8),  // channel 2: that die is no longer mapped, its record goes
      0, 0, 0, 0};
  ASSERT_TRUE(VA_DieNumberTranslation(0, list, previous_));
  EXPECT_EQ(list[0], Rec(0x81, 5));
  EXPECT_EQ(list[1], Rec(0xC0, 6));
  EXPECT_EQ(list[2], Rec(0x00, 7));
  EXPECT_EQ(list[3], 0u);
}

TEST_F(DieTranslation, SameDieCountLeavesTheList) {
  AP_INIState.bLunNumCount = 8;
  std::array<uint32_t, 3> list = {Rec(0x40, 6), Rec(0x80, 8), 0};
  const auto before = list;
  EXPECT_TRUE(VA_DieNumberTranslation(0, list, previous_));
  EXPECT_EQ(list, before);
}

TEST_F(DieTranslation, PreviousMapWithoutDiesIsAFailureNotACrash) {
  previous_.fill(0xFF);
  std::array<uint32_t, 2> list = {Rec(0x40, 6), 0};
  EXPECT_FALSE(VA_DieNumberTranslation(0, list, previous_));
  EXPECT_EQ(list[0], Rec(0x40, 6));
}

}  // namespace
