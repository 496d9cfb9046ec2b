#pragma once
// The most one SCSI command may move to or from a disk: the block layer's
// queue limit (max_hw_sectors_kb). A command above it fails in the kernel
// before it reaches the drive.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The limit of the disk behind a port's device path, in bytes: "/dev/sdX"
// reads <sysfsRoot>/class/block/sdX/queue, "/dev/sgN" the queue of the disk
// the generic node belongs to, "sim:NAME" <sysfsRoot>/class/block/NAME/queue
// (the simulator's tree). Nothing when the path or the file names none.
std::optional<uint32_t> TransferLimitBytes(std::string_view path, const std::filesystem::path& sysfsRoot);

}  // namespace platform
