// The customer's re-MP and QDP checks against a simulated four-channel
// drive: the code block's marks, the inherited table, the result-block scan
// with the dies' mark pages, and the die map ticks they leave.
#include <gtest/gtest.h>

#include <algorithm>

#include "../sim/ProcedureFixture.h"
#include "run/sorting/CustomerChecks.h"
#include "settings/ApIniState.h"
#include "sim/ReMpCodeBlock.h"
#include "sim/SortResultBlocks.h"

namespace {

using Fault = sim::ControllerModes::PageFault;

// Builds the inherited table: a 16-bit block number per entry, low byte first, zero where no block
// is given. Entry 16 is channel 1 slot 0, as there are 16 slots to a channel; with block 0x32 it
// sets byte 32 to 0x32 and byte 33 to 0.
std::array<uint8_t, kReMpTableBytes> TableCopy(std::initializer_list<std::pair<int, uint16_t>> blocks) {
  std::array<uint8_t, kReMpTableBytes> t{};
  for (const auto& [index, block] : blocks) {
    t[size_t(index) * 2] = static_cast<uint8_t>(block);
    t[size_t(index) * 2 + 1] = static_cast<uint8_t>(block >> 8);
  }
  return t;
}

DieTicks AllTicked() {
  DieTicks t;
  for (auto& row : t) row.fill(true);
  return t;
}

// Plugs a simulated controller with one die per channel and leaves the scan as the source of the
// sort results; a test sets enLaterToEarly to use the code block's table instead. The tests write
// blocks into the simulated NAND, call CheekOndrelReMP or CheekOndrelQDP, then look at the result,
// the ticks and wSortRsltBlk.
class CustomerChecksTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    controller_ = PlugPreformat();
    AP_Flash.bCENum = 1;
    AP_Flash.ucDiePerCE = 1;
    AP_INIState.enLaterToEarly = 0;
    // The array starts full of 0xEE bytes, so the zeros and block numbers expected later must have
    // been written by the check.
    std::memset(AP_INIState.wSortRsltBlk, 0xEE, sizeof AP_INIState.wSortRsltBlk);
  }
  void PutCodeBlock(uint8_t ch, uint16_t block, bool marked, uint8_t code, std::span<const uint8_t> table) {
    sim::ReMpCodeBlock b;
    b.ch = ch, b.block = block, b.marked = marked, b.customerCode = code, b.table = table;
    ASSERT_TRUE(sim::WriteReMpCodeBlock(controller_->Nand(), b, kPageBytes));
  }
  std::shared_ptr<sim::PreformatController> controller_;
};

TEST_F(CustomerChecksTest, ReMpFindsOnlyAMarkedBlockOfTheCustomer) {
  const auto table = TableCopy({{0, 0x31}, {16, 0x32}});
  struct Case {
    const char* name;
    bool marked;
    uint8_t code;
    bool failFirstRead;  // the first marked page read fails on CH1 block 1
    bool found;
  };
  const Case cases[] = {
      {"no mark", false, kReMpCustomerCode, false, false},
      {"another customer", true, static_cast<uint8_t>(kReMpCustomerCode + 1), false, false},
      {"found", true, kReMpCustomerCode, false, true},
      {"found after a failed read", true, kReMpCustomerCode, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case plugs its own controller; a block left from the previous case could otherwise be
    // found instead.
    controller_ = PlugPreformat();
    // The block on channel 1 would match, but the read of its mark page fails, so the search has
    // to go on to the one on channel 2.
    if (c.failFirstRead) {
      PutCodeBlock(1, 1, c.marked, c.code, table);
      controller_->SetPageFault(1, 0, kReMpMarkPageRole, Fault::ReadCommandFails);
    }
    PutCodeBlock(2, 2, c.marked, c.code, table);
    std::array<uint8_t, kReMpTableBytes> out;
    // The fill shows whether the caller's buffer was written: without a match all bytes must still
    // be 0xCC.
    out.fill(0xCC);
    ClearLog();
    EXPECT_EQ(CheekOndrelReMP(kPort, out), c.found);
    // The code page's good read is logged, and the customer's code once more.
    const std::string log = Log();
    size_t codePageLines = 0;
    for (size_t at = log.find("Page:23 Success\n"); at != std::string::npos; at = log.find("Page:23 Success\n", at + 1))
      ++codePageLines;
    // Without the mark the code page is not read at all. Another customer's code leaves the one
    // line of the read, and a match logs the line twice.
    EXPECT_EQ(codePageLines, !c.marked ? 0u : c.found ? 2u : 1u);
    if (c.found) EXPECT_EQ(out, table);
    else
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCC; })) << "left untouched";
  }
}

TEST_F(CustomerChecksTest, QdpFromTheScanUnticksTheFailedDies) {
  for (uint8_t ch = 0; ch < 4; ++ch) {
    if (ch == 2) continue;  // no result block
    sim::SortDieDescription d;
    d.ch = ch, d.block = 50, d.tagCh = ch;
    // Channel 1 fails by its status and channel 2 by having no block at all, so two of the four
    // dies pass and two count as failed.
    d.dieStatus = ch == 1 ? 1 : 0;
    ASSERT_TRUE(sim::WriteSortDie(controller_->Nand(), d));
  }
  DieTicks ticks = AllTicked();
  int saved = 0;
  const QdpOutcome o = CheekOndrelQDP(kPort, ticks, [&] { ++saved; });
  EXPECT_TRUE(o.passed);
  EXPECT_EQ(o.passCount, 2);
  EXPECT_EQ(o.failedCount, 2);
  EXPECT_EQ(saved, 1);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(ticks[c][0], c == 0 || c == 3) << c;
  EXPECT_EQ(AP_INIState.wSortRsltBlk[0][0], 50);
  EXPECT_EQ(AP_INIState.wSortRsltBlk[1][0], 0) << "a failed die's block is dropped";
  EXPECT_EQ(AP_INIState.wSortRsltBlk[3][0], 50);
  EXPECT_EQ(AP_INIState.wSortRsltBlk[3][1], 0);
}

TEST_F(CustomerChecksTest, QdpWithNoPassingDieChangesNoTick) {
  for (uint8_t ch = 0; ch < 4; ++ch) {
    sim::SortDieDescription d;
    d.ch = ch, d.block = 50, d.tagCh = ch, d.dieStatus = 3;
    ASSERT_TRUE(sim::WriteSortDie(controller_->Nand(), d));
  }
  DieTicks ticks = AllTicked();
  int saved = 0;
  const QdpOutcome o = CheekOndrelQDP(kPort, ticks, [&] { ++saved; });
  EXPECT_FALSE(o.passed);
  // With no passing die the save callback is not called and the ticks stay, though wSortRsltBlk is
  // still rewritten with zeros.
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(ticks, AllTicked());
  for (int c = 0; c < 4; ++c) EXPECT_EQ(AP_INIState.wSortRsltBlk[c][0], 0) << "stored with the blocks dropped";
}

TEST_F(CustomerChecksTest, InheritedCopyCoversChannelsZeroAndOne) {
  AP_INIState.enLaterToEarly = 1;
  AP_Flash.bCENum = 10;  // slots 0-9; slots 8 and 9 have no box
  // Channel 0 slots 0-8 and channel 1 slot 0 carry blocks; slot 9 of
  // channel 0 does not.
  std::initializer_list<std::pair<int, uint16_t>> blocks = {{0, 40}, {1, 41}, {2, 42}, {3, 43}, {4, 44},
                                                           {5, 45}, {6, 46}, {7, 47}, {8, 48}, {16, 49}};
  const auto table = TableCopy(blocks);
  PutCodeBlock(0, 3, true, kReMpCustomerCode, table);
  DieTicks ticks = AllTicked();
  const QdpOutcome o = CheekOndrelQDP(kPort, ticks, [] {});
  EXPECT_TRUE(o.passed);
  // Slots 0 to 8 of channel 0 and slot 0 of channel 1 make ten. Slot 8 counts as passed although
  // it has no box to tick.
  EXPECT_EQ(o.passCount, 10);
  for (int s = 0; s < kDieTickSlots; ++s) {
    EXPECT_TRUE(ticks[0][s]) << s;
    EXPECT_EQ(ticks[1][s], s == 0) << s;
    EXPECT_FALSE(ticks[2][s]) << "channels 2 and 3 lie outside the copy";
    EXPECT_FALSE(ticks[3][s]);
  }
  EXPECT_EQ(AP_INIState.wSortRsltBlk[1][0], 49);
  EXPECT_NE(Log().find("Die CH0 slot 9 has no die map box"), std::string::npos);
}

}  // namespace
