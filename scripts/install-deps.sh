#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need. Quick when
# everything is already there: apt is only called for what is missing.
# Run as root, or as a user who may use sudo (a minimal Debian has no sudo:
# install it as root first, or run the scripts as root). The package lists
# are fetched before any install: a fresh minimal root has none.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev libgl-dev
  # Qt's CMake files look for it at every configure.
  libxkbcommon-dev
  # The X11 key events the scan gate watches (forms/main/WindowSystemKeys).
  libxcb1-dev
  # The scan check at a real X server types through XTEST (tests/forms/realx).
  libxtst-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  # Links the sanitizer builds' large binaries faster than the default linker.
  lld
  libudev-dev libhidapi-dev
  # The faces the windows' fonts are drawn with on every machine
  # (forms/widgets/ProgramFonts): Arial, Times New Roman and Courier New
  # have their widths in Liberation's 2.x line; Tahoma is drawn in DejaVu Sans.
  fonts-liberation2 fonts-dejavu-core
  # scripts/screenshot.sh draws the window on a virtual X server.
  xvfb xauth
  # scripts/kernel-test.sh boots a kernel under QEMU (python3 drives its monitor).
  qemu-system-x86 busybox-static cpio kmod
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "These packages are missing and there is no sudo to install them: ${missing[*]}" >&2
      echo "Install them as root (apt-get update, then apt-get install ${missing[*]}), or install sudo, then run this again." >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
