// The R/W test by percentage against simulated drives: spans and chunks,
// cycles, write-only, a drive whose data goes bad and one that leaves.
#include <functional>

#include "../sim/SimFixture.h"
#include "QVLib/channel/LbaAccess.h"
#include "run/engineering/RwPercentTest.h"

namespace {

// Writes the gauge calls into one list of strings, so a test compares their order across show,
// colour, maximum and position, not just their values.
struct RecordedProgress : RwTestProgress {
  void Show(bool visible) override { events.push_back(visible ? "show" : "hide"); }
  void SetCycleText(const std::string& text) override { events.push_back(text); }
  void SetColour(Colour colour) override {
    events.push_back(colour == Colour::Red ? "red" : "green");
    // The hook runs inside the call under test, after the event is noted, so a test can change the
    // drive at an exact point of the run.
    if (onColour) onColour(colour);
  }
  void SetMaximum(uint64_t maximum) override { events.push_back("max " + std::to_string(maximum)); }
  void SetPosition(uint64_t position) override {
    events.push_back(std::to_string(position));
    if (onPosition) onPosition(position);
  }
  std::vector<std::string> events;
  std::function<void(Colour)> onColour;
  std::function<void(uint64_t)> onPosition;
};

// 300 sectors make two chunks of 128 and a short one of 44, so the runs here also cover a last
// chunk that is not full.
class RwPercentTest : public SimPortTest {
 protected:
  void SetUp() override {
    SimPortTest::SetUp();
    platform::SetClockSpeedup(100);  // command time-outs stay 100 ms of real time
    sim::SimDriveConfig config;
    config.capacitySectors = 300;
    drive_ = Plug("rw", config);
  }
  bool Run(uint16_t percentage, uint8_t writeOnly, uint16_t cycles) {
    return RWTestPercentageWithProgress(kPort, buffer_.data(), percentage, writeOnly, cycles, progress_);
  }
  std::shared_ptr<sim::SimDrive> drive_;
  // Room for one full chunk of 512-byte sectors.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kRwChunkSectors * 512);
  RecordedProgress progress_;
};

// 33 percent of 1000 sectors is 330; anything above 100 percent is held to the capacity, so 150
// gives 1000.
TEST(RwPercentSpan, PercentagesOfTheCapacity) {
  EXPECT_EQ(RwTestSpan(1000, 0), 0u);
  EXPECT_EQ(RwTestSpan(1000, 33), 330u);
  EXPECT_EQ(RwTestSpan(1000, 99), 990u);
  EXPECT_EQ(RwTestSpan(1000, 100), 1000u);
  EXPECT_EQ(RwTestSpan(1000, 150), 1000u);
}

TEST_F(RwPercentTest, TheWholeDriveInChunksOf128WrittenAndReadBack) {
  EXPECT_TRUE(Run(150, 0, 2));
  using V = std::vector<std::string>;
  const V cycle = {"red", "max 300", "128", "256", "300", "green", "128", "256", "300"};
  V expected = {"show", "1/2"};
  expected.insert(expected.end(), cycle.begin(), cycle.end());
  expected.push_back("2/2");
  expected.insert(expected.end(), cycle.begin(), cycle.end());
  expected.insert(expected.end(), {"green", "hide"});
  EXPECT_EQ(progress_.events, expected);
  // Sector 299 is the last one, inside the short chunk; its first two bytes, low byte first, are
  // word 0 of the pattern.
  const auto stored = drive_->ReadStore(299, 1);
  EXPECT_EQ(stored[0] | stored[1] << 8, LbaPatternWord(299, 0));
}

TEST_F(RwPercentTest, WriteOnlyAndZeroCycles) {
  EXPECT_TRUE(Run(50, 1, 1));
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"show", "1/1", "red", "max 150", "128", "150", "green", "hide"}));
  // Half of 300 is 150, so sectors 0 to 149 are written and 150 is the first that must stay zero.
  EXPECT_EQ(drive_->ReadStore(150, 1), std::vector<uint8_t>(512, 0)) << "nothing past the span";
  progress_.events.clear();
  EXPECT_TRUE(Run(100, 0, 0));
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"show", "green", "hide"}));
}

TEST_F(RwPercentTest, BadDataFailsTheTestAndLaterCyclesSkipTheReadBack) {
  // Green is first shown between the write and read passes, so sector 200 is spoiled after it was
  // written. It lies in the second chunk, 128 to 255, which is why the read pass notes 128 and no
  // more.
  progress_.onColour = [this](RwTestProgress::Colour colour) {
    if (colour == RwTestProgress::Colour::Green) drive_->WriteStore(200, std::vector<uint8_t>(512, 0xEE));
  };
  EXPECT_FALSE(Run(100, 0, 2));
  const auto& e = progress_.events;
  // One read pass that stops at the bad chunk, then cycle 2 writes only.
  const std::vector<std::string> tail = {"green", "128", "2/2", "red", "max 300", "128", "256", "300", "green", "hide"};
  // Without this check a shorter list would put the start of the tail before the list's beginning.
  ASSERT_GE(e.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(e.end() - static_cast<ptrdiff_t>(tail.size()), e.end()), tail);
}

TEST_F(RwPercentTest, ADriveThatLeavesEndsAtTheFlushWithTheGaugeShown) {
  // The drive goes once the first chunk is noted, so neither 256 nor green nor hide may follow,
  // and cycles 2 and 3 never begin.
  progress_.onPosition = [this](uint64_t position) {
    if (position == 128) drive_->Unplug();
  };
  EXPECT_FALSE(Run(100, 0, 3));
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"show", "1/3", "red", "max 300", "128"}));
}

}  // namespace
