#pragma once
// Plug and unplug of USB devices, from the kernel's device events. With
// udevd running the monitor takes udev's events (sent once udevd handled the
// device); without it the kernel's own uevents, filtered the same way (USB
// devices only). The window watches fd() and takes the events when it is
// readable. A monitor that cannot start delivers nothing: drives are still
// found by the start-up scan and the refresh.
#include <optional>
#include <string>
#include <string_view>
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

// One kernel uevent message ("add@/devices/...\0ACTION=add\0..."): the event
// of a USB device (SUBSYSTEM=usb, DEVTYPE=usb_device), nothing for any
// other device or a malformed message.
std::optional<HotPlugEvent> ParseKernelUevent(std::string_view message);

enum class HotPlugSource { None, Udev, Kernel };
const char* HotPlugSourceName(HotPlugSource source);

// Whether udevd runs: it keeps its control socket in /run/udev.
bool UdevdRunning();

class HotPlugMonitor {
 public:
  HotPlugMonitor() = default;
  ~HotPlugMonitor();
  HotPlugMonitor(const HotPlugMonitor&) = delete;
  HotPlugMonitor& operator=(const HotPlugMonitor&) = delete;

  // Listens to udev's events when udevd runs, else to the kernel's.
  bool Start();
  bool Start(HotPlugSource source);
  HotPlugSource source() const { return source_; }
  int fd() const;
  // The events waiting now; never blocks.
  std::vector<HotPlugEvent> TakeEvents();

 private:
  bool StartUdev();
  bool StartKernel();
  std::vector<HotPlugEvent> TakeUdevEvents();
  std::vector<HotPlugEvent> TakeKernelEvents();

  HotPlugSource source_ = HotPlugSource::None;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int kernelFd_ = -1;
};

}  // namespace platform
