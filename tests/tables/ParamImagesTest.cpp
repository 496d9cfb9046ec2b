/*
 * Checks the bytes of a flash info page, the helpers that feed it, and the larger parameter area
 * that holds such a page together with tables read from files. The page tests start from one
 * hand-made part and compare fixed offsets. The area tests give each source its own fill byte, so
 * the value found at an offset tells which source landed there. The MP lists have to be rebuilt
 * from the check boxes before the highest channel and CE are taken from them.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "ImageTestSupport.h"
#include "TempFolder.h"
#include "tables/ImageBytes.h"
#include "tables/ParamImages.h"

using namespace image_bytes;

namespace {

// One TLC part with two dies per CE, LDPC rate 2, four channels and two CEs.
InfoPageInput TlcPartInput() {
  InfoPageInput in;
  in.flash = GoldenTlcPart();
  InfoPageSettings& s = in.settings;
  s.bCwFormat = {3, 0, 0, 1, 1, 0, 0};
  s.RunSortingMode = 1;
  s.FwChannelSet = {0, 1, 2, 3};
  s.FwBankSet = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  s.bFunBitMap = 0x10;
  s.Channel = 4;
  s.Bank = 2;
  s.beNandClassification = 6;
  s.rdtEnSuperDie = 1;
  s.bThrottleTHRD = 80;
  s.bThrottleDiv = 3;
  in.mp.bCEMP_CB = {1, 1, 0, 0, 0, 0, 0, 0};
  in.mp.bCHMP_CB = {1, 1, 1, 1};
  in.mp.MPBank = 2;
  in.mp.MPChannel = 4;
  // The order of these two calls matters: the second reads the lists that the first one fills. The
  // check boxes and both counts must be set before either.
  RebuildMpLists(in.mp);
  RecomputeHighestChannelAndCe(in.mp);
  // These two entries land at page offsets 20 and 28 in the golden bytes, so the index into the
  // map is also the distance from offset 20.
  in.loaderBlockMap[0] = 0x03;
  in.loaderBlockMap[8] = 0x05;
  // Rising values, 1 upwards and 0x40 upwards, make a timing byte that is shifted by one place or
  // taken from the wrong set show up in the comparison.
  std::iota(in.gdpTiming.begin(), in.gdpTiming.end(), uint8_t{1});
  std::iota(in.bestTiming.begin(), in.bestTiming.end(), uint8_t{0x40});
  return in;
}

struct Expected {
  size_t offset;
  std::vector<uint8_t> bytes;
};

TEST(FlashInfoPage, GoldenBytesOfOnePart) {
  const InfoPageInput in = TlcPartInput();
  std::array<uint8_t, kFlashInfoPageSize> page;
  // The 0xEE fill exposes bytes that the builder leaves unwritten, since offsets without an
  // expected value must read zero.
  page.fill(0xEE);
  BuildFlashInfoPage(in, page);

  // Worked out by hand from the page layout for the part above.
  const Expected expected[] = {
      {0, {0x02, 0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09, 0x10, 0x00, 0x02, 0x02, 0x00, 0x00, 0x01, 0x02}},
      {16, {0x04, 0x02, 0x1E, 0x00, 0x03}},
      {28, {0x05}},
      {52, {0x03, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x03}},
      {64, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x08, 0xF0, 0x00}},
      {88, {0x01, 0x00, 0x90, 0x04, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x90, 0x01, 0xA0, 0x04, 0x00, 0x00}},
      {104, {0x1E, 0x00, 0x24, 0x00, 0x48, 0x00, 0x6C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55, 0x00, 0x00}},
      {120, {0x02, 0x00, 0x50, 0x02, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x50, 0x02, 0x60, 0x02, 0x00, 0x00,
             0x02, 0x00, 0x50, 0x02, 0xB0, 0x04, 0x00, 0x00, 0x02, 0x00, 0x50, 0x02, 0x00, 0x07, 0x00, 0x00}},
      {152, {0x01, 0x00, 0x80, 0x07, 0x30, 0x06, 0x00, 0x00}},
      {489, {0x05, 0x00, 0x0A, 0x0A, 0x10, 0x04, 0x02, 0x00, 0x03, 0x03, 0x03, 0x03, 0x00, 0x06, 0x21, 0x00,
             0x02, 0x50, 0x03, 0x00}},
  };
  // Offsets that no row names stay zero here and are compared as well, so a new field in the page
  // needs a new row.
  std::array<uint8_t, kFlashInfoPageSize> want{};
  for (const Expected& e : expected) std::copy(e.bytes.begin(), e.bytes.end(), want.begin() + e.offset);
  for (size_t i = 0; i < kTimingSetSize; ++i) {
    // Index 22 and 23 are page offsets 190 and 191 in the first set, 350 and 351 in the second.
    // The inputs there are not zero, so a straight copy of the whole set would fail.
    if (i == 22 || i == 23) continue;  // padding stays zero
    want[168 + i] = static_cast<uint8_t>(1 + i);
    want[328 + i] = static_cast<uint8_t>(0x40 + i);
  }
  for (size_t i = 0; i < page.size(); ++i) EXPECT_EQ(page[i], want[i]) << "offset " << i;
}

// Checked boxes are packed to the front, slots from the count onwards become 0xFF, and slots
// between the two keep their old value. With only channel box 1 checked and a count of 3, slots 1
// and 2 stay 9 and slot 3 is emptied. The highest number is the entry at count - 1, plus one: CE 3
// gives 4, and the kept channel 9 gives 10.
TEST(FlashInfoPage, MpListsKeepSlotsBetweenCheckedBoxesAndCount) {
  MpLists mp;
  mp.MPFwBankSet = {9, 9, 9, 9, 9, 9, 9, 9};
  mp.MPFwChannelSet = {9, 9, 9, 9};
  mp.bCEMP_CB = {1, 0, 0, 1, 0, 0, 0, 0};
  mp.bCHMP_CB = {0, 1, 0, 0};
  mp.MPBank = 2;
  mp.MPChannel = 3;
  RebuildMpLists(mp);
  RecomputeHighestChannelAndCe(mp);
  EXPECT_EQ(mp.MPFwBankSet, (std::array<uint8_t, 8>{0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(mp.MPFwChannelSet, (std::array<uint8_t, 4>{1, 9, 9, 0xFF}));
  EXPECT_EQ(mp.bMaxCENum, 4);
  EXPECT_EQ(mp.bMaxChNum, 10);
}

TEST(FlashInfoPage, MpCountsOutOfRangeGiveDefinedValues) {
  MpLists mp;
  mp.bCEMP_CB = {1, 1, 1, 1, 1, 1, 1, 1};
  mp.bCHMP_CB = {1, 1, 1, 1};
  // The starting 7 proves that a count of zero stores 0 and does not merely leave the old value
  // alone.
  mp.bMaxChNum = 7;
  mp.bMaxCENum = 7;
  RebuildMpLists(mp);  // counts 0: every slot empty
  RecomputeHighestChannelAndCe(mp);
  EXPECT_EQ(mp.MPFwBankSet, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(mp.bMaxChNum, 0);
  EXPECT_EQ(mp.bMaxCENum, 0);

  // Both counts are limited to the list length before they are used as an index: the last CE slot
  // holds 7 and gives 8, the last channel slot holds 3 and gives 4.
  mp.MPBank = 200;  // more than the list holds: the last slot counts
  mp.MPChannel = 9;
  RebuildMpLists(mp);
  RecomputeHighestChannelAndCe(mp);
  EXPECT_EQ(mp.bMaxCENum, 8);
  EXPECT_EQ(mp.bMaxChNum, 4);
}

// Bit channel * 8 + CE is set for each pair, and 0xFF entries add nothing. Channels 0 and 1 with
// CEs 0 and 1 set bits 0, 1, 8 and 9, which is 0x303.
TEST(FlashInfoPage, CeMask) {
  const std::array<uint8_t, 4> channels{0, 1, 0xFF, 0xFF};
  const std::array<uint8_t, 8> ces{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(CeMask(channels, ces), 0x00000303u);
  const std::array<uint8_t, 4> high{4, 0xFF, 0xFF, 0xFF};  // 4 * 8 + 1 wraps to bit 1
  EXPECT_EQ(CeMask(high, ces), 0x00000003u);
}

// The row for mode 1 agrees with the golden page, where bytes F0 00 at offset 74 are 240 with the
// low byte first. Mode 4 has no values of its own and writes zeros.
TEST(FlashInfoPage, LdpcModeValues) {
  struct { uint8_t mode; uint16_t at74, at106, at108, at110; } cases[] = {
      {0, 256, 37, 73, 109}, {1, 240, 36, 72, 108}, {2, 224, 36, 72, 108}, {3, 144, 35, 70, 104}, {4, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    InfoPageInput in = TlcPartInput();
    in.flash.bLDPCMode = c.mode;
    std::array<uint8_t, kFlashInfoPageSize> page{};
    BuildFlashInfoPage(in, page);
    EXPECT_EQ(GetU16(page, 74), c.at74) << int(c.mode);
    EXPECT_EQ(GetU16(page, 106), c.at106) << int(c.mode);
    EXPECT_EQ(GetU16(page, 108), c.at108) << int(c.mode);
    EXPECT_EQ(GetU16(page, 110), c.at110) << int(c.mode);
  }
}

// Shifts are rounded up to the next power of two. For blocks the input is divided by the dies
// first: 1024 / 2 = 512 gives 9, and 1000 / 1 gives 10 because 512 is too small. A cell type of 2
// divides the pages by three for kinds 2 and 3 but not for kind 0, whose 256 pages give 8. Zero
// dies or zero pages must not reach a division or a logarithm.
TEST(FlashInfoPage, Shifts) {
  struct { uint8_t kind, cell; uint16_t blocks; uint8_t dies; uint16_t pages; uint8_t blockShift, pageShift; } cases[] = {
      {2, 2, 1024, 2, 2304, 9, 10},  // TLC: a third of the pages (768)
      {2, 1, 1000, 1, 2304, 10, 12},
      {0, 2, 1024, 1, 256, 10, 8},
      {6, 0, 4096, 1, 1536, 12, 11},
      {7, 2, 1024, 1, 256, 10, 0},   // unknown kind: no page shift
      {1, 1, 1024, 0, 0, 0, 0},      // no dies, no pages: defined zero shifts
      {3, 2, 1, 1, 2, 0, 0},         // 2 / 3 = 0 pages
  };
  for (const auto& c : cases) {
    FlashPartFacts f;
    f.bFlashKind = c.kind;
    f.bCellType = c.cell;
    f.wTotalBlock = c.blocks;
    f.bDiePerCE = c.dies;
    f.wBlockPage = c.pages;
    EXPECT_EQ(InfoBlockShift(f), c.blockShift) << c.blocks << "/" << int(c.dies);
    EXPECT_EQ(InfoPageShift(f), c.pageShift) << c.pages;
  }
}

// Fixture with a complete set of inputs: three arrays in memory, seven table files on disk and the
// pair pages. A test changes only the file or the path it is about and then writes the area.
class ParamAreaTest : public ::testing::Test {
 protected:
  ParamAreaTest() {
    in.bankChRemap.fill(0x11);
    in.dieMapGdp.fill(0x22);
    in.infoPage.fill(0x33);
    // The sizes equal the room each table has in the image, for example 160 bytes from 2560 to
    // 2720. The rows also follow the image order, so the fill bytes 0xA1 to 0xA7 rise with the
    // offset.
    const std::pair<std::filesystem::path ParamTableFiles::*, std::pair<const char*, size_t>> files[] = {
        {&ParamTableFiles::opTal, {"op_map.map", 1024}},      {&ParamTableFiles::sdrCmdTal, {"cmd_sdr.map", 160}},
        {&ParamTableFiles::ddrCmdTal, {"cmd_ddr23.map", 160}}, {&ParamTableFiles::defaultOp, {"sdr_op.bin", 5760}},
        {&ParamTableFiles::defaultCmd, {"sdr_cmd.bin", 2560}}, {&ParamTableFiles::bestOp, {"ddr23_op.bin", 5760}},
        {&ParamTableFiles::bestCmd, {"ddr23_cmd.bin", 2048}},
    };
    uint8_t fill = 0xA1;
    for (const auto& [member, file] : files) {
      in.tableFiles.*member = folder / file.first;
      WriteBytes(folder / file.first, Filled(file.second, fill++));
    }
    for (size_t i = 0; i < kPairPageEntries; ++i) pairPage[i] = static_cast<uint16_t>(2 * i);
  }
  TempFolder folder;
  CapturedLog log;
  ParamAreaInput in;
  std::array<uint16_t, kPairPageEntries> pairPage{};
  // The 0x66 background makes bytes that were never written distinguishable from bytes that were
  // cleared to zero.
  std::vector<uint8_t> image = Filled(0x3C000, 0x66);
};

// The ranges cover the image except 20480 to 20736, because the pair pages hold changing values
// and are compared entry by entry. The logged addresses are hexadecimal: 340 is offset 832, where
// the channel remap starts, and 360 is offset 864, where the die map starts.
TEST_F(ParamAreaTest, GdpAreaLayout) {
  ASSERT_TRUE(WriteParamArea(image, in, ParamAreaKind::Gdp, pairPage));
  struct { size_t from, to; uint8_t value; } ranges[] = {
      {0, 832, 0x66},        {832, 864, 0x11},     {864, 928, 0x22},     {928, 1024, 0x66},
      {1024, 1536, 0x33},    {1536, 2560, 0xA1},   {2560, 2720, 0xA2},   {2720, 2880, 0xA3},
      {2880, 8640, 0xA4},    {8640, 11200, 0xA5},  {11200, 16960, 0xA6}, {16960, 19008, 0xA7},
      {19008, 20480, 0x66},  {20736, 0x3C000, 0x66},
  };
  for (const auto& r : ranges)
    for (size_t i = r.from; i < r.to; ++i) ASSERT_EQ(image[i], r.value) << "offset " << i;
  for (size_t i = 0; i < kPairPageEntries; ++i) ASSERT_EQ(GetU16(image, kPairPageOffset + 2 * i), 2 * i);
  EXPECT_TRUE(log.Has("340  CH3 11,11,11,11,11,11,11,11 \n"));
  EXPECT_TRUE(log.Has("360 _die_2_cech_GDP[0060] = 22, 22, 22, 22\n"));
  EXPECT_FALSE(log.Has("Over Space"));
}

// The same inputs as for the Gdp kind are passed, pair pages included, so the untouched 0x66 bytes
// show that the kind alone decides whether they are written.
TEST_F(ParamAreaTest, SortingAreaHasNoPairPagesAndNoMapLog) {
  ASSERT_TRUE(WriteParamArea(image, in, ParamAreaKind::Sorting, pairPage));
  for (size_t i = kPairPageOffset; i < kGdpParamAreaEnd; ++i) ASSERT_EQ(image[i], 0x66);
  EXPECT_FALSE(log.Has("340  CH"));
  EXPECT_FALSE(log.Has("_die_2_cech_GDP"));
}

// A table file of the wrong length or a missing one does not fail the write. The short file fills
// 100 bytes and the other 60 become zero, the long one is cut at 160 and logged with its address
// 0xaa0 = 2720, and the missing one leaves 2048 zeros.
TEST_F(ParamAreaTest, ShortLongAndMissingTableFiles) {
  WriteBytes(in.tableFiles.sdrCmdTal, Filled(100, 0xB2));
  WriteBytes(in.tableFiles.ddrCmdTal, Filled(161, 0xB3));  // one byte over its area
  in.tableFiles.bestCmd = folder / "missing.bin";
  ASSERT_TRUE(WriteParamArea(image, in, ParamAreaKind::Gdp, pairPage));
  for (size_t i = 2560; i < 2660; ++i) ASSERT_EQ(image[i], 0xB2);
  for (size_t i = 2660; i < 2720; ++i) ASSERT_EQ(image[i], 0x00) << i;
  for (size_t i = 2720; i < 2880; ++i) ASSERT_EQ(image[i], 0xB3);
  EXPECT_EQ(image[2880], 0xA4);  // the extra byte went nowhere
  for (size_t i = 16960; i < 19008; ++i) ASSERT_EQ(image[i], 0x00);
  EXPECT_TRUE(log.Has("######### Over Space - address : 0xaa0  - pFileName is " + in.tableFiles.ddrCmdTal.string() +
                      " , size = 160 , file size = 161 \n"));
  EXPECT_TRUE(log.Has("Read File fail \n"));
}

// The size is checked before the first byte is written, so a refused buffer is still unchanged.
// The same buffer is long enough for the Sorting kind.
TEST_F(ParamAreaTest, RefusesABufferTooSmallForTheArea) {
  std::vector<uint8_t> small = Filled(kGdpParamAreaEnd - 1, 0x66);
  EXPECT_FALSE(WriteParamArea(small, in, ParamAreaKind::Gdp, pairPage));
  EXPECT_EQ(small, Filled(kGdpParamAreaEnd - 1, 0x66));
  EXPECT_TRUE(WriteParamArea(small, in, ParamAreaKind::Sorting, pairPage));
}

}  // namespace
