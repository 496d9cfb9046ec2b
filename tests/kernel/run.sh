#!/bin/sh
# /opt/run.sh of the kernel test's guest: makes the disk on root port 5 a
# swap area, runs the drive-path tests, then the hot-plug test without udevd
# and again with it. Each run ends in a line "@@ RESULT <name> <exit code>".
cd /tmp
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

usb_serial_of() {  # the serial number of the USB device above a disk
  p=$(readlink -f /sys/block/$1/device)
  while [ "$p" != /sys ] && [ ! -f "$p/busnum" ]; do p=${p%/*}; done
  cat "$p/serial" 2>/dev/null
}
for s in /sys/block/sd*; do
  d=${s##*/}
  if [ "$(usb_serial_of $d)" = SWAPDISK ]; then
    mkswap /dev/$d >/dev/null && swapon /dev/$d && echo "@@ /dev/$d is a swap area"
  fi
done

/opt/kernel_guest --gtest_filter='-*HotPlug*'
echo "@@ RESULT drive-path $?"

PELTRIX_EXPECT_SOURCE="kernel uevents" PELTRIX_HOTPLUG_ID=1 /opt/kernel_guest --gtest_filter='*HotPlug*'
echo "@@ RESULT hot-plug-without-udevd $?"

mkdir -p /run/udev /etc/udev/rules.d
/opt/udev/systemd-udevd --daemon --resolve-names=never >/dev/null 2>&1
i=0
while [ ! -e /run/udev/control ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
echo "@@ udevd running: $([ -e /run/udev/control ] && echo yes || echo no)"
PELTRIX_EXPECT_SOURCE="udev events" PELTRIX_HOTPLUG_ID=2 /opt/kernel_guest --gtest_filter='*HotPlug*'
echo "@@ RESULT hot-plug-with-udevd $?"
