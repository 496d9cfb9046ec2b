// The main window's creation handler and its message dispatcher.
#include <QCoreApplication>
#include <QSocketNotifier>

#include "base/Logger.h"
#include "forms/main/CommandLineBinding.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/GuardedSlots.h"

namespace {

DeviceEvent DeviceEventOfPlug(platform::HotPlugKind kind) {
  switch (kind) {
    case platform::HotPlugKind::Arrival: return DeviceEvent::Arrival;
    case platform::HotPlugKind::Removal: return DeviceEvent::RemoveComplete;
    case platform::HotPlugKind::Other: break;
  }
  return DeviceEvent::Other;
}

}  // namespace

// Runs once, after the constructor and before any other window is made.
// (Qt paints every widget double-buffered: nothing to switch on for that.)
void TMainForm::FormCreate() {
  // Plug and unplug events reach the window from now on; a failed
  // registration leaves the start-up scan and Refresh.
  if (hotPlug_.Start()) {
    MptDbgPrint("######### - plug and unplug events from %s\n", platform::HotPlugSourceName(hotPlug_.source()));
    auto* notifier = new QSocketNotifier(hotPlug_.fd(), QSocketNotifier::Read, this);
    ConnectGuarded(notifier, &QSocketNotifier::activated, this, [this] {
      for (const platform::HotPlugEvent& event : hotPlug_.TakeEvents())
        Dispatch(WindowMessage::DeviceChange(DeviceEventOfPlug(event.kind)));
    });
  } else {
    MptDbgPrint("######### - no plug and unplug events: rescan with Refresh\n");
  }
  PaserCmdLine(*this, QCoreApplication::arguments());
}

void TMainForm::Dispatch(const WindowMessage& message) {
  switch (message.kind) {
    case WindowMessage::Kind::Timer: WMTimer(message.timerId); break;
    case WindowMessage::Kind::DeviceChange: WMDeviceChange(message.event); break;
  }
}
