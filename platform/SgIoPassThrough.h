#pragma once
// SCSI pass-through on Linux through the SG_IO ioctl. The transport keeps one
// open handle per port for the life of the drive: opening and closing a disk
// node read-write per command makes udev re-probe it every time.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/PassThrough.h"

namespace platform {

// The node to open for a port's path: a SCSI generic node (/dev/sgN) as it
// is; a disk node (/dev/sdX) is replaced by its generic node when sysfs names
// one (<sysfsRoot>/block/sdX/device/scsi_generic/sgN), since closing a
// generic node triggers no re-probe. Returns an empty text for any other
// path: nothing else is opened for SCSI commands.
std::string ChooseSgIoNode(std::string_view path, const std::filesystem::path& sysfsRoot = "/sys");

// Opens the chosen node read-write. On failure: osError and the reason.
OpenResult OpenSgIo(std::string_view path, const std::filesystem::path& sysfsRoot = "/sys");

}  // namespace platform
