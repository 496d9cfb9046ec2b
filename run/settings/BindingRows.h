#pragma once
// The setting pages' binding as data: one row per control (or group of
// controls), the field it mirrors through its record's field table, the
// conversion word of each direction, and the named steps that fit no word.
// Two ordered lists run the rows: controls into the records (every row
// converted into a scratch copy, committed once all succeeded) and records
// into the controls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings/BindingView.h"

struct AP_INIState_t;
struct AP_RDT_Param_t;
struct AP_FwSet_t;
struct AP_Flash_t;
struct AP_DevSet_t;

// The file name of the loaded MP profile image (its Load button writes it).
extern std::string sMPProfileFile;

enum class BindWord : uint8_t { None, Int, Int64, Hex, ScanHex, Float, Check, Index, Text, Bit };
enum class FieldWidth : uint8_t { U8, U16, I16, U32, I32, U64, F32, Chars };
enum class BindRecord : uint8_t { IniState, RdtParam, FwSet, Flash };

struct BoundField {
  BindRecord record = BindRecord::IniState;
  uint32_t offset = 0;
  uint32_t bytes = 0;
};

// The records one binding pass works on: the live ones, or a scratch copy.
struct BindingRecords {
  AP_INIState_t* settings = nullptr;
  AP_RDT_Param_t* rdt = nullptr;
  AP_FwSet_t* fwSet = nullptr;
  AP_Flash_t* flash = nullptr;
  std::string* mpProfileFile = nullptr;
  std::string* mpDpdFile = nullptr;
  AP_DevSet_t* devSet = nullptr;  // the IDENTIFY texts' copy of the OUI
  uint8_t* Field(const BoundField& f) const;
  static BindingRecords Live();
};

struct BindingRow {
  std::string_view control;
  BoundField field;
  FieldWidth width = FieldWidth::U8;
  BindWord toRecord = BindWord::None, toControl = BindWord::None;
  const char* format = nullptr;  // the control's text for Hex and Float
  int arg = 0;                   // n of text[n], k of bit k
  bool clearsField = false;      // the first box of a bit row: the field is 0 before it
};

// A step of a pass: a plain row, or a named function for the rows no word
// fits (a radio group that sets six flags, a trio of radio buttons, ...).
using SpecialStep = void (*)(BindingView&, const BindingRecords&);
struct BindingStep {
  std::string_view name;
  const BindingRow* row = nullptr;
  SpecialStep special = nullptr;
};

// The controls into the records, in the order the pages interleave.
const std::vector<BindingStep>& ControlsToRecordSteps();
// The records into the controls, after the window's own steps.
const std::vector<BindingStep>& RecordToControlsSteps();
// Every plain row, for checks of the tables.
const std::vector<BindingRow>& AllBindingRows();

// One row or step, either way. A control the view lacks is passed over.
void RowToRecord(BindingView& view, const BindingRow& row, const BindingRecords& records);
void RowToControl(BindingView& view, const BindingRow& row, const BindingRecords& records);

// Runs every step into scratch copies of `live` and commits them once all
// converted: on a ConversionError nothing is stored and it passes on.
void ControlsToRecords(BindingView& view, const BindingRecords& live);
void RecordsToControls(BindingView& view, const BindingRecords& records);

// The special steps, each named after its control.
namespace bindsteps {
void PreformatToRecord(BindingView&, const BindingRecords&);
void PreformatToControl(BindingView&, const BindingRecords&);
void SnModeToRecord(BindingView&, const BindingRecords&);
void SnModeToControl(BindingView&, const BindingRecords&);
void WwnModeToRecord(BindingView&, const BindingRecords&);
void WwnModeToControl(BindingView&, const BindingRecords&);
void SataSpeedToRecord(BindingView&, const BindingRecords&);
void SataSpeedToControl(BindingView&, const BindingRecords&);
void SmartLongToRecord(BindingView&, const BindingRecords&);
void SmartLongToControl(BindingView&, const BindingRecords&);
void MpImageNamesToRecord(BindingView&, const BindingRecords&);
void ProductPanelToControl(BindingView&, const BindingRecords&);
void DummyProgramToControl(BindingView&, const BindingRecords&);
void SpeedButtonsToControl(BindingView&, const BindingRecords&);
}  // namespace bindsteps

// The Preformat Mode radio group's item of the six flags, and the flags of
// an item (-1: all clear).
int PreformatItemOf(const AP_INIState_t& settings);
void SetPreformatFlags(AP_INIState_t& settings, int item);

// The Current Setting group of the Main page: control name and text, in
// the order they are filled. `idemaText` is the capacity edit's text.
struct CurrentSettingText {
  std::string control;
  std::string text;
};
std::vector<CurrentSettingText> CurrentSettingTexts(const BindingRecords& records, const std::string& rdtVersion,
                                                    const std::string& idemaText);
// The serial number the group shows: the mask with its '#' taken from the
// serial counter and its '%' from the time code (logged as it is built).
std::string CurrentSettingSerial(const AP_INIState_t& settings);
// "Micron" .. "YMTC"; a code above 6 shows as "Unknown".
std::string FlashVendorText(uint8_t vendor);
