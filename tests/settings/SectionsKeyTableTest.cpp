// The key tables as data: every row must reach a real field of the right
// kind, and the write orders must name keys the readers know.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/SectionFields.h"
#include "settings/ZaroduKeys.h"

using namespace settings;

namespace {

std::string Where(const KeyRow& row) { return "[" + row.sectionText + "] " + row.key; }

TEST(SectionsKeyTable, EveryRowReachesItsField) {
  for (Section section : kAllSections) {
    for (const KeyRow& row : KeyTable(section).rows) {
      SCOPED_TRACE(Where(row));
      if (row.dest.rec == Rec::None || row.dest.rec == Rec::Switch) continue;
      const FieldBytes field = FindFieldBytes(row.dest.rec, row.dest.field);
      ASSERT_TRUE(field) << "no field " << row.dest.field;
      EXPECT_TRUE(DestBytes(row.dest, row.count)) << "elements run past the field";
      switch (row.kind) {
        case KeyKind::Text:
          EXPECT_EQ(row.readSize, row.dest.width);
          EXPECT_EQ(field.elementSize, 1u) << "a text lands in a character field";
          break;
        case KeyKind::List:
        case KeyKind::HexList:
        case KeyKind::DieMap:
          EXPECT_GT(row.readSize, row.defText.size()) << "the default list fits its read";
          EXPECT_EQ(row.dest.width, field.elementSize);
          break;
        default:
          EXPECT_EQ(row.dest.width, field.elementSize);
          EXPECT_LE(row.dest.width, 8u);
      }
    }
  }
}

TEST(SectionsKeyTable, KeysAreUniqueWithinTheirHeader) {
  for (Section section : kAllSections) {
    std::set<std::string> seen;
    for (const KeyRow& row : KeyTable(section).rows)
      EXPECT_TRUE(seen.insert(row.sectionText + "/" + row.key).second) << Where(row);
  }
}

TEST(SectionsKeyTable, WriteOrdersNameReadKeysOnce) {
  for (Section section : kAllSections) {
    const SectionTable& table = KeyTable(section);
    std::set<std::string> seen;
    for (const WriteStep& step : table.writeOrder) {
      EXPECT_TRUE(table.Find(step.key)) << SectionName(section) << " writes unknown key " << step.key;
      EXPECT_TRUE(seen.insert(step.key).second) << SectionName(section) << " writes twice " << step.key;
    }
    // A row with a write form of its own is meant to be written.
    for (const KeyRow& row : table.rows)
      if (row.form != WriteForm::Default || row.writeIf) {
        EXPECT_TRUE(table.FindStep(row.key)) << Where(row);
      }
  }
}

// The counts the sections are known by: keys read and written per section
// (current edition), so a row lost or added by mistake shows.
TEST(SectionsKeyTable, SectionSizesMatchTheFileFormat) {
  struct Expected {
    Section section;
    size_t read;
    size_t written;
  };
  const Expected cases[] = {
      {Section::Setting, 83 + 15, 24 + 16},  // DevicePortNum_1..16 are one table line
      {Section::TestItems, 67, 44},
      {Section::DeviceSetting, 41 + 255, 29 + 256},  // IdentiyData000..255 are one line
      {Section::FlashSetting, 31 + 7 + 3 + 3, 34},
      {Section::FwSetting, 220, 151},
      {Section::RDT, 0, 135},  // both threshold key sets; a save writes one of them
      {Section::RDSetting, 41, 0},
  };
  for (const Expected& c : cases) {
    const SectionTable& table = KeyTable(c.section);
    if (c.read) {
      EXPECT_EQ(table.rows.size(), c.read) << SectionName(c.section);
    }
    size_t written = 0;
    for (const WriteStep& step : table.writeOrder) written += step.only != EditionOnly::Earlier;
    EXPECT_EQ(written, c.written) << SectionName(c.section);
  }
}

}  // namespace
