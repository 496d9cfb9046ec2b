#pragma once
// The disk-format step after a run: every passed drive is switched to its
// system firmware, then the operator's scripts beside the program partition
// and format it (diskf.sh <device number> <block device>, then
// diskset.sh <block device> <device number>), and the program folder's
// "copy" folder is copied onto the drive's first partition. Every command
// is an argument vector on the drive's own block device; a disk that holds
// /, /boot or swap is never handed to one. The first failing command skips
// every later one (each skip is logged with the last result).
#include <filesystem>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DiskFormatOps {
  std::filesystem::path programFolder;
  // Where each copy makes its own mount folder (mode 0700, removed after the
  // unmount): never a fixed name another user could prepare.
  std::filesystem::path mountParent;
  std::function<void(int port)> jumpToSystem;
  std::function<bool(int port)> isSystemMode;
  // The whole-disk node of the port's drive ("/dev/sdb"), empty when unknown.
  std::function<std::string(int port)> blockDevice;
  std::function<bool(const std::string& device)> isProtected;
  std::function<int(const std::vector<std::string>& argv)> run;
};

// The operator's scripts and the system tools, as run for one drive.
std::vector<std::string> DiskfCommand(const std::filesystem::path& programFolder, int deviceNumber, const std::string& device);
std::vector<std::string> DisksetCommand(const std::filesystem::path& programFolder, const std::string& device, int deviceNumber);
// The first partition's node: "/dev/sdb1", "/dev/nvme0n1p1".
std::string FirstPartition(const std::string& device);

// How long one command may run (a format or a copy of the copy folder
// included): one still running then is killed with all it started, and
// the step fails.
inline constexpr uint32_t kDiskFormatStepMs = 10 * 60 * 1000;
// Runs one command within `timeoutMs`; its exit status, or -1 when it was
// refused, could not start or was killed at its time-out (each logged).
int RunFormatStep(const std::vector<std::string>& argv, uint32_t timeoutMs);

// Returns the result of the command run last (1 when none ran).
int RunDiskFormat(const std::vector<int>& passedPorts, const DiskFormatOps& ops);

// The real operations: the drive's block device from its port's device path,
// the protected-disk check, the process runner, the firmware jump.
DiskFormatOps DefaultDiskFormatOps(const std::filesystem::path& programFolder);
