#pragma once
// What the end of a run decides apart from the window: how many drives that
// took part passed and failed, whether that matches the device count the
// operator set, and whether the settings are saved and the program quits.
#include <functional>
#include <optional>

#include "platform/Notice.h"
#include "settings/ApIniState.h"

struct RunEndCount {
  int passed = 0;
  int failed = 0;
};

// Counts the active ports that took part by their end state: a pass counts
// as passed, any other end (states 5 to 8 too) as failed. A port left out
// of the run keeps an old state and counts not. Logs each active port.
RunEndCount CountRunEnds(const std::function<bool(int port)>& takesPart);

// With a device count set (not 0), the operator's notice when the drives
// that took part are not that many.
std::optional<platform::Notice> DeviceCountNotice(int deviceCount, const RunEndCount& count);

// The steps after the window is unlocked, in their order: the device-count
// notice, the settings save, the quit of an automatic run.
struct RunCloseSteps {
  std::optional<platform::Notice> notice;
  bool saveSettings = false;
  bool quit = false;
};
RunCloseSteps PlanRunClose(const AP_INIState_t& s, bool autoExecuteQuit,
                           const std::function<bool(int port)>& takesPart);

// After the run, with the settings unlocked: whether the sorting-status
// timer starts again (sorting tool mode, sorting mode 1 or 3, not stopped).
bool SortStatusResumesAfterRun(const AP_INIState_t& s, uint8_t runSortingMode, uint8_t rdtStop);
