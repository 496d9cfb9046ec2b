/*
 * Writes the tool settings out and reads the same file back into the settings engine, stopping at
 * the first step that fails.
 */
#include "run/sorting/RepeatSortRun.h"

#include "base/Logger.h"
#include "run/settings/SaveToolSettings.h"
#include "settings/ApIniState.h"
#include "settings/IniEngine.h"
#include "settings/LoadPath.h"
#include "platform/Paths.h"

namespace {
constexpr uint8_t kSortToolMode = 1;
}

bool RepeatSortRunApplies() { return AP_INIState.bToolMode == kSortToolMode; }

SettingsResult SaveAndReloadToolSettings() {
  SettingsResult saved = SaveMPTINI();
  if (!saved) return saved;
  // A failed load replaces the good save result, so the caller sees one failure either way.
  if (IniLoadFile(IniFilePath) != IniLoadResult::Loaded) {
    MptDbgPrint("######### - K1: %s did not load again\n", IniFilePath.string().c_str());
    return {false, "The saved settings file " + platform::Quoted(IniFilePath) + " could not be loaded again."};
  }
  return saved;
}
