/*
 * Pairs the USB disks that ListBlockDisks finds with the vendor and product ids read from the
 * directory of the USB device above them; HexIdOf does the parsing.
 */
#include "platform/UsbDisks.h"

#include <optional>

namespace platform {

namespace {

std::optional<uint16_t> HexIdOf(const std::filesystem::path& file) {
  const auto text = ReadAttribute(file);
  // At most four hex digits keep the value within 0xffff, so the cast below loses nothing: "1a2b"
  // becomes 6699.
  if (!text || text->empty() || text->size() > 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : *text) {
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::vector<UsbDiskIdentity> ListUsbDisks(const DiscoverySource& source) {
  std::vector<UsbDiskIdentity> out;
  for (const BlockDisk& disk : ListBlockDisks(source)) {
    // An empty name means that no USB device lies above the disk.
    if (disk.usbDevice.empty()) continue;
    const std::filesystem::path dir = source.sysfsRoot / "bus" / "usb" / "devices" / disk.usbDevice;
    const auto vendor = HexIdOf(dir / "idVendor"), product = HexIdOf(dir / "idProduct");
    if (!vendor || !product) continue;
    out.push_back({disk.devicePath, *vendor, *product});
  }
  return out;
}

}  // namespace platform
