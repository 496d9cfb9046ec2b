// Every key the writers write survives a save and a load with the value its
// field held: the table is walked, not restated.
#include <map>
#include <vector>

#include "SectionsTestFixture.h"
#include "settings/SerialCounters.h"
#include "settings/SectionFields.h"
#include "settings/SectionIo.h"
#include "settings/ZaroduKeys.h"

using namespace settings;

namespace {

// Keys whose value steers how other keys are read or written: they get a
// value that lets every other key through.
const std::map<std::string, uint64_t> kSteeringValues = {
    {"SupportCustIniFilePath", 1},  // CustIniFilePath is written
    {"EnKeepPFormatSetting", 0},    // the six bad-block source keys stand as read
    {"EnCheckTemperature", 1},      // CheckMaxTemperatureValue is written
    {"EnSMARTCheck", 1},            // EnClearSMART stands as read
    {"SNDecimal", 0},               // serial number and UID keep letters
    {"UIDDecimal", 0},
    {"DramOnBoard", 1},             // forced to 1 at every load
    {"RunSortingMode", 0},          // the Sort threshold keys are in use
    {"ChecktproCount", 10},         // clamped to the 10 TproBlock entries
};

// The keys the writers only write when a key they never write allows it:
// a file that switches those on is loaded first, as a user's file would.
constexpr const char* kGatesFile =
    "[Setting]\nEnCustomizeIdentify=1\nEnFeatureSettingII_UI=1\nEnChangeID_UI=1\n\n"
    "[TestItems]\nEnCopyImage=1\n\n"
    "[DeviceSetting]\nEnVendorSpecific=1\n";

struct Written {
  const KeyRow* row;
  std::string value;            // as the writer puts it in the file
  std::vector<uint8_t> field;   // the field's bytes
};

std::vector<uint8_t> FieldOf(const KeyRow& row) {
  const FieldBytes bytes = DestBytes(row.dest, row.count);
  if (!bytes) return {static_cast<uint8_t>(LoadValue(row.dest))};  // a switch byte
  return {bytes.data, bytes.data + bytes.size};
}

void AssignPattern(const KeyRow& row, uint64_t seed) {
  if (auto steering = kSteeringValues.find(row.key); steering != kSteeringValues.end()) {
    StoreValue(row.dest, steering->second);
    return;
  }
  switch (row.kind) {
    case KeyKind::Text:
      StoreText(row.dest, ("T" + std::to_string(seed)).substr(0, row.dest.width - 1u));
      return;
    case KeyKind::DieMap:
    case KeyKind::List:
    case KeyKind::HexList: {
      const FieldBytes bytes = DestBytes(row.dest, row.count);
      for (size_t k = 0; k < bytes.size; ++k) bytes.data[k] = static_cast<uint8_t>(seed + k * 7);
      return;
    }
    default: {
      uint64_t value = seed * 2654435761u + 12345;
      if (row.form == WriteForm::Minutes) value = (seed % 1000 + 1) * 60000;
      StoreValue(row.dest, value == 0 ? 1 : value);
    }
  }
}

TEST_F(SectionsTest, EveryWrittenKeyComesBackFromTheFile) {
  Load(kGatesFile);
  AP_INIState.enTestItemIndex[20] = 1;  // Copy Image on, so CopyImagePath is written

  std::vector<const KeyRow*> written;
  uint64_t seed = 1;
  for (Section section : kAllSections) {
    const SectionTable& table = KeyTable(section);
    for (const WriteStep& step : table.writeOrder) {
      if (step.only == EditionOnly::Earlier) continue;
      const KeyRow* row = table.Find(step.key);
      AssignPattern(*row, seed++);
      written.push_back(row);
    }
  }
  // The counters are set as the operator sets them (the sparse file made them up).
  settings::CounterSetByOperator(settings::CounterId::Serial);
  settings::CounterSetByOperator(settings::CounterId::Uid);
  // The IDEMA capacity is written from its float, as the capacity command sets it.
  AP_INIState.fIDEMACapacity = 5.7f;
  AP_INIState.IDEMACapacity = 57;

  std::vector<Written> before;
  for (const KeyRow* row : written) before.push_back({row, WrittenValue(*row), FieldOf(*row)});
  Save();

  ClearSettingsRecords();
  IniResetAll();
  const ReadIniResult reloaded = ReadIni((tmp / "saved.ini").string());
  ASSERT_TRUE(reloaded) << reloaded.message;
  for (const Written& w : before) {
    SCOPED_TRACE("[" + w.row->sectionText + "] " + w.row->key);
    EXPECT_EQ(WrittenValue(*w.row), w.value);
    if (w.row->form != WriteForm::Minutes) {
      EXPECT_EQ(FieldOf(*w.row), w.field);
    }
  }
  EXPECT_FLOAT_EQ(Val(AP_INIState.fIDEMACapacity), 5.7f);
}

}  // namespace
