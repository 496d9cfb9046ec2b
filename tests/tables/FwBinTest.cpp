/*
 * Checks how a system firmware bin is split into code parts, code banks, a version and a customer
 * ID, and which message a damaged file gets. The bin tests make their files with SysBinBuilder,
 * patch single bytes where a case needs it, and hand them to Parse. Code starts at 0x1000 and the
 * parts follow one another, unless a mark behind a part stretches it to whole blocks of 0x4000
 * bytes. The version text is more than a label, since it decides which part layout is read.
 */
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "tables/FwBin.h"

namespace {

SysBinParse Parse(const std::vector<uint8_t>& bytes, bool banks = false) {
  return ParseSysFwBin(bytes, SysBinOptions{banks}, "SYS/TEST.bin");
}

TEST(FwVersionText, SplitsIntoSevenFields) {
  // The 18 digits are cut by widths 1, 2, 3, 3, 5, 2 and 2: 3, 12, 345, 678, 90123, 02, 21. The
  // numeric fields lose leading zeros, the display form keeps them.
  const VersionParse v = ParseFwVersionText("312345678901230221");
  ASSERT_TRUE(v.version);
  EXPECT_EQ(v.version->svnMajorVersion, 3);
  EXPECT_EQ(v.version->ifVersion1, 2);
  EXPECT_EQ(v.version->ifVersion2, 21);
  EXPECT_EQ(v.version->DisplayForm(), " (3.12.345.678.90123.02.21)");
}

TEST(FwVersionText, EmptyAndUnreadableTexts) {
  EXPECT_FALSE(ParseFwVersionText("").version);
  EXPECT_TRUE(ParseFwVersionText("").error.empty());
  // The explicit length carries the leading NUL into the view; a text that starts with NUL counts
  // as empty, not as an error.
  EXPECT_TRUE(ParseFwVersionText(std::string_view("\0abc", 4)).error.empty());
  // In turn: a major that is no digit, a letter in the last field, a text that stops after 14
  // characters before both interface versions, and one that stops after 16 before the second.
  for (const char* bad : {"X12345678901230221", "3123456789012302x1", "31234567890123", "3123456789012302"})
    EXPECT_FALSE(ParseFwVersionText(bad).error.empty()) << bad;
}

TEST(SysFwBin, VersionSelectsTheOldLayout) {
  SysBinBuilder bin;
  bin.partLengths = {0x800};
  // Interface version 02.21 picks the old layout; the same text with 01.21, used further down, is
  // read through the normal table.
  bin.version = "312345678901230221";
  std::vector<uint8_t> bytes = bin.Build();
  bytes[672] = 1;                          // old-layout part count
  SysBinBuilder::Put32(bytes, 716, 0x1080);  // its code offset
  const SysBinParse r = Parse(bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.info.oldRsaLayout);
  ASSERT_EQ(r.info.parts.size(), 1u);
  EXPECT_EQ(r.info.parts[0].dwBinCodeOffset, 0x1080u);
  // The builder wrote 0x800 at byte 20 only, so the old layout takes its count and offset from its
  // own area but the length still from the normal table.
  EXPECT_EQ(r.info.parts[0].dwCodePartLenth, 0x800u);
}

TEST(SysFwBin, EmptyVersionLeavesNumbersUnset) {
  SysBinBuilder bin;
  bin.partLengths = {0x800};
  bin.customerId = 0xC0FFEE01;
  const SysBinParse r = Parse(bin.Build());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.info.version);
  EXPECT_FALSE(r.info.oldRsaLayout);
  EXPECT_EQ(r.info.customerId, 0xC0FFEE01u);
}

TEST(SysFwBin, PartsMarkedAaAaSpanWholeCodeBlocks) {
  SysBinBuilder bin;
  bin.partLengths = {0x5000, 0x3000};
  bin.version = "312345678901230121";
  bin.tail = 0x3000;
  std::vector<uint8_t> plain = bin.Build();
  const SysBinParse r1 = Parse(plain);
  ASSERT_TRUE(r1.ok) << r1.error;
  EXPECT_EQ(r1.info.parts[0].dwBinCodeOffset, 0x1000u);
  EXPECT_EQ(r1.info.parts[0].dwCodePartSpan, 0x5000u);
  EXPECT_EQ(r1.info.parts[1].dwBinCodeOffset, 0x6000u);

  std::vector<uint8_t> marked = plain;
  // Part 0 ends at 0x1000 + 0x5000 = 0x6000. Two 0xAA bytes there round its span up to two blocks,
  // 0x8000, and push part 1 to 0x9000. The tail of 0x3000 leaves just enough room for that.
  marked[0x6000] = marked[0x6001] = 0xAA;
  const SysBinParse r2 = Parse(marked);
  ASSERT_TRUE(r2.ok) << r2.error;
  EXPECT_EQ(r2.info.parts[0].dwCodePartSpan, 0x8000u);
  EXPECT_EQ(r2.info.parts[1].dwBinCodeOffset, 0x9000u);
  EXPECT_EQ(r2.info.parts[0].probe, (std::array<uint8_t, 4>{0xAA, 0xAA, 0, 0}));
}

TEST(SysFwBin, LaterMarkedPartMovesToTheNextCodeBlock) {
  SysBinBuilder bin;
  bin.partLengths = {0x1000, 0x2000};
  bin.tail = 0x8000;
  std::vector<uint8_t> bytes = bin.Build();
  // The mark at 0x4000 belongs to part 1 alone, as part 0 ends at 0x2000, where the bytes are
  // zero. Part 1 both grows to a full block and gives up its packed start.
  bytes[0x2000 + 0x2000] = bytes[0x2001 + 0x2000] = 0xAA;  // after part 1 at 0x2000
  const SysBinParse r = Parse(bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.info.parts[1].dwBinCodeOffset, 0x5000u);  // 0x1000 + one code block
  EXPECT_EQ(r.info.parts[1].dwCodePartSpan, 0x4000u);
}

TEST(SysFwBin, CodeBanksFollowTheLastPart) {
  SysBinBuilder bin;
  bin.partLengths = {0x800, 0x400};
  bin.banks = {{1, 2}, {300, 301}};
  bin.tail = 0;
  const SysBinParse r = Parse(bin.Build(), true);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.info.banks.size(), 2u);
  EXPECT_EQ(r.info.banks[1].wFirstPage, 300);
  EXPECT_EQ(r.info.banks[1].wLastPage, 301);
  // 0x1000 + 0x800 + 0x400 = 0x1C00, and each bank takes 0x4000. With no tail the second bank ends
  // exactly at the end of the file, which must still be accepted.
  EXPECT_EQ(r.info.banks[0].dwBinCodeOffset, 0x1C00u);
  EXPECT_EQ(r.info.banks[1].dwBinCodeOffset, 0x5C00u);
  EXPECT_TRUE(Parse(bin.Build(), false).info.banks.empty());
}

TEST(SysFwBin, RefusedFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool banks;
    const char* message;
  };
  SysBinBuilder good;
  good.partLengths = {0x800};
  const std::vector<uint8_t> base = good.Build();
  auto with = [&](auto change) {
    std::vector<uint8_t> b = base;
    change(b);
    return b;
  };
  SysBinBuilder banks = good;
  banks.banks = {{1, 1}};
  // The base file has 0x1900 bytes and one part of 0x800 at 0x1000. A length of 0xFFFFFFFF has its
  // own row because 0x1000 plus it wraps to 0xFFF in 32 bits, which would seem to fit. One bank
  // from 0x1800 on would need a file of 0x5800 bytes.
  const Case cases[] = {
      {"wrong tag", with([](auto& b) { b[3] = 'x'; }), false, "The SYS/TEST.bin is not the SYS FW BIN file, please check it."},
      {"empty file", {}, false, "The SYS/TEST.bin is not the SYS FW BIN file, please check it."},
      {"header only", std::vector<uint8_t>(base.begin(), base.begin() + 144), false,
       "The SYS/TEST.bin is truncated (144 bytes), please check it."},
      {"17 parts", with([](auto& b) { b[15] = 17; }), false,
       "The SYS/TEST.bin lists 17 code parts, more than 16, please check it."},
      {"part past the end", with([](auto& b) { SysBinBuilder::Put32(b, 20, 0x10000); }), false,
       "The SYS/TEST.bin is truncated: code part 0 ends past the end of the file, please check it."},
      {"huge part", with([](auto& b) { SysBinBuilder::Put32(b, 20, 0xFFFFFFFF); }), false,
       "The SYS/TEST.bin is truncated: code part 0 ends past the end of the file, please check it."},
      {"bad version", with([](auto& b) { b[4822] = 'v'; b[4823] = 0; }), false,
       "The SYS/TEST.bin has an unreadable version text \"v\" has no decimal major and interface versions, "
       "please check it."},
      {"161 banks", with([](auto& b) { b[1520] = 161; }), true,
       "The SYS/TEST.bin lists 161 code banks, more than 160, please check it."},
      {"bank past the end", with([](auto& b) { b[1520] = 1; }), true,
       "The SYS/TEST.bin is truncated: its 1 code banks end past the end of the file, please check it."},
      {"old layout count", with([](auto& b) {
         const char v[] = "312345678901230221";
         std::copy(v, v + 18, b.begin() + 4822);
         // Byte 15 still says one part, so the 17 in the message can only come from the old
         // layout's own count.
         b[672] = 17;
       }), false, "The SYS/TEST.bin lists 17 code parts, more than 16, please check it."},
  };
  for (const Case& c : cases) {
    const SysBinParse r = Parse(c.bytes, c.banks);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.message) << c.what;
  }
  EXPECT_TRUE(Parse(banks.Build(), true).ok);
}

}  // namespace
