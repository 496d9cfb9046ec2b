// The Flash Setting page's rules over the flash list.
#include <gtest/gtest.h>

#include <cstring>

#include "run/settings/FlashPage.h"

namespace {

// Vendor 0 owns entries 0-29, vendor 1 entries 30-39, vendor 2 none.
class FlashPageTest : public ::testing::Test {
 protected:
  // The vendor table is global, so the values that the tests replace are saved first and put back
  // in TearDown. Vendor v owns the entries from VendorEndIndex[v] up to but not including
  // VendorEndIndex[v + 1]; three vendors therefore need four bounds.
  void SetUp() override {
    savedCount_ = FlashVendorCount;
    std::memcpy(savedEnds_, VendorEndIndex, sizeof savedEnds_);
    FlashVendorCount = 3;
    VendorEndIndex[0] = 0;
    VendorEndIndex[1] = 30;
    VendorEndIndex[2] = 40;
    // Equal to the bound before it, which leaves vendor 2 without entries.
    VendorEndIndex[3] = 40;
  }
  void TearDown() override {
    FlashVendorCount = savedCount_;
    std::memcpy(VendorEndIndex, savedEnds_, sizeof savedEnds_);
  }
  int32_t savedCount_ = 0;
  int32_t savedEnds_[4] = {};
};

// The position counts from the vendor's first entry: vendor 1 at 7 is 30 + 7 = 37. Position 10
// would be 40, past its last entry 39, and gives nothing. Vendor 3 equals the vendor count and is
// already out of range.
TEST_F(FlashPageTest, VendorAndPositionNameAnEntryOnlyInsideTheVendor) {
  const struct {
    int vendor, position;
    std::optional<int> index;
  } cases[] = {{0, 0, 0}, {1, 7, 37}, {1, 9, 39}, {1, 10, std::nullopt}, {2, 0, std::nullopt},
               {-1, 0, std::nullopt}, {0, -1, std::nullopt}, {3, 0, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(FlashListIndexOf(c.vendor, c.position), c.index) << c.vendor << "/" << c.position;
  // The reverse lookup always gives a vendor: a negative index falls to vendor 0.
  for (const auto& [index, vendor] : {std::pair{0, 0}, {29, 0}, {37, 1}, {39, 1}, {-5, 0}})
    EXPECT_EQ(VendorOfFlashIndex(index), vendor) << index;
}

}  // namespace

TEST(FlashPageTextTest, DetailLinesAndPartItem) {
  AP_Flash_t flash{};
  flash.bCellType = 2;
  flash.ucDiePerCE = 2;
  flash.wBlocks = 1000;
  flash.wPagesNum = 1152;
  // Held in units of 1024 bytes: 16 is printed as 16384.
  flash.wPageSize = 16;
  flash.wDieOffset = 0;
  // The printed rate is not the stored number: 1 reads RATE2, and 4 below has no name at all.
  flash.bLDPCRate = 1;
  EXPECT_EQ(FlashDetailLines(flash), (std::array<std::string, 3>{"Type: TLC, Die/CE: 2, TotalBlock: 1000",
                                                                  "BlockPage: 1152, PageSize: 16384",
                                                                  "DieOffset: 0(unit), LDPCMode: LDPC RATE2"}));
  flash.bCellType = 0;
  flash.bLDPCRate = 4;
  flash.wDieOffset = 65535;
  const auto odd = FlashDetailLines(flash);
  EXPECT_EQ(odd[0].rfind("Type: SLC,", 0), 0u);
  EXPECT_EQ(odd[2], "DieOffset: 65535(unit), LDPCMode: NO value");
  // An unknown cell type is shown as SLC, the same as type 0.
  flash.bCellType = 9;
  EXPECT_EQ(FlashDetailLines(flash)[0].rfind("Type: SLC,", 0), 0u);

  AP_FlashInfo_t entry{};
  std::memcpy(entry.sUniName, "B27A8T", 6);
  std::memset(entry.sFullName, 'F', sizeof entry.sFullName);  // unterminated: cut to its field
  entry.wCENum = 4;
  EXPECT_EQ(FlashPartItemText(entry), "B27A8T  /  " + std::string(32, 'F') + " (4CE)");
}

TEST(FlashPageTextTest, InterfacePositionsStatusLineAndNameFields) {
  // Stored code and position in the box. The order is not numeric, as 7 comes after 10, and a code
  // without a place gives nothing.
  const std::pair<uint8_t, std::optional<int>> codes[] = {{0, 0}, {1, 1}, {3, 2}, {8, 3}, {9, 4}, {10, 5}, {7, 6},
                                                          {2, std::nullopt}, {255, std::nullopt}};
  for (const auto& [code, position] : codes) EXPECT_EQ(FlashInterfacePosition(code), position) << int{code};
  EXPECT_EQ(FlashStatusLine(1, "B27A512GTLC", 4, 2), "[1]Flash: B27A512GTLC, Channel: 4, Bank: 2");
  char field[10];
  // Filled with x so that any byte the copy leaves untouched shows up.
  std::memset(field, 'x', sizeof field);
  CopyNameToField("ABCDEFGHIJKL", field, sizeof field);
  EXPECT_EQ(std::string(field), "ABCDEFGHI") << "cut to nine characters and its NUL";
  CopyNameToField("B27", field, sizeof field);
  // Comparing all ten bytes proves that the rest of the longer name is cleared, not just cut off
  // by a NUL.
  EXPECT_EQ(std::string(field, sizeof field), std::string("B27") + std::string(7, '\0'));
}

TEST(FlashPageTextTest, TestButtonCapacitiesOnBothBases) {
  // Channels and banks are not multiplied in: they matter only when one is 0, which turns each
  // text into "0". The decimal text is the binary figure times 1.073741824, so 240 gives 257.698,
  // shown as 257.70.
  const struct {
    float gib;
    uint8_t channels, banks;
    const char *binary, *decimal;
  } cases[] = {
      {240.0f, 4, 2, "240.00", "257.70"},
      {120.66f, 1, 1, "120.66", "129.56"},
      {0.5f, 2, 8, "0.50", "0.54"},
      {240.0f, 0, 2, "0", "0"},  // no channel in use
      {240.0f, 4, 0, "0", "0"},  // no bank in use
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gib << " " << int{c.channels} << "x" << int{c.banks});
    const CapacityTexts texts = TestButtonCapacityTexts(c.gib, c.channels, c.banks);
    EXPECT_EQ(texts.capacity1024, c.binary);
    EXPECT_EQ(texts.slc, c.binary);
    EXPECT_EQ(texts.capacity1000, c.decimal);
  }
  // The 1000-base figure is kept as a float of the extended product.
  EXPECT_EQ(TestButtonDecimalCapacity(240.0f), static_cast<float>(240.0L * 1.073741824L));
}
