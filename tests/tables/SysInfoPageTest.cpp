/*
 * Checks the byte layout of the system info page and of the loader pages, in both directions.
 * Geometry, option word and timing are written into a page and compared at fixed offsets; then a
 * page filled by the geometry writer and by direct stores is read back through ReadSysInfoPage.
 * The loader checks cover the signature, the page number table and the mask that names the loader
 * blocks. Pages and outputs often start with a marker value, so bytes that a function must leave
 * alone are tested as well as those it sets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "ImageTestSupport.h"
#include "tables/ImageBytes.h"
#include "tables/SysInfoPage.h"

using namespace image_bytes;

namespace {

using Page = std::array<uint8_t, kSysInfoPageBytes>;

Page FilledPage(uint8_t value) {
  Page page;
  page.fill(value);
  return page;
}

// The profile maps to a small code: 3, 4 and 10 give 3, 5 and 11 give 4. With {5, 1, 2, 1} the
// code 4 is joined by 0x38 from the other three options, giving 0x3C. A profile without a code
// makes the whole word 0, whatever the other options are.
TEST(SysInfoPage, OptionWord) {
  struct { DramOptions dram; uint16_t word; } cases[] = {
      {{0, 0, 0, 0}, 0},      {{3, 0, 0, 0}, 3},      {{4, 0, 0, 0}, 3},     {{5, 0, 0, 0}, 4},
      {{6, 0, 0, 0}, 0},      {{10, 0, 0, 0}, 3},     {{11, 0, 0, 0}, 4},    {{12, 0, 0, 0}, 0},
      {{255, 0, 0, 0}, 0},    {{5, 1, 2, 1}, 0x003C}, {{0, 2, 1, 2}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InfoPageOptionWord(c.dram), c.word) << int(c.dram.bDramProfile);
}

TEST(SysInfoPage, GoldenGeometryRecordAndTiming) {
  const FlashPartFacts f = GoldenTlcPart();
  Page page = FilledPage(0xEE);
  WriteInfoPageGeometry(f, {5, 1, 2, 1}, page);
  // Words are stored low byte first. The 0xEE at byte 10 is the page's fill, a gap the writer must
  // not touch, and the last two bytes are the option word 0x003C from {5, 1, 2, 1}.
  const uint8_t want[20] = {0x02, 0x02, 0x00, 0x08, 0x00, 0x09, 0x10, 0x00, 0x02, 0x02,
                            0xEE, 0x01, 0x1A, 0x04, 0x02, 0x81, 0x1E, 0x00, 0x3C, 0x00};
  EXPECT_EQ(0, std::memcmp(&page[kGeometryOffset], want, sizeof want));

  std::array<uint8_t, kTimingSetSize> timing;
  // Byte i holds i + 1 and goes to page offset 784 + i, so a written byte equals its offset less
  // 783: 808 holds 25. Source bytes 23 and 24 are not copied, which leaves 806 and 807 as they
  // were.
  std::iota(timing.begin(), timing.end(), uint8_t{1});
  WriteInfoPageTiming(timing, page);
  EXPECT_EQ(page[783], 0xEE);
  EXPECT_EQ(page[784], 1);
  EXPECT_EQ(page[805], 22);
  EXPECT_EQ(page[806], 0xEE);  // padding kept
  EXPECT_EQ(page[807], 0xEE);
  EXPECT_EQ(page[808], 25);
  EXPECT_EQ(page[923], 140);
  EXPECT_EQ(page[924], 0xEE);
}

TEST(SysInfoPage, LoaderPageSignature) {
  std::array<uint8_t, kLoaderPageBytes> page{};
  std::copy(kLoaderBlocksSignature.begin(), kLoaderBlocksSignature.end(), page.begin());
  EXPECT_TRUE(IsValidLoaderPage(page, kLoaderBlocksSignature));
  for (size_t i = 0; i < kPageSignatureSize; ++i) {
    // A fresh copy for each round, so exactly one bit differs from the valid signature.
    auto changed = page;
    changed[i] ^= 0x01;
    EXPECT_FALSE(IsValidLoaderPage(changed, kLoaderBlocksSignature)) << "byte " << i;
  }
  EXPECT_FALSE(IsValidLoaderPage(page, kLoaderConfigSignature));
}

TEST(SysInfoPage, PageNumberTable) {
  std::array<uint8_t, kLoaderPageBytes> page{};
  // Steps of 3 make the entries distinct, so a shifted or repeated entry is noticed: entry 2 is
  // 0x106, stored 4 bytes behind the table's start.
  for (size_t i = 0; i < kLoaderPageNoCount; ++i) PutU16(page, kLoaderPageNoOffset + 2 * i, static_cast<uint16_t>(0x100 + 3 * i));
  std::array<uint16_t, kLoaderPageNoCount> table{};
  CopySysPageNoTable(page, table);
  for (size_t i = 0; i < kLoaderPageNoCount; ++i) EXPECT_EQ(table[i], 0x100 + 3 * i);
}

// The low four bits count, lowest first, and the search stops at two: 0x0F gives blocks 0 and 1.
// 0xF0 gives none, and 0xF8 gives block 3 alone.
TEST(SysInfoPage, LoaderBlocksFromMask) {
  struct { uint8_t mask; int found; uint16_t first, second; } cases[] = {
      {0x0A, 2, 1, 3}, {0x0F, 2, 0, 1}, {0x04, 1, 2, 0x7777}, {0xF0, 0, 0x7777, 0x7777}, {0xF8, 1, 3, 0x7777},
  };
  for (const auto& c : cases) {
    Page page{};
    page[kLoaderMaskOffset] = c.mask;
    // The marker 0x7777 shows that an output slot without a matching bit is left as it was, so
    // callers must go by the returned count.
    std::array<uint16_t, 2> blocks{0x7777, 0x7777};
    EXPECT_EQ(GetFirstTwoMaskBits(page, blocks), c.found) << int(c.mask);
    EXPECT_EQ(blocks[0], c.first) << int(c.mask);
    EXPECT_EQ(blocks[1], c.second) << int(c.mask);
  }
}

TEST(SysInfoPage, ReadBack) {
  Page page{};
  FlashPartFacts f;
  f.bFlashKind = 3;
  f.bCellType = 3;
  f.wTotalBlock = 1980;
  f.wBlockPage = 1536;
  f.wPageSize = 16;
  f.bDiePerCE = 4;
  f.bPlaneNum = 4;
  f.bLDPCMode = 2;
  f.bFlashCnfg = 0x22;
  f.bFwChannelNum = 4;
  f.bFwBankNum = 1;
  f.bFlashAttr = 9;
  f.wDefRatio = 25;
  WriteInfoPageGeometry(f, {}, page);
  // These fields are stored straight into the page at their offsets, after the geometry call so
  // that it can't overwrite them.
  PutU16(page, 944 + 112, 66);
  PutU16(page, 944 + 100, 8);
  PutU16(page, 944 + 92, 3);
  PutU32(page, 944 + 148, 0x80000001);
  PutU32(page, 944 + 152, 0x00200003);
  for (size_t i = 0; i < 8; ++i) page[944 + 16 + i] = static_cast<uint8_t>(i + 10);
  for (size_t i = 0; i < 4; ++i) page[944 + 24 + i] = static_cast<uint8_t>(i + 20);
  // 17 characters without the closing zero, hence the explicit length when the text is compared
  // below.
  std::memcpy(&page[kSysTextOffset], "QVSSD system text", 17);
  const SysInfoPageFacts got = ReadSysInfoPage(page);
  EXPECT_EQ(got.bFlashKind, 3);
  EXPECT_EQ(got.bCellType, 3);
  EXPECT_EQ(got.wTotalBlock, 1980);
  EXPECT_EQ(got.wBlockPage, 1536);
  EXPECT_EQ(got.wPageSize, 16);
  EXPECT_EQ(got.bDiePerCE, 4);
  EXPECT_EQ(got.bPlaneNum, 4);
  EXPECT_EQ(got.bLDPCMode, 2);
  EXPECT_EQ(got.bFlashCnfg, 0x22);
  EXPECT_EQ(got.bFwChannelNum, 4);
  EXPECT_EQ(got.bFwBankNum, 1);
  EXPECT_EQ(got.bFlashAttr, 9);
  EXPECT_EQ(got.readEmptyThreshold, 66);
  EXPECT_EQ(got.wCEExtendBlock, 8);
  EXPECT_EQ(got.wDefRatio, 25);
  EXPECT_EQ(got.wRsvdRate, 3);
  EXPECT_EQ(got.functionWords.dwfunction_0, 0x80000001u);
  EXPECT_EQ(got.functionWords.dwfunction_1, 0x00200003u);
  EXPECT_EQ(got.bankRmp, (std::array<uint8_t, 8>{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(got.chRmp, (std::array<uint8_t, 4>{20, 21, 22, 23}));
  EXPECT_EQ(std::string(got.sysPageText.data(), 17), "QVSSD system text");
  EXPECT_FALSE(got.resetLoaderSignatures);
}

// ANT matches as a prefix, so ANTX counts too, while AN is too short. Of the TZ models shown 4413
// and 4415 match and 4414 doesn't, and the comparison is case-sensitive.
TEST(SysInfoPage, ControllerModelsThatUseTheStandardSignatures) {
  struct { const char* model; size_t len; bool reset; } cases[] = {
      {"ANT", 3, true}, {"ANTX", 4, true}, {"TZ4415", 6, true}, {"TZ4413", 6, true},
      {"TZ4414", 6, false}, {"AN", 2, false}, {"tz4415", 6, false},
  };
  for (const auto& c : cases) {
    Page page{};
    std::memcpy(&page[kControllerModelOffset], c.model, c.len);
    EXPECT_EQ(ReadSysInfoPage(page).resetLoaderSignatures, c.reset) << c.model;
  }
}

}  // namespace
