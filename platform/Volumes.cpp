/*
 * Ties device paths, mount table lines and sysfs together to unmount the partitions of a disk,
 * erase its partition table and give mounted volumes drive letters. DiskNameOfPath turns a path
 * into a block name, from which WholeDisksOf finds the disks it lies on. UnmountPartitions and
 * WipePartitionTable both ask IsProtectedDisk before they touch a disk; unmounting has to come
 * first, since the exclusive open in the wipe fails while a partition is mounted. OrderedVolumes
 * assigns letters in the order of the mount table, and SystemVolumeLetter searches its result.
 */
#include "platform/Volumes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <set>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

// /proc/self/mounts escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string octal = field.substr(i + 1, 3);
      if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
        // Three octal digits make one byte: "\040" is 32, a blank. A backslash without three such
        // digits after it is kept as it stands.
        out += static_cast<char>(std::stoi(octal, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::string ReadMounts() {
  std::ifstream in("/proc/self/mounts");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes `count` zero bytes at `offset`.
bool ZeroAt(int fd, off_t offset, size_t count) {
  const std::vector<char> zeros(count, 0);
  return ::pwrite(fd, zeros.data(), count, offset) == static_cast<ssize_t>(count);
}

}  // namespace

std::vector<MountedPartition> MountedPartitionsOf(const std::string& disk, std::string_view mountsText,
                                                  const DiscoverySource& source) {
  std::vector<MountedPartition> found;
  std::istringstream lines{std::string(mountsText)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string from, to;
    if (!(fields >> from >> to) || from.rfind("/dev/", 0) != 0) continue;
    const std::string block = fs::path(from).filename().string();
    // A mounted /dev/sdb1 resolves to sdb and so matches "sdb"; a volume spread over several disks
    // matches for each of them.
    if (WholeDisksOf(source.sysfsRoot, block).count(disk)) found.push_back({from, UnescapeMountField(to)});
  }
  return found;
}

// Reads the live mount table, whatever source.mountsText holds, because UnmountPartitions acts on
// the real mounts.
std::vector<MountedPartition> MountedPartitionsOf(const std::string& disk, const DiscoverySource& source) {
  return MountedPartitionsOf(disk, ReadMounts(), source);
}

std::string DiskNameOfPath(const std::string& devicePath, const DiscoverySource& source) {
  if (!source.devicePrefix.empty() && devicePath.rfind(source.devicePrefix, 0) == 0) {
    const std::string name = devicePath.substr(source.devicePrefix.size());
    // A plain name behind the prefix is taken as it is, so "/dev/sdb" gives "sdb" without proof
    // that the disk exists. A longer path such as /dev/disk/by-id/x goes on to stat, which follows
    // links to the device node and its number.
    if (!name.empty() && name.find('/') == std::string::npos) return name;
  }
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  std::error_code ec;
  const fs::path dir = fs::canonical(source.sysfsRoot / "dev" / "block" /
                                         (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))),
                                     ec);
  return ec ? std::string() : dir.filename().string();
}

// Answers true in doubt: a path that leads to no block name is protected. The disks under the name
// are compared as well as the name itself, so sda1 is refused when sda is a system disk.
bool IsProtectedDisk(const std::string& devicePath, const DiscoverySource& source) {
  const std::string name = DiskNameOfPath(devicePath, source);
  if (name.empty()) return true;
  const std::set<std::string> system = SystemDisks(source);
  for (const auto& disk : WholeDisksOf(source.sysfsRoot, name))
    if (system.count(disk)) return true;
  if (system.count(name)) return true;
  // Only drives behind USB are ever ports. This also covers a machine whose
  // root sits on a volume that cannot be traced to a disk (overlay, ZFS).
  return UsbDeviceAbove(source.sysfsRoot, name).empty();
}

VolumeResult UnmountPartitions(const std::string& devicePath, const DiscoverySource& source) {
  if (IsProtectedDisk(devicePath, source)) return {false, EPERM, "protected disk"};
  const std::string disk = DiskNameOfPath(devicePath, source);
  // The first failure ends the loop, and partitions unmounted before it stay unmounted.
  for (const auto& part : MountedPartitionsOf(disk, source)) {
    if (::umount2(part.mountPoint.c_str(), UMOUNT_NOFOLLOW) != 0) return {false, errno, "umount " + part.mountPoint};
  }
  return {true, 0, {}};
}

VolumeResult WipePartitionTable(const std::string& devicePath, const DiscoverySource& source) {
  if (IsProtectedDisk(devicePath, source)) return {false, EPERM, "protected disk"};
  // O_EXCL on a block device fails while any partition is mounted or held.
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  if (fd < 0) return {false, errno, "open"};
  struct stat st {};
  ::fstat(fd, &st);
  const bool block = S_ISBLK(st.st_mode);
  int sector = 512;
  uint64_t bytes = static_cast<uint64_t>(st.st_size);
  if (block) {
    ::ioctl(fd, BLKSSZGET, &sector);
    ::ioctl(fd, BLKGETSIZE64, &bytes);
  }
  VolumeResult result{true, 0, {}};
  // For example, 1,048,576 bytes in sectors of 512 make 2048 sectors, the last being number 2047
  // at offset 1,048,064. Below one sector the subtraction would wrap around, hence the 0.
  const uint64_t lastSector = bytes >= static_cast<uint64_t>(sector) ? bytes / sector - 1 : 0;
  // MBR partition entries and boot signature, the primary GPT header, the
  // backup GPT header in the last sector.
  if (bytes < static_cast<uint64_t>(2 * sector) || !ZeroAt(fd, 446, 66) || !ZeroAt(fd, sector, sector) ||
      !ZeroAt(fd, static_cast<off_t>(lastSector * sector), sector)) {
    result = {false, errno ? errno : EIO, "write"};
  } else if (::fsync(fd) != 0) {
    // The flush comes before the kernel is asked to re-read the table, so a failed write-back is
    // reported as such. errno is copied before close, which may change it.
    result = {false, errno, "flush"};
  } else if (block && ::ioctl(fd, BLKRRPART) != 0) {
    result = {false, errno, "re-read partition table"};
  }
  ::close(fd);
  return result;
}

namespace {

bool IsNetworkFsType(const std::string& type) {
  static const std::set<std::string> kNetworkTypes = {"nfs",  "nfs4", "cifs", "smb3",  "smbfs",
                                                      "afs",  "9p",   "ceph", "coda",  "ncpfs"};
  return kNetworkTypes.count(type) != 0 || type.rfind("fuse.sshfs", 0) == 0;
}

// The partition's number from its block name ("sdb1" 1, "nvme0n1p2" 2), 0 for a whole disk.
// The name comes from the mount table: trailing digits too many for a
// number name no partition, and count as none.
uint32_t PartitionNumberOf(const std::string& block, const std::string& disk) {
  if (block == disk) return 0;
  size_t digits = block.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(block[digits - 1]))) --digits;
  const char* end = block.data() + block.size();
  uint32_t number = 0;
  const auto [stop, error] = std::from_chars(block.data() + digits, end, number);
  // Without trailing digits from_chars gets an empty range and fails, so the result is 0, as it is
  // for a number beyond 32 bits.
  return error == std::errc() && stop == end ? number : 0;
}

std::optional<VolumeDeviceNumber> VolumeDeviceOfBlock(const std::string& block, const DiscoverySource& source) {
  std::error_code ec;
  // This check has to come first: WholeDisksOf hands back an unknown name as if it were a disk.
  if (block.empty() || !fs::exists(source.sysfsRoot / "class" / "block" / block, ec)) return std::nullopt;
  const std::set<std::string> disks = WholeDisksOf(source.sysfsRoot, block);
  if (disks.empty()) return std::nullopt;
  VolumeDeviceNumber n;
  // A volume on several disks is given the first in name order.
  n.disk = *disks.begin();
  n.deviceType = n.disk.rfind("sr", 0) == 0 ? kVolumeCdRomType : kVolumeDiskType;
  n.partitionNumber = PartitionNumberOf(block, n.disk);
  return n;
}

}  // namespace

// Letters run from C to Z, so at most 24 volumes come back. A line counts when its source is a
// block device or its type a network file system; skipped lines and repeated sources use up no
// letter.
std::vector<LetteredVolume> OrderedVolumes(std::string_view mountsText, const DiscoverySource& source) {
  std::vector<LetteredVolume> volumes;
  std::istringstream lines{std::string(mountsText)};
  std::string line;
  char next = 'C';
  while (std::getline(lines, line) && next <= 'Z') {
    std::istringstream fields(line);
    std::string from, to, type;
    if (!(fields >> from >> to >> type)) continue;
    // Only a source under the bench's device prefix can lie on one of its
    // disks (the simulator's "sim:sdb" is not the machine's /dev/sdb).
    const bool onBench = !source.devicePrefix.empty() && from.rfind(source.devicePrefix, 0) == 0;
    const bool block = onBench || from.rfind("/dev/", 0) == 0;
    const bool remote = IsNetworkFsType(type);
    if (!block && !remote) continue;
    const std::string where = UnescapeMountField(to);
    const auto same = std::find_if(volumes.begin(), volumes.end(), [&](const LetteredVolume& v) { return v.source == from; });
    // One source mounted in two places is one volume: /dev/sda2 at /data and then at / stays a
    // single entry, with / as its mount point.
    if (same != volumes.end()) {
      if (where == "/") same->mountPoint = where;  // the system letter follows /
      continue;
    }
    LetteredVolume v;
    v.letter = next++;
    v.source = from;
    v.mountPoint = where;
    v.remote = remote;
    if (onBench) v.device = VolumeDeviceOfBlock(from.substr(source.devicePrefix.size()), source);
    volumes.push_back(std::move(v));
  }
  return volumes;
}

std::vector<LetteredVolume> OrderedVolumes(const DiscoverySource& source) {
  // Either way the text is a temporary string that lives until the call returns, long enough for
  // the view passed in.
  return OrderedVolumes(source.mountsText.empty() ? ReadMounts() : source.mountsText, source);
}

std::optional<VolumeDeviceNumber> VolumeDeviceOf(const std::string& devicePath, const DiscoverySource& source) {
  const std::string block = DiskNameOfPath(devicePath, source);
  if (block.empty()) return std::nullopt;
  return VolumeDeviceOfBlock(block, source);
}

// Returns 0 when no volume is mounted at /.
char SystemVolumeLetter(const std::vector<LetteredVolume>& volumes) {
  for (const LetteredVolume& v : volumes)
    if (v.mountPoint == "/") return v.letter;
  return 0;
}

bool IsOnRemoteDisk(const fs::path& path) {
  struct statfs info {};
  // A path that cannot be queried counts as local.
  if (::statfs(path.c_str(), &info) != 0) return false;
  static constexpr std::array<unsigned long, 9> kNetwork = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x5346414F,  // AFS
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x73757245,  // Coda
      0x564C,      // NCP
  };
  // The width and sign of f_type differ by platform. Keeping the low 32 bits lets a value such as
  // 0xFF534D42 match even when it was sign-extended.
  const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
  for (unsigned long magic : kNetwork)
    if (type == magic) return true;
  return false;
}

}  // namespace platform
