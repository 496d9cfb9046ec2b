#!/usr/bin/env bash
# The drive path against a real Linux kernel: boots Debian's kernel under
# QEMU (software emulation, no KVM) with an AHCI disk and USB disks on xHCI
# root ports (usb-storage, UAS), and runs tests/kernel/KernelGuest.cpp built
# from this tree inside it: port numbers, IDENTIFY, split transfers, failed
# reads, the sector carrier, pass-through refusal, hot-plug with and without
# udevd, the swap disk. The kernel and udev packages are fetched once with
# apt-get download into the cache folder (PELTRIX_CACHE, default
# ~/.cache/peltrix), never installed. Exits non-zero when anything is
# missing or fails.
# Usage: scripts/kernel-test.sh [kernel_guest program]   (default: build/asan's)
#        scripts/kernel-test.sh --setup-only   (fetch and unpack the packages, then stop)
set -euo pipefail
# Command substitutions stop at a failure too: the set-up runs in them.
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
setup_only=false
if [ "${1:-}" = --setup-only ]; then
  setup_only=true
  shift
fi
guest=${1:-$root/build/asan/tests/kernel_guest}
cache=${PELTRIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/peltrix}/kernel
work=$root/build/kernel-test
time_limit=${PELTRIX_KERNEL_TEST_SECONDS:-400}
apt_seconds=${PELTRIX_APT_SECONDS:-600}
# The storage drivers the guest loads; their dependencies come with them.
guest_modules=(ahci sd_mod sg usb-storage uas xhci-pci)

fail() { echo "kernel test: $*" >&2; exit 1; }
# depmod and modprobe are in /usr/sbin, which a plain user's PATH on Debian
# (/usr/local/bin:/usr/bin:/bin) leaves out: the system folders come last.
for dir in /usr/sbin /sbin; do
  case ":$PATH:" in *":$dir:"*) ;; *) PATH=$PATH:$dir ;; esac
done
setup_tools=(dpkg-deb apt-get apt-cache depmod)
guest_tools=(qemu-system-x86_64 cpio gzip modprobe python3 ldd)
$setup_only && guest_tools=()
for tool in "${setup_tools[@]}" "${guest_tools[@]}"; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done
if ! $setup_only; then
  [ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1 || fail "a static /bin/busybox is missing (busybox-static): run scripts/install-deps.sh"
  [ -x "$guest" ] || fail "no test program at $guest: build the tests first"
fi

# 1. Debian's kernel and udev packages, fetched once and unpacked beside them.
#    An empty cache is the normal first run: nothing here may fail on a
#    pattern that matches no file.
mkdir -p "$cache" || fail "cannot make the cache folder $cache"
cache=$(cd "$cache" && pwd)  # modprobe names modules by the path it was given
newest() {  # the newest of the files named (unmatched patterns stay literal), or nothing
  local file best=
  for file in "$@"; do
    [ -f "$file" ] || continue
    if [ -z "$best" ] || [ "$file" -nt "$best" ]; then best=$file; fi
  done
  echo "$best"
}
download() {  # $1 package -> its .deb in the cache
  # apt fetches as its own unprivileged user when run as root: that user
  # must be able to write where it downloads, which the cache under root's
  # home is not. A private folder it owns takes the download.
  local incoming status=0
  incoming=$(mktemp -d "${TMPDIR:-/tmp}/peltrix-apt.XXXXXX") || fail "cannot make a download folder"
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$incoming"; fi
  (cd "$incoming" && timeout "$apt_seconds" apt-get download "$1" >/dev/null) || status=$?
  if [ "$status" -eq 0 ]; then
    local deb
    deb=$(newest "$incoming/$1"_*.deb)
    if [ -n "$deb" ]; then
      # the user's own file, complete before it gets its name in the cache
      cp "$deb" "$cache/.$(basename "$deb").part" && mv "$cache/.$(basename "$deb").part" "$cache/$(basename "$deb")" || status=1
    else
      status=1
    fi
  fi
  rm -rf "$incoming"
  [ "$status" -eq 0 ] || fail "apt-get download $1 failed (exit status $status)"
}
fetch() {  # the newest cached .deb of a package, downloaded when none is there
  local deb
  deb=$(newest "$cache/$1"_*.deb)
  if [ -z "$deb" ]; then
    download "$1"
    deb=$(newest "$cache/$1"_*.deb)
    [ -n "$deb" ] || fail "apt-get download $1 left no $1 package in $cache"
  fi
  echo "$deb"
}
cached_kernel=$(newest "$cache"/linux-image-*_amd64.deb)
kernel_package=
[ -z "$cached_kernel" ] || kernel_package=$(basename "$cached_kernel" | cut -d_ -f1)
kernel_of_the_day() { { timeout "$apt_seconds" apt-cache depends linux-image-amd64 2>/dev/null || true; } | awk '/Depends: linux-image-[0-9]/{print $2; exit}'; }
if [ -z "$kernel_package" ]; then
  kernel_package=$(kernel_of_the_day)
  if [ -z "$kernel_package" ]; then
    timeout "$apt_seconds" apt-get update -qq || fail "apt-get update failed"
    kernel_package=$(kernel_of_the_day)
  fi
  [ -n "$kernel_package" ] || fail "apt-cache does not name the kernel package"
fi
kernel_deb=$(fetch "$kernel_package")
udev_deb=$(fetch udev)
systemd_deb=$(fetch libsystemd-shared)
unpack() {  # $1 .deb -> its folder beside it, once
  local dir=${1%.deb}
  if [ ! -d "$dir" ]; then
    rm -rf "$dir.part"
    dpkg-deb -x "$1" "$dir.part" || fail "dpkg-deb could not unpack $1"
    [ "${2:-}" != kernel ] || trim_kernel "$dir.part"
    mv "$dir.part" "$dir" || fail "cannot move $dir.part into place"
  fi
  echo "$dir"
}
kernel_version() {  # $1 unpacked kernel -> the version its modules are for
  local modules
  for modules in "$1"/lib/modules/*/; do
    if [ -d "$modules" ]; then basename "$modules"; return; fi
  done
  fail "$(basename "$1") holds no lib/modules folder"
}
module_files() {  # $1 unpacked kernel, $2 its version -> the guest's modules and theirs, in load order
  local module
  for module in "${guest_modules[@]}"; do
    modprobe -d "$1" -S "$2" --show-depends "$module" || fail "the kernel $2 has no $module module"
  done | awk '$1 == "insmod" && !seen[$2]++ {print $2}'
}
trim_kernel() {  # $1 unpacked kernel: keeps the image and the guest's modules (400 MB less)
  local kv keep
  kv=$(kernel_version "$1") || exit 1
  [ -f "$1/boot/vmlinuz-$kv" ] || fail "$(basename "$1") holds no boot/vmlinuz-$kv"
  depmod -b "$1" "$kv" || fail "depmod failed on $1"
  keep=$(module_files "$1" "$kv") || exit 1
  [ -n "$keep" ] || fail "the kernel $kv names no module files"
  find "$1/lib/modules/$kv" -name '*.ko*' | { grep -vxF "$keep" || true; } | xargs -r rm -f
  depmod -b "$1" "$kv" || fail "depmod failed on $1"
}
kpkg=$(unpack "$kernel_deb" kernel)
udev_dir=$(unpack "$udev_deb")
systemd_dir=$(unpack "$systemd_deb")
kv=$(kernel_version "$kpkg")
[ -f "$kpkg/boot/vmlinuz-$kv" ] || fail "$(basename "$kernel_deb") holds no boot/vmlinuz-$kv"
if $setup_only; then
  echo "kernel test: set-up done ($kernel_package $kv, udev and libsystemd-shared unpacked in $cache)"
  exit 0
fi

# 2. The initramfs: busybox, the storage drivers in load order, /init, the
#    test program and udevd, each with the shared libraries it needs.
rm -rf "$work"
mkdir -p "$work"
rootfs=$work/rootfs
mkdir -p "$rootfs"/{bin,dev,proc,sys,etc,opt/udev,tmp,run,lib/modules}
cp /bin/busybox "$rootfs/bin/busybox"
cp "$root/tests/kernel/init" "$rootfs/init"
cp "$root/tests/kernel/run.sh" "$rootfs/opt/run.sh"
cp "$guest" "$rootfs/opt/kernel_guest"
cp "$udev_dir/bin/udevadm" "$rootfs/opt/udev/udevadm"
ln -s udevadm "$rootfs/opt/udev/systemd-udevd"
: > "$rootfs/etc/modules.list"
module_files "$kpkg" "$kv" | while read -r ko; do
  cp "$ko" "$rootfs/lib/modules/"
  name=$(basename "$ko")
  # usb-storage: no settle delay before the disk is scanned
  [ "$name" = usb-storage.ko ] && echo "$name delay_use=0" || echo "$name"
done >> "$rootfs/etc/modules.list"
copy_libraries() {  # the shared libraries of $1, found with the extra path $2
  { LD_LIBRARY_PATH=${2:-} ldd "$1" || true; } | awk '/=> \//{print $3} /^\t\/[^ ]*ld-linux/{print $1}' | while read -r lib; do
    mkdir -p "$rootfs$(dirname "$lib")"
    cp -L "$lib" "$rootfs$lib"
  done
}
copy_libraries "$guest"
systemd_libs=$systemd_dir/usr/lib/x86_64-linux-gnu/systemd
copy_libraries "$udev_dir/bin/udevadm" "$systemd_libs"
# udevadm finds its own library through its run path: the unpacked one replaces the host's
mkdir -p "$rootfs/usr/lib/x86_64-linux-gnu/systemd"
cp -L "$systemd_libs"/libsystemd-shared-*.so "$rootfs/usr/lib/x86_64-linux-gnu/systemd/"
[ -e "$rootfs/lib64" ] || ln -s usr/lib64 "$rootfs/lib64" 2>/dev/null || true
[ -d "$rootfs/usr/lib/x86_64-linux-gnu" ] && [ ! -e "$rootfs/lib/x86_64-linux-gnu" ] &&
  ln -s ../usr/lib/x86_64-linux-gnu "$rootfs/lib/x86_64-linux-gnu"
(cd "$rootfs" && find . -print0 | cpio --null -o -H newc --quiet | gzip -1) > "$work/initramfs.gz"

# 3. Disks (sparse) and the guest.
for disk in sata usb1 usb3 uas4 swap5 hot1 hot2; do truncate -s 1G "$work/$disk.img"; done
out=$work/guest.txt
monitor=$work/monitor.sock
: > "$out"
drive() { echo "if=none,id=$1,file=$work/$2.img,format=raw"; }
qemu-system-x86_64 -nodefaults -nographic -no-reboot -accel tcg -cpu max -smp 1 -m 768 \
  -kernel "$kpkg/boot/vmlinuz-$kv" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet panic=-1 wantdisks=5" \
  -serial file:"$work/console.txt" -serial file:"$out" \
  -monitor unix:"$monitor",server=on,wait=off \
  -device ahci,id=ahci \
  -drive "$(drive d0 sata)" \
  -device ide-hd,drive=d0,bus=ahci.0,serial=SATA0001,model="PELTRIX SATA TEST DISK",ver=FW01 \
  -device qemu-xhci,id=xhci,p2=8,p3=8 \
  -drive "$(drive d1 usb1)" -device usb-storage,bus=xhci.0,port=1,drive=d1,serial=USBROOT1 \
  -drive "$(drive d3 usb3)" -device usb-storage,bus=xhci.0,port=3,drive=d3,serial=USBROOT3 \
  -drive "$(drive d4 uas4)" -device usb-uas,bus=xhci.0,port=4,id=uas4,serial=UASROOT4 \
  -device scsi-hd,bus=uas4.0,scsi-id=0,lun=0,drive=d4 \
  -drive "$(drive d5 swap5)" -device usb-storage,bus=xhci.0,port=5,drive=d5,serial=SWAPDISK \
  </dev/null >/dev/null 2>&1 &
qemu=$!
trap 'kill $qemu 2>/dev/null || true' EXIT

# The guest asks for hot-plug disks on root port 2 with "@@HOST plug N" and
# "@@HOST unplug N"; each request is carried out once.
hmp() {
  python3 - "$monitor" "$1" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])
time.sleep(0.2)
s.sendall(sys.argv[2].encode() + b"\n")
time.sleep(0.5)
s.close()
PY
}
handled=0
started=$SECONDS
while kill -0 $qemu 2>/dev/null; do
  if (( SECONDS - started > time_limit )); then
    kill $qemu
    tail -30 "$out"
    fail "the guest did not finish within $time_limit s"
  fi
  mapfile -t requests < <(python3 "$root/scripts/guest-requests.py" "$out")
  while (( handled < ${#requests[@]} )); do
    read -r _ what id <<<"${requests[handled]}"
    [[ $id =~ ^[0-9]+$ ]] || what="?"
    case "$what" in
      plug)
        hmp "drive_add 0 $(drive hp$id hot$id)"
        hmp "device_add usb-storage,bus=xhci.0,port=2,drive=hp$id,id=hot$id,serial=HOTPLUG$id" ;;
      unplug) hmp "device_del hot$id" ;;
      *)
        fail "the guest asked for \"${requests[handled]}\", which is no request the host knows" ;;
    esac
    echo "kernel test: host carried out: $what $id"
    handled=$((handled + 1))
  done
  sleep 0.2
done
trap - EXIT
echo "kernel test: guest ran $((SECONDS - started)) s"

# 4. The verdict: each guest run reports its exit code.
grep -a -E '^\[ *(OK|FAILED) *\]|^@@ ' "$out" || true
passed=$(grep -a -c '^@@ RESULT .* 0$' "$out" || true)
runs=3
if [ "$passed" != "$runs" ] || ! grep -aq '^@@ guest done' "$out"; then
  echo "---- guest output" >&2
  cat "$out" >&2
  fail "$passed of $runs guest runs passed"
fi
echo "kernel test: $runs of $runs guest runs passed"
