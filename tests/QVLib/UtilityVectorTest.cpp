// The working record of the system-firmware table checks: defects per die,
// super-block summaries and the early-bad units.
#include <gtest/gtest.h>

#include "QVLib/procedures/UtilityVector.h"

namespace {

// With four planes the low four mask bits matter: 0x0F marks all planes good. The tests use
// indexes beyond these sizes to check that they are ignored.
UtilityGeometry FourPlanes() {
  UtilityGeometry g;
  g.channels = 2;
  g.banks = 2;
  g.planes = 4;
  g.blockUnits = 100;
  return g;
}

// Searches by unit because sorting moves the entries. The pointer leads into the vector, so look
// it up again after anything that adds or reorders entries; null means the unit has none.
const tables::SuperBlockBadInfo* EntryOf(const _UtilityVectorInfo& info, uint16_t unit) {
  for (const auto& s : info.superBlocks)
    if (s.wBlockUnit == unit) return &s;
  return nullptr;
}

TEST(UtilityVector, SuperBlocksFromDefects) {
  _UtilityVectorInfo info(FourPlanes());
  // A set bit is a good plane: 0x0A is 1010b, so planes 1 and 3 are good and 0 and 2 bad.
  Utility_AddDefect(info, 0, 0, 7, 0x0F);  // every plane good: an entry, nothing bad
  Utility_AddDefect(info, 1, 1, 3, 0x0A);  // planes 0 and 2 bad
  Utility_AddDefect(info, 0, 1, 3, 0x0E);  // plane 0 bad
  Utility_AddDefect(info, 0, 0, 100, 0);   // past the unit count: no entry
  Utility_AddDefect(info, 4, 0, 9, 0);     // outside the record: passed over
  Utility_AddDefect(info, 0, 16, 9, 0);
  Utility_BuildSuperBlockBad(info);
  ASSERT_EQ(info.superBlocks.size(), 2u);
  EXPECT_EQ(info.superBlocks[0].wBlockUnit, 3) << "ascending by unit";
  const auto* seven = EntryOf(info, 7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->wBadCnt, 0);
  EXPECT_EQ(seven->bState[0][0][0], SLOT_GOOD);
  const auto* three = EntryOf(info, 3);
  // Both defects of unit 3 merge into one entry: two bad planes from 0x0A plus one from 0x0E.
  EXPECT_EQ(three->wBadCnt, 3);
  EXPECT_EQ(three->bState[1][1][0], SLOT_BAD);
  EXPECT_EQ(three->bState[1][1][1], SLOT_GOOD);
  EXPECT_EQ(three->bState[0][1][0], SLOT_BAD);

  // Recount over the states that count as bad (0, 5, 6, 7, 9).
  Utility_SetSuperBlockByte(info, 1, 1, 0, 3, SLOT_REMAPPED_DEFECT);
  Utility_SetSuperBlockByte(info, 0, 0, 3, 3, SLOT_REPLACEMENT);
  Utility_SetSuperBlockByte(info, 1, 0, 1, 3, SLOT_DDDD);
  Utility_SetSuperBlockByte(info, 0, 0, 0, 55, SLOT_BAD);  // no entry of unit 55: nothing
  Utility_SetSuperBlockByte(info, 0, 0, 4, 3, SLOT_BAD);   // plane outside the record
  Utility_CheckSuperBlocks(info);
  // Two bad planes from the defects were left alone, so two of the three states set above must
  // count: 2 + 2 = 4.
  EXPECT_EQ(EntryOf(info, 3)->wBadCnt, 4);
  EXPECT_EQ(EntryOf(info, 7)->wBadCnt, 0);
}

TEST(UtilityVector, FindDefectLooksAtThePlaneBit) {
  _UtilityVectorInfo info(FourPlanes());
  Utility_AddDefect(info, 1, 0, 20, 0x02);
  EXPECT_TRUE(Utility_FindDefect(1, 0, 0, 20, info));
  // Mask 0x02 has just the bit of plane 1 set, so plane 1 is good and plane 0 is a defect.
  EXPECT_FALSE(Utility_FindDefect(1, 0, 1, 20, info));
  EXPECT_FALSE(Utility_FindDefect(0, 0, 0, 20, info));
  EXPECT_FALSE(Utility_FindDefect(1, 0, 9, 20, info));
}

TEST(UtilityVector, SortKeepsTheOrderOfEqualUnitsAndClearKeepsEarly) {
  _UtilityVectorInfo info(FourPlanes());
  for (uint16_t unit : {9, 4, 9, 1}) {
    tables::SuperBlockBadInfo s;
    s.wBlockUnit = unit;
    // The count serves as a tag for the insertion order, 0 to 3, so the two entries of unit 9 can
    // be told apart after the sort.
    s.wBadCnt = static_cast<uint16_t>(info.superBlocks.size());
    info.superBlocks.push_back(s);
  }
  Utility_SortSuperBlocks(info);
  std::vector<std::pair<uint16_t, uint16_t>> order;
  for (const auto& s : info.superBlocks) order.emplace_back(s.wBlockUnit, s.wBadCnt);
  EXPECT_EQ(order, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 3}, {4, 1}, {9, 0}, {9, 2}}));

  Utility_AddEarlyBad(info, 0x44);
  // Adding the same unit twice must store it once, as the size check below shows.
  Utility_AddEarlyBad(info, 0x44);
  Utility_AddDefect(info, 0, 0, 1, 0);
  // Clearing drops defects and super-block entries but keeps the early-bad units.
  Utility_Clear(info);
  EXPECT_TRUE(info.superBlocks.empty());
  EXPECT_FALSE(Utility_FindDefect(0, 0, 0, 1, info));
  ASSERT_EQ(info.early.size(), 1u);
  EXPECT_TRUE(Utility_HasEarlyBad(info, 0x44));
}

}  // namespace
