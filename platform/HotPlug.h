#pragma once
// Plug and unplug of USB devices, from the kernel's device events (a udev
// monitor on USB devices). The window watches fd() and takes the events
// when it is readable. A monitor that cannot start delivers nothing: drives
// are still found by the start-up scan and the refresh.
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace platform {

enum class HotPlugKind { Arrival, Removal, Other };

struct HotPlugEvent {
  HotPlugKind kind = HotPlugKind::Other;
  std::string device;  // the kernel's device name ("1-2.4")
};

// "add" and "remove" of a USB device; every other action is Other.
HotPlugKind HotPlugKindOfAction(const std::string& action);

class HotPlugMonitor {
 public:
  HotPlugMonitor() = default;
  ~HotPlugMonitor();
  HotPlugMonitor(const HotPlugMonitor&) = delete;
  HotPlugMonitor& operator=(const HotPlugMonitor&) = delete;

  bool Start();
  int fd() const;
  // The events waiting now; never blocks.
  std::vector<HotPlugEvent> TakeEvents();

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace platform
