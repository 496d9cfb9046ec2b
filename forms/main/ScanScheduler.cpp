/*
 * Arms and drops the two rescan timers and carries a waiting rescan across a production run.
 * DecidePlug picks the action without touching a timer, and OnDeviceEvent carries it out. A run's
 * start and a refused rescan both set rescanAfterRun_, which the run's end turns back into an
 * armed timer.
 */
#include "forms/main/ScanScheduler.h"

#include "base/Logger.h"

PlugAction DecidePlug(DeviceEvent event, const PlugContext& context) {
  if (event == DeviceEvent::Other || context.executing) return PlugAction::Ignore;
  if (event == DeviceEvent::Arrival) return PlugAction::ScanAfterArrival;
  if (context.autoDetectEnabled) return PlugAction::ScanAfterRemoval;
  // "Auto Detect" is disabled: by the flash auto-detection while it runs,
  // or by the settings lock. Only the former keeps its own scan.
  if (context.mpVersion == 0 && context.settingsUnlocked) return PlugAction::NoScan;
  return PlugAction::ScanAfterRemoval;
}

bool ScanScheduler::OnDeviceEvent(DeviceEvent event, const PlugContext& context) {
  const PlugAction action = DecidePlug(event, context);
  if (action == PlugAction::Ignore) return false;
  // An accepted event restarts the wait: arrivals at 0 and 1000 ms give one rescan at 2500 ms.
  // With NoScan both timers stay dropped.
  timers_.Kill(TIMER_UPDATEEXECUTEBTN_ID);
  timers_.Kill(TIMER_DEVICEREMOVE_ID);
  if (event == DeviceEvent::Arrival) {
    MptDbgPrint("1. Normal Plug-in event captured - in\r\n");
  } else {
    MptDbgPrint("2. Normal Unplug event captured - out\r\n");
    if (!context.autoDetectEnabled) MptDbgPrint("Device Change by FlashAutoDetectBtn \r\n");
    if (action == PlugAction::ScanAfterRemoval && !context.autoDetectEnabled)
      MptDbgPrint("Device Change by FlashAutoDetectBtn - Lock mode \r\n");
  }
  if (action == PlugAction::ScanAfterArrival) timers_.Arm(TIMER_UPDATEEXECUTEBTN_ID, kArrivalRescanMs);
  if (action == PlugAction::ScanAfterRemoval) timers_.Arm(TIMER_DEVICEREMOVE_ID, kRemovalRescanMs);
  return true;
}

void ScanScheduler::OnRunStart() {
  // Read before the kills, which would wipe the pending state. The flag is only raised here, so an
  // earlier refusal is kept.
  if (timers_.Pending(TIMER_UPDATEEXECUTEBTN_ID) || timers_.Pending(TIMER_DEVICEREMOVE_ID)) rescanAfterRun_ = true;
  timers_.Kill(TIMER_UPDATEEXECUTEBTN_ID);
  timers_.Kill(TIMER_DEVICEREMOVE_ID);
}

void ScanScheduler::OnRunEnd() {
  if (!rescanAfterRun_) return;
  rescanAfterRun_ = false;
  // The short delay serves here whichever timer the run had dropped.
  timers_.Arm(TIMER_DEVICEREMOVE_ID, kRemovalRescanMs);
}

bool ScanScheduler::MayRescan(bool executing) {
  if (!executing) return true;
  MptDbgPrint("######### - Execute Button is pressed\n");
  rescanAfterRun_ = true;
  return false;
}

bool ScanScheduler::MayRescanWhenReady(bool ready) {
  if (ready) return true;
  // A timer already waiting keeps its time; arming again would push the rescan back.
  if (!timers_.Pending(TIMER_UPDATEEXECUTEBTN_ID) && !timers_.Pending(TIMER_DEVICEREMOVE_ID))
    timers_.Arm(TIMER_UPDATEEXECUTEBTN_ID, kArrivalRescanMs);
  return false;
}
