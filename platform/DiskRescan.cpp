/*
 * Has the kernel re-read a disk's partition table, refusing protected disks before anything is
 * opened.
 */
#include "platform/DiskRescan.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

VolumeResult RereadPartitionTable(const std::string& devicePath, const DiscoverySource& source) {
  if (IsProtectedDisk(devicePath, source)) return {false, EPERM, "protected disk"};
  const int fd = ::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {false, errno, "open"};
  VolumeResult result{true, 0, {}};
  struct stat st {};
  // Checking the open descriptor, not the path, ensures the ioctl acts on the very node tested.
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) {
    result = {false, ENOTBLK, "not a block device"};
  } else if (::ioctl(fd, BLKRRPART) != 0) {
    // errno is stored before close, which may overwrite it.
    result = {false, errno, "re-read partition table"};
  }
  ::close(fd);
  return result;
}

}  // namespace platform
