#include "tables/LoaderTableReads.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// Four channels of one die each, 32-byte pages; page role r sits on
// physical page 100 + r.
TableSettings FourChannels() {
  TableSettings s = SmallDrive();
  s.channels = 4;
  s.banks = 1;
  s.pageSize = 32;
  MapAllDies(s);
  return s;
}

struct FakeDrive {
  const TableSettings& s;
  // Copies that fail: (block, channel, die, page) -> result.
  std::vector<std::tuple<uint16_t, int, int, int, PageReadResult>> faults;
  std::vector<std::tuple<uint16_t, int, int, int>> reads;

  PageReadResult operator()(uint16_t block, int ch, int die, int page, std::span<uint8_t> buffer) {
    reads.emplace_back(block, ch, die, page);
    for (auto& [b, c, d, p, result] : faults)
      if (b == block && c == ch && d == die && p == page) return result;
    // The page lands in the channel's slot, as the drive's page read does.
    EXPECT_GE(buffer.size(), size_t(ch + 1) * s.pageSize);
    for (size_t i = 0; i < s.pageSize; ++i) buffer[size_t(ch) * s.pageSize + i] = uint8_t(page + block * 16 + ch);
    return PageReadResult::Success;
  }
};

LoaderReadSetup ReadSetup(std::vector<uint16_t>& roles) {
  roles.resize(128);
  for (size_t r = 0; r < roles.size(); ++r) roles[r] = uint16_t(100 + r);
  LoaderReadSetup setup;
  setup.port = 2;
  setup.loaderBlock[0] = 1;
  setup.loaderBlock[1] = 3;
  setup.pageOfRole = roles;
  return setup;
}

}  // namespace

TEST(LoaderTableReads, TriesEveryCopyUntilOneDieDeliversAllPages) {
  const TableSettings s = FourChannels();
  std::vector<uint16_t> roles;
  const LoaderReadSetup setup = ReadSetup(roles);
  CaptureSink sink;
  const TableLog log(0, nullptr, &sink);
  FakeDrive drive{s, {}, {}};
  // Block 1 unreadable everywhere; on block 3 channel 0 has one failing page.
  for (int ch = 0; ch < 4; ++ch)
    for (int l = 0; l < 4; ++l) drive.faults.emplace_back(1, ch, 0, 111 + l, PageReadResult::StatusFailed);
  drive.faults.emplace_back(3, 0, 0, 112, PageReadResult::ReadCommandFailed);

  std::vector<uint8_t> out(4 * s.pageSize, 0);
  auto reader = [&](uint16_t b, int c, int d, int p, std::span<uint8_t> buf) { return drive(b, c, d, p, buf); };
  ASSERT_TRUE(ReadLoaderTablePages(s, setup, 11, out, reader, log));
  // 16 failing reads of block 1, then channel 0 of block 3 (all four read
  // despite its failure), then channel 1 of block 3.
  EXPECT_EQ(drive.reads.size(), 16u + 4 + 4);
  EXPECT_EQ(drive.reads.back(), std::make_tuple(uint16_t(3), 1, 0, 114));
  for (int l = 0; l < 4; ++l) EXPECT_EQ(out[size_t(l) * s.pageSize], uint8_t(111 + l + 3 * 16 + 1)) << l;
  EXPECT_TRUE(sink.contains("[3] Read C:0 B:0 Page:112 Read Command Fail\n"));
  EXPECT_TRUE(sink.contains("[3] Read C:1 B:0 Page:114 Success\n"));
}

TEST(LoaderTableReads, SinglePageOfAnyChannelFitsTheOutput) {
  TableSettings s = FourChannels();
  s.dieMap[0] = kUnmappedDie;  // channel 0's die is never read
  std::vector<uint16_t> roles;
  const LoaderReadSetup setup = ReadSetup(roles);
  CaptureSink sink;
  FakeDrive drive{s, {{1, 1, 0, 123, PageReadResult::StatusCommandFailed}}, {}};
  std::vector<uint8_t> out(s.pageSize + 1, 0xEE);
  auto reader = [&](uint16_t b, int c, int d, int p, std::span<uint8_t> buf) { return drive(b, c, d, p, buf); };
  ASSERT_TRUE(ReadLoaderPage(s, setup, 23, std::span<uint8_t>(out).first(s.pageSize), reader,
                             TableLog(0, nullptr, &sink)));
  EXPECT_EQ(drive.reads.size(), 2u);
  EXPECT_EQ(std::get<1>(drive.reads[0]), 1);
  EXPECT_EQ(out[0], uint8_t(123 + 16 + 2));  // channel 2's slot
  EXPECT_EQ(out[s.pageSize], 0xEE);
  EXPECT_TRUE(sink.contains("Read C:1 B:0 Page:123 Sts Command Fail\n"));

  FakeDrive dead{s, {}, {}};
  for (int ch = 1; ch < 4; ++ch)
    for (uint16_t b : {1, 3}) dead.faults.emplace_back(b, ch, 0, 123, PageReadResult::StatusFailed);
  auto deadReader = [&](uint16_t b, int c, int d, int p, std::span<uint8_t> buf) { return dead(b, c, d, p, buf); };
  EXPECT_FALSE(ReadLoaderPage(s, setup, 23, out, deadReader, TableLog(0, nullptr, &sink)));
  EXPECT_EQ(dead.reads.size(), 6u);
}
