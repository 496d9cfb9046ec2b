/*
 * Feeds the flash list reader the fixture file and short texts built here, and checks the global
 * tables it fills, among them AP_FlashInfo, VendorEndIndex and sFlashIniVer. Those tables outlive
 * a test, so a test that relies on earlier content calls LoadFixture first. Texts go to
 * ReadFlashListText, often by way of OneVendor, and paths go to ReadFlashListIni. The result is 1
 * for a list taken over, 0 for refused content and -1 for a missing file.
 */
#include "settings/FlashList.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::filesystem::path kFixture = std::filesystem::path(PELTRIX_TEST_DATA) / "flashlist" / "Flash.ini";

// A flash list text with one vendor and the given part lines.
std::string OneVendor(const std::vector<std::string>& lines) {
  std::string text = "[Vendor]\r\nName00=V\r\n[V]\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    char key[32];
    // Part keys count up from Name000 with three digits, whereas vendor keys have two, as in
    // Name00.
    std::snprintf(key, sizeof key, "Name%03zu", i);
    text += std::string(key) + "=" + lines[i] + "\r\n";
  }
  return text;
}

// Holds 25 fields: two names, 22 numbers and the GPIO text. The run 1 to 6 fills the ID bytes, and
// the 2 and 3000 near the end go to wPlanes and dwPECycle.
const std::string kGoodLine = "P1 PartOne 1 2 2 1024 256 16 1 0 1 2 3 4 5 6 0 0 0 0 2 3000 3 0 G1";

// An ASSERT in a helper ends only the helper, so a failed load is reported but the calling test
// goes on.
void LoadFixture() {
  int32_t vendors = 0, parts = 0;
  ASSERT_EQ(ReadFlashListIni(kFixture, vendors, parts), 1);
}

// Copies the whole table rather than just the entries in use, so a comparison also notices a
// change past the end of the list.
std::vector<uint8_t> ListBytes() {
  const auto* p = reinterpret_cast<const uint8_t*>(AP_FlashInfo);
  return {p, p + sizeof AP_FlashInfo};
}

}  // namespace

// VendorEndIndex holds running totals behind a leading 0: with {0, 2, 4, 4}, Beta as the second
// vendor owns entries 2 and 3.
TEST(FlashList, ReadsTheFixtureWithVendorBoundaries) {
  int32_t vendors = -1, parts = -1;
  ASSERT_EQ(ReadFlashListIni(kFixture, vendors, parts), 1);
  EXPECT_EQ(vendors, 3);
  EXPECT_EQ(parts, 4);
  EXPECT_EQ(sFlashIniVer, "FL-2.07");
  EXPECT_STREQ(FlashVendorName[1], "Beta");
  // Gamma has no Name000: it owns no parts, its end equals the one before.
  EXPECT_EQ(std::vector<int32_t>(VendorEndIndex, VendorEndIndex + 5), (std::vector<int32_t>{0, 2, 4, 4, 0}));

  const AP_FlashInfo_t& e = AP_FlashInfo[1];
  EXPECT_STREQ(e.sUniName, "N18A4T");
  EXPECT_STREQ(e.sFullName, "N18A256GQLC");
  // The unary plus turns a byte field into an int, so a failure prints a number instead of a
  // character.
  EXPECT_EQ(+e.bCellType, 3);
  EXPECT_EQ(+e.wCENum, 2);
  EXPECT_EQ(+e.wPagesNum, 1536);
  EXPECT_EQ(+e.ucDiePerCE, 2);
  const uint8_t id[6] = {0x2C, 0xB4, 0x78, 0x32, 0xAA, 0x01};
  EXPECT_EQ(std::memcmp(e.abFlashID, id, 6), 0);
  EXPECT_EQ(+e.wExtendBlock, 16);
  EXPECT_EQ(+e.dwPECycle, 1500u);
  EXPECT_STREQ(e.GPIO, "GP02");
  // The sixth ID value spills its bits 8 to 23 into the two bytes behind it.
  EXPECT_EQ(AP_FlashInfo[3].abFlashID[5], 0xF2);
  EXPECT_EQ(AP_FlashInfo[3].abFlashIDHigh[0], 0x01);
  EXPECT_EQ(AP_FlashInfo[3].abFlashIDHigh[1], 0x00);
  // Entries past the list are zero.
  EXPECT_EQ(AP_FlashInfo[4].sUniName[0], '\0');
}

// A leading zero does not mean octal, so 0044 is 44 and not 36. Decimal stops at 2147483647, but
// hex may use all 32 bits, which is why 0xFFFFFFFF comes back as -1. Hex digits without a prefix,
// as in 2C, are refused.
TEST(FlashList, NumberTokensReadDecimalAndPrefixedHex) {
  struct Case {
    const char* token;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"44", true, 44},          {"0x2C", true, 44},        {"x2C", true, 44},   {"X2C", true, 44},
      {"0X2C", true, 44},        {"0044", true, 44},        {"0xFFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},                     {"2147483648", false, 0},
      {"0x100000000", false, 0}, {"2C", false, 0},          {"abc", false, 0},   {"0x", false, 0},
      {"x", false, 0},           {"", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(FlashTokenToInt(c.token, v), c.ok) << c.token;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.token;
    }
  }
}

TEST(FlashList, NumbersKeepToTheirFieldWidth) {
  // Cell type 300 keeps 44 and leaves wCENum alone; planes 258 stays 258 in
  // its 16-bit field; ID bytes keep their low byte, the sixth spills.
  const std::string line = "P1 PartOne 0x1FF 300 2 1024 256 16 1 0 0x1AA 2 3 4 5 0x123456 0 0 0 0 258 0x1FFFFFFFF 3 0 G1";
  int32_t vendors = 0, parts = 0;
  std::string error;
  // One number beyond 32 bits refuses the whole list; it is not cut to its field the way 300 is.
  ASSERT_EQ(ReadFlashListText(OneVendor({line}), vendors, parts, &error), 0) << "0x1FFFFFFFF overflows";
  const std::string fitted = "P1 PartOne 0x1FF 300 2 1024 256 16 1 0 0x1AA 2 3 4 5 0x123456 7 0 0 0 258 0xFFFFFFFF 3 0 G1";
  ASSERT_EQ(ReadFlashListText(OneVendor({fitted}), vendors, parts, &error), 1) << error;
  const AP_FlashInfo_t& e = AP_FlashInfo[0];
  EXPECT_EQ(+e.bFlashVendor, 0xFF);
  // 300 - 256 = 44, the low byte of the value.
  EXPECT_EQ(+e.bCellType, 44);
  EXPECT_EQ(+e.wCENum, 2);
  EXPECT_EQ(+e.abFlashID[0], 0xAA);
  EXPECT_EQ(+e.abFlashID[1], 2);
  EXPECT_EQ(+e.abFlashID[5], 0x56);
  // 0x123456 is spread low byte first: 0x56 in the sixth ID byte, then 0x34 and 0x12 here.
  EXPECT_EQ(+e.abFlashIDHigh[0], 0x34);
  EXPECT_EQ(+e.abFlashIDHigh[1], 0x12);
  EXPECT_EQ(+e.wExtendBlock, 7);
  EXPECT_EQ(+e.wPlanes, 258);
  EXPECT_EQ(+e.dwPECycle, 0xFFFFFFFFu);
}

TEST(FlashList, LongTextFieldsAreCutToTheirField) {
  // 79 characters is the longest field the reader takes, so these reach the cut instead of being
  // refused. The line comes to 217 characters, which also keeps it under the limit of 255.
  const std::string name79(79, 'N'), gpio79(79, 'G');
  const std::string line = name79 + " Full 1 2 2 1024 256 16 1 0 1 2 3 4 5 6 0 0 0 0 2 3000 3 0 " + gpio79;
  int32_t vendors = 0, parts = 0;
  ASSERT_EQ(ReadFlashListText(OneVendor({line}), vendors, parts), 1);
  EXPECT_EQ(std::string(AP_FlashInfo[0].sUniName), std::string(31, 'N'));
  EXPECT_STREQ(AP_FlashInfo[0].sFullName, "Full");
  EXPECT_EQ(std::string(AP_FlashInfo[0].GPIO), std::string(37, 'G'));
  EXPECT_EQ(AP_FlashInfo[0].bFlashVendor, 1) << "the field after the name is intact";
}

// The section has to be looked up by the full name of 22 characters. The stored name keeps 19 of
// them, and a lookup with that would miss the section and find no part.
TEST(FlashList, LongVendorNamesStillFindTheirSection) {
  const std::string text = "[Vendor]\r\nName00=AVendorNameOfTwentySix\r\n[AVendorNameOfTwentySix]\r\nName000=" + kGoodLine + "\r\n";
  int32_t vendors = 0, parts = 0;
  ASSERT_EQ(ReadFlashListText(text, vendors, parts), 1);
  EXPECT_EQ(parts, 1);
  EXPECT_STREQ(FlashVendorName[0], "AVendorNameOfTwenty");
}

TEST(FlashList, ABadFileIsRefusedAndThePreviousListStays) {
  // One line more than the limit; the vendor loop below likewise runs to 51 names through its <=.
  std::vector<std::string> manyLines(kMaxFlashParts + 1, kGoodLine);
  std::string fiftyOne = "[Vendor]\r\n";
  for (int i = 0; i <= kMaxFlashVendors; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "Name%02d", i);
    fiftyOne += std::string(key) + "=V" + std::to_string(i) + "\r\n";
  }
  struct Case {
    const char* what;
    std::string text;
  };
  // The list of 24 fields puts a good line before the short one, so a reader that stored parts as
  // it went would be caught. The overlong line has 66 + 200 + 1 = 267 characters, and the overlong
  // field is one character above the longest that is allowed.
  const std::vector<Case> cases = {
      {"no vendor", "[Vendor]\r\nName01=Skipped\r\n"},
      {"24 fields", OneVendor({kGoodLine, "P2 PartTwo 1 2 2 1024 256 16 1 0 1 2 3 4 5 6 0 0 0 0 2 3000 3 0"})},
      {"hyphen in a name", OneVendor({"N18A-B PartTwo 1 2 2 1024 256 16 1 0 1 2 3 4 5 6 0 0 0 0 2 3000 3 0 G"})},
      {"comma after an ID", OneVendor({"P2 PartTwo 1 2 2 1024 256 16 1 0 0x2C, 2 3 4 5 6 0 0 0 0 2 3000 3 0 G"})},
      {"word in a number field", OneVendor({"P2 PartTwo one 2 2 1024 256 16 1 0 1 2 3 4 5 6 0 0 0 0 2 3000 3 0 G"})},
      {"field of 80 characters", OneVendor({"P2 " + std::string(80, 'L') + " 1 2 2 1024 256 16 1 0 1 2 3 4 5 6 0 0 0 0 2 3000 3 0 G"})},
      {"line over 255 characters", OneVendor({kGoodLine + std::string(200, ' ') + "x"})},
      {"more than 500 parts", OneVendor(manyLines)},
      {"more than 50 vendors", fiftyOne},
  };
  for (const auto& c : cases) {
    LoadFixture();
    const std::vector<uint8_t> before = ListBytes();
    const std::string versionBefore = sFlashIniVer;
    // After a refusal the counts are those of the list still loaded, 3 and 4, so the -1 must be
    // overwritten even on failure.
    int32_t vendors = -1, parts = -1;
    std::string error;
    EXPECT_EQ(ReadFlashListText(c.text, vendors, parts, &error), 0) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(vendors, 3) << c.what;
    EXPECT_EQ(parts, 4) << c.what;
    EXPECT_TRUE(ListBytes() == before) << c.what;
    EXPECT_EQ(VendorEndIndex[2], 4) << c.what;
    EXPECT_EQ(sFlashIniVer, versionBefore) << c.what;
  }
}

TEST(FlashList, AMissingFileIsRefused) {
  LoadFixture();
  int32_t vendors = 0, parts = 0;
  std::string error;
  EXPECT_EQ(ReadFlashListIni(kFixture.parent_path() / "None.ini", vendors, parts, &error), -1);
  EXPECT_EQ(parts, 4);
  EXPECT_NE(error.find("None.ini"), std::string::npos);
}

TEST(FlashList, FindByNameIsExactAndReportsAnUnknownName) {
  LoadFixture();
  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {
      {"B27A8T", 0}, {"BIC4S", 3}, {"bic4s", kFlashPartNotFound}, {"BIC4", kFlashPartNotFound},
      {"", kFlashPartNotFound},  // the zeroed entries past the list never match
  };
  for (const auto& c : cases) EXPECT_EQ(FindFlashIndexByName(c.name), c.index) << c.name;

  const int32_t planes[] = {1, 2, 3, 4};
  EXPECT_EQ(FindIndexInTable(planes, 4, 4), 3);
  // A value that is not in the table gives index 0, the same result as a match on the first
  // element.
  EXPECT_EQ(FindIndexInTable(planes, 4, 8), 0);
}
