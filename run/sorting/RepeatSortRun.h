#pragma once
// K 1's settings step: the record saved to the tool settings file and that
// file loaded into the settings engine's text again, so the repeated run
// starts from what was saved.
#include <string>

#include "settings/ToolSettings.h"

// Only in tool mode SORT: nothing happens in RIR.
bool RepeatSortRunApplies();
// Saves and reloads; a failed save or load is returned with its message and
// the run must not start.
SettingsResult SaveAndReloadToolSettings();
