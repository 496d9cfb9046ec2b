#pragma once
// When the main window rescans: plug and unplug events arm one of the two
// deferred rescan timers, a burst of events giving one rescan; no rescan
// runs while a production run is active. A rescan refused or dropped for a
// run is re-armed when the run ends. Window-free: the window feeds it events
// and asks it before scanning.
#include <cstdint>

#include "platform/TimerService.h"
#include "run/production/RunController.h"

enum class DeviceEvent { Arrival, RemoveComplete, Other };

// What the plug handler looks at besides the event.
struct PlugContext {
  bool executing = false;          // a production run is active
  bool autoDetectEnabled = true;   // the "Auto Detect" button is enabled
  bool settingsUnlocked = true;    // the settings lock is open
  uint8_t mpVersion = 0;           // [Setting] MPVersion
};

enum class PlugAction {
  Ignore,           // nothing changes
  ScanAfterArrival, // timer 129, 1500 ms
  ScanAfterRemoval, // timer 131, 200 ms
  NoScan,           // removal during flash auto-detection: START disabled, nothing armed
};

inline constexpr uint32_t kArrivalRescanMs = 1500;
inline constexpr uint32_t kRemovalRescanMs = 200;

PlugAction DecidePlug(DeviceEvent event, const PlugContext& context);

class ScanScheduler {
 public:
  explicit ScanScheduler(platform::TimerService& timers) : timers_(timers) {}

  // Handles one device event. True when START and "Scan Sort Result" must be
  // disabled (an accepted event).
  bool OnDeviceEvent(DeviceEvent event, const PlugContext& context);
  // START: pending rescans are dropped, and come back when the run ends.
  void OnRunStart();
  void OnRunEnd();
  // Asked by the rescan itself: false (and re-armed for the end of the run)
  // while a run is active.
  bool MayRescan(bool executing);
  // Asked by the rescan first: false while the window is not ready (a
  // settings load or the flash auto-detection is under way). The rescan is
  // armed again, so the drives plugged meanwhile are still found and START,
  // which their events disabled, comes back.
  bool MayRescanWhenReady(bool ready);
  // Arms the first rescan after the window is shown.
  void ArmArrivalRescan() { timers_.Arm(TIMER_UPDATEEXECUTEBTN_ID, kArrivalRescanMs); }

 private:
  platform::TimerService& timers_;
  bool rescanAfterRun_ = false;
};
