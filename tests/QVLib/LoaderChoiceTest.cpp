// The choice of each die's loader block pair from the code-block table.
#include <gtest/gtest.h>

#include <cstring>

#include "QVLib/procedures/LoaderBlocks.h"

namespace {

// Three dies on channels 0-2 (bank 0), each mapped and with firmware bank 0.
LoaderChoiceInput ThreeDies(uint8_t d0, uint8_t d1, uint8_t d2) {
  LoaderChoiceInput in;
  in.channels = 4;
  in.banks = 1;
  // 0xFF marks a map position without a die and a bank without a firmware bank, so only the
  // entries set below count as present.
  std::memset(in.dieMap, 0xFF, sizeof in.dieMap);
  std::memset(in.fwBankSet, 0xFF, sizeof in.fwBankSet);
  in.fwBankSet[0] = 0;
  const uint8_t dies[3] = {d0, d1, d2};
  for (int ch = 0; ch < 3; ++ch) {
    // The table holds eight entries per channel, so bank 0 of channels 0, 1 and 2 lies at 0, 8 and
    // 16, where the tests read the results back.
    in.table[ch * 8] = dies[ch];
    in.dieMap[ch][0] = static_cast<uint8_t>(ch);
  }
  return in;
}

// Bits 0-3 of a die's byte are its code blocks, and a pair is a mask with two bits set. With chip
// revision 1 the whole drive gets one pair, the one held by the most dies: 0xF contains 0xA, so
// {0xF, 0xA, 0xA} gives 0xA three holders.
TEST(LoaderChoice, OnePairForTheDrivePicksTheMostHeldPair) {
  struct Case {
    const char* what;
    uint8_t dies[3];
    uint8_t expected;
  };
  const Case cases[] = {
      {"two dies hold 0x3, one 0x5", {0x3, 0x3, 0x5}, 0x3},
      {"tie between 0x5 and 0x6 goes to the lower index", {0x5, 0x6, 0x0}, 0x5},
      {"a die with all four blocks counts for every pair", {0xF, 0xA, 0xA}, 0xA},
  };
  for (const Case& c : cases) {
    LoaderChoiceInput in = ThreeDies(c.dies[0], c.dies[1], c.dies[2]);
    in.chipRevision = 1;
    const LoaderChoice out = ChooseLoaderBlocks(in, 0);
    EXPECT_TRUE(out.ok) << c.what;
    // The winner is written to each present die, even one that lacks part of it: in the first case
    // the 0x5 die also gets 0x3.
    for (int ch = 0; ch < 3; ++ch)
      if (c.dies[ch]) {
        EXPECT_EQ(out.status[ch * 8], c.expected) << c.what << " die " << ch;
      }
    EXPECT_EQ(out.lastPair, c.expected) << c.what;
  }
}

// With chip revision 2 each die is judged alone. 0xE has blocks 1, 2 and 3, so 0x3 and 0x5 fail
// for want of block 0, and 0x6 is chosen, given both as a mask and as block numbers {1, 2}.
TEST(LoaderChoice, PairPerDieTakesTheFirstWholePair) {
  LoaderChoiceInput in = ThreeDies(0xE, 0x9, 0x1);
  in.chipRevision = 2;
  const LoaderChoice out = ChooseLoaderBlocks(in, 0);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.status[0], 0x6);
  EXPECT_EQ(out.status[8], 0x9);
  EXPECT_EQ(out.status[16], 0x0) << "a single block is no pair";
  EXPECT_EQ(out.dieBlocks[0], (std::array<uint16_t, 2>{1, 2}));
  EXPECT_EQ(out.dieBlocks[8], (std::array<uint16_t, 2>{0, 3}));
  EXPECT_EQ(out.dieMapLdrBlk[0][1], 0x9);
  EXPECT_FALSE(ChooseLoaderBlocks(ThreeDies(0x1, 0x2, 0x0), 0).ok) << "no die with two blocks";
}

// The count sums the set bits over the dies: 0x3, 0x1 and 0x6 give 2 + 1 + 2 = 5, below 6. With
// one pair for the drive only the winner's blocks count, so 0x3, 0x3 and 0x5 masked by 0x3 also
// give 5.
TEST(LoaderChoice, ThresholdCountsCodeBlocks) {
  struct Case {
    const char* what;
    uint8_t dies[3];
    uint8_t threshold, chipRevision;
    bool qdp, reGet;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"three full dies reach 6", {0x3, 0x5, 0x6}, 6, 2, false, false, true, ""},
      {"a shortage", {0x3, 0x1, 0x6}, 6, 2, false, false, false,
       "Port(1)Code block not enougth, Threshold =6 > CB_Count = 5"},
      {"a shortage with re-get", {0x3, 0x1, 0x6}, 6, 2, false, true, true, ""},
      {"QDP needs two blocks whatever the threshold", {0x1, 0x0, 0x0}, 1, 3, true, false, false,
       "Port(1)Code block not enougth, Threshold = 2 > CB_Count = 1"},
      {"one pair for the drive, masked by the winner", {0x3, 0x3, 0x5}, 6, 1, false, false, false,
       "Port(1)Code block not enougth, Threshold =6 > CB_Count = 5"},
      {"an unknown revision chooses nothing and passes", {0x0, 0x0, 0x0}, 6, 7, false, false, true, ""},
  };
  for (const Case& c : cases) {
    LoaderChoiceInput in = ThreeDies(c.dies[0], c.dies[1], c.dies[2]);
    in.cbThreshold = c.threshold;
    in.chipRevision = c.chipRevision;
    in.qdp = c.qdp;
    in.reGetLdk = c.reGet;
    const LoaderChoice out = ChooseLoaderBlocks(in, 0);
    EXPECT_EQ(out.ok, c.ok) << c.what;
    EXPECT_EQ(out.shortageMessage, c.message) << c.what;
  }
}

TEST(LoaderChoice, BankWithoutFirmwareBankIsNotWrittenOutOfRange) {
  LoaderChoiceInput in = ThreeDies(0x3, 0x3, 0x3);
  in.chipRevision = 1;
  // Without a firmware bank there is no row of dieMapLdrBlk to fill: the choice still succeeds,
  // but every entry must stay zero.
  in.fwBankSet[0] = 0xFF;
  const LoaderChoice out = ChooseLoaderBlocks(in, 0);
  EXPECT_TRUE(out.ok);
  for (const auto& row : out.dieMapLdrBlk)
    for (uint8_t b : row) EXPECT_EQ(b, 0);
}

TEST(LoaderChoice, DieReadPositionTakesTheLastMatchingIndex) {
  uint8_t map[64];
  std::memset(map, 0xFF, sizeof map);
  map[2] = 0x21;   // channel 2, CE 0 names die PhCHCE 0x21
  map[13] = 0x21;  // and again at channel 1, CE 3: the last one wins
  const DiePosition pos = DieReadPosition(0x18, map);  // (0x8 x 4) | 0x1 = 0x21
  // A map index is CE x 4 + channel, so 13 splits into CE 3 and channel 1.
  EXPECT_EQ(pos.ch, 1);
  EXPECT_EQ(pos.ce, 3);
  const DiePosition none = DieReadPosition(0x00, map);
  EXPECT_EQ(none.ch, 0xFF);
  EXPECT_EQ(none.ce, 0xFF);
}

}  // namespace
