/*
 * Checks the values that a port's run may override without touching the shared settings records. A
 * setter stores a value for one port, and the matching getter falls back to AP_INIState for a port
 * that has none. The merge then copies the stored values into the shared records. All of this is
 * global state, so the fixture saves and restores it around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "QVLib/ports/PortRunValues.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"

namespace {

class PortRunValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<AP_INIState_t>(AP_INIState);
    savedDevSet_ = AP_DevSet;
    ResetAllPortRunValues();
    // These configured values differ from what the tests store, so a getter's answer shows which
    // source it came from.
    AP_INIState.bChiprevision = 1;
    AP_INIState.bEnWriteDummyBin = AP_INIState.bEnWrite8KpageDummyBin = 1;
    std::snprintf(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum, "%s", "Configured");
  }
  void TearDown() override {
    ResetAllPortRunValues();
    AP_INIState = *saved_;
    AP_DevSet = savedDevSet_;
  }
  std::unique_ptr<AP_INIState_t> saved_;
  AP_DevSet_t savedDevSet_{};
};

TEST_F(PortRunValuesTest, EachPortReadsItsOwnValueOrTheRecords) {
  SetPortChipRevision(3, 0);
  SetPortModelNum(3, "Drive Three");
  SetPortDummyBinsOff(4);
  EXPECT_EQ(ChipRevisionFor(3), 0);
  EXPECT_EQ(ChipRevisionFor(4), 1);
  EXPECT_EQ(ModelNumFor(3), "Drive Three");
  EXPECT_EQ(ModelNumFor(4), "Configured");
  EXPECT_TRUE(WriteDummyBinFor(3));
  EXPECT_FALSE(WriteDummyBinFor(4));
  EXPECT_FALSE(Write8KpageDummyBinFor(4));
  SortResultBlocks blocks{};
  blocks[1][2] = 0x77;
  SetPortSortResultBlocks(3, blocks);
  EXPECT_EQ(SortResultBlocksFor(3)[1][2], 0x77);
  EXPECT_EQ(SortResultBlocksFor(4)[1][2], AP_INIState.wSortRsltBlk[1][2]);
}

// The order is that of port numbers, not of the calls: port 1's model is set last, yet port 2's
// wins. The argument is a port count, so 8 covers ports 0-7 and port 9's revision 2 is left out.
TEST_F(PortRunValuesTest, MergeWritesThePortsInOrderTheLastWins) {
  SetPortChipRevision(2, 3);
  SetPortChipRevision(9, 2);
  SetPortModelNum(2, "Second");
  SetPortModelNum(1, "First");
  SetPortDummyBinsOff(5);
  MergePortRunValues(8);  // port 9 did not run
  EXPECT_EQ(AP_INIState.bChiprevision, 3);
  EXPECT_STREQ(AP_INIState.ModelNum, "Second");
  EXPECT_STREQ(AP_DevSet.ModelNum, "Second");
  EXPECT_EQ(AP_INIState.bEnWriteDummyBin, 0);
  EXPECT_EQ(AP_INIState.bEnWrite8KpageDummyBin, 0);
}

}  // namespace
