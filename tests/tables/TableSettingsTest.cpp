/*
 * Covers how TableSettings is filled, derived and refused. The adapter combines the flash part's
 * geometry with the switches of the INI state, and the block-unit figures are then computed from
 * the result. ValidateTableSettings returns an empty string for usable settings and a non-empty
 * one otherwise, so callers can test it before building tables.
 */
#include "tables/TableSettings.h"

#include <memory>

#include <gtest/gtest.h>

#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "tables/TableSettingsAdapter.h"

using namespace tables;

TEST(TableSettings, AdapterTakesGeometryFromThePartAndSwitchesFromTheRecord) {
  AP_Flash_t flash{};
  flash.bMPChannel = 4;
  flash.bMPBank = 8;
  flash.ucDiePerCE = 2;
  flash.ucPlanes = 4;
  flash.wBlocks = 4096;
  flash.wExtendBlock = 16;
  flash.wDieOffset = 0x200;
  flash.bPageSectors = 32;
  auto state = std::make_unique<AP_INIState_t>();
  // Entries 0 to 31 are filled and the rest are 0xFF. The geometry has 16 dies, yet die 8 of
  // channel 0 must come out unmapped.
  for (size_t i = 0; i < 64; ++i) state->b_die_2_cech_GDP[i] = uint8_t(i < 32 ? i : 0xFF);
  // Reversed, so that a bank set left in plain order would be noticed.
  for (uint8_t i = 0; i < 8; ++i) state->FwBankSet[i] = uint8_t(7 - i);
  state->RemapEnable = 0;
  state->bEnPartialGood = 1;
  // The numbers from here on differ from one another, so two swapped fields would fail.
  state->RmpPartialTHR = 3;
  state->bLunNumCount = 8;
  state->bEnSuperDie = 1;
  state->bQBT_Qnty = 5;
  state->wFwLogBlkUnitQnty = 2;
  state->wHSPDCFixRation = 40;
  state->wFW_BLKQnty = 23;
  state->wCreatePerPlanBad = 12;
  state->wDisableMptLog = 0x1E;

  const TableSettings s = MakeTableSettings(flash, *state);
  EXPECT_EQ(ValidateTableSettings(s), "");
  EXPECT_EQ(s.blockUnitsPerDie(), 512);  // 4096 / 4 planes / 2 LUNs
  EXPECT_EQ(s.totalBlockUnits(), 516);   // (4096 / 2 + 16) / 4
  // 516 units x 4 planes, which includes the 16 extended blocks.
  EXPECT_EQ(s.blocksPerDie(), 2064u);
  EXPECT_EQ(s.dieCount(), 16);
  // 32 sectors of 512 bytes.
  EXPECT_EQ(s.pageSize, 16384u);
  EXPECT_EQ(s.lun1Offset, 0x200);
  EXPECT_TRUE(s.isMapped(3, 7));
  EXPECT_FALSE(s.isMapped(0, 8));
  EXPECT_EQ(s.fwBankSet[0], 7);
  EXPECT_FALSE(s.remapEnable);
  EXPECT_TRUE(s.superDieMode());
  EXPECT_EQ(s.rmpPartialThr, 3);
  EXPECT_EQ(s.lunNumCount, 8);
  EXPECT_EQ(s.qbtQnty, 5);
  EXPECT_EQ(s.fwLogBlkUnitQnty, 2);
  EXPECT_EQ(s.hspdcFixRation, 40);
  EXPECT_EQ(s.fwBlkQnty, 23);
  EXPECT_EQ(s.perPlaneBad, 12);
  EXPECT_EQ(s.disableMptLog, 0x1E);
}

TEST(TableSettings, ValidationRefusesGeometriesTheTablesCannotHold) {
  struct Case {
    const char* name;
    void (*change)(TableSettings&);
  };
  // Each change breaks one field of valid settings. The last leaves 3 blocks for 4 planes, which
  // is less than one block unit.
  const Case cases[] = {
      {"no channel", [](TableSettings& s) { s.channels = 0; }},
      {"five channels", [](TableSettings& s) { s.channels = 5; }},
      {"no bank", [](TableSettings& s) { s.banks = 0; }},
      {"three LUNs", [](TableSettings& s) { s.luns = 3; }},
      {"no plane", [](TableSettings& s) { s.planes = 0; }},
      {"page over 16 KB", [](TableSettings& s) { s.pageSize = 32768; }},
      {"no blocks", [](TableSettings& s) { s.blocksPerBank = 3; }},
  };
  TableSettings good;
  good.planes = 4;
  good.blocksPerBank = 1024;
  // The base must pass first, otherwise a refusal below would prove nothing about the changed
  // field.
  ASSERT_EQ(ValidateTableSettings(good), "");
  for (const Case& c : cases) {
    TableSettings s = good;
    c.change(s);
    EXPECT_NE(ValidateTableSettings(s), "") << c.name;
  }
}

TEST(TableSettings, ARecordWithoutPlanesOrLunsHasNoBlockUnits) {
  // Planes and LUNs are divisors in the unit count, so a zero must yield 0 units and not a
  // division by zero.
  for (auto [planes, luns] : {std::pair{0, 1}, {4, 0}}) {
    TableSettings s;
    s.planes = uint8_t(planes);
    s.luns = uint8_t(luns);
    s.blocksPerBank = 1024;
    EXPECT_EQ(s.blockUnitsPerDie(), 0);
    EXPECT_EQ(s.totalBlockUnits(), 0);
    EXPECT_NE(ValidateTableSettings(s), "");
  }
}
