// Scan Sort Result's groups and the SORT status poll's reading of a status
// byte, as tables.
#include <gtest/gtest.h>

#include "run/sorting/SortResultGroups.h"
#include "run/sorting/SortStatusPoll.h"

namespace {

// A port record is not copied (its channel fields are views of the port's
// channel): the counters live in one record kept here.
const AP_Instance_t& Counters() {
  // The record is static, so the returned reference stays valid after the call. Each call writes
  // the same values again, so tests can share it in any order.
  static AP_Instance_t c{};
  // The counters differ from one another so that a swapped index shows up in the text: 0 is TBB, 1
  // ECC, 2 PF, 3 EF and 4 FBB, which is not the order of the lines shown.
  c.dwRdtSummary[0] = 12, c.dwRdtSummary[1] = 3, c.dwRdtSummary[2] = 4, c.dwRdtSummary[3] = 5, c.dwRdtSummary[4] = 7;
  c.wRdtMaxTemp = 61;
  c.wTestLoop[0] = 2, c.wTestLoop[1] = 9;
  c.bErrBitTh[0] = 40, c.bErrBitTh[1] = 70;
  return c;
}

TEST(SortResultGroupsTest, LookOfEachCode) {
  const AP_Instance_t& c = Counters();
  // The Pass lines carry no line ends, while the other looks end each line but the last with "\n".
  // The numbers are the same in both.
  const std::vector<std::string> pass = {"TBB: 12, FBB: 7", "PF: 4", "EF: 5", "ECC: 3", "MaxTemp: 61 'C",
                                         "==SLC / N-SLC==", "Test Loop: 2 / 9", "ErrBit Th.: 40 / 70"};
  const std::vector<std::string> other = {"TBB: 12, FBB: 7\n", "PF: 4\n", "EF: 5\n", "ECC: 3\n", "MaxTemp: 61 'C\n",
                                          "==SLC / N-SLC==\n", "Test Loop: 2 / 9\n", "ErrBit Th.: 40 / 70"};
  struct Case {
    uint8_t code;
    const char* caption;
    TColor colour;
    std::optional<TColor> font;
    // Points at one of the three vectors above, so they must outlive the table.
    const std::vector<std::string>* lines;
    bool result, saveAll;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {0, "Port:3 - Pass!", clGreen, clWindow, &pass, true, true},
      {1, "Port:3 - Fail!", clRed, clWindow, &other, true, true},
      {2, "Port:3-ResultLess", clRed, clWindow, &other, true, false},
      {3, "Port:3-NoResult", clSilver, std::nullopt, &none, false, false},
      {4, "Port:3 - Warning!", clYellow, clWindowText, &other, true, true},
      {0x13, "Port:3-NoResult", clSilver, std::nullopt, &none, false, false},  // only the low four bits count
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.code));
    // The port is passed from zero and shown from one: 2 becomes "Port:3". Codes without a look
    // return nothing, so the ASSERT has to come before look is dereferenced.
    const auto look = SortGroupLookOf(k.code, 2, c);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->caption, k.caption);
    EXPECT_EQ(look->colour, k.colour);
    EXPECT_EQ(look->memoFont, k.font);
    EXPECT_EQ(look->memoLines, *k.lines);
    EXPECT_EQ(look->resultEnabled, k.result);
    EXPECT_EQ(look->enablesSaveAll, k.saveAll);
  }
  // Codes outside 0 to 4 have no look. 255 masks to 15, so it ends up as the same unknown code as
  // 15.
  for (uint8_t code : {5, 15, 255}) EXPECT_FALSE(SortGroupLookOf(code, 2, c)) << int(code);
}

TEST(SortResultGroupsTest, GroupsGoInPortOrderAndStopAtSixteen) {
  static AP_Instance_t counters[MAX_PORT_NUM]{};
  std::vector<SortPortCode> ports;
  // Port 1 gets 255, a code without a look, and the other 19 ports get Pass. That is more than the
  // 16 groups, so the limit is reached: group 0 takes port 0, group 1 takes port 2, and group 15
  // takes port 16.
  for (int p = 0; p < 20; ++p) ports.push_back({p, p == 1 ? uint8_t{255} : uint8_t{0}});
  const std::vector<SortGroupFill> fills = PlanSortGroups(ports, counters);
  ASSERT_EQ(fills.size(), 16u);
  EXPECT_EQ(fills[0].port, 0);
  EXPECT_EQ(fills[1].port, 2) << "an unjudged port takes no group";
  EXPECT_EQ(fills[15].group, 15);
  EXPECT_EQ(fills[15].port, 16);
}

TEST(SortStatusPollTest, StatusBytesAndThePortStates) {
  struct Case {
    SortPollOutcome outcome;
    uint8_t status;
    // An empty timer means that the result gives no order for the timer, neither on nor off.
    std::optional<bool> timer;
    int32_t state, stored;
  };
  // A finished or failed sort stores its status byte as read, but NotSorting stores 2, the Fail
  // status, in place of its own 7. ReadFailed and NoMark leave the record as it was.
  const Case cases[] = {
      {SortPollOutcome::Sorting, 0, true, STATUS_SORTING, 0},   {SortPollOutcome::Sorting, 8, true, STATUS_SORTING, 8},
      {SortPollOutcome::Pass, 5, false, STATUS_SORTED, 5},      {SortPollOutcome::Fail, 2, false, STATUS_SORTED, 2},
      {SortPollOutcome::NotSorting, 7, false, STATUS_SORTED, 2}, {SortPollOutcome::ReadFailed, 0, std::nullopt, 9, 99},
      {SortPollOutcome::NoMark, 0, std::nullopt, 9, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    // These two outcomes come from the read and the mark, not from the status byte. Their 0 in the
    // table would be read as Sorting, so the mapping is not asked about them.
    if (c.outcome != SortPollOutcome::ReadFailed && c.outcome != SortPollOutcome::NoMark) {
      EXPECT_EQ(SortPollOutcomeOf(c.status), c.outcome);
    }
    PortDevInfo_t rec{};
    // Filled beforehand so that a field the call leaves alone can be told from one it writes: a
    // failed read must still show 9 and 99.
    rec.nExecuteStatus = rec.nSortState = 9;
    rec.nSortStatus = 99;
    EXPECT_EQ(ApplySortPollResult(rec, {0, c.outcome, c.status, ""}), c.timer);
    EXPECT_EQ(rec.nExecuteStatus, c.state);
    EXPECT_EQ(rec.nSortState, c.state);
    EXPECT_EQ(rec.nSortStatus, c.stored);
  }
  // Together with the table, this covers 4, 5 and 6 as Pass, and values such as 3, 9 and 255,
  // which have no meaning of their own, as NotSorting.
  for (uint8_t b : {1, 4, 6, 3, 9, 255}) {
    const SortPollOutcome expected =
        b == 1 ? SortPollOutcome::Sorting : b == 4 || b == 6 ? SortPollOutcome::Pass : SortPollOutcome::NotSorting;
    EXPECT_EQ(SortPollOutcomeOf(b), expected) << int(b);
  }
}

TEST(SortStatusPollTest, FactoryBadListLines) {
  std::vector<uint8_t> region(8, 0);
  // Each bit is a block, lowest bit first, and the block number divided by the plane count is the
  // unit. 0x06 is blocks 1 and 2, so with two planes they fall in units 0 and 1 and take a line
  // each.
  region[0] = 0x06;
  EXPECT_EQ(FactoryBadListText(region, 1, 2, 0, 2),
            "Bank:1 Ch:2 LUN:0\tunit:0x0000  block:0x0001\r\n"
            "Bank:1 Ch:2 LUN:0\tunit:0x0001  block:0x0002\r\n");
  region[0] = 0;
  // Byte 1 begins at block 8, so 0xF0 is blocks 12 to 15. With four planes all of them are in unit
  // 3 and share one line.
  region[1] = 0xF0;
  EXPECT_EQ(FactoryBadListText(region, 0, 0, 1, 4), "Bank:0 Ch:0 LUN:1\tunit:0x0003  block:0x000c,0x000d,0x000e,0x000f\r\n");
  region[1] = 0x07;
  EXPECT_EQ(FactoryBadListText(region, 0, 0, 0, 4), "Bank:0 Ch:0 LUN:0\tunit:0x0002  block:0x0008,0x0009,0x000a\r\n");
  EXPECT_EQ(FactoryBadListText(region, 0, 0, 0, 3), "") << "a plane count the bitmap cannot be cut by";
  // Each line gets its own "\r\n", the last one included.
  EXPECT_EQ(SortResultIniText({"[Result]", "sim:sdb=Pass"}), "[Result]\r\nsim:sdb=Pass\r\n");
}

}  // namespace
