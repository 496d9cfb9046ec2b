/*
 * Tests how serial numbers are made from a mask, a counter and a time stamp, how the counters step
 * on afterwards, and which settings are reported as not fitting. Most tests are tables run through
 * one loop, with the mask or a label printed when a row fails. The order that matters is mask
 * first, then advance: a serial is rendered from the present counter, and the counter strings are
 * then changed in place for the next drive. The tests share no state, so each builds its own
 * rules, strings or reuse list.
 */
#include "run/production/SerialMask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SerialMask, MaskTable) {
  struct Case {
    const char* mask;
    const char* counter;
    const char* stamp;
    size_t length;
    // Each '#' takes the next counter digit from the left, each '%' the next stamp character, and
    // other characters are copied. "AB####%%%" with "123456" and "1A2B3C4" gives AB, 1234, 1A2;
    // the low digits 56 are dropped, so a mask with too few '#' can repeat serials.
    const char* expected;
  } cases[] = {
      {"AB####%%%", "123456", "1A2B3C4", 9, "AB12341A2"},
      {"YJ##########", "0000000001", "2222222", 12, "YJ0000000001"},
      {"YJ_", "0123456789", "2222222", 12, "YJ_"},                 // no '#': every drive the same
      {"AB######", "1234", "1A2B3C4", 12, "AB1234"},               // ends at the first '#' past the counter
      {"A%%%%%%%%B", "1", "1234567", 12, "A1234567"},              // and at the first '%' past the stamp
      {"YJ##########", "0000000001", "", 6, "YJ0000"},             // cut to SNLength
      {"0123456789012345678901234567890123456789XYZ", "", "", 60,  // the 40-byte buffer holds 39
       "012345678901234567890123456789012345678"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplySerialMask(c.mask, c.counter, c.stamp, c.length), c.expected) << c.mask;
}

// The end serial itself is already refused: with end "1000" the last one accepted is "0999". An
// accepted serial yields an empty refusal text.
TEST(SerialMask, EndSerialRefusesEqualAndAbove) {
  EXPECT_EQ(CheckEndSerial("0999", "1000"), EndSerialCheck::Below);
  EXPECT_EQ(EndSerialRefusal(EndSerialCheck::Below, 1, "0999"), "");
  EXPECT_EQ(EndSerialRefusal(CheckEndSerial("1000", "1000"), 1, "1000"), "Load SN = End SN,Port(1)Err(1000)");
  EXPECT_EQ(EndSerialRefusal(CheckEndSerial("1001", "1000"), 3, "1001"), "Load SN > End SN,Port(3)Err(1001)");
}

TEST(SerialMask, CountersTable) {
  CounterRules dec;
  // The rows start from these flags and alter one or two. The UID steps in hexadecimal even here,
  // 9 to A, since snDecimal governs the serial alone.
  dec.download = dec.snAutoInc = dec.snDecimal = dec.uidAutoInc = true;
  struct Case {
    const char* what;
    CounterRules rules;
    const char* serial;
    const char* uid;
    const char* serialAfter;
    const char* uidAfter;
  } cases[] = {
      {"decimal carries", dec, "0999", "000000009", "1000", "00000000A"},
      {"decimal wraps", dec, "9999", "00000000F", "0000", "000000010"},
      {"no download, nothing moves", [&] { auto r = dec; r.download = false; return r; }(), "0999", "1", "0999", "1"},
      {"inherited SN stays", [&] { auto r = dec; r.snInherit = true; return r; }(), "0999", "1", "0999", "2"},
      {"hex serial", [&] { auto r = dec; r.snDecimal = false; return r; }(), "00F9", "1", "00FA", "2"},
      {"barcode: only UID", [&] { auto r = dec; r.barCode = true; return r; }(), "0999", "1", "0999", "2"},
      {"barcode WWN: nothing", [&] { auto r = dec; r.barCode = r.wwnBarCode = true; return r; }(), "0999", "1", "0999", "1"},
  };
  for (const Case& c : cases) {
    // Fresh copies for each row, because AdvanceCounters changes both strings in place and keeps
    // their width, as in "9999" to "0000".
    std::string serial = c.serial, uid = c.uid;
    AdvanceCounters(c.rules, serial, uid);
    EXPECT_EQ(serial, c.serialAfter) << c.what;
    EXPECT_EQ(uid, c.uidAfter) << c.what;
  }
}

TEST(SerialMask, ThreeDrivesFromOneCounter) {
  CounterRules rules;
  rules.download = rules.snAutoInc = rules.snDecimal = true;
  std::string serial = "0999", uid = "0";
  std::vector<std::string> given;
  for (int k = 0; k < 3; ++k) {
    // Rendering comes before advancing, or the first drive would get SN1000 and 0999 would be
    // skipped. Afterwards the counter holds the next unused value, 1002.
    given.push_back(ApplySerialMask("SN####", serial, "", 12));
    AdvanceCounters(rules, serial, uid);
  }
  EXPECT_EQ(given, (std::vector<std::string>{"SN0999", "SN1000", "SN1001"}));
  EXPECT_EQ(serial, "1002");
}

TEST(SerialMask, ReuseListHandsOutNewFailuresFirst) {
  SerialReuseList list;
  list.Rebuild({"A1", "A2", "A3"});
  std::string sn;
  ASSERT_TRUE(list.Take(sn));
  EXPECT_EQ(sn, "A1");
  // Rebuilding puts the new entries ahead of the leftovers, drops A1, which was already taken, and
  // sets the index back to 0.
  list.Rebuild({"B1"});  // A2 and A3 were not handed out yet
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"B1", "A2", "A3"}));
  EXPECT_EQ(list.Index(), 0u);
  for (const char* expected : {"B1", "A2", "A3"}) {
    ASSERT_TRUE(list.Take(sn));
    EXPECT_EQ(sn, expected);
  }
  EXPECT_FALSE(list.Take(sn));
  EXPECT_EQ(list.Count(), 0u);

  // The list is empty here, so 130 new names meet the limit alone: S127 is the last one kept, and
  // S128 and S129 are lost.
  std::vector<std::string> many;
  for (int i = 0; i < 130; ++i) many.push_back("S" + std::to_string(i));
  list.Rebuild(many);
  EXPECT_EQ(list.Count(), SerialReuseList::kCapacity);
  EXPECT_EQ(list.Entries().back(), "S127");
}

TEST(SerialMask, SettingsRules) {
  EXPECT_TRUE(SerialMaskFindings("YJ_#########", "123456789", "999999999", 12).empty());
  EXPECT_EQ(SerialMaskFindings("YJ_#########", "YJ_123456789", "999999999", 12),
            std::vector<std::string>{"SN length(12) > 9"});
  // The mask has 2 + 1 + 8 + 3 = 14 characters, eight '%' and one '#'. The findings come out in a
  // fixed order, which the comparison also checks.
  EXPECT_EQ(SerialMaskFindings("AB#%%%%%%%%XYZ", "1", "12", 12),
            (std::vector<std::string>{"Mask length(14) > 12", "Timestamp(8) > 7", "End SN length(2) > 1"}));
}

TEST(SerialMask, SettingsCheckShowsTargetEvenWhenARuleBreaks) {
  struct Case {
    const char* mask;
    const char* serial;
    const char* end;
    size_t length;
    std::vector<std::string> findings;
    const char* target;
  } cases[] = {
      {"YJ_#########", "123456789", "999999999", 12, {}, "YJ_123456789"},
      {"YJ_#########", "YJ_123456789", "999999999", 12, {"SN length(12) > 9"}, "YJ_YJ_123456"},
      {"A%%%%%%%%B##", "12", "12", 12, {"Timestamp(8) > 7"}, "A1A2B3C4"},
      {"A%%%%%%%B###", "12", "12", 12, {}, "A1A2B3C4B12"},            // starts short: the target ends there
      {"YJ_##########", "1", "1", 12, {"Mask length(13) > 12"}, "YJ_1"},
      {"YJ_#########", "1", "1234567890", 12, {"End SN length(10) > 9"}, "YJ_1"},  // checked whatever bEndSN says
  };
  for (const Case& c : cases) {
    const SerialSettingsCheck check = CheckSerialSettings(c.mask, c.serial, c.end, c.length, "1A2B3C4");
    EXPECT_EQ(check.findings, c.findings) << c.mask;
    EXPECT_EQ(check.target, c.target) << c.mask;
  }
  // Lengths are full counts, not bytes that wrap.
  const std::string longMask(300, '#');
  // A byte would turn 300 into 44, which is still above 20, so the length and the text have to be
  // checked, not just that a finding exists.
  const SerialSettingsCheck wide = CheckSerialSettings(longMask, "1", "", 20, "");
  EXPECT_EQ(wide.maskLength, 300u);
  EXPECT_EQ(wide.findings.front(), "Mask length(300) > 20");
}
