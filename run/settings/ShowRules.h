#pragma once
// The main window's show refresh without widgets: from the settings records
// and the lock state to the controls' shown, enabled, ticked and coloured
// states (one table of rules, setting -> control -> state), the texts the
// refresh fills, and the record changes it makes. The window applies the
// result in the refresh's order (forms/main/MainFormShow).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "run/settings/ControlChange.h"

// What the rules read, taken from the records once per refresh.
struct ShowInputs {
  bool unlocked = true;
  uint8_t toolMode = 0, runSortingMode = 0, chipMode = 1, cellType = 0;
  uint32_t tProgramTimeThreshold = 0;
  bool powerCheck = false, idemaGroupBox = true, fwUI = false, featureSettingII = false, endSN = false, wwn = true,
       dramOnBoard = false, customSmart = false, changeIdUI = false, setMaxLba = false, sataParaCus = false,
       opal = false, deviceSleep = false, autoLoadPara = false, partialGood = false, smartCheck = false,
       portMapping = false, k1k2k3 = false, swThrAuto = false, binClass = true, vnui = false, defectBB = true,
       eraseSearch = true, rdtInherit = false, sortingInherit = true, autoInherit = true;
  // The earlier edition: its SORT page follows the tool mode, the RAID box
  // the chip mode, and its bin-level box [Setting] EnOutputAutoSORTResult.
  bool earlier = false, outputAutoSortResult = false;

  static ShowInputs FromRecords(bool unlocked);
};

// One rule: a setting decides a property of a control. `when` gives 1 (the
// setting is on), 0 (off) or -1 (the rule does not apply this time).
enum class RuleAct : int8_t { Leave = -1, Off = 0, On = 1 };
struct ShowRule {
  const char* setting;
  int (*when)(const ShowInputs&);
  const char* control;
  ControlProp prop;
  RuleAct whenOn, whenOff;
  int page = -1;
};

// Every rule, in the refresh's order.
const std::vector<ShowRule>& ShowRuleTable();
ControlChanges ShowChanges(const ShowInputs& in);

// "%07X" of month<<22 | day<<17 | hour<<12 | minute<<6 | second.
std::string MountTimeCode(const platform::LocalTime& t);

struct CapacityTexts {
  std::string capacity1024, capacity1000, slc;
};
// "%4.2f" of the IDEMA capacity, and of it times 2^30/10^9; "0" in all
// three when the part has no channel or no bank.
CapacityTexts CapacityTextsFor(float idemaCapacity, uint8_t channels, uint8_t banks);

// The tops of preformat items 3, 4 and 5: the visible ones close up into
// the slots at 86, 108 and 130 in item order; a hidden item keeps its top.
std::array<std::optional<int>, 3> PreformatItemTops(bool item3, bool item4, bool item5);
inline constexpr int kPreformatFirstSlotTop = 86, kPreformatSlotStep = 22;

// The tool-type caption: nothing where it stays as it is.
std::optional<std::string> ToolTypeCaption(uint8_t toolMode, uint8_t runSortingMode);

// The PARA warning when the load fell back to Para_NULL.ini.
std::optional<std::string> ParaWarning(bool paraFileFound, const std::string& extParaFile);

// The program folder's path (with its trailing separator) over 200 bytes.
inline constexpr size_t kMaxProgramPathBytes = 200;
bool ProgramPathTooLong(const std::string& folderWithSeparator);

// The record changes of the refresh: the mount time code, and the Check
// Power and DRAM test items switched off where their hardware is absent.
void ApplyShowRecordRules(const platform::LocalTime& now);
