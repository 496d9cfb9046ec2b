#include "platform/HotPlug.h"

#include <libudev.h>

namespace platform {

HotPlugKind HotPlugKindOfAction(const std::string& action) {
  if (action == "add") return HotPlugKind::Arrival;
  if (action == "remove") return HotPlugKind::Removal;
  return HotPlugKind::Other;
}

HotPlugMonitor::~HotPlugMonitor() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

bool HotPlugMonitor::Start() {
  udev_ = udev_new();
  if (!udev_) return false;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!monitor_) return false;
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    return false;
  }
  return true;
}

int HotPlugMonitor::fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

std::vector<HotPlugEvent> HotPlugMonitor::TakeEvents() {
  std::vector<HotPlugEvent> events;
  if (!monitor_) return events;
  // The monitor's socket is non-blocking: receive returns null when empty.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    HotPlugEvent event;
    const char* action = udev_device_get_action(device);
    const char* name = udev_device_get_sysname(device);
    event.kind = HotPlugKindOfAction(action ? action : "");
    event.device = name ? name : "";
    events.push_back(std::move(event));
    udev_device_unref(device);
  }
  return events;
}

}  // namespace platform
