/*
 * Checks table pages at byte level: signatures, the empty later-bad page, bitmap and work-buffer
 * offsets, the bounded PageWriter and the Opal image. Expected bytes are spelled out as hex text
 * and compared through ToHex, so a mismatch prints as readable rows of sixteen. Several buffers
 * start with a non-zero filler, which exposes both a stray write and a zero that was never
 * written. The tests share no state and can run in any order.
 */
#include "tables/TablePages.h"

#include <gtest/gtest.h>

#include "TableTestKit.h"

using namespace tables;
using namespace tables::testkit;

TEST(TablePages, SignaturesOfEveryKind) {
  // Twelve bytes, so a four-byte prefix in front of them makes a full 16-byte signature.
  const char* family = "52 51 34 37 56 41 30 56 30 30 30 00";  // "RQ47VA0V000", 0
  struct Case {
    int code;
    std::string golden;
  };
  const Case cases[] = {
      {0, std::string("E9 86 AA 55 ") + family},
      {4, std::string("45 79 AA 55 ") + family},
      {8, std::string("9E 68 55 AA ") + family},
      {12, std::string("41 56 AA 55 ") + family},
      {16, std::string("53 59 53 50 ") + family},                       // "SYSP"
      {20, "52 51 34 37 56 30 58 5F 50 41 52 5F 56 30 30 30"},          // "RQ47V0X_PAR_V000"
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> page(32, 0xEE);
    ASSERT_TRUE(SetTablePageSignature(page, c.code)) << c.code;
    EXPECT_EQ(ToHex(std::span(page).first(16)), ToHex(Hex(c.golden))) << c.code;
    EXPECT_EQ(page[16], 0xEE) << "writes only 16 bytes";
  }
  EXPECT_EQ(ToHex(LaterBadSignature()), ToHex(Hex(std::string("E8 DC 55 AA ") + family)));
  EXPECT_EQ(ToHex(OpalSignature()), ToHex(Hex(std::string("CA E5 BB 7A ") + family)));
}

TEST(TablePages, UnknownKindOrShortPageLeavesThePage) {
  std::vector<uint8_t> page(16, 0x11);
  // The accepted codes in the test above are 0 to 20 in steps of 4; these lie between, after and
  // before them.
  for (int code : {1, 3, 24, -4}) EXPECT_FALSE(SetTablePageSignature(page, code));
  std::vector<uint8_t> small(15, 0x11);
  EXPECT_FALSE(SetTablePageSignature(small, 0));
  EXPECT_EQ(page, std::vector<uint8_t>(16, 0x11));
  EXPECT_EQ(small, std::vector<uint8_t>(15, 0x11));
}

TEST(TablePages, ReadersAcceptOnlyTheExactSignature) {
  std::vector<uint8_t> page(64, 0);
  SetTablePageSignature(page, 8);
  EXPECT_TRUE(HasSignature(page, SignatureOf(PageKind::Remap)));
  EXPECT_FALSE(HasSignature(page, SignatureOf(PageKind::Defect)));
  for (size_t i = 0; i < 16; ++i) {
    // A fresh copy each round keeps exactly one bit wrong, so every one of the 16 bytes must take
    // part in the comparison.
    auto changed = page;
    changed[i] ^= 0x01;
    EXPECT_FALSE(HasSignature(changed, SignatureOf(PageKind::Remap))) << "byte " << i;
  }
}

TEST(TablePages, EmptyLaterBadPage) {
  // The 0x77 filler proves that the function itself clears the rest of the page.
  std::vector<uint8_t> page(64, 0x77);
  WriteEmptyLaterBadPage(page);
  ExpectPage(page,
             "E8 DC 55 AA 52 51 34 37 56 41 30 56 30 30 30 00"
             "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
             "CD AB",
             64);
}

TEST(TablePages, PartialGoodBitmapOffsets) {
  // Each expected offset equals 32 + 4 x records rounded up to a multiple of 64: 8 records give
  // 64, 9 give 68 and so 128, 440 give exactly 1792.
  const std::pair<size_t, size_t> cases[] = {{0, 64}, {8, 64}, {9, 128}, {24, 128}, {25, 192}, {440, 1792}};
  for (auto [records, offset] : cases) EXPECT_EQ(PartialGoodBitmapOffset(records), offset) << records;
}

TEST(TablePages, WriterNeverPassesThePageEnd) {
  std::vector<uint8_t> buffer(24, 0xEE);
  PageWriter w(std::span<uint8_t>(buffer).first(22));  // 6 bytes of room after the signature
  w.item(0xA0FB, 1, 2);
  EXPECT_FALSE(w.overflowed());
  w.pair(0x1111, 0x2222);  // needs 4, has 2
  EXPECT_TRUE(w.overflowed());
  // Two bytes would still fit here, so only the remembered overflow keeps this word out.
  w.word(0x3333);  // nothing more after an overflow
  // Words are stored low byte first. The last four EE are the two unused bytes of the span and the
  // two guard bytes behind it.
  EXPECT_EQ(ToHex(std::span(buffer).subspan(16)), "FB A0 01 02 EE EE EE EE");
}

TEST(TablePages, WorkBufferPlaces) {
  EXPECT_EQ(WorkBufferOffset(LoaderPage::Defect), kWorkDefect);
  EXPECT_EQ(WorkBufferOffset(LoaderPage::Early), kWorkEarly);
  EXPECT_EQ(WorkBufferOffset(LoaderPage::Remap), kWorkRemap);
  EXPECT_EQ(WorkBufferOffset(LoaderPage::VirtualRemap), kWorkVirtualRemap);
  EXPECT_EQ(WorkBufferOffset(LoaderPage::System), kWorkSystem);
  // The partial-good pages wait in the areas of logical pages 23-26.
  EXPECT_EQ(WorkBufferOffset(LoaderPage::MpSetting), kWorkPartialGood);
  // The area of logical page 56 ends exactly where the work buffer ends.
  EXPECT_EQ(WorkBufferOffset(56) + kWorkAreaSize, kWorkBufferSize);
}

TEST(TablePages, OpalImageKeepsItsFieldsInsideTheImage) {
  const std::vector<uint8_t> file = {1, 2, 3};
  const std::string_view psid = "PSID-TEXT";
  OpalImage big = BuildOpalImage(4096, file, "MSID", &psid);
  ASSERT_TRUE(big.complete);
  ASSERT_EQ(big.bytes.size(), 16u * 4096);
  EXPECT_EQ(ToHex(std::span(big.bytes).first(24)),
            ToHex(Hex("CA E5 BB 7A 52 51 34 37 56 41 30 56 30 30 30 00 03 00 00 00 01 02 03 5A")));
  // Reading it as a C string also requires a zero after the text, since the filler is 0x5A.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&big.bytes[8260])), "MSID");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&big.bytes[8404])), "MSID");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&big.bytes[65492])), "PSID-TEXT");
  // Filler again 32 bytes on, so the MSID field may not spread further.
  EXPECT_EQ(big.bytes[8260 + 32], 0x5A);

  // 2 KB pages make a 32 KB image: the PSID place lies outside it.
  OpalImage small = BuildOpalImage(2048, file, "MSID", &psid);
  // 16 x 2048 is 32768, below the PSID offset 65492; the image keeps its full size and only the
  // flag tells.
  EXPECT_FALSE(small.complete);
  EXPECT_EQ(small.bytes.size(), 16u * 2048);
}
