// The setting pages' binding rows without widgets: every row each way it
// has, the special rows, the round trip, the commit of a whole copy, the
// Current Setting group and the test-function list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "FakeBindingView.h"
#include "run/settings/BindingRows.h"
#include "run/settings/BindingWords.h"
#include "run/engineering/EngineeringCommands.h"
#include "run/production/TestFunctionList.h"
#include "run/production/TestItems.h"
#include "settings/ApIniState.h"
#include "settings/ApIniStateFields.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

namespace {

// Every control of the rows and special steps, as the pages make them.
void AddEveryControl(FakeView& v) {
  // "0" converts in each numeric word, so a test can copy the whole form and set just the controls
  // it is about. An empty text would stop the copy with a conversion error.
  for (const BindingRow& r : AllBindingRows()) v.Add(std::string(r.control)).text = "0";
  int group = 0;
  for (const auto& trio : {std::array<const char*, 3>{"SNBarcodeRadioButton", "SNPatternRadioButton", "SNBarcodeAndPatternRadioButton"},
                           std::array<const char*, 3>{"WWNBarcodeRadioButton", "WWNPatternRadioButton", "WWNBarcodeAndPatternRadioButton"},
                           std::array<const char*, 3>{"Gen1RadioButton", "Gen2RadioButton", "Gen3RadioButton"}}) {
    // One group number per trio, 0 to 2, keeps the SN, WWN and SATA choices apart.
    for (const char* n : trio) v.Add(n).group = group;
    ++group;
  }
  for (const char* n : {"PFormatRadioGroup", "Attr6LabeledEdit", "Attr7LabeledEdit", "Attr8LabeledEdit", "MPProfileEdit",
                        "MPDpdEdit", "ProdModalPanel", "DummyProgram_Panel", "AlignmentSpeedButton", "PortMappingButton",
                        "PowerMappingButton", "PinSpeedButton", "DramTest_GB", "CheckPower_GB", "SetMaxLba_GB",
                        "IDEMALabeledEdit", "CurrentSetting_FW", "CurrentSetting_RDT", "CurrentSetting_CEN",
                        "CurrentSetting_ID", "CurrentSetting_MN", "CurrentSetting_SN", "CurrentSetting_IEMA",
                        "CurrentSetting_Preformat", "CurrentSetting_Verdor", "CurrentSetting_type"})
    v.Add(n);
}

// Runs the steps against the program's global records, which Live() hands out, so the tests share
// state and depend on the clearing around each of them.
class BindingRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is cleared as raw bytes, padding included, because later tests compare it whole
    // with memcmp.
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    AP_RDT_Param = {};
    AP_FwSet = {};
    AP_Flash = {};
    sMPProfileFile.clear();
    sMPDpdFile.clear();
    AddEveryControl(view);
  }
  // The globals outlive the fixture, so they are zeroed again here and nothing a test stored
  // reaches the next one.
  void TearDown() override { SetUp(); }
  FakeView view;
  BindingRecords live = BindingRecords::Live();
};

// Finds the table entry that a row's offset lands on. An exact start wins; a PaddedFloat also
// matches 2 bytes in, where its value begins. The second pass accepts element starts inside an
// array: for 4-byte elements at offset 100, 104 matches and 106 does not. Null means the offset
// hits no field or the middle of one.
const ApIniField* FieldAt(uint32_t offset) {
  for (const ApIniField& f : kApIniStateFields)
    if (f.offset == offset || (f.kind == ApIniKind::PaddedFloat && f.offset + 2 == offset)) return &f;
  // An element of an array field.
  for (const ApIniField& f : kApIniStateFields)
    if (f.elementBytes < f.bytes && offset > f.offset && offset < f.offset + f.bytes && (offset - f.offset) % f.elementBytes == 0)
      return &f;
  return nullptr;
}

TEST_F(BindingRowsTest, EveryRowReachesAFieldOfItsWidth) {
  std::set<std::string_view> names;
  for (const BindingRow& r : AllBindingRows()) {
    // Rows are looked up by control name elsewhere in these tests, so a name used twice would hide
    // one of the two rows.
    EXPECT_TRUE(names.insert(r.control).second) << r.control << " twice";
    // Only the INI record has a field table to check against; rows of the other records are
    // checked for a unique name alone.
    if (r.field.record == BindRecord::IniState) {
      const ApIniField* f = FieldAt(r.field.offset);
      ASSERT_TRUE(f) << r.control;
      if (r.width != FieldWidth::Chars) {
        // The widths not named here count as 4 bytes.
        const uint32_t bytes = r.width == FieldWidth::U8 ? 1 : r.width == FieldWidth::U64 ? 8
                               : (r.width == FieldWidth::U16 || r.width == FieldWidth::I16) ? 2 : 4;
        EXPECT_EQ(r.field.bytes, bytes) << r.control;
      } else {
        // For a text row, arg is the room the copy may use, so it must equal the field's full
        // size. A larger arg would let a long text run into the next field.
        EXPECT_EQ(f->kind, ApIniKind::Text) << r.control;
        EXPECT_EQ(static_cast<uint32_t>(r.arg), f->bytes) << r.control;
      }
    }
  }
  // Each direction's list runs each row at most once.
  for (const auto* steps : {&ControlsToRecordSteps(), &RecordToControlsSteps()}) {
    // The set is new for each direction, since a step may well stand in both lists.
    std::set<std::string_view> seen;
    for (const BindingStep& s : *steps) EXPECT_TRUE(seen.insert(s.name).second) << s.name;
  }
}

// Each row's own direction: a distinct value per row goes into the field
// and comes back into the control.
TEST_F(BindingRowsTest, EveryRowOnceEachWay) {
  int n = 1;
  for (const BindingRow& r : AllBindingRows()) {
    FakeView::Control& c = view.At(r.control);
    uint8_t* field = live.Field(r.field);
    // v starts at 2, reaches 100 at the 99th row and then goes to 1. It stays within 1 to 100, so
    // it fits a one-byte field, signed or not.
    const int v = n++ % 100 + 1;
    switch (r.toRecord) {
      case BindWord::Int:
      case BindWord::Int64: c.text = std::to_string(v); break;
      case BindWord::Hex: c.text = HexFormatText("%X", static_cast<uint32_t>(v)); break;
      // This word wants the 0x in front: without it, "1F" would be stored as 0.
      case BindWord::ScanHex: c.text = HexFormatText("0x%X", static_cast<uint32_t>(v)); break;
      // A half is exact in binary, so the float comes back without rounding and can be compared
      // with v + 0.5.
      case BindWord::Float: c.text = std::to_string(v) + ".5"; break;
      case BindWord::Check: c.checked = true; break;
      // Just 0 and 1 are used, so a list with two items is enough.
      case BindWord::Index: c.index = v % 2; break;
      case BindWord::Text: c.text = "T" + std::to_string(v); break;
      default: break;
    }
    RowToRecord(view, r, live);
    // Looking at the first byte is enough for the whole numbers at any width: v is at most 100 and
    // the low byte comes first in memory.
    switch (r.toRecord) {
      case BindWord::Int:
      case BindWord::Int64:
      case BindWord::Hex:
      case BindWord::ScanHex: EXPECT_EQ(field[0], v) << r.control; break;
      case BindWord::Float: {
        float f;
        // The bytes are copied out because the field may not be aligned for a float.
        std::memcpy(&f, field, 4);
        EXPECT_FLOAT_EQ(f, v + 0.5f) << r.control;
        break;
      }
      case BindWord::Check: EXPECT_EQ(field[0], 1) << r.control; break;
      case BindWord::Index: EXPECT_EQ(field[0], v % 2) << r.control; break;
      case BindWord::Text: EXPECT_STREQ(reinterpret_cast<char*>(field), ("T" + std::to_string(v)).c_str()) << r.control; break;
      default: break;
    }
    const FakeView::Control before = c;
    // The control is emptied after its copy is kept in before, so whatever the checks below find
    // in it must have come from the record.
    c = FakeView::Control{};
    RowToControl(view, r, live);
    // Bit rows share their field: the page tests take them as a whole.
    if (r.toControl == BindWord::None || r.toControl == BindWord::Bit) continue;
    // A box only its handler stores shows the field as it was.
    if (r.toControl == BindWord::Check) EXPECT_EQ(c.checked, r.toRecord == BindWord::Check) << r.control;
    else if (r.toControl == BindWord::Index) EXPECT_EQ(c.index, before.index) << r.control;
    else if (r.toControl == BindWord::Float) EXPECT_EQ(c.text, FloatFormatText(r.format, v + 0.5f)) << r.control;
    else if (r.toControl == BindWord::Hex) EXPECT_EQ(c.text, HexFormatText(r.format, static_cast<uint32_t>(v))) << r.control;
    else EXPECT_EQ(c.text, before.text) << r.control;
  }
}

// One typed text with the bits it stores and the text shown afterwards. A null shown means the
// text must be refused.
struct WordCase {
  const char* control;
  const char* typed;
  uint64_t stored;
  const char* shown;
};

TEST_F(BindingRowsTest, TheWordsKeepLowBitsAndShowTheirFormats) {
  // Worked values: 300 in one byte leaves 300 - 256 = 44, and -1 leaves 255. 40000 keeps its bits
  // but is shown as a signed 16-bit number, 40000 - 65536 = -25536. The plain hex edit pads to
  // four digits, so 31 shows as 001F. The Attr1 edit needs a lower-case 0x, and other spellings
  // store 0. The last number that throws is 2^64 - 1, which is beyond a signed 64-bit integer.
  const WordCase cases[] = {
      {"SNLengthLabeledEdit", "300", 44, "44"},
      {"SNLengthLabeledEdit", "-1", 255, "255"},
      {"Sweep_blk_LE", "40000", 40000, "-25536"},
      {"LabE_tprogThreshold", "1F", 31, "001F"},
      {"LabE_tprogThreshold", "FFFFFFFF", 0xFFFFFFFFu, "FFFFFFFF"},
      {"Attr1LabeledEdit", "0x1F", 31, "0x1F"},
      {"Attr1LabeledEdit", "1F", 0, "0x0"},
      {"Attr1LabeledEdit", "0X1F", 0, "0x0"},
      {"MaxLBAValue", "18446744073709551615", 0, nullptr},
      {"MaxLBAValue", "1000000000000", 1000000000000ull, "1000000000000"},
  };
  for (const WordCase& c : cases) {
    const BindingRow* row = nullptr;
    for (const BindingRow& r : AllBindingRows())
      if (r.control == c.control) row = &r;
    // A control name that is in no row ends the test here, before the null row is used.
    ASSERT_TRUE(row);
    view.At(c.control).text = c.typed;
    if (!c.shown) {
      EXPECT_THROW(RowToRecord(view, *row, live), ConversionError) << c.typed;
      continue;
    }
    RowToRecord(view, *row, live);
    // Starting from 0 lets a field of 1 to 8 bytes be copied into the low end and compared as one
    // 64-bit number.
    uint64_t stored = 0;
    std::memcpy(&stored, live.Field(row->field), row->field.bytes);
    EXPECT_EQ(stored, c.stored) << c.control << " " << c.typed;
    RowToControl(view, *row, live);
    EXPECT_EQ(view.At(c.control).text, c.shown) << c.control << " " << c.typed;
  }
}

TEST_F(BindingRowsTest, SpecialRows) {
  // SMART 0xF1..0xBB: the high half follows bit 31.
  view.At("Attr6LabeledEdit").text = "0x80000000";
  // 0x80000000 has bit 31 set, so the upper 32 bits are filled with ones, as in a sign extension.
  // Showing it again uses the low half alone, which gives back the typed text.
  bindsteps::SmartLongToRecord(view, live);
  EXPECT_EQ(static_cast<uint64_t>(AP_INIState.SmartAttrValue6), 0xFFFFFFFF80000000ull);
  bindsteps::SmartLongToControl(view, live);
  EXPECT_EQ(view.At("Attr6LabeledEdit").text, "0x80000000");

  // Radio trios: 0 and 3 show Barcode, which stores 0.
  for (uint8_t mode : {0, 3}) {
    // Mode 3 has no button of its own. Showing it checks Barcode, so the next copy turns 3 into 0.
    AP_INIState.SnCheckMode = mode;
    bindsteps::SnModeToControl(view, live);
    EXPECT_TRUE(view.Checked("SNBarcodeRadioButton"));
    bindsteps::SnModeToRecord(view, live);
    EXPECT_EQ(AP_INIState.SnCheckMode, 0);
  }
  // None checked keeps the field.
  for (const char* n : {"WWNBarcodeRadioButton", "WWNPatternRadioButton", "WWNBarcodeAndPatternRadioButton"})
    view.At(n).checked = false;
  // 7 is a value no button stores, so finding it afterwards proves that the step left the field
  // alone.
  AP_INIState.WWNCheckMode = 7;
  bindsteps::WwnModeToRecord(view, live);
  EXPECT_EQ(AP_INIState.WWNCheckMode, 7);
  // SATA speed 0 shows Gen3, which stores 3.
  AP_INIState.CheckSATASpeedMode = 0;
  // 0 is the value of a zeroed record, so a form filled from one and copied back ends up with 3 in
  // the field.
  bindsteps::SataSpeedToControl(view, live);
  EXPECT_TRUE(view.Checked("Gen3RadioButton"));
  bindsteps::SataSpeedToRecord(view, live);
  EXPECT_EQ(AP_INIState.CheckSATASpeedMode, 3);

  // Preformat: all flags clear show "Inherit FW BB"; back, only that flag.
  bindsteps::PreformatToControl(view, live);
  // Item 1 stands for enLaterToEarly. The fill does not set the flag in the record; it is the copy
  // back that does.
  EXPECT_EQ(view.ItemIndex("PFormatRadioGroup"), 1);
  bindsteps::PreformatToRecord(view, live);
  EXPECT_EQ(AP_INIState.enLaterToEarly, 1);
  // The other five flags are summed, so a single one left set would fail the check.
  EXPECT_EQ(AP_INIState.enEarlyBad + AP_INIState.enEraseReBuildBad + AP_INIState.enInheritRDT +
                AP_INIState.enInheritSORTING + AP_INIState.enAutoInherit,
            0);
  // With no item selected the copy clears the flag that the previous step set, and does not keep
  // the old choice.
  view.SetItemIndex("PFormatRadioGroup", -1);
  bindsteps::PreformatToRecord(view, live);
  EXPECT_EQ(AP_INIState.enLaterToEarly, 0);
  // Pairs of the item set and the item read back. Item 1 is left out because the steps above have
  // covered it.
  const int flagsToItem[][2] = {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
  for (const auto& [item, shown] : flagsToItem) {
    SetPreformatFlags(AP_INIState, item);
    EXPECT_EQ(PreformatItemOf(AP_INIState), shown);
  }

  // Product panel: "QV" hides it; recovery names it.
  std::strcpy(AP_INIState.ProductModel, "QV");
  bindsteps::ProductPanelToControl(view, live);
  EXPECT_FALSE(view.At("ProdModalPanel").visible);
  // An empty model name is not "QV", so the panel comes back, with an empty caption as long as
  // recovery is off.
  AP_INIState.ProductModel[0] = 0;
  bindsteps::ProductPanelToControl(view, live);
  EXPECT_TRUE(view.At("ProdModalPanel").visible);
  EXPECT_EQ(view.At("ProdModalPanel").caption, "");
  AP_INIState.bEnRecovery = 1;
  bindsteps::ProductPanelToControl(view, live);
  EXPECT_EQ(view.At("ProdModalPanel").caption, "RecoveryMode");

  // The speed buttons follow their switches.
  AP_INIState.EnPinMapping = 1;
  // Only the pin mapping switch is on, so its button is down while the alignment button, whose
  // switch is still 0, stays up.
  bindsteps::SpeedButtonsToControl(view, live);
  EXPECT_TRUE(view.At("PinSpeedButton").down);
  EXPECT_FALSE(view.At("AlignmentSpeedButton").down);
}

TEST_F(BindingRowsTest, TextsAreCutToTheirField) {
  // 30 characters are cut to 19 and 300 are cut to 259, while the short model name passes
  // unchanged. The cut is silent: the copy does not fail on a text that is too long.
  view.At("WWNPatternLabeledEdit").text = std::string(30, 'W');
  view.At("ModelNumberLabeledEdit").text = "MODEL-X";
  view.At("MPDpdEdit").text = std::string(300, 'd');
  ControlsToRecords(view, live);
  EXPECT_EQ(std::string(AP_INIState.WWNCheckPattern), std::string(19, 'W'));
  EXPECT_EQ(std::string(AP_INIState.CheckModelNumberValue), "MODEL-X");
  EXPECT_EQ(sMPDpdFile.size(), 259u);
}

// A text that is no number: the copy stops with its message and no field
// changed, those before it included.
TEST_F(BindingRowsTest, ABadRowStoresNothing) {
  // The first copy succeeds, which shows that the later failure comes from the one edit emptied
  // below.
  ControlsToRecords(view, live);
  AP_INIState.ucFlashTestDataPathThreshold = 9;
  AP_INIState.SnCheckLength = 5;
  AP_RDT_Param.EnSaveDiskResult = 0;
  // Two good changes are set next to the bad one, in two different records. A copy that stored as
  // it went could leave 77 or the checked box behind; the values 9 and 0 must survive.
  view.At("LabeledEditECCThreshold").text = "77";
  view.At("EnSaveDiskResult_CB").checked = true;
  view.At("SNLengthLabeledEdit").text = "";
  // The snapshot is taken after the fields are set by hand, so it is the exact state the failed
  // copy has to leave.
  auto before = std::make_unique<AP_INIState_t>(AP_INIState);
  try {
    ControlsToRecords(view, live);
    ADD_FAILURE() << "the empty edit converted";
  } catch (const ConversionError& e) {
    // An empty edit is an error for this row and is not read as 0. The message quotes the text,
    // which here is nothing between the quotes.
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
  EXPECT_EQ(std::memcmp(before.get(), &AP_INIState, sizeof AP_INIState), 0);
  EXPECT_EQ(AP_RDT_Param.EnSaveDiskResult, 0);
}

// Records -> controls -> records gives the records again, but for the rows
// that lose by design.
TEST_F(BindingRowsTest, RoundTripKeepsAllButTheLossyRows) {
  // The values sit at the edges of their fields: 200 is above a signed byte, 40000 above a signed
  // 16-bit number, and 1 << 40 needs more than 32 bits. A conversion that is too narrow or gets
  // the sign wrong would change them.
  AP_INIState_t& s = AP_INIState;
  s.ucFlashTestDataPathThreshold = 200;
  s.dwNandSweepLoop = 0xFFFFFFFF;
  s.dwNandSweepBLK = 40000;
  s.SetMaxLBAValue = 1ull << 40;
  std::strcpy(s.CheckModelNumberValue, "EXPECTED MODEL");
  std::strcpy(s.CheckFirmwareVersionValue, "FW12");
  s.wAssignBLK = 0x12345;
  s.wCP_AssignEndBLK = 0xFFFF;
  s.enInheritRDT = 1;
  s.bDeviceCount = 4;
  s.SnCheckMode = 1;
  std::strcpy(s.SnCheckPattern, std::string(39, 'p').c_str());  // beyond what typing allows
  s.WWNCheckMode = 2;
  // One decimal survives the edit, so 240.5 comes back the same, unlike the 239.99 among the lossy
  // cases.
  s.CheckIDEMACapacityValue.fValue = 240.5f;
  s.CheckSATASpeedMode = 2;
  s.SmartAttrValue1 = 0xDEADBEEF;
  // The high half is all ones and bit 31 is set, which is what the copy rebuilds from the low
  // half, so this value is not lost.
  s.SmartAttrValue8 = static_cast<int64_t>(0xFFFFFFFF80000001ull);
  s.bCheckUNIC = 1;
  s.wCheckM26N28AssignBLK = 0xABCD;
  s.bSelectM26N28 = 1;
  s.bDramProfile = 24;
  s.wVN_FBBTh = 65535;
  s.EnDeleteVolumeBeforeMP = 0;
  AP_RDT_Param.EnSaveDiskResult = 1;
  sMPDpdFile = "mp_dpd.raw";
  // Taken before the fill, so that a change the fill itself makes to the record would also show up
  // in the comparison.
  auto before = std::make_unique<AP_INIState_t>(s);
  RecordsToControls(view, live);
  // The file names and the partition switch have no way to the controls.
  view.At("MPDpdEdit").text = "mp_dpd.raw";
  ControlsToRecords(view, live);
  // Lossy by design: all Preformat flags clear read as "Inherit FW BB" (not
  // here: one flag was set), SN mode 0/3, SATA speed 0, a float's digits.
  EXPECT_EQ(std::memcmp(before.get(), &s, sizeof s), 0);
  EXPECT_EQ(AP_RDT_Param.EnSaveDiskResult, 1);
  EXPECT_EQ(sMPDpdFile, "mp_dpd.raw");

  // set puts a value in the record that the form cannot hold, and after tells whether the expected
  // replacement came back.
  struct Lossy {
    const char* what;
    void (*set)(AP_INIState_t&);
    bool (*after)(const AP_INIState_t&);
  };
  // 239.99 is shown with one decimal as 240.0 and stored as that. 0x100000001 loses its upper
  // half, and since bit 31 of the rest is clear, 1 remains. An item of -1 clears the Preformat
  // flags, which then read as item 1.
  const Lossy lossy[] = {
      {"no Preformat flag", [](AP_INIState_t& r) { SetPreformatFlags(r, -1); },
       [](const AP_INIState_t& r) { return r.enLaterToEarly == 1; }},
      {"SN mode 3", [](AP_INIState_t& r) { r.SnCheckMode = 3; }, [](const AP_INIState_t& r) { return r.SnCheckMode == 0; }},
      {"SATA speed 0", [](AP_INIState_t& r) { r.CheckSATASpeedMode = 0; },
       [](const AP_INIState_t& r) { return r.CheckSATASpeedMode == 3; }},
      {"capacity digits", [](AP_INIState_t& r) { r.CheckIDEMACapacityValue.fValue = 239.99f; },
       [](const AP_INIState_t& r) { return r.CheckIDEMACapacityValue.fValue == 240.0f; }},
      {"SMART threshold high half", [](AP_INIState_t& r) { r.SmartAttrValue6 = 0x100000001; },
       [](const AP_INIState_t& r) { return r.SmartAttrValue6 == 1; }},
  };
  // The cases run on the same record one after another, so each starts from what the one before
  // has settled to. Their checks look at separate fields, and the order does not matter.
  for (const Lossy& l : lossy) {
    l.set(s);
    RecordsToControls(view, live);
    ControlsToRecords(view, live);
    EXPECT_TRUE(l.after(s)) << l.what;
  }
}

TEST_F(BindingRowsTest, CurrentSettingGroup) {
  AP_INIState_t& s = AP_INIState;
  std::strcpy(s.FirmwareVer, "FW01");
  std::strcpy(s.ModelNum, "MODEL");
  std::strcpy(s.FlashFullName, "PART");
  // The pattern is filled in for display: ## becomes 12, the first two characters of SerialNum,
  // and %% becomes XY from sMPTimebitmap, which gives AB12XY.
  std::strcpy(s.SerialNum_String, "AB##%%");
  std::strcpy(s.SerialNum, "123");
  std::strcpy(s.sMPTimebitmap, "XY");
  s.bLunNumCount = 4;
  s.enEraseReBuildBad = 1;
  AP_Flash.bFlashVendor = 6;
  // The ID is shown as two-digit hex with commas, and the final zero byte is shown too.
  const uint8_t id[6] = {0x2C, 0xA4, 0x08, 0x32, 0xA1, 0x00};
  std::memcpy(AP_FwSet.abFlashID, id, 6);
  s.fIDEMACapacity = 240.0f;  // the fill shows it in the capacity edit first
  // A marker text: if it is still there after the first fill, the group was not written.
  view.At("CurrentSetting_FW").text = "before";
  RecordsToControls(view, live);
  EXPECT_EQ(view.At("CurrentSetting_FW").text, "before") << "the group is off";
  // This switch alone makes the difference between the two fills; the values above were in place
  // for both.
  s.bUIVarnok = 1;
  RecordsToControls(view, live);
  const std::pair<const char*, const char*> shown[] = {
      {"CurrentSetting_FW", "FW01"},        {"CurrentSetting_CEN", "4"},
      {"CurrentSetting_ID", "2C,A4,08,32,A1,00"}, {"CurrentSetting_MN", "MODEL"},
      {"CurrentSetting_SN", "AB12XY"},      {"CurrentSetting_IEMA", "240.0"},
      {"CurrentSetting_Preformat", "Erase Search"}, {"CurrentSetting_Verdor", "YMTC"},
      {"CurrentSetting_type", "PART"}};
  for (const auto& [name, text] : shown) EXPECT_EQ(view.At(name).text, text) << name;
  // Vendor 6 has a name and 7 has none, so an unlisted number gives a text and not an error.
  EXPECT_EQ(FlashVendorText(7), "Unknown");
  EXPECT_EQ(view.backgrounds, 2);
}

// The list for RIR and SORT, optional items by their enable bytes, and the
// groups that follow it.
TEST(TestFunctionList, RebuildListsTheItemsOfTheMode) {
  // The zeroed record has bToolMode 0, which is RIR; 1 is SORT. Both DRAM and Download are
  // enabled, so their entries must come back checked.
  auto s = std::make_unique<AP_INIState_t>();
  std::memset(s.get(), 0, sizeof *s);
  AP_RDT_Param_t rdt{};
  s->bDramOnboard = 1;
  s->enTestItemIndex[ROW_DRAM] = 1;
  s->enTestItemIndex[ROW_DOWNLOAD] = 1;
  auto names = [](const TestListRebuild& r) {
    std::vector<std::string> n;
    for (const auto& e : r.entries) n.push_back(e.first);
    return n;
  };
  TestListRebuild rir = RebuildTestList(*s, rdt);
  EXPECT_EQ(names(rir), (std::vector<std::string>{"Flash Module Test", "Bus Interface Test", "Flash Interface Test",
                                                  "Dram Test", "Preformat", "Download", "R/W Test", "Check Tables"}));
  // Entry 3 is Dram Test and entry 5 is Download. Entry 0 is listed without being enabled, so
  // being in the list and being checked are separate things.
  EXPECT_TRUE(rir.entries[3].second);
  EXPECT_TRUE(rir.entries[5].second);
  EXPECT_FALSE(rir.entries[0].second);
  EXPECT_TRUE(rir.dramGroupEnabled);
  EXPECT_FALSE(rir.setMaxLbaGroupVisible);

  s->bToolMode = 1;
  // The DRAM is taken away while its enable byte is still 1 from the first part, to see what the
  // rebuild does with an item it can no longer offer.
  s->bDramOnboard = 0;
  s->enTestItemIndex[ROW_UPLOAD] = 1;
  s->enTestItemIndex[ROW_CHECK_POWER] = 1;
  rdt.RunSortingMode = 3;
  TestListRebuild sort = RebuildTestList(*s, rdt);
  EXPECT_EQ(names(sort), (std::vector<std::string>{"Flash Module Test", "Bus Interface Test", "Flash Interface Test",
                                                   "Erase Result Blocks", "Erase All Blocks", "Download",
                                                   "Sorting SATA Link", "Upload"}));
  // The rebuild writes to the record it is given: an optional item that is not available loses its
  // enable byte, so it cannot run unseen.
  EXPECT_EQ(s->enTestItemIndex[ROW_DRAM], 0) << "no DRAM on board";
  EXPECT_EQ(s->enTestItemIndex[ROW_CHECK_POWER], 0) << "no power check";
  EXPECT_FALSE(sort.dramGroupEnabled);
  EXPECT_FALSE(sort.checkPowerGroupEnabled);
  // Index 6 held Sorting SATA Link in the list before; with RDTStop set the same place holds Check
  // RDT FW.
  rdt.RDTStop = 1;
  EXPECT_EQ(names(RebuildTestList(*s, rdt))[6], "Check RDT FW");
  // Mode 2 is neither RIR nor SORT. The Upload byte set earlier is still 1, which is why that
  // entry stays in the list.
  s->bToolMode = 2;
  EXPECT_EQ(names(RebuildTestList(*s, rdt)).size(), 5u) << "neither mode's items, Upload kept";
}

TEST(TestFunctionList, ChecksBecomeEnableBytesWithTheDownloadRule) {
  // The array is both input and output. Its old values decide about the notice, so the three calls
  // below depend on their order.
  std::array<uint8_t, kTestEnableRows> enable{};
  enable[ROW_PREFORMAT] = 1;
  const std::vector<std::pair<std::string, bool>> entries = {
      {"Dram Test", true}, {"Preformat", true}, {"Download", false}, {"Check Tables", false}};
  // The third argument is the tool mode, the last one God Mode. Download comes in unchecked, but
  // in RIR with Preformat checked it is turned back on, both in the returned checks and in the
  // enable bytes.
  TestListChecks rir = ApplyTestListChecks(entries, enable, 0, false);
  EXPECT_EQ(rir.checks, (std::vector<bool>{true, true, true, false})) << "Download stays while Preformat runs";
  EXPECT_EQ(enable[ROW_DOWNLOAD], 1);
  EXPECT_EQ(enable[ROW_DRAM], 1);
  EXPECT_EQ(enable[ROW_CHECK_TABLES], 0);
  EXPECT_EQ(rir.actions, (std::vector<TestListAction>{TestListAction::DramNotice, TestListAction::CheckBeforeExecute,
                                                      TestListAction::CheckBeforeExecute}));
  // Dram already enabled: no notice. God Mode: Download may be cleared.
  TestListChecks god = ApplyTestListChecks(entries, enable, 0, true);
  EXPECT_FALSE(god.checks[2]);
  EXPECT_EQ(enable[ROW_DOWNLOAD], 0);
  EXPECT_EQ(god.actions.size(), 2u);
  // SORT: no rule either.
  enable[ROW_DOWNLOAD] = 1;
  // God Mode left the byte at 0, so it is set again first. In SORT Preformat does not hold
  // Download, even though God Mode is off.
  TestListChecks sort = ApplyTestListChecks(entries, enable, 1, false);
  EXPECT_FALSE(sort.checks[2]);
}

TEST(TestFunctionList, TheSelectedItemShowsItsOptionPage) {
  // A page is found by its caption, and the numbers returned are places in this list: Preformat is
  // at 1 and Download at 2.
  const std::vector<std::string> pages(kTestOptionPages.begin(), kTestOptionPages.end());
  const std::string preformat = "Preformat", power = "Check Power", download = "Download", maxLba = "Set Max LBA";
  SubPageSelection p = SelectSubPage(&preformat, pages);
  EXPECT_EQ(p.shownPages, std::vector<int>{1});
  EXPECT_EQ(p.highlighted, (std::vector<std::string>{"DummyProgram_Panel", "DummyProgram_CB", "PFormatRadioGroup"}));
  EXPECT_TRUE(SelectSubPage(&power, pages).shownPages.empty()) << "no page of that caption";
  EXPECT_TRUE(SelectSubPage(&power, pages).highlighted.empty());
  EXPECT_EQ(SelectSubPage(&download, pages).shownPages, std::vector<int>{2});
  EXPECT_EQ(SelectSubPage(&maxLba, pages).highlighted, std::vector<std::string>{"SetMaxLba_GB"});
  // A null item stands for no selection, and no page is shown for it.
  EXPECT_TRUE(SelectSubPage(nullptr, pages).shownPages.empty());
}

}  // namespace
