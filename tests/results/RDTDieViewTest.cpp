// The die boxes as plain data: building, the kept arrangement and its
// write-back, the drop target, what a box shows for a LUN and the die log.
#include <gtest/gtest.h>

#include <cstring>

#include "results/RDTDieView.h"

namespace {

// A remap table by channel and bank. An entry holds a box's channel in the high four bits and its
// bank in the low four; 0xFF means no die.
struct Remap {
  uint8_t bytes[4][8];
  Remap() { std::memset(bytes, 0xFF, sizeof bytes); }
  // Each position names its own box, so channel 1, bank 3 holds 0x13; positions outside the
  // geometry stay 0xFF.
  static Remap Identity(int channels, int banks) {
    Remap r;
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < banks; ++b) r.bytes[c][b] = static_cast<uint8_t>(c << 4 | b);
    return r;
  }
};

TEST(RdtDieBoxesTest, BoxesAndTagsFollowTheRemap) {
  const RdtGeometry g{2, 4, 1};
  Remap identity = Remap::Identity(2, 4);
  const auto boxes = PlanDieBoxes(identity.bytes, g);
  ASSERT_EQ(boxes.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(boxes[static_cast<size_t>(i)].ch, i / 4);
    EXPECT_EQ(boxes[static_cast<size_t>(i)].bk, i % 4);
    EXPECT_EQ(boxes[static_cast<size_t>(i)].tag, i);
  }
  // A missing entry does not advance the Tag; a box named again, or past the
  // 4 x 8 boxes, builds nothing.
  Remap gaps = Remap::Identity(2, 4);
  // Three of the eight entries drop out: this one is missing, 0x10 repeats the box already named
  // at [1][0], and 0x4A means channel 4, bank 10, which is past the boxes. Five remain.
  gaps.bytes[0][1] = 0xFF;
  gaps.bytes[1][3] = 0x10;
  gaps.bytes[1][2] = 0x4A;
  const auto fewer = PlanDieBoxes(gaps.bytes, g);
  ASSERT_EQ(fewer.size(), 5u);
  EXPECT_EQ(fewer[1].bk, 2);
  // Bank 2 follows the missing bank 1 and takes Tag 1, the next free number, rather than its
  // position 2.
  EXPECT_EQ(fewer[1].tag, 1);
}

TEST(RdtDieBoxesTest, SlotsAndDropTargets) {
  EXPECT_EQ(SlotOf(0, 4).left, 10);
  // With four slots to a row, slot 5 is row 1, column 1: one step of 143 to the right and one of
  // 105 down from the origin (10, 6).
  EXPECT_EQ(SlotOf(5, 4).left, 10 + 143);
  EXPECT_EQ(SlotOf(5, 4).top, 105 + 6);
  struct Case {
    int x, y;
    std::optional<int> slot;
  } cases[] = {{11, 7, 0}, {10, 7, std::nullopt}, {152, 50, 0}, {153, 50, std::nullopt}, {154, 50, 1},
               {160, 120, 5}, {11, 111, std::nullopt}, {600, 50, std::nullopt}, {-5, 50, std::nullopt}};
  // A slot's edges belong to no slot: x = 10 and x = 153 miss, while 11 and 152 hit slot 0 and 154
  // hits slot 1. The fourth column ends at 10 + 4 * 143 = 582, so x = 600 misses as well.
  for (const Case& c : cases) EXPECT_EQ(DropSlot(c.x, c.y, 8, 4), c.slot) << c.x << "," << c.y;
}

TEST(RdtDieBoxesTest, KeptArrangementRoundTrip) {
  const RdtGeometry g{2, 2, 1};
  Remap identity = Remap::Identity(2, 2);
  const auto boxes = PlanDieBoxes(identity.bytes, g);
  uint8_t location[kDieLocationSlots];
  std::memset(location, 0, sizeof location);
  // One byte per slot names the box shown there, so 0x01 puts channel 0, bank 1 into slot 0. The
  // 0x99 right after the geometry's 2 x 2 slots is the end mark that makes the list valid.
  const uint8_t kept[] = {0x01, 0x00, 0x10, 0x11, 0x99};
  std::memcpy(location, kept, sizeof kept);
  const auto moves = KeptArrangement(location, g, boxes);
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0].slot, 0);
  EXPECT_EQ(moves[0].bk, 1);
  EXPECT_EQ(moves[1].slot, 1);
  EXPECT_EQ(moves[1].bk, 0);

  std::map<int, int> tags;
  for (const SlotMove& m : moves) tags[BoxKey(m.ch, m.bk)] = m.slot;
  uint8_t written[kDieLocationSlots];
  // The write-back fills only the geometry's slots, so the end mark has to be in the array
  // beforehand.
  std::memset(written, 0x99, sizeof written);
  WriteBackArrangement(written, g, tags, true);
  EXPECT_EQ(0, std::memcmp(written, kept, sizeof kept)) << "the end mark stays";
  // With false the four slots are cleared to 0xFF instead of listing the boxes.
  WriteBackArrangement(written, g, tags, false);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(written[k], 0xFF);
  EXPECT_EQ(written[4], 0x99);

  // Lists that do not apply: the default "99", no end mark after the slots.
  uint8_t fresh[kDieLocationSlots] = {0x99};
  EXPECT_TRUE(KeptArrangement(fresh, g, boxes).empty());
  uint8_t noEnd[kDieLocationSlots] = {0x01, 0x00, 0x10, 0x11, 0x22};
  EXPECT_TRUE(KeptArrangement(noEnd, g, boxes).empty());
  // After a close from the default, the boxes are listed but no end mark follows.
  WriteBackArrangement(fresh, g, tags, true);
  // The four slots now hold a full list, but byte 4 is still 0 from the initialiser, so the list
  // does not apply.
  EXPECT_TRUE(KeptArrangement(fresh, g, boxes).empty());
}

// Tests fill the die map with Map and the read-out with Record, then let View build one LUN's
// boxes from both. View builds afresh on each call, so a change to r_ or s_ shows up in the next
// one.
class LunDieViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.dieMap.fill(0xFF);
    s_.fwBankSet = {0, 1, 2, 3, 4, 5, 6, 7};
    s_.perDie = 40, s_.perPlane = 10, s_.readFail = 5, s_.programFail = 6, s_.eraseFail = 7;
    r_.bRdtModeDrive = true;
    for (int c = 0; c < 2; ++c)
      for (int b = 0; b < 2; ++b) boxes_[BoxKey(c, b)] = c * 2 + b;
  }
  // Die-map entry of channel c, slot s.
  void Map(int c, int s, int uiCh, int uiBk, int lun) {
    // Each slot takes four map entries, one per channel, even though the geometry here has two
    // channels.
    s_.dieMap[static_cast<size_t>(s * 4 + c)] = static_cast<uint8_t>(uiCh | uiBk << 2 | lun << 5);
  }
  RdtUiDieRecord& Record(int rc, int rb) {
    // A non-zero block number marks the die as having a result block; without it the box shows NA
    // whatever its record holds.
    r_.wUiRsltBlk[rc][rb] = 0x40;
    RdtUiDieRecord& rec = r_.RdtUiDieResult[static_cast<size_t>(rb * g_.channels + rc)];
    // Records lie bank by bank with the geometry's channel count as the stride: channel 0, bank 3
    // is 3 * 2 + 0 = 6.
    return rec;
  }
  LunDieView View(int lun) { return BuildLunDieView(r_, g_, s_, lun, boxes_); }

  RdtGeometry g_{2, 2, 4};
  DieViewSettings s_;
  RdtReadout r_;
  std::map<int, int> boxes_;
};

TEST_F(LunDieViewTest, CountsRedAtTheirThresholds) {
  Map(0, 0, 0, 0, 0);
  Map(1, 0, 1, 0, 0);
  RdtUiDieRecord& at = Record(0, 0);
  // 40 and the first plane's 10 equal their thresholds and turn red; 6 and the second plane's 9
  // are one short and stay normal.
  at.totalBad = 40, at.eraseFails = 6, at.planeBad = {10, 9, 0, 0}, at.factoryBad = 999;
  Record(1, 0).totalBad = 39;
  const LunDieView v = View(0);
  const DieBoxView& box = v.boxes.at(BoxKey(0, 0));
  EXPECT_EQ(box.texts[0], "TBB:40");
  EXPECT_EQ(box.colours[0], RdtColour::Red);
  EXPECT_EQ(box.colours[1], RdtColour::Normal) << "EF 6 below 7";
  EXPECT_EQ(box.colours[4], RdtColour::Normal) << "FBB never red";
  EXPECT_EQ(box.colours[5], RdtColour::Red);
  EXPECT_EQ(box.colours[6], RdtColour::Normal);
  EXPECT_EQ(v.boxes.at(BoxKey(1, 0)).texts[0], "TBB:39");
  EXPECT_EQ(v.boxes.at(BoxKey(1, 0)).colours[0], RdtColour::Normal);
}

TEST_F(LunDieViewTest, LightsByResultAndDriveLevel) {
  const struct {
    uint8_t result;
    RdtColour light;
  } cases[] = {{0x80, RdtColour::Yellow}, {0x02, RdtColour::Red}, {0x00, RdtColour::Green}};
  Map(0, 0, 0, 0, 0);
  for (const auto& c : cases) {
    Record(0, 0).result = c.result;
    r_.bDriveLevelMode = false;
    EXPECT_EQ(View(0).boxes.at(BoxKey(0, 0)).light, c.light) << int(c.result);
    r_.bDriveLevelMode = true;
    EXPECT_EQ(View(0).boxes.at(BoxKey(0, 0)).light, RdtColour::InfoBk) << int(c.result);
  }
  // Drive level with the worst CE marked: the largest sum, the first on a tie.
  r_.bMarkWorstCe = true;
  // Both sums are 9, so the tie goes to the lower channel. Drive level is still on from the loop's
  // last pass.
  r_.dwAllBBSum[1][1] = 9, r_.dwAllBBSum[0][1] = 9;
  EXPECT_EQ(View(0).worstBox, BoxKey(0, 1));
}

TEST_F(LunDieViewTest, OtherLunsReadPastTheHighestLun0Bank) {
  r_.bMaxLun0Bank = 1;
  Map(0, 0, 0, 0, 0);
  Map(0, 2, 0, 1, 2);  // LUN 2 of box (0, 1): its record at bank 1 + 1 + 1
  Record(0, 0).totalBad = 1;
  Record(0, 3).totalBad = 33;
  const LunDieView v = View(2);
  ASSERT_EQ(v.boxes.count(BoxKey(0, 0)), 0u) << "only LUN 2's dies";
  EXPECT_EQ(v.boxes.at(BoxKey(0, 1)).texts[0], "TBB:33");
  // A box whose die has no result block shows NA.
  r_.wUiRsltBlk[0][3] = 0;
  EXPECT_EQ(View(2).boxes.at(BoxKey(0, 1)).texts[0], "TBB:NA.");
}

TEST_F(LunDieViewTest, PositionLabelsStayEmptyPastTheirTables) {
  Map(0, 0, 0, 0, 0);
  Map(0, 1, 0, 1, 0);
  Record(0, 0);
  Record(0, 1);
  s_.positions[0][0] = "U1";
  s_.positions[0][1] = "U2";
  // "U2" is set for bank 1, so the empty label shows that the lookup goes through fwBankSet and
  // not by the bank itself.
  s_.fwBankSet[1] = 9;  // an index past the eight CEs
  const LunDieView v = View(0);
  EXPECT_EQ(v.positionTexts.at(BoxKey(0, 0)), "U1");
  EXPECT_EQ(v.positionTexts.at(BoxKey(0, 1)), "");
}

TEST(RdtDieLogTest, PathsUseTheReducedSerial) {
  // The slash and the space in the serial become underscores, so it adds no folder of its own.
  // Both paths end in the same file name and differ only in their OK and NG folders.
  const DieLogPaths p = DieLogPathsOf("/r/SN1/", "A/B 7", 1, 3, 0);
  EXPECT_EQ(p.ok.string(), "/r/SN1/Sorting_OK/SortingLog_OK/A_B_7_S_BK3(0)CH1.ms1");
  EXPECT_EQ(p.ng.string(), "/r/SN1/Sorting_NG/SortingLog_NG/A_B_7_S_BK3(0)CH1.ms1");
}

}  // namespace
