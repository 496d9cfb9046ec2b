/*
 * Checks hot-plug detection in two layers. A table of hand-written kernel messages goes through
 * the parser alone, so those cases need no hardware, while the monitor tests open a real event
 * source on the machine that runs them. A monitor is started first, and its source, descriptor and
 * pending events are asked for after that.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/HotPlug.h"

namespace {

using namespace std::string_literals;

TEST(HotPlug, KernelUeventsOfUsbDevicesOnlyBecomeEvents) {
  struct Case {
    const char* name;
    // Fields are separated by NUL bytes, so the literals carry the s suffix: a plain C string
    // would end at the first NUL and leave just the header.
    std::string message;
    bool event;
    // Compared only where an event is expected; rows with false fill in Other and "" as
    // placeholders.
    platform::HotPlugKind kind;
    // The last component of DEVPATH: /devices/x/usb1/1-2/1-2.4 gives 1-2.4.
    const char* device;
  } cases[] = {
      {"arrival",
       "add@/devices/pci0000:00/0000:00:04.0/usb2/2-2\0ACTION=add\0DEVPATH=/devices/pci0000:00/0000:00:04.0/usb2/2-2\0"
       "SUBSYSTEM=usb\0MAJOR=189\0DEVTYPE=usb_device\0SEQNUM=1201\0"s,
       true, platform::HotPlugKind::Arrival, "2-2"},
      {"removal behind a hub",
       "remove@/devices/x/usb1/1-2/1-2.4\0ACTION=remove\0DEVPATH=/devices/x/usb1/1-2/1-2.4\0SUBSYSTEM=usb\0"
       "DEVTYPE=usb_device\0"s,
       true, platform::HotPlugKind::Removal, "1-2.4"},
      {"bind is another action",
       "bind@/devices/x/usb1/1-3\0ACTION=bind\0DEVPATH=/devices/x/usb1/1-3\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, true,
       platform::HotPlugKind::Other, "1-3"},
      {"an interface is not a device",
       "add@/devices/x/usb1/1-3/1-3:1.0\0ACTION=add\0DEVPATH=/devices/x/usb1/1-3/1-3:1.0\0SUBSYSTEM=usb\0"
       "DEVTYPE=usb_interface\0"s,
       false, platform::HotPlugKind::Other, ""},
      {"a disk is not a USB device",
       "add@/devices/x/block/sdb\0ACTION=add\0DEVPATH=/devices/x/block/sdb\0SUBSYSTEM=block\0DEVTYPE=disk\0"s, false,
       platform::HotPlugKind::Other, ""},
      {"udev's resent message",
       "libudev\0\xfe\xed\xca\xfe ACTION=add\0DEVPATH=/devices/x/usb1/1-3\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, false,
       platform::HotPlugKind::Other, ""},
      {"no header", "ACTION=add\0DEVPATH=/d/1-3\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, false,
       platform::HotPlugKind::Other, ""},
      {"no devpath", "add@/d/1-3\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, false,
       platform::HotPlugKind::Other, ""},
      {"devpath ends in a slash", "add@/d/\0ACTION=add\0DEVPATH=/d/\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, false,
       platform::HotPlugKind::Other, ""},
      {"key prefix is not the key",
       "add@/d/1-3\0ACTION=add\0DEVPATH=/d/1-3\0SUBSYSTEMX=usb\0DEVTYPE=usb_device\0"s, false,
       platform::HotPlugKind::Other, ""},
      {"last field without its NUL", "add@/d/1-3\0ACTION=add\0DEVPATH=/d/1-3\0SUBSYSTEM=usb\0DEVTYPE=usb_device"s, true,
       platform::HotPlugKind::Arrival, "1-3"},
      {"empty", ""s, false, platform::HotPlugKind::Other, ""},
  };
  for (const Case& c : cases) {
    const auto event = platform::ParseKernelUevent(c.message);
    // A mismatch ends the whole test here, since the lines below dereference the event; later rows
    // are then not run.
    ASSERT_EQ(event.has_value(), c.event) << c.name;
    if (!event) continue;
    EXPECT_EQ(event->kind, c.kind) << c.name;
    EXPECT_EQ(event->device, c.device) << c.name;
  }
}

TEST(HotPlug, TheKernelSourceStartsWithoutUdevdAndNeverBlocks) {
  platform::HotPlugMonitor monitor;
  ASSERT_TRUE(monitor.Start(platform::HotPlugSource::Kernel));
  EXPECT_EQ(monitor.source(), platform::HotPlugSource::Kernel);
  EXPECT_STREQ(platform::HotPlugSourceName(monitor.source()), "kernel uevents");
  EXPECT_GE(monitor.fd(), 0);
  // No count is expected, because devices may or may not change during the run. With nothing
  // plugged in the loop body is skipped, and a call that waited for an event would hang the test.
  for (const auto& event : monitor.TakeEvents()) EXPECT_FALSE(event.device.empty());
}

TEST(HotPlug, TheAutomaticChoiceFollowsUdevd) {
  platform::HotPlugMonitor monitor;
  ASSERT_TRUE(monitor.Start());
  // The expectation is worked out at run time, so the test holds on machines with udevd and in
  // containers without it.
  EXPECT_EQ(monitor.source(), platform::UdevdRunning() ? platform::HotPlugSource::Udev : platform::HotPlugSource::Kernel);
}

}  // namespace
