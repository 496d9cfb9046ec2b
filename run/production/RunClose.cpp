/*
 * Turns the port records and settings at the end of a run into decisions, without carrying any of
 * them out. PlanRunClose combines the counting and the notice into the steps the caller then
 * performs.
 */
#include "run/production/RunClose.h"

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"

RunEndCount CountRunEnds(const std::function<bool(int port)>& takesPart) {
  RunEndCount count;
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    if (!PortDevInfo[p].bActive) continue;
    MptDbgPrint("Tim Test 2: pPortDevInfoTmp->nPortChipConnect (%d)\n", p);
    if (takesPart(p)) {
      if (PortDevInfo[p].nExecuteStatus == STATUS_PASS) ++count.passed;
      else ++count.failed;
    }
    MptDbgPrint("bPasscount=%d bFailcount=%d\n", count.passed, count.failed);
  }
  return count;
}

// Passes and failures both count as present: with 4 set, 3 passed and 1 failed give no notice,
// while 3 passed and none failed do.
std::optional<platform::Notice> DeviceCountNotice(int deviceCount, const RunEndCount& count) {
  if (deviceCount == 0 || count.passed + count.failed == deviceCount) return std::nullopt;
  return platform::PlainNotice("Device Number Mismatch! Please check it.");
}

RunCloseSteps PlanRunClose(const AP_INIState_t& s, bool autoExecuteQuit,
                           const std::function<bool(int port)>& takesPart) {
  RunCloseSteps steps;
  // With a device count of 0 the ports are not counted, so takesPart is not called and nothing is
  // logged.
  if (s.bDeviceCount) steps.notice = DeviceCountNotice(s.bDeviceCount, CountRunEnds(takesPart));
  steps.saveSettings = s.bAutoSaveIni != 0;
  steps.quit = autoExecuteQuit;
  return steps;
}

bool SortStatusResumesAfterRun(const AP_INIState_t& s, uint8_t runSortingMode, uint8_t rdtStop) {
  const bool sorting = s.bToolMode != 0;
  return sorting && (runSortingMode == 1 || runSortingMode == 3) && rdtStop == 0;
}
