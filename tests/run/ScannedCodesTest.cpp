#include "run/production/ScannedCodes.h"

#include <gtest/gtest.h>

#include <set>

TEST(ScannedCodes, SerialVerdictTable) {
  using V = ScanVerdict;
  struct Case { const char* text; bool decimal; V verdict; } cases[] = {
      {"YJ_123456789", false, V::Good},
      {"YJ_12345ABCF", false, V::Good},
      {"YJ_12345abcf", false, V::BadFormat},  // lower-case hex
      {"YJ_12345ABCG", false, V::BadFormat},
      {"YJ_12345ABCF", true, V::BadFormat},   // decimal: no letters
      {"YJ_123456789", true, V::Good},
      {"YX_123456789", false, V::BadFormat},  // fixed place differs
      {"YJ_12345678", false, V::Wait},        // shorter: more may come
      {"YJ_1234567890", false, V::TooLong},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckScannedSn(c.text, 12, "YJ_#########", c.decimal), c.verdict) << c.text;
  // A mask of another length never matches a text of the full length.
  EXPECT_EQ(CheckScannedSn("YJ_123456789", 12, "YJ_####", false), V::BadFormat);
  // '%' places are not filled by a scan: they must match as they stand.
  EXPECT_EQ(CheckScannedSn("A%1", 3, "A%#", false), V::Good);
}

TEST(ScannedCodes, WwnVerdictTable) {
  using V = ScanVerdict;
  EXPECT_EQ(CheckScannedWwn("0123456789abcDEF", 16), V::Good);
  EXPECT_EQ(CheckScannedWwn("0123456789abcDEG", 16), V::BadFormat);
  EXPECT_EQ(CheckScannedWwn("0123456789abcDE", 16), V::Wait);
  EXPECT_EQ(CheckScannedWwn("0123456789abcDEF0", 16), V::TooLong);
  EXPECT_EQ(CheckScannedWwn("0123456789ABCDEF01", 18), V::BadFormat);  // more than the field holds
}

TEST(ScannedCodes, FocusAdvance) {
  uint8_t slots[16] = {5, 9, 0, 200, 3, 7};
  const std::set<int> shownPorts = {2, 4, 6, 10};
  auto shown = [&](int q) { return shownPorts.count(q) != 0; };
  FocusRules mapping{true, false, true, slots};
  EXPECT_EQ(NextScanPort(4, mapping, shown), 2);   // port 5 in slot 0: 9 hidden, 0 free, 200 out of range, then 3
  EXPECT_EQ(NextScanPort(2, mapping, shown), 6);   // port 3 in slot 4, then 7
  EXPECT_EQ(NextScanPort(6, mapping, shown), -1);  // last slot in use
  EXPECT_EQ(NextScanPort(10, mapping, shown), -1);  // not listed: nothing moves
  FocusRules pinned{true, true, true, slots};       // panels being moved: the plain order
  EXPECT_EQ(NextScanPort(4, pinned, shown), 6);
  FocusRules plain{false, false, true, slots};
  EXPECT_EQ(NextScanPort(6, plain, shown), 10);
  EXPECT_EQ(NextScanPort(10, plain, shown), -1);
  FocusRules none{false, false, false, slots};
  EXPECT_EQ(NextScanPort(2, none, shown), -1);
}
