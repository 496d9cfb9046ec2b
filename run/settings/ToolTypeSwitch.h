#pragma once
// The Test Items page's tool type switch without widgets: the short test
// list of each tool type, the ticks from the enable bytes, and the control
// changes of the new mode; and the SORT page's loop edits' exit rule.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "run/settings/ControlChange.h"
#include "run/production/TestFunctionList.h"

struct AP_INIState_t;
struct AP_RDT_Param_t;

// The list a switch to `toolType` (0 RIR, 1 SORT) builds: the rebuild's
// list without its optional items, unticked.
std::vector<std::string> ToolTypeListItems(int toolType, const AP_INIState_t& settings, const AP_RDT_Param_t& rdt);

// Each item's tick from the enable byte of the test-item row whose name it
// equals exactly; an item that names no row keeps its tick.
std::vector<std::pair<std::string, bool>> TickFromEnableBytes(std::vector<std::pair<std::string, bool>> entries,
                                                              std::span<const uint8_t, kTestEnableRows> enable);

// What the switch changes on the window for the tool mode it set: the
// option groups' colours (the Flash Module group highlighted), the
// controls only sorting uses, the Preformat Mode group and its items, the
// setting pages (enabled only while the settings are unlocked; the Main
// page by `showMainPage`, the Identify page hidden). A mode other than 0 or
// 1 changes only the colours and the Main and Identify pages.
struct ToolModeInputs {
  uint8_t toolMode = 0;
  bool settingsUnlocked = false;
  bool defectBB = false;     // EnDefectBBFun
  bool eraseSearch = false;  // EnEraseSearchFun
  bool showMainPage = false;  // EnVNUI
};
ControlChanges ToolModeControlChanges(const ToolModeInputs& in);

// The loop edits when the operator leaves one of the SORT page's loop or
// threshold edits: empty edits become "1", both 0 makes the non-SLC loops
// 1, and the total is their sum. Throws ConversionError for a text that is
// no number (the edits then stay as they were).
struct NandLoopEdits {
  std::string nonSlc, slc, total;
};
NandLoopEdits LoopEditsOnExit(const std::string& nonSlc, const std::string& slc);
