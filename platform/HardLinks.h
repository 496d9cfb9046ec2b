#pragma once
// The other names of a file that has more than one hard link, so a box can
// say where they are: looked for near the file, never across a whole disk.
#include <filesystem>
#include <vector>

namespace platform {

// The names of `file` (the same device and inode; a symbolic link is no
// name of it) in each of `folders` and the folders directly inside them,
// `file` itself left out, in name order. The walk looks at a bounded
// number of entries in all, so a big tree costs no more than a small one.
std::vector<std::filesystem::path> OtherNamesOf(const std::filesystem::path& file,
                                                const std::vector<std::filesystem::path>& folders);

// The folder the file system that holds `path` is mounted on: the highest
// folder above it on the same device.
std::filesystem::path MountPointOf(const std::filesystem::path& path);

}  // namespace platform
