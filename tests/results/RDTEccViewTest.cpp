// The ECC views' rules: grid rows, cell colours, queries, number edits and
// the compare files.
#include <gtest/gtest.h>

#include <fstream>

#include "../TempFolder.h"
#include "results/RDTEccView.h"

namespace {

// Checks the rules behind the ECC views as plain function calls, with no drive or window involved.
// Block counts become grid sizes, ECC values become cell colours, and a 256-bin histogram becomes
// a counted and formatted query line. The last tests cover typed numbers and the raw files loaded
// for comparison, which end up in a buffer of fixed size whatever the length of the file.
TEST(RdtEccViewTest, GridRows) {
  EXPECT_EQ(EccGridRows(100), 8) << "a header row and seven data rows";
  // Sixteen blocks go to a row, and the count is blocks / 16 + 2: 2048 / 16 + 2 = 130, and 100 /
  // 16 + 2 = 8 with the division rounded down.
  EXPECT_EQ(EccGridRows(2048), 130) << "129 data rows, the last all filler";
  EXPECT_EQ(EccGridRows(8192), 514);
  EXPECT_EQ(EccHistogramRows(256), 17);
}

TEST(RdtEccViewTest, CellColours) {
  struct Case {
    uint8_t value, threshold;
    RdtColour text, back;
  } cases[] = {{101, 100, RdtColour::White, RdtColour::Red}, {100, 100, RdtColour::Black, RdtColour::Normal},
               {250, 100, RdtColour::Black, RdtColour::Yellow}, {250, 255, RdtColour::Black, RdtColour::Yellow},
               {0, 0, RdtColour::Black, RdtColour::Normal}};
  for (const Case& c : cases) {
    const CellColours colours = EccCellColours(c.value, c.threshold);
    EXPECT_EQ(colours.text, c.text) << int(c.value) << "/" << int(c.threshold);
    EXPECT_EQ(colours.back, c.back) << int(c.value) << "/" << int(c.threshold);
  }
  EXPECT_EQ(HistogramCellColours(0).text, RdtColour::Silver);
  EXPECT_EQ(HistogramCellColours(0).back, RdtColour::Silver);
  EXPECT_EQ(HistogramCellColours(256).text, RdtColour::Black);
  // The difference counts in both directions and has to exceed the tolerance: 4 is over 3, while 3
  // is not.
  EXPECT_TRUE(CompareCellsDiffer(10, 14, 3));
  EXPECT_TRUE(CompareCellsDiffer(14, 10, 3));
  EXPECT_FALSE(CompareCellsDiffer(10, 13, 3));
}

TEST(RdtEccViewTest, Queries) {
  std::array<uint16_t, 256> bins{};
  // Greater and Less leave out the value itself: above 32 lie 176 + 4 = 180 blocks, and below 201
  // lie 1000 + 35 + 176 = 1211.
  bins[0] = 1000, bins[32] = 35, bins[200] = 176, bins[255] = 4;
  struct Case {
    EccQuery query;
    uint8_t value;
    uint32_t blocks;
    std::string line;
  } cases[] = {
      {EccQuery::Greater, 255, 2048, "Greater then Error Bit(0xFF) have 0 block, 0.00000%  \n"},
      {EccQuery::Equal, 32, 2048, "Equal to Error Bit(0x20) have 35 block, 1.00000%  \n"},
      {EccQuery::Less, 0, 2048, "Less then Error Bit(0x00) have 0 block, 0.00000%  \n"},
      {EccQuery::Greater, 32, 2112, "Greater then Error Bit(0x20) have 180 block, 8.00000%  \n"},
      {EccQuery::Less, 201, 2112, "Less then Error Bit(0xC9) have 1211 block, 57.00000%  \n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EccQueryLine(c.query, c.value, EccQueryCount(bins, c.query, c.value), c.blocks), c.line);
  // The percentage is cut to a whole number before it is printed with five decimals: 211 of 2112
  // is 9.99, shown as 9.00000.
  EXPECT_EQ(EccQueryLine(EccQuery::Equal, 1, 211, 2112), "Equal to Error Bit(0x01) have 211 block, 9.00000%  \n");
}

TEST(RdtEccViewTest, EditNumbers) {
  EXPECT_EQ(ParseEditInteger("300"), 300);
  // The parser does not limit the number to a byte; narrowing it afterwards keeps 300 - 256 = 44.
  EXPECT_EQ(static_cast<uint8_t>(*ParseEditInteger("300")), 44);
  EXPECT_EQ(ParseEditInteger(" $1F "), 31);
  EXPECT_EQ(ParseEditInteger("-2"), -2);
  for (const char* bad : {"", " ", "abc", "12x", "$", "0x"}) EXPECT_FALSE(ParseEditInteger(bad)) << bad;
  EXPECT_EQ(NotAnIntegerMessage("abc"), "'abc' is not a valid integer value");
}

TEST(RdtEccViewTest, CompareFilesAreReadUpToTheDie) {
  TempFolder folder;
  const auto write = [&](const char* name, size_t n) {
    std::ofstream out(folder.path() / name, std::ios::binary);
    // The bytes run from 1 to 7 and are never 0, so a zero in the result can't have come from the
    // file.
    for (size_t i = 0; i < n; ++i) out.put(static_cast<char>(i % 7 + 1));
    return folder.path() / name;
  };
  const auto shortFile = ReadCompareFile(write("short.raw", 10), 100);
  ASSERT_TRUE(shortFile);
  ASSERT_EQ(shortFile->size(), size_t{kRdtEccScratchBytes});
  EXPECT_EQ((*shortFile)[9], 9 % 7 + 1);
  EXPECT_EQ((*shortFile)[10], 0) << "past the file";
  const auto longFile = ReadCompareFile(write("long.raw", 9000), 100);
  ASSERT_TRUE(longFile);
  EXPECT_EQ((*longFile)[99], 99 % 7 + 1);
  EXPECT_EQ((*longFile)[100], 0) << "past the die's blocks";
  EXPECT_EQ(ReadCompareFile(write("big.raw", 9000), 60000)->at(8192), 0) << "8,192 blocks at most";
  EXPECT_FALSE(ReadCompareFile(folder.path() / "missing.raw", 100));
}

}  // namespace
