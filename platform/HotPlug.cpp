/*
 * Turns USB device events from one of two sources into lists of HotPlugEvent. A successful Start
 * leaves either monitor_ or kernelFd_ set, and fd and TakeEvents look at those two members,
 * monitor_ first, to choose the path. Udev's events come filtered and parsed by libudev, while raw
 * kernel messages go through ParseKernelUevent, which applies the same filter by hand. Both paths
 * drain what is waiting, so one readable signal may yield several events or none.
 */
#include "platform/HotPlug.h"

#include <libudev.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

constexpr unsigned kKernelEventGroup = 1;  // the kernel's own uevents (udev resends on group 2)
constexpr size_t kUeventBufferSize = 8192;

// The value of KEY=value among the message's NUL-separated fields.
std::optional<std::string_view> Field(std::string_view message, std::string_view key) {
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\0', at);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view field = message.substr(at, end - at);
    // The size test comes first so that field[key.size()] stays in range. The '=' test keeps a key
    // from matching the start of a longer one, as DEV would otherwise match DEVPATH=/x.
    if (field.size() > key.size() && field.substr(0, key.size()) == key && field[key.size()] == '=')
      return field.substr(key.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

HotPlugKind HotPlugKindOfAction(const std::string& action) {
  if (action == "add") return HotPlugKind::Arrival;
  if (action == "remove") return HotPlugKind::Removal;
  return HotPlugKind::Other;
}

std::optional<HotPlugEvent> ParseKernelUevent(std::string_view message) {
  // The kernel's header is "action@devpath"; udev's resent messages start
  // with "libudev" and never come on the kernel's group.
  const size_t headerEnd = message.find('\0');
  // The '@' is looked for in the first field alone, so one inside a later value does not make a
  // header.
  if (headerEnd == std::string_view::npos || message.substr(0, headerEnd).find('@') == std::string_view::npos)
    return std::nullopt;
  const auto subsystem = Field(message, "SUBSYSTEM");
  const auto devtype = Field(message, "DEVTYPE");
  const auto action = Field(message, "ACTION");
  const auto devpath = Field(message, "DEVPATH");
  if (!subsystem || *subsystem != "usb" || !devtype || *devtype != "usb_device" || !action || !devpath)
    return std::nullopt;
  // The last part of the path is the device name: "/devices/usb1/1-2/1-2.4" gives "1-2.4". A path
  // ending in '/' leaves an empty name and is turned down below.
  const size_t slash = devpath->rfind('/');
  const std::string_view name = slash == std::string_view::npos ? *devpath : devpath->substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return HotPlugEvent{HotPlugKindOfAction(std::string(*action)), std::string(name)};
}

const char* HotPlugSourceName(HotPlugSource source) {
  switch (source) {
    case HotPlugSource::Udev: return "udev events";
    case HotPlugSource::Kernel: return "kernel uevents";
    case HotPlugSource::None: break;
  }
  return "none";
}

bool UdevdRunning() { return ::access("/run/udev/control", F_OK) == 0; }

HotPlugMonitor::~HotPlugMonitor() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  if (kernelFd_ >= 0) ::close(kernelFd_);
}

bool HotPlugMonitor::Start() { return Start(UdevdRunning() ? HotPlugSource::Udev : HotPlugSource::Kernel); }

bool HotPlugMonitor::Start(HotPlugSource source) {
  // None matches neither source, so it opens nothing and gives false.
  const bool started = source == HotPlugSource::Udev ? StartUdev() : source == HotPlugSource::Kernel && StartKernel();
  source_ = started ? source : HotPlugSource::None;
  return started;
}

bool HotPlugMonitor::StartUdev() {
  udev_ = udev_new();
  if (!udev_) return false;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!monitor_) return false;
  // The filter goes in before receiving is enabled, so events of other subsystems are not queued
  // in between.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    // A monitor_ left set would make fd and TakeEvents treat udev as running. The udev_ context
    // stays for the destructor to release.
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    return false;
  }
  return true;
}

bool HotPlugMonitor::StartKernel() {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return false;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kKernelEventGroup;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    ::close(fd);
    return false;
  }
  kernelFd_ = fd;
  return true;
}

int HotPlugMonitor::fd() const {
  if (monitor_) return udev_monitor_get_fd(monitor_);
  return kernelFd_;
}

std::vector<HotPlugEvent> HotPlugMonitor::TakeEvents() {
  if (monitor_) return TakeUdevEvents();
  if (kernelFd_ >= 0) return TakeKernelEvents();
  return {};
}

std::vector<HotPlugEvent> HotPlugMonitor::TakeUdevEvents() {
  std::vector<HotPlugEvent> events;
  // The monitor's socket is non-blocking: receive returns null when empty.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    HotPlugEvent event;
    const char* action = udev_device_get_action(device);
    const char* name = udev_device_get_sysname(device);
    // libudev may give null here, and building a std::string from null is undefined; an empty
    // action becomes Other.
    event.kind = HotPlugKindOfAction(action ? action : "");
    event.device = name ? name : "";
    events.push_back(std::move(event));
    // The action and name strings belong to the device, so they are copied into the event before
    // this reference goes.
    udev_device_unref(device);
  }
  return events;
}

std::vector<HotPlugEvent> HotPlugMonitor::TakeKernelEvents() {
  std::vector<HotPlugEvent> events;
  // Static storage keeps the 8 KiB off the stack, and one buffer per thread keeps concurrent
  // callers apart. Each message is parsed into owned strings before the next overwrites it.
  static thread_local char buffer[kUeventBufferSize];
  for (;;) {
    sockaddr_nl sender{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // recvmsg is used because it also reports the sender's address and whether the message was
    // cut, which the test below needs.
    const ssize_t n = ::recvmsg(kernelFd_, &message, 0);
    if (n < 0) break;  // EAGAIN: nothing more waiting
    // Only the kernel itself (port id 0) speaks for devices; a cut message is dropped.
    if (sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC)) continue;
    if (auto event = ParseKernelUevent(std::string_view(buffer, static_cast<size_t>(n))))
      events.push_back(std::move(*event));
  }
  return events;
}

}  // namespace platform
