// The earlier edition's settings record against the current one: the fields it
// lacks, the ones that sit elsewhere, and a record of 11,702 bytes whose
// fields follow each other without gaps in the current record's order.
#include <string_view>

#include <gtest/gtest.h>

#include "settings/ApIniStateFields.h"

using settings::Edition;

TEST(EarlierRecordLayout, FieldsEachEditionHolds) {
  struct Row {
    std::string_view name;
    bool inCurrent, inEarlier;
    uint32_t earlierBytes;  // when the earlier edition has it
  };
  const Row rows[] = {
      {"PortIdentifyBuf", true, false, 0},
      {"BadInfo", true, false, 0},
      {"WWNBarCodeLength", true, false, 0},
      {"EnSmartC3Enable", true, false, 0},
      {"EnSmart05_Display", true, false, 0},
      {"EnSmartC3_Display", true, false, 0},
      {"EnSmartC4_Display", true, false, 0},
      {"bEnBinClass", true, false, 0},
      {"bForceInheritRDT", true, false, 0},
      {"KW_String", true, false, 0},
      {"bEnKWString", true, false, 0},
      {"wMptCusFunBitMap", true, false, 0},
      {"reserved_145263", true, false, 0},  // the unused byte after bRecoveryMode
      {"reserved_211362", true, false, 0},  // the two unused bytes before KW_String
      {"enSupport2T", false, true, 1},
      {"FWDPD", true, true, 540},
      {"enTestItemIndex", true, true, 44},
      {"bEnKeepFWDPD", true, true, 1},
      {"bRecoveryMode", true, true, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FindApIniField(r.name, Edition::Current) != nullptr, r.inCurrent) << r.name;
    const ApIniField* earlier = FindApIniField(r.name, Edition::Earlier);
    ASSERT_EQ(earlier != nullptr, r.inEarlier) << r.name;
    if (earlier) {
      EXPECT_EQ(earlier->bytes, r.earlierBytes) << r.name;
    }
  }
}

// enSupport2T and bEnKeepFWDPD take their places between the named fields.
TEST(EarlierRecordLayout, FieldsBetweenTheirNeighbours) {
  struct Row {
    std::string_view before, field, after;
  };
  const Row rows[] = {
      {"wMptFunBitMap", "enSupport2T", "wdelaySec"},
      {"dwSmart_05_Value", "bEnKeepFWDPD", "ToolPath"},
  };
  for (const Row& r : rows) {
    const ApIniField* before = FindApIniField(r.before, Edition::Earlier);
    const ApIniField* field = FindApIniField(r.field, Edition::Earlier);
    const ApIniField* after = FindApIniField(r.after, Edition::Earlier);
    ASSERT_TRUE(before && field && after) << r.field;
    EXPECT_EQ(before->earlierOffset + before->bytes, field->earlierOffset) << r.field;
    EXPECT_EQ(field->earlierOffset + field->bytes, after->earlierOffset) << r.field;
  }
}

TEST(EarlierRecordLayout, FieldsFollowEachOtherInTheCurrentOrder) {
  uint32_t end = 0, lastCurrent = 0;
  for (const ApIniField& f : kApIniStateFields) {
    if (!f.In(Edition::Earlier)) continue;
    EXPECT_EQ(f.earlierOffset, end) << f.name << ": no gap, no overlap";
    EXPECT_LT(f.earlierOffset, 65536u) << f.name;
    end = f.earlierOffset + f.bytes;
    if (f.In(Edition::Current)) {
      EXPECT_GE(f.offset, lastCurrent) << f.name << ": same order as the current record";
      lastCurrent = f.offset;
    }
  }
  EXPECT_EQ(end, 11702u);
  EXPECT_EQ(ApIniStateSize(Edition::Earlier), 11702u);
}
