// Bin classes of a port's dies, the socket text and the result summaries.
#include <gtest/gtest.h>

#include "results/BinClass.h"

namespace {

// Die classes as a table [channel][bank].
DieBinSource Dies(std::vector<std::vector<uint8_t>> bins) {
  return [bins](int, int c, int b) { return bins.at(static_cast<size_t>(c)).at(static_cast<size_t>(b)); };
}

}  // namespace

TEST(BinClassTest, PortClassIsTheHighestDieWithNoneAsEleven) {
  struct Case { std::vector<std::vector<uint8_t>> dies; uint8_t expected; };
  const Case cases[] = {
      {{{0, 0}, {0, 0}}, 11},
      {{{1, 2}, {3, 1}}, 3},
      {{{1, 0}, {3, 1}}, 11},
      {{{1, 98}, {0, 1}}, 98},
      {{{10, 10}, {10, 10}}, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPortBinClass(0, {2, 2}, Dies(c.dies)), c.expected);
  EXPECT_EQ(GetPortBinClass(0, {0, 0}, Dies({})), 0);
  // A geometry past the summaries' 4 x 8 is held to it.
  int asked = 0;
  GetPortBinClass(0, {9, 20}, [&](int, int c, int b) {
    EXPECT_LT(c, 4);
    EXPECT_LT(b, 8);
    ++asked;
    return uint8_t{1};
  });
  EXPECT_EQ(asked, 32);
}

TEST(BinClassTest, SocketTextOrdersAndNamesTheSockets) {
  struct Case { std::vector<std::vector<uint8_t>> dies; uint8_t sockets[4]; const char* text; };
  const Case cases[] = {
      {{{3, 1}, {0, 0}, {98, 2}}, {0, 1, 2, 3},
       "Socket1's [Bin3] , Socket2's Fail, Socket3's is [Bin11] , Socket4's N.A.,"},
      {{{5, 0}, {10, 0}}, {1, 0, 2, 3}, "Socket1's [Bin10] , Socket2's N.A., Socket3's is [Bin5] , Socket4's N.A.,"},
      // Two channels on one socket: the later stands.
      {{{2}, {4}}, {0, 0, 2, 3}, "Socket1's [Bin4] , Socket2's N.A., Socket3's is N.A., Socket4's N.A.,"},
      // A socket number outside 0..3 is left out.
      {{{2}, {4}}, {0, 7, 2, 3}, "Socket1's [Bin2] , Socket2's N.A., Socket3's is N.A., Socket4's N.A.,"},
  };
  for (const Case& c : cases) {
    const DieGeometry g{static_cast<int>(c.dies.size()), static_cast<int>(c.dies[0].size())};
    EXPECT_EQ(SocketBinText(g, Dies(c.dies), 0, c.sockets), c.text);
  }
}

TEST(BinClassTest, SummaryLines) {
  RdtSummary r{false, 10, 2, 3, 4, 5, 6, 41};
  EXPECT_EQ(BuildRdtSummaryLine(r, true), "     [FW]LBB:6 / [RDT]TBB:10 FBB:2 ECC:3 PF:4 EF:5 HT:41'C");
  EXPECT_EQ(BuildRdtSummaryLine(r, false), "     [RDT]TBB:10 FBB:2 ECC:3 PF:4 EF:5 HT:41'C");
  r.inheritFromRdt = true;
  EXPECT_EQ(BuildRdtSummaryLine(r, true), "     [RDT]TBB:10 FBB:2 ECC:3 PF:4 EF:5 HT:41'C");
}

TEST(BinClassTest, ResultBoxHighlightsAndTurnsRedAtThresholds) {
  auto texts = [](const ResultBox& box) {
    std::string all;
    for (const auto& l : box.lines) all += l.text + (l.red ? "*" : "") + "|";
    return all;
  };
  RdtSummary r{false, 10, 2, 5, 4, 1, 0, 40};
  // All thresholds 0: never highlighted; only a non-zero LBB turns red.
  ResultBox box = BuildResultBox(r, {});
  EXPECT_FALSE(box.highlight);
  EXPECT_EQ(texts(box), "[FW]LBB:0|[RDT]|TBB:10|FBB:2|ECC:5|PF:4|EF:1|HT:40'C|");
  r.lbb = 3;
  EXPECT_EQ(texts(BuildResultBox(r, {})), "[FW]LBB:3*|[RDT]*|TBB:10*|FBB:2*|ECC:5*|PF:4*|EF:1*|HT:40'C*|");
  r.lbb = 0;
  box = BuildResultBox(r, {0, 0, 0, 5, 0});  // ECC reaches its threshold at equal
  EXPECT_TRUE(box.highlight);
  EXPECT_EQ(texts(box), "[FW]LBB:0|[RDT]|TBB:10|FBB:2|ECC:5*|PF:4*|EF:1*|HT:40'C*|");
  EXPECT_FALSE(BuildResultBox(r, {0, 0, 0, 6, 0}).highlight);
  // Inherited from the sorting result: no LBB line, but LBB still highlights.
  r.inheritFromRdt = true;
  r.lbb = 9;
  box = BuildResultBox(r, {9, 0, 0, 0, 0});
  EXPECT_TRUE(box.highlight);
  EXPECT_EQ(box.lines.front().text, "[RDT]");
}

TEST(BinClassTest, EarlierMemoMarksReachedValuesAndTurnsRedAtAnyThreshold) {
  auto texts = [](const ResultBox& memo) {
    std::string all;
    for (const auto& l : memo.lines) all += l.text + (l.red ? "*" : "") + "|";
    return all;
  };
  struct Case {
    const char* name;
    RdtSummary r;
    ResultThresholds t;
    const char* lines;
  };
  const Case cases[] = {
      {"no thresholds", {false, 10, 2, 5, 4, 1, 0, 40}, {}, "[FW]LBB:0|[RDT]|TBB:10|FBB:2|ECC:5|PF:4|EF:1|HT:40'C|"},
      // A later-bad count is marked without a threshold, and turns nothing red.
      {"later bad", {false, 10, 2, 5, 4, 1, 3, 40}, {}, "*** [[FW]LBB:3]|[RDT]|TBB:10|FBB:2|ECC:5|PF:4|EF:1|HT:40'C|"},
      {"ECC at its threshold",
       {false, 10, 2, 5, 4, 1, 0, 40},
       {0, 0, 0, 5, 0},
       "[FW]LBB:0*|[RDT]*|TBB:10*|FBB:2*|*** [ECC:5]*|PF:4*|EF:1*|HT:40'C*|"},
      {"PF and EF over theirs",
       {false, 10, 2, 5, 4, 1, 0, 40},
       {0, 3, 1, 6, 0},
       "[FW]LBB:0*|[RDT]*|TBB:10*|FBB:2*|ECC:5*|*** [PF:4]*|*** [EF:1]*|HT:40'C*|"},
      // FBB has no mark of its own, but reaching it turns the memo red.
      {"FBB reached", {true, 10, 2, 5, 4, 1, 9, 40}, {0, 0, 0, 0, 2}, "[RDT]*|TBB:10*|FBB:2*|ECC:5*|PF:4*|EF:1*|HT:40'C*|"},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(BuildEarlierResultMemo(c.r, c.t)), c.lines) << c.name;
}
