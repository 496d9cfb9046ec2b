/*
 * Turns a device path into a sysfs block folder and reads the queue's transfer limit there,
 * converted from KiB to bytes. An unknown path form, an unreadable attribute or a malformed number
 * gives no value.
 */
#include "platform/TransferLimit.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/UsbSysfs.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::optional<uint32_t> QueueLimit(const fs::path& blockDir) {
  const auto text = ReadAttribute(blockDir / "queue" / "max_hw_sectors_kb");
  if (!text) return std::nullopt;
  uint32_t kib = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), kib);
  // Below one sector or beyond 4 GiB is no limit anyone can split to.
  if (ec != std::errc() || end != text->data() + text->size() || kib == 0 || kib >= (1u << 22)) return std::nullopt;
  return kib * 1024;
}

// A plain device name: no folder climbing through a crafted path.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::optional<uint32_t> TransferLimitBytes(std::string_view path, const fs::path& sysfsRoot) {
  std::string_view name;
  if (path.substr(0, 4) == "sim:") {
    name = path.substr(4);
  } else if (path.substr(0, 5) == "/dev/") {
    name = path.substr(5);
  } else {
    return std::nullopt;
  }
  if (!PlainName(name)) return std::nullopt;
  if (name.substr(0, 2) == "sg") {
    std::error_code ec;
    const fs::path disks = sysfsRoot / "class" / "scsi_generic" / std::string(name) / "device" / "block";
    // The first entry decides; a generic node with no block folder falls through to no limit.
    for (const auto& entry : fs::directory_iterator(disks, ec)) return QueueLimit(entry.path());
    return std::nullopt;
  }
  return QueueLimit(sysfsRoot / "class" / "block" / std::string(name));
}

}  // namespace platform
