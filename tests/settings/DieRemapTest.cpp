// The die tables derived from the stored die map and LUN selection: the
// two worked layouts (unbalanced channels with one LUN a die; two channels
// with two LUNs a die through the logical channel and CE lists), and the
// settings record filled from its own choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "settings/ApIniState.h"
#include "settings/DieRemap.h"

namespace {

DieMapChoice EmptyChoice() {
  DieMapChoice c;
  std::memset(c.dieMap, 0xFF, sizeof c.dieMap);
  std::memset(c.lunMap, 0xFF, sizeof c.lunMap);
  std::memset(c.lunSet, 0, sizeof c.lunSet);
  for (uint8_t i = 0; i < 4; ++i) c.fwChannel[i] = i;
  for (uint8_t i = 0; i < 8; ++i) c.fwBank[i] = i;
  return c;
}

void AddDie(DieMapChoice& c, int ch, int ce, int luns) {
  c.dieMap[ch][ce] = 0x00;  // any in-use value
  c.lunMap[ch][ce] = static_cast<uint8_t>(luns);
  for (int l = 0; l < luns; ++l) c.lunSet[ch] |= 1u << (ce * 4 + l);
}

template <size_t N>
std::vector<uint8_t> Head(const uint8_t (&table)[N], size_t n) {
  return {table, table + n};
}
std::vector<uint8_t> Row(const uint8_t (&row)[8]) { return {row, row + 8}; }

constexpr uint8_t X = 0xFF;

TEST(DieRemapTest, UnbalancedChannelsOneLunADie) {
  DieMapChoice c = EmptyChoice();
  for (int ce : {0, 2}) AddDie(c, 0, ce, 1);
  for (int ce : {0, 1, 2, 3}) AddDie(c, 1, ce, 1);
  for (int ce : {1, 2, 5}) AddDie(c, 3, ce, 1);
  const DieTables t = DeriveDieTables(c, 8);
  EXPECT_EQ(t.dieNum, 9);
  EXPECT_EQ(t.lunNum, 9);
  EXPECT_EQ(Row(t.power[0]), (std::vector<uint8_t>{2, X, 3, X, X, X, X, X}));
  EXPECT_EQ(Row(t.power[1]), (std::vector<uint8_t>{2, 2, 3, 1, X, X, X, X}));
  EXPECT_EQ(Row(t.power[2]), (std::vector<uint8_t>(8, X)));
  EXPECT_EQ(Row(t.power[3]), (std::vector<uint8_t>{X, 2, 3, X, X, 1, X, X}));
  EXPECT_EQ(Row(t.remap[0]), (std::vector<uint8_t>{0x00, 0x02, 0x12, 0x13, X, X, X, X}));
  EXPECT_EQ(Row(t.remap[1]), (std::vector<uint8_t>{0x10, 0x11, 0x35, X, X, X, X, X}));
  EXPECT_EQ(Row(t.remap[2]), (std::vector<uint8_t>{0x31, 0x32, X, X, X, X, X, X}));
  EXPECT_EQ(Row(t.remap[3]), (std::vector<uint8_t>(8, X)));
  EXPECT_EQ(Head(t.dieToCechFw, 10), (std::vector<uint8_t>{0x00, 0x01, 0x07, 0x08, 0x05, 0x0B, 0x09, 0x17, 0x0D, X}));
  EXPECT_EQ(t.cechToDieFw[1], 1);
  EXPECT_EQ(t.cechToDieFw[7], 2);
  EXPECT_EQ(t.cechToDieFw[23], 7);
  EXPECT_EQ(Head(t.dieToCechGdp, 20), (std::vector<uint8_t>{0x00, 0x01, 0x07, X, 0x08, 0x05, 0x0B, X, 0x09, 0x17, X, X,
                                                             0x0D, X, X, X, X, X, X, X}));
  EXPECT_EQ(std::vector<bool>(t.chMap, t.chMap + 4), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(std::vector<bool>(t.ceMap, t.ceMap + 8), (std::vector<bool>{true, true, true, true, false, true, false, false}));
  // Rows by population (channel 1, 3, 0, 2), labelled by their rank.
  EXPECT_EQ(t.summary,
            "\nCH[0] |  (0)O  (1)O  (2)O  (3)O  (4)X  (5)X  (6)X  (7)X "
            "\nCH[1] |  (0)X  (1)O  (2)O  (3)X  (4)X  (5)O  (6)X  (7)X "
            "\nCH[2] |  (0)O  (1)X  (2)O  (3)X  (4)X  (5)X  (6)X  (7)X "
            "\nCH[3] |  (0)X  (1)X  (2)X  (3)X  (4)X  (5)X  (6)X  (7)X ");
  EXPECT_TRUE(t.notices.empty());
}

// No die in use: every table empty, no map box checked, the summary all X;
// the firmware list still takes the LUN boxes of recorded dies.
TEST(DieRemapTest, NoDieInUse) {
  DieMapChoice c = EmptyChoice();
  AddDie(c, 2, 3, 1);
  c.dieMap[2][3] = 0xFF;
  const DieTables t = DeriveDieTables(c, 8);
  EXPECT_EQ(t.dieNum, 0);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(Row(t.remap[ch]), (std::vector<uint8_t>(8, X)));
    EXPECT_EQ(Row(t.power[ch]), (std::vector<uint8_t>(8, X)));
    EXPECT_FALSE(t.chMap[ch]);
  }
  EXPECT_EQ(t.summary.find('O'), std::string::npos);
  EXPECT_EQ(t.dieToCechFw[0], 0x0E);
  EXPECT_EQ(t.dieToCechGdp[0], X);
}

// Selections the tables have no room for are left out with a notice, and
// nothing is written past a table.
TEST(DieRemapTest, SelectionsPastTheTables) {
  // All 128 LUNs of 32 dies of four LUNs: 64 of them fit the firmware list.
  DieMapChoice full = EmptyChoice();
  for (int ch = 0; ch < 4; ++ch)
    for (int ce = 0; ce < 8; ++ce) AddDie(full, ch, ce, 4);
  const DieTables t = DeriveDieTables(full, 8);
  EXPECT_EQ(t.lunNum, 128);
  EXPECT_EQ(Head(t.dieToCechFw, 4), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03}));
  EXPECT_EQ(t.dieToCechFw[63], 0x3F);
  EXPECT_EQ(t.cechToDieFw[64], X) << "LUN 2 of channel 0 CE 0 has no die number";
  ASSERT_FALSE(t.notices.empty());
  EXPECT_EQ(t.notices.front(), "64 selected LUNs do not fit the firmware die list of 64 dies: they are left out");
  // With 8 CEs, LUNs 2 and 3 fall past the image's 64 entries.
  EXPECT_EQ(t.notices.size(), 1u + 64u);
  EXPECT_EQ(t.notices[1], "LUN 2 of CH0 CE0 falls on index 64, past the die table of 64 entries: it is left out");
  // Index 13 is logged with decimal digits behind "0x".
  EXPECT_NE(std::find(t.log.begin(), t.log.end(), "Check index 0x13 \n"), t.log.end());
}

TEST(DieRemapTest, TwoLunsADieThroughTheLogicalLists) {
  DieMapChoice c = EmptyChoice();
  for (int ch : {0, 1})
    for (int ce : {0, 2}) AddDie(c, ch, ce, 2);
  const uint8_t channels[4] = {0, 1, X, X}, banks[8] = {0, 2, X, X, X, X, X, X};
  std::memcpy(c.fwChannel, channels, 4);
  std::memcpy(c.fwBank, banks, 8);
  const DieTables t = DeriveDieTables(c, 2);
  EXPECT_EQ(Head(t.dieToCechFw, 9), (std::vector<uint8_t>{0x00, 0x01, 0x08, 0x09, 0x20, 0x21, 0x28, 0x29, X}));
  EXPECT_EQ(Head(t.dieToCechGdp, 20), (std::vector<uint8_t>{0x00, 0x01, X, X, 0x08, 0x09, X, X, 0x20, 0x21, X, X, 0x28,
                                                             0x29, X, X, X, X, X, X}));
  // A die present but not used keeps its LUNs in the firmware list only.
  c.dieMap[1][2] = 0xEE;
  const DieTables unused = DeriveDieTables(c, 2);
  EXPECT_EQ(unused.dieNum, 3);
  EXPECT_EQ(unused.lunNum, 8);
  EXPECT_EQ(unused.power[1][2], X);
  EXPECT_EQ(Head(unused.dieToCechFw, 8), Head(t.dieToCechFw, 8));
  EXPECT_EQ(Head(unused.dieToCechGdp, 16), (std::vector<uint8_t>{0x00, 0x01, X, X, 0x08, 0x21, X, X, 0x20, X, X, X,
                                                                  0x28, X, X, X}))
      << "each position's column moves up before each slot moves left";
}

TEST(DieRemapTest, RecordTakesTheTablesOfItsOwnChoice) {
  auto state = std::make_unique<AP_INIState_t>();
  std::memset(state.get(), 0, sizeof *state);
  std::memset(state->bBank_Ch_UI, 0xFF, sizeof state->bBank_Ch_UI);
  std::memset(state->bLunMap, 0xFF, sizeof state->bLunMap);
  for (uint8_t ch = 0; ch < 4; ++ch) {
    state->bBank_Ch_UI[ch][0] = static_cast<uint8_t>(ch << 4);
    state->bLunMap[ch][0] = 1;
    state->FwChannelSet[ch] = ch;
  }
  for (uint8_t ce = 0; ce < 8; ++ce) state->FwBankSet[ce] = ce;
  const uint32_t lunSet[4] = {1, 1, 1, 1};
  std::memcpy(state->LunMapSet, lunSet, sizeof lunSet);
  SetDieReMapPara(*state, 1);
  EXPECT_EQ(state->bDieNumCount, 4);
  EXPECT_EQ(state->bLunNumCount, 4);
  for (uint8_t ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(state->bBank_Ch_Power[ch][0], 4);
    EXPECT_EQ(state->bBank_Ch_Remap[ch][0], ch << 4);
    EXPECT_EQ(state->b_die_2_cech_GDP[ch], ch);
    EXPECT_EQ(state->b_die_2_cech_FW[ch], ch);
  }
  EXPECT_EQ(state->b_die_2_cech_GDP[4], X);
}

}  // namespace

// The readers' page buffer holds a page for each channel of the part: a die
// the table puts on another channel is refused, naming the die and the part.
TEST(DieRemapTest, ADieOnAChannelThePartLacksIsRefusedSayingWhich) {
  DieMapChoice c = EmptyChoice();
  for (int ch : {0, 1}) AddDie(c, ch, 0, 2);
  const DieTables derived = DeriveDieTables(c, 1);
  std::array<uint8_t, 64> third{};
  third.fill(X);
  third[0] = 0x0B, third[1] = 0x01;  // CH3 CE2 where a walk meets CH0 first; CH1 CE0
  std::array<uint8_t, 64> farOut{};
  farOut.fill(X);
  farOut[0] = 0x00, farOut[63] = 0x63;  // LUN 3 of CH3 CE0 in the last place
  const struct {
    const uint8_t* table;
    int channels;
    std::string why;
  } cases[] = {
      {derived.dieToCechGdp, 2, ""},
      {derived.dieToCechGdp, 1, "The die map puts a die on CH1 (CE0, LUN 0), but the part has 1 channel."},
      {third.data(), 2, "The die map puts a die on CH3 (CE2, LUN 0), but the part has 2 channels."},
      {third.data(), 4, ""},
      {farOut.data(), 3, "The die map puts a die on CH3 (CE0, LUN 3), but the part has 3 channels."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.channels << " channels, first byte " << int{k.table[0]});
    EXPECT_EQ(DieOutsidePart(std::span<const uint8_t, 64>(k.table, 64), k.channels), k.why);
  }
}
