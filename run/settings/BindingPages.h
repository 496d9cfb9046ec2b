#pragma once
// The rows of the Device, Identify and SYS FW setting pages, and the steps
// of those pages that no conversion word fits. The two step lists of
// run/settings/BindingRows place them among the other pages' rows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings/BindingRows.h"

struct AP_INIState_t;
struct AP_RDT_Param_t;
struct AP_FwSet_t;

// The plain rows of the three pages.
const std::vector<BindingRow>& PageBindingRows();
// The row of `control` in the pages' table, or null.
const BindingRow* PageBindingRow(std::string_view control);

// The serial-number source: the combo box's item of the three flags, and
// the flags an item stores (no selection stores item 0's).
int SnInputItemOf(const AP_INIState_t& settings);
void SetSnInputFlags(AP_INIState_t& settings, int item);
// The UID source: item 0 (or no selection) clears only the auto increase.
int UidInputItemOf(const AP_INIState_t& settings);
void SetUidInputFlags(AP_INIState_t& settings, int item);

// The drive current's item: the position of the code in 0..3, item 0 for
// any other code.
int DriveCurrentItemOf(uint8_t code);

// The pair-page check's buttons, in the order they are tested.
inline constexpr const char* kPairPageButtons[4] = {"None_CPP_RB", "OBJ_ConsecutiveRBtn", "OBJ_AssignRBtn", "Rand_CPP_RB"};

// The IDEMA capacity choice: the item of the capacity truncated toward
// zero, or the last item ("AUTO") when no capacity matches.
inline constexpr int kIdemaCapacities[16] = {60, 64, 120, 128, 240, 250, 256, 480, 500, 512, 960, 1000, 1024, 1920, 2000, 2048};
inline constexpr int kIdemaAutoItem = 16;
int IdemaItemOf(float capacity);

// The thermal sensor: the external chip's type code of its item, the first
// two codes swapped (-1 outside the list), and the radio button of a code.
int ExternalSensorCode(int item);
inline constexpr const char* kThermalButtons[3] = {"External_thermal_RB", "Internal_thermal_RB", "Default_thermal_RB"};
const char* ThermalButtonOf(uint8_t sensorType);

// The test-pattern set as the controls hold it.
struct PatternControls {
  bool enabled = false, sequential = false, random = false;
  bool chosen[5] = {};
  std::string values[5];  // the edits' hexadecimal digits
};
// The three fields from the controls; a pattern edit that is no number
// raises ConversionError after the fields before it were stored.
void PackTestPatterns(const PatternControls& controls, AP_RDT_Param_t& rdt);
PatternControls UnpackTestPatterns(const AP_RDT_Param_t& rdt);

// A SMART preset value: the integer text of a signed or unsigned 32-bit
// number, so every value the edit shows ("%lu") parses back.
uint32_t SmartValueOfText(std::string_view text);

// The thermal sensor rule: the type code from the checked radio button
// (the external chip's from the combo box's stored index), then the three
// thermal edits when a button is checked, and the four internal-sensor
// edits in every case.
void ApplyThermalRule(BindingView& view, const BindingRecords& records);

// The seven SATA PHY values every connector type takes on a reset.
void ResetSataPhy(AP_INIState_t& settings);

// The steps, each named after its control.
namespace bindsteps {
void SnInputToRecord(BindingView&, const BindingRecords&);
void SnInputToControl(BindingView&, const BindingRecords&);
void OuiToRecord(BindingView&, const BindingRecords&);
void UidInputToRecord(BindingView&, const BindingRecords&);
void UidInputToControl(BindingView&, const BindingRecords&);
void DriveCurrentToRecord(BindingView&, const BindingRecords&);
void DriveCurrentToControl(BindingView&, const BindingRecords&);
void IdemaToControl(BindingView&, const BindingRecords&);
void PairPageToRecord(BindingView&, const BindingRecords&);
void PairPageToControl(BindingView&, const BindingRecords&);
void PairPageGroupToControl(BindingView&, const BindingRecords&);
void HiddenBadBlockBoxesToRecord(BindingView&, const BindingRecords&);
void TestPatternsToRecord(BindingView&, const BindingRecords&);
void TestPatternsToControl(BindingView&, const BindingRecords&);
void PatternGroupToControl(BindingView&, const BindingRecords&);
void ThermalToRecord(BindingView&, const BindingRecords&);
void ThermalToControl(BindingView&, const BindingRecords&);
void FixedSlcToRecord(BindingView&, const BindingRecords&);
void SataPhyToRecord(BindingView&, const BindingRecords&);
void SmartValuesToRecord(BindingView&, const BindingRecords&);
void SmartValuesToControl(BindingView&, const BindingRecords&);
void PureSlcEnableToControl(BindingView&, const BindingRecords&);
}  // namespace bindsteps
