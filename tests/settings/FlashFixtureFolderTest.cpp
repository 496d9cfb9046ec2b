// The fixture folder read the way a load reads it: the tool settings, then
// the files they name, through every reader of the flash and auxiliary
// setting files.
#include <gtest/gtest.h>

#include "FlashFolderFixture.h"
#include "settings/ProfileIni.h"
#include "settings/SettingPaths.h"
#include "settings/ToolSettings.h"

namespace {
class FlashFixtureFolderTest : public FlashFolderTest {};
}  // namespace

TEST_F(FlashFixtureFolderTest, EveryFileOfTheFolderReads) {
  const auto zarodu = folder() / "ZARODU.ini";
  ASSERT_TRUE(ReadIni(zarodu.string())) << "tool settings";
  const TIniFile display(zarodu);
  EXPECT_EQ(display.ReadString("setting", "logpath", "?"), "log");
  EXPECT_EQ(display.ReadString("Setting", "CustomTitle", "N/A"), "Fixture line");

  const auto flashFile = ResolveSettingFile(folder(), AP_INIState.ExtFlashFile);
  ASSERT_TRUE(flashFile);
  int32_t vendors = 0, parts = 0;
  ASSERT_EQ(ReadFlashListIni(*flashFile, vendors, parts), 1);
  EXPECT_EQ(parts, 4);
  ASSERT_TRUE(SelectFlashPartByName(AP_INIState.FlashUniName, AP_INIState));
  EXPECT_EQ(+AP_Flash.wICBlock, 3916);
  EXPECT_EQ(+AP_FwSet.bIfClass, 8);
  // DefaultTiming 1, and the best set of timing mode 5 and class 8.
  EXPECT_EQ(+AP_FwSet.timing_setting_gdp_default.bData_IF, 2);
  EXPECT_EQ(+AP_FwSet.timing_setting_after_setfeature.bData_IF, 5);
  EXPECT_EQ(+AP_FwSet.wNPU, 266);
  EXPECT_STREQ(AP_INIState.SerialNum, "00000123") << "12 characters less 2 fixed and 2 time";

  DramIniPath = folder() / "Dram.ini";
  EXPECT_EQ(ReadDramIni(DramIniPath), 1);
  EXPECT_EQ(+AP_INIState.bDRAM_LPD_TYPE, 3) << "DramProfile 3 reads DRAM_PROFILE_002";

  MemIniPath = folder() / "DAT" / "mem.ini";
  platform::Notices notices;
  EXPECT_EQ(ReadSortIni(MemIniPath, notices), 1);
  EXPECT_EQ(+AP_RDT_Param.bTLCShiftReadCnt, 4) << "Retrytype 2 reads B27A_007_2";

  const auto paraFile = ResolveSettingFile(folder() / "PARA", AP_INIState.ExtParaFile);
  ASSERT_TRUE(paraFile);
  EXPECT_EQ(ReadParaIni(*paraFile, notices), 1);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(+AP_INIState.wParaDieCapacity, 2560);
  EXPECT_EQ(+AP_INIState.wDCO_SYS, 32);
}
