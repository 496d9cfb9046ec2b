#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "run/production/TestItems.h"
#include "settings/Edition.h"

namespace {

// Member initialisation saves the edition in force before the constructor body sets the new one.
// The destructor puts it back even when a failed ASSERT leaves the test early.
struct EditionGuard {
  explicit EditionGuard(settings::Edition e) : saved(settings::CurrentEdition()) { settings::SetEdition(e); }
  ~EditionGuard() { settings::SetEdition(saved); }
  settings::Edition saved;
};

TEST(TestItemTable, RowsTheRunAndTheResultFilesName) {
  struct Case {
    int row;
    const char* code;
    const char* failText;
    const char* itemName;
    const char* logTag;
  };
  const Case cases[] = {
      {0, "", "No Error", "", ""},
      {1, "M00", "Flash Module Fail", "Flash Module Test", "Module\t"},
      {13, "J00", "Check Tables Fail", "Check Tables", "Check Table\t"},
      {14, "S01", "SortingSATALine Fail", "Sorting SATA Link", ""},
      {22, "P34", "Keep Info Fail", "Keep Info Fail", ""},
      {35, "J00", "QC Check Tables Fail", "QC Check Tables", "QC Check Table\t"},
      {45, "", "", "", ""},
      {46, "K00", "Loader Block Fail", "", ""},
      {47, "T00", "Timeout", "", ""},
      {49, "J01", "Bad block is over", "", ""},
      {95, "M01", "Check Pair-Page fail", "Check Pair-Page", ""},
      {96, "M03", "Check Pair-Page fail", "Check Pair-Page", ""},
      {98, "P24", "Sorting Result Fail", "Sorting Result", ""},
      {103, "P33", "Dram Fail", "Dram Fail", ""},
  };
  // An ASSERT, because the loop below indexes up to row 103 and must not run on a shorter table.
  ASSERT_EQ(tbl_TestItem.size(), 104u);
  for (const Case& c : cases) {
    const TestItemInfo& r = tbl_TestItem[c.row];
    EXPECT_EQ(r.wNumber, c.row);
    EXPECT_STREQ(r.szCode, c.code) << c.row;
    EXPECT_STREQ(r.szFailText, c.failText) << c.row;
    EXPECT_STREQ(r.szItemName, c.itemName) << c.row;
    EXPECT_STREQ(r.szLogTag, c.logTag) << c.row;
  }
}

TEST(TestItemTable, EveryRowNumberedEveryTagTabEndedOnlyJ00Shared) {
  std::map<std::string, int> codes;
  for (size_t r = 0; r < tbl_TestItem.size(); ++r) {
    const TestItemInfo& row = tbl_TestItem[r];
    EXPECT_EQ(row.wNumber, r);
    const size_t tag = std::strlen(row.szLogTag);
    // For an empty tag, tag - 1 would wrap around to a huge index.
    if (tag) {
      EXPECT_EQ(row.szLogTag[tag - 1], '\t') << r;
    }
    // Rows 0 and 45 both have an empty code, which would otherwise count as a shared one.
    if (row.szCode[0]) ++codes[row.szCode];
  }
  for (const auto& [code, count] : codes) EXPECT_EQ(count, code == "J00" ? 2 : 1) << code;
}

TEST(TestItemTable, EarlierEditionLacksRow22) {
  ASSERT_EQ(tbl_TestItemEarlier.size(), 103u);
  for (size_t r = 0; r < tbl_TestItemEarlier.size(); ++r) EXPECT_EQ(tbl_TestItemEarlier[r].wNumber, r);
  EXPECT_STREQ(tbl_TestItemEarlier[21].szItemName, "Check Temperature");
  EXPECT_STREQ(tbl_TestItemEarlier[22].szCode, "Q00");
  // Past the row left out, each entry sits one lower: this text is row 46 in the current table and
  // 45 here.
  EXPECT_STREQ(tbl_TestItemEarlier[45].szFailText, "Loader Block Fail");
  EXPECT_STREQ(tbl_TestItemEarlier[46].szFailText, "Timeout");
  EXPECT_STREQ(tbl_TestItemEarlier[48].szFailText, "Bad block is over");
  EXPECT_STREQ(tbl_TestItemEarlier[74].szFailText, "Check Erase Count Fail");
  EXPECT_STREQ(tbl_TestItemEarlier[81].szFailText, "Get Smart Info Fail");
  EXPECT_STREQ(tbl_TestItemEarlier[97].szFailText, "Sorting Result Fail");
  EXPECT_STREQ(tbl_TestItemEarlier[102].szFailText, "Dram Fail");
}

TEST(TestItemTable, EditionRowAndTable) {
  {
    EditionGuard current(settings::Edition::Current);
    EXPECT_EQ(EditionTestItems().size(), 104u);
    EXPECT_EQ(EditionRow(46), 46);
  }
  // The block above has already ended its guard, so this one saves the edition the test began
  // with.
  EditionGuard earlier(settings::Edition::Earlier);
  EXPECT_EQ(EditionTestItems().size(), 103u);
  EXPECT_EQ(EditionRow(21), 21);
  EXPECT_EQ(EditionRow(22), -1);
  EXPECT_EQ(EditionRow(46), 45);
  EXPECT_EQ(EditionRow(98), 97);
  for (int r = 0; r < 104; ++r) {
    const int e = EditionRow(r);
    // Row 22 maps to -1, which must not be used as an index.
    if (e >= 0) {
      EXPECT_STREQ(tbl_TestItemEarlier[e].szFailText, tbl_TestItem[r].szFailText) << r;
    }
  }
}

TEST(TestItemTable, CodeOutsideTheTableHasADefinedRow) {
  for (int code : {104, -1, 255}) {
    EXPECT_FALSE(IsTestItemCode(code));
    const TestItemInfo r = TestItemRow(code);
    EXPECT_STREQ(r.szCode, "---");
    EXPECT_STREQ(r.szFailText, "Unknown Fail");
    EXPECT_STREQ(r.szItemName, "");
  }
  EXPECT_STREQ(TestItemRow(47).szCode, "T00");
}

TEST(ItemStatusText, ThreeStatesOnly) {
  EXPECT_STREQ(ItemStatusText(-1), "Fail");
  EXPECT_STREQ(ItemStatusText(0), "----");
  EXPECT_STREQ(ItemStatusText(1), "Pass");
  EXPECT_EQ(ItemStatusText(2), nullptr);
  EXPECT_EQ(ItemStatusText(-2), nullptr);
}

}  // namespace
