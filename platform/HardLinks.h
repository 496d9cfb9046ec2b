#pragma once
// The other names of a file that has more than one hard link, so a box can
// say where they are: looked for near the file, never across a whole disk.
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace platform {

// The names of `file` (the same device and inode; a symbolic link is no
// name of it) near it, `file` itself left out, in name order. Looked for
// nearest first: the file's folder, the folders beside it, each of
// `folders`, the folders directly inside these and the file's folder;
// then `last` (a log folder of thousands of files), so a name beside the
// file is found before those are read.
// The walk runs on a thread of its own and the caller waits about a second
// at most, or until an end signal came (platform/EndSignals): a slow or
// hanging share holds nobody up, and the names found so far are the
// answer. The answer is kept while the file keeps its link count and
// change time and each name in it still names the file, so a load, START
// and the saves after them walk once.
std::vector<std::filesystem::path> OtherNamesOf(const std::filesystem::path& file,
                                                const std::vector<std::filesystem::path>& folders,
                                                const std::vector<std::filesystem::path>& last = {});

// Turned between the short waits for the walk: the window keeps painting
// and taking signals meanwhile. Empty: the caller just waits.
void SetNameWalkPump(std::function<void()> pump);

// Tests: a slow file system's stand-in. While one lives, every look of the
// walk (an entry of a folder read, a status taken) costs `each`, even after
// the walk was given up, as a hanging share's would; it counts the walks
// begun. A program started with PELTRIX_SLOW_NAME_LOOKS_MS=<ms> in its
// environment has its looks cost that long; nothing else sets it.
class ScopedSlowNameLooks {
 public:
  explicit ScopedSlowNameLooks(std::chrono::milliseconds each);
  ~ScopedSlowNameLooks();
  ScopedSlowNameLooks(const ScopedSlowNameLooks&) = delete;
  ScopedSlowNameLooks& operator=(const ScopedSlowNameLooks&) = delete;
  int Walks() const;
};

// The folder the file system that holds `path` is mounted on: the highest
// folder above it on the same device.
std::filesystem::path MountPointOf(const std::filesystem::path& path);

}  // namespace platform
