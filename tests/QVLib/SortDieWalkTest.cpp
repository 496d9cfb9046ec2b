// Die walks and result-block positions of the sorting readers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "QVLib/procedures/SortDieWalk.h"

namespace {

// A die-map byte: bits 0-1 channel, 2-4 bank, 5-6 LUN.
constexpr uint8_t Entry(int ch, int bank, int lun) { return uint8_t(ch | bank << 2 | lun << 5); }

// A 64-byte die map with four channels per slot: channel 2 of slot 9 is byte 38. It starts out
// with no dies, so a test sets only the entries it needs.
struct Map {
  std::array<uint8_t, 64> bytes;
  Map() { bytes.fill(kNoDie); }
  void Set(int channel, int slot, uint8_t entry) { bytes[size_t(slot) * 4 + size_t(channel)] = entry; }
  DieMapBytes Span() const { return DieMapBytes(bytes); }
};

std::vector<std::pair<int, int>> Order(const std::vector<MapDie>& dies) {
  std::vector<std::pair<int, int>> order;
  for (const MapDie& d : dies) order.push_back({d.channel, d.slot});
  return order;
}

TEST(SortDieWalk, OrdersSkipEmptyMapBytes) {
  Map map;
  map.Set(0, 0, Entry(0, 0, 0));
  map.Set(1, 0, Entry(1, 0, 0));
  map.Set(0, 1, Entry(0, 1, 0));
  map.Set(1, 1, kNoDie);
  map.Set(3, 7, Entry(3, 7, 0));
  map.Set(2, 9, Entry(2, 1, 1));  // past the summary's eight slots
  using P = std::vector<std::pair<int, int>>;
  // The two numbers limit channels and slots. Channels form the outer loop, so both dies of
  // channel 0 come before channel 1.
  EXPECT_EQ(Order(ChannelOuterWalk(map.Span(), 4, 10)), (P{{0, 0}, {0, 1}, {1, 0}, {2, 9}, {3, 7}}));
  EXPECT_EQ(Order(ChannelOuterWalk(map.Span(), 2, 1)), (P{{0, 0}, {1, 0}}));
  // Here slots form the outer loop and only the first eight are walked, which drops the die at
  // slot 9.
  EXPECT_EQ(Order(SlotOuterWalk(map.Span())), (P{{0, 0}, {1, 0}, {0, 1}, {3, 7}}));
}

// Two LUNs of banks 0-2 on one channel, the LUN-1 dies met before bank 2.
TEST(SortDieWalk, PositionsPerMode) {
  Map map;
  map.Set(0, 0, Entry(0, 0, 0));
  map.Set(0, 1, Entry(0, 1, 1));
  map.Set(0, 2, Entry(0, 2, 0));
  map.Set(0, 3, Entry(0, 2, 1));
  map.Set(1, 0, Entry(1, 0, 0));
  const auto dies = ChannelOuterWalk(map.Span(), 2, 4);
  // The strategy is taken by reference because the running one carries its highest bank from die
  // to die and is asked for it afterwards.
  auto positions = [&](ResultBlockPosition& strategy) {
    std::vector<std::pair<int, int>> out;
    for (const MapDie& d : dies) {
      const auto p = strategy.Of(d);
      out.push_back(p ? std::pair{p->channel, p->bank} : std::pair{-1, -1});
    }
    return out;
  };
  using P = std::vector<std::pair<int, int>>;
  // A LUN-0 die keeps its bank, and a die of a higher LUN goes to bank + m + 1. The current die
  // counts towards m: bank 1 of LUN 1 gives 1 + 1 + 1 = 3, before bank 2 has been met.
  RunningHighestBankPosition running;
  EXPECT_EQ(positions(running), (P{{0, 0}, {0, 3}, {0, 2}, {0, 5}, {1, 0}})) << "m is the highest bank so far";
  EXPECT_EQ(running.HighestBank(), 2);
  // The highest bank is known only after the full walk above. With m = 2 from the start, the same
  // die moves from 3 to 1 + 2 + 1 = 4.
  FinalHighestBankPosition final(running.HighestBank());
  EXPECT_EQ(positions(final), (P{{0, 0}, {0, 4}, {0, 2}, {0, 5}, {1, 0}})) << "m is the map's highest bank";
  // This strategy ignores the map byte and uses the die's channel and slot as they are.
  WalkPosition walk;
  EXPECT_EQ(positions(walk), (P{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}));
  NoPosition none;
  EXPECT_EQ(positions(none), (P(5, {-1, -1})));
}

TEST(SortDieWalk, StrategiesByWhatTheDriveRuns) {
  Map map;
  // The entry names channel 3 but sits at channel 1, slot 2, so the result shows whether a
  // strategy follows the map byte or the walk.
  map.Set(1, 2, Entry(3, 1, 1));
  const MapDie die = ChannelOuterWalk(map.Span(), 4, 4).at(0);
  auto at = [&](std::unique_ptr<ResultBlockPosition> s) {
    const auto p = s->Of(die);
    return p ? std::pair{p->channel, p->bank} : std::pair{-1, -1};
  };
  EXPECT_EQ(at(ReaderPosition(DriveRuns::Sorting)), (std::pair{3, 3}));
  EXPECT_EQ(at(ReaderPosition(DriveRuns::Gdp)), (std::pair{1, 2}));
  EXPECT_EQ(at(ReaderPosition(DriveRuns::Neither)), (std::pair{1, 2})) << "the reader reads as under GDP";
  EXPECT_EQ(at(CountingPosition(DriveRuns::Neither)), (std::pair{-1, -1})) << "the verdict reads no die";
  // The highest bank is passed in here, so the LUN-1 die lands at 1 + 6 + 1 = 8.
  EXPECT_EQ(at(ReadingPosition(DriveRuns::Sorting, 6)), (std::pair{3, 8}));
}

TEST(SortDieWalk, PositionsOutsideTheTableHaveNoBlock) {
  Map map;
  map.Set(0, 0, Entry(0, 7, 3));
  const MapDie die = ChannelOuterWalk(map.Span(), 1, 1).at(0);
  EXPECT_TRUE(FinalHighestBankPosition(7).Of(die)) << "bank 7 + 7 + 1 is the table's last bank";
  FinalHighestBankPosition final(8);
  EXPECT_FALSE(final.Of(die)) << "bank 7 + 8 + 1 lies past the 16 banks";
  // The walk strategy takes the slot as the bank, and slot 16 is one past the last bank, 15.
  MapDie far{0, 16, Entry(0, 0, 0)};
  WalkPosition walk;
  EXPECT_FALSE(walk.Of(far));
}

}  // namespace
