/*
 * Runs the TMC and DRAM ini readers against files in a test folder and checks what they leave in
 * the global settings. Each test first sets the selector fields in AP_INIState or AP_FwSet, since
 * these decide which ini section a call reads, then calls ReadTMCIni or ReadDramIni and compares
 * the fields of the same two globals, in places also the log. The return value tells whether the
 * file was read: 1 for a file that is there, 0 for an empty path or a missing file.
 */
#include "settings/TmcDram.h"

#include <cstring>

#include <gtest/gtest.h>

#include "FlashFolderFixture.h"

namespace {

class TmcDramTest : public FlashFolderTest {};

// Marker put into a register field before a call: if it is still there afterwards, the reader did
// not write that field.
constexpr uint32_t kUntouched = 0xDEADBEEF;

}  // namespace

TEST_F(TmcDramTest, GdpDefaultSetFollowsDefaultTiming) {
  struct Case {
    uint8_t defaultTiming;
    const char* note;
    uint16_t npu;
    uint8_t dataIf;
    const char* logLine;
  };
  // A default timing of 7 has no section of its own and ends with the note "Normal" and an NPU of
  // 200, the same values a missing file gives. Its logLine is a placeholder that is not compared.
  const Case cases[] = {
      {0, "Legacy SDR", 100, 0, "ReadTMCIni GDP default timming 0000 \n"},
      {1, "Toggle 200", 200, 2, "ReadTMCIni GDP default timming 0200 \n"},
      {2, "Toggle 300", 333, 3, "ReadTMCIni GDP default timming 0300 \n"},
      {7, "Normal", 200, 0, "no section"},
  };
  for (const auto& c : cases) {
    AP_INIState.bAutoDetect = c.defaultTiming;
    AP_FwSet.timing_setting_after_setfeature.pll_flash_actl = kUntouched;
    ClearLog();
    EXPECT_EQ(ReadTMCIni(TmcIniPath), 1);
    EXPECT_STREQ(AP_FwSet.TMCNote, c.note);
    EXPECT_EQ(AP_FwSet.wNPU, c.npu);
    EXPECT_EQ(AP_FwSet.timing_setting_gdp_default.bData_IF, c.dataIf);
    EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature.pll_flash_actl, kUntouched) << "best set is off";
    if (c.defaultTiming <= 2) {
      EXPECT_NE(log().find(c.logLine), std::string::npos) << c.logLine;
    }
  }
}

TEST_F(TmcDramTest, SetKeysAndTheirDefaults) {
  AP_INIState.bAutoDetect = 1;
  ASSERT_EQ(ReadTMCIni(TmcIniPath), 1);
  const FlashTimingSet_t& s = AP_FwSet.timing_setting_gdp_default;
  EXPECT_EQ(s.bTiming_mode, 4);
  EXPECT_EQ(s.bDQS_n, 1);
  EXPECT_EQ(s.bRE, 1);
  EXPECT_EQ(s.bOutput_Drive_Strength, 4);
  EXPECT_EQ(s.bnops_rty_th[0], 0);
  EXPECT_EQ(s.bnops_rty_th[1], 0x40);
  EXPECT_EQ(s.bnops_rty_th[2], 0xFA);
  EXPECT_EQ(s.bnops_rty_th[3], 0xFF);
  EXPECT_EQ(s.wnops_tmr_unit[0], 0x1234);
  EXPECT_EQ(s.wnops_tmr_unit[1], 0x7D0);
  EXPECT_EQ(s.wnifc_timing_set, 0x2345) << "0x12345 keeps its low 16 bits";
  EXPECT_EQ(s.dnphy_io_tx[0], 0x30Fu);
  EXPECT_EQ(s.dnphy_io_tx[1], 0x20Fu);
  EXPECT_EQ(s.dnphy_io_tx[3], 0x31Fu);
  EXPECT_EQ(s.dnphy_io_rx[2], 0x10014u);
  EXPECT_EQ(s.dnphy_io_delay[2], 0x8080010u);
  EXPECT_EQ(s.dnphy_delay_sel[0], 0x1008u);
  EXPECT_EQ(s.dnifc_dps_mask[3], 0xF0502u);
  EXPECT_EQ(s.dnphy_actl_con[1], 0x8u);
  EXPECT_EQ(s.dnifc_cur_odt_ctl[1], 0x5u);
  EXPECT_EQ(s.pll_flash_actl, 0x3AB00u);
}

TEST_F(TmcDramTest, BestSetByTimingModeAndInterfaceClass) {
  AP_INIState.bAutoDetect = 1;
  // The best set is read when this switch is on. Timing mode 5 and interface class 8, two digits
  // each, form the 0508 at the end of the section name.
  AP_FwSet.bEnIoPadTimingSettingProfile = 1;
  AP_FwSet.bSet_Timingmode = 5;
  AP_FwSet.bIfClass = 8;
  ASSERT_EQ(ReadTMCIni(TmcIniPath), 1);
  EXPECT_NE(log().find("ReadTMCIni Best TIMING_SETTING_AFTER_SETFEATURE_0508\n "), std::string::npos);
  const FlashTimingSet_t& best = AP_FwSet.timing_setting_after_setfeature;
  EXPECT_EQ(best.bData_IF, 5);
  EXPECT_EQ(best.dnphy_io_rx[1], 0x20020u);
  EXPECT_EQ(best.pll_flash_actl, 0x22097u);
  EXPECT_STREQ(AP_FwSet.TMCNote, "Normal") << "the best section has no note";
  // The best section replaces the NPU value, while the GDP default set from the same call stays in
  // its own structure.
  EXPECT_EQ(AP_FwSet.wNPU, 266);
  EXPECT_EQ(AP_FwSet.timing_setting_gdp_default.pll_flash_actl, 0x3AB00u);
}

TEST_F(TmcDramTest, EmptyPathTouchesNothingAndAMissingFileGivesDefaults) {
  AP_FwSet.wNPU = 7;
  AP_FwSet.timing_setting_gdp_default.pll_flash_actl = kUntouched;
  AP_INIState.dwDRAM_MCLK_FREQ = 77;
  // Both failures return 0 but differ in effect: an empty path returns before any field is
  // written, while a missing file overwrites the fields with defaults.
  EXPECT_EQ(ReadTMCIni(""), 0);
  EXPECT_EQ(ReadDramIni(""), 0);
  EXPECT_EQ(AP_FwSet.wNPU, 7);
  EXPECT_EQ(AP_FwSet.timing_setting_gdp_default.pll_flash_actl, kUntouched);
  // The unary plus hands EXPECT_EQ a temporary value instead of a reference to the member, and
  // byte-sized members become int, so they print as numbers.
  EXPECT_EQ(+AP_INIState.dwDRAM_MCLK_FREQ, 77u);

  AP_INIState.bAutoDetect = 1;
  EXPECT_EQ(ReadTMCIni(folder() / "none.ini"), 0);
  EXPECT_EQ(AP_FwSet.wNPU, 200);
  EXPECT_STREQ(AP_FwSet.TMCNote, "Normal");
  EXPECT_EQ(AP_FwSet.timing_setting_gdp_default.pll_flash_actl, 0x3AA97u);
  EXPECT_EQ(ReadDramIni(folder() / "none.ini"), 0);
  EXPECT_EQ(+AP_INIState.dwDRAM_PARA_TYPE, 1u);
  EXPECT_EQ(+AP_INIState.dwDRAM_MCLK_FREQ, 2u);
  EXPECT_EQ(+AP_INIState.dwDRAM_DCLK_FREQ, 1u);
}

TEST_F(TmcDramTest, DramProfileSection) {
  struct Case {
    uint8_t profile;
    uint8_t lpdType;
  };
  // Profiles 0 and 1 give the same type. Profile 9 matches nothing in the file and gives type 0,
  // yet the call still returns 1 because the file itself was read.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {9, 0}};
  const auto dram = folder() / "Dram.ini";
  for (const auto& c : cases) {
    AP_INIState.bDramProfile = c.profile;
    EXPECT_EQ(ReadDramIni(dram), 1);
    EXPECT_EQ(+AP_INIState.bDRAM_LPD_TYPE, c.lpdType) << int(c.profile);
  }
  // Profile 3 reads DRAM_PROFILE_002: decimal and hexadecimal keys, each
  // kept to its field's width.
  AP_INIState.bDramProfile = 3;
  ASSERT_EQ(ReadDramIni(dram), 1);
  EXPECT_EQ(+AP_INIState.bDRAM_BURST_TYPE, 0xFF);
  EXPECT_EQ(+AP_INIState.dwDRAM_PARA_TYPE, 7u);
  EXPECT_EQ(+AP_INIState.dwDRAM_MCLK_FREQ, 10u);
  EXPECT_EQ(+AP_INIState.dwDRAM_DCLK_FREQ, 0u) << "10 without 0x reads as 0";
  EXPECT_EQ(+AP_INIState.DramSize, 0x2345);
  AP_INIState.bDramProfile = 0;
  ASSERT_EQ(ReadDramIni(dram), 1);
  EXPECT_EQ(+AP_INIState.dwDRAM_DCLK_FREQ, 16u);
}
