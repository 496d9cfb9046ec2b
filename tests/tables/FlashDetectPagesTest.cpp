// The flash-module report and the flash parameter page as the auto-detect
// reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tables/FlashModuleReport.h"
#include "tables/FlashParamPage.h"

namespace {

// A report of a 2-channel, 4-bank drive, one failing die at CE 2 of
// channel 1, and the ID of CE 3 on channel 1.
std::vector<uint8_t> TwoByFourReport() {
  std::vector<uint8_t> r(512, 0);
  const uint8_t id[6] = {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00};
  std::memcpy(r.data(), id, 6);
  r[6] = 0x77;  // not a field
  // With four banks and two channels in use, only the first four entries of the bank list at 10
  // and the first two of the channel list at 18 count. The 9s and 7s behind them would be out of
  // range if they were read.
  r[7] = 2, r[8] = 4, r[9] = 8;
  const uint8_t banks[8] = {0, 1, 2, 3, 9, 9, 9, 9};
  std::memcpy(r.data() + 10, banks, 8);
  r[18] = 0, r[19] = 1, r[20] = 7, r[21] = 7;
  // Only the CE byte of each pair becomes 0xFF, which marks the entry empty; the channel byte
  // stays 0. That is why a CE patched into entry 0 is later reported with channel 0.
  for (int i = 0; i < 32; ++i) r[64 + 2 * i] = 0xFF;
  r[64 + 2 * 5] = 2, r[65 + 2 * 5] = 1;  // entry 5, not the first: empty ones do not end the list
  // ID records are 7 bytes long, eight to a channel, so CE 3 of channel 1 is record 1 * 8 + 3 =
  // 11, at byte 128 + 77 = 205.
  std::memcpy(r.data() + 128 + 7 * (1 * 8 + 3), id, 6);
  r[128 + 7 * (1 * 8 + 3) + 6] = 0x5A;
  return r;
}

TEST(FlashModuleReportTest, FieldsAtTheirOffsets) {
  const std::vector<uint8_t> bytes = TwoByFourReport();
  const auto info = ParseFlashModuleInfo(bytes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->abFlashID[1], 0xC3);
  EXPECT_EQ(info->bChNum, 2);
  EXPECT_EQ(info->bBankNum, 4);
  EXPECT_EQ(info->bCENum, 8);
  EXPECT_EQ(info->abBankList[3], 3);
  EXPECT_EQ(info->abChList[1], 1);
  EXPECT_EQ(info->abFailPos[5][0], 2);
  EXPECT_EQ(info->abFailPos[5][1], 1);
  EXPECT_EQ(info->abFailPos[4][0], 0xFF);
  EXPECT_EQ(info->abDieID[11][0], 0x2C);
  EXPECT_EQ(info->abDieID[11][6], 0x5A);
  EXPECT_EQ(info->abDieID[10][0], 0);
  EXPECT_EQ(FlashModuleReportFault(*info), "") << "entries past the counts are not looked at";
  EXPECT_FALSE(ParseFlashModuleInfo(std::span(bytes.data(), 511)));
}

TEST(FlashModuleReportTest, ReportsOutsideTheGeometryAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    const char* fault;
  };
  // Offsets 19 and 13 are the last channel and bank entries in use. Five channels or nine banks
  // would also bring the filler entries into reach, yet the count message is expected, so counts
  // have to be judged before the lists.
  const Case cases[] = {
      {"no channel", 7, 0, "The drive reports 0 channels (1 to 4 expected)."},
      {"five channels", 7, 5, "The drive reports 5 channels (1 to 4 expected)."},
      {"no bank", 8, 0, "The drive reports 0 banks (1 to 8 expected)."},
      {"nine banks", 8, 9, "The drive reports 9 banks (1 to 8 expected)."},
      {"channel 4 in use", 19, 4, "The drive's channel list names channel 4."},
      {"CE 8 in use", 13, 8, "The drive's CE list names CE 8."},
      {"failing CE 8", 64, 8, "The drive reports a failing die at CE 8, channel 0."},
      {"failing channel 4", 65 + 10, 4, "The drive reports a failing die at CE 2, channel 4."},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = TwoByFourReport();
    bytes[c.offset] = c.value;
    // Parsing must yield a value for these reports too; the range check is left to
    // FlashModuleReportFault.
    EXPECT_EQ(FlashModuleReportFault(*ParseFlashModuleInfo(bytes)), c.fault) << c.what;
  }
}

TEST(FlashParamPageTest, ModelOfOnfiAndJedecPagesOnly) {
  auto page = [](const char* tag) {
    std::vector<uint8_t> p(512, 0);
    std::memcpy(p.data(), tag, 4);
    std::memcpy(p.data() + 44, "MT29F4T08EULEEM4    ", 20);
    p[64] = 'X';  // past the model
    return p;
  };
  const std::string model = "MT29F4T08EULEEM4    ";
  FlashParamModel onfi = ReadFlashParamModel(page("ONFI"));
  EXPECT_EQ(onfi.kind, FlashParamKind::Onfi);
  EXPECT_EQ(std::string(onfi.model.data(), 20), model);
  EXPECT_EQ(ReadFlashParamModel(page("JESD")).kind, FlashParamKind::Jesd);
  // The tag must match in all four bytes and in case. The last one begins with a NUL, which the
  // fixed 4-byte memcpy still copies whole.
  for (const char* other : {"onfi", "JEDE", "\0NFI"}) {
    const FlashParamModel none = ReadFlashParamModel(page(other));
    EXPECT_EQ(none.kind, FlashParamKind::None) << other;
    EXPECT_EQ(none.model, (std::array<char, 20>{})) << other;
  }
  const std::vector<uint8_t> full = page("ONFI");
  // The model ends at 44 + 20 = 64, so 63 bytes fail even though the ONFI tag itself is there.
  EXPECT_EQ(ReadFlashParamModel(std::span(full.data(), 63)).kind, FlashParamKind::None) << "too short for the model";
}

}  // namespace
