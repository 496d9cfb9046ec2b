/*
 * Matches a port's disk against the lettered volumes and drops the port when the first letter
 * found is the system letter. BeginSystemDiskCheck takes one snapshot of the volumes, and
 * DropSystemDiskPort is then run per port against it, so ports sharing a snapshot are judged by
 * the same list. The order of that list decides which letter comes first. OpenVolumeByLetter
 * searches the same kind of list to hand out a file descriptor.
 */
#include "QVLib/ports/SystemDiskLetters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "base/Logger.h"

namespace {

constexpr char kFirstWalkLetter = 'A', kLastWalkLetter = 'T';

// The partition number takes no part, so two partitions of one disk compare equal.
bool SameDisk(const platform::VolumeDeviceNumber& a, const platform::VolumeDeviceNumber& b) {
  return a.deviceType == b.deviceType && a.disk == b.disk;
}

}  // namespace

int32_t GetSystemDiskLetters(const std::vector<platform::LetteredVolume>& volumes,
                             const std::optional<platform::VolumeDeviceNumber>& sdn, std::span<char> diskLetter,
                             int32_t& DiskCount) {
  if (!sdn) return 0;  // the target's disk cannot be told: no letter is on it
  int32_t count = 0;
  for (const platform::LetteredVolume& v : volumes) {
    // Lower-case letters sort after 'T' and are passed over here as well as 'U' to 'Z'.
    if (v.letter < kFirstWalkLetter || v.letter > kLastWalkLetter) continue;
    if (!v.device || v.remote) continue;
    if (!SameDisk(*sdn, *v.device)) continue;
    MptDbgPrint("######### - sdn.PartitionNumber is %d, sdn2.PartitionNumber is %d\n", sdn->partitionNumber,
                v.device->partitionNumber);
    MptDbgPrint("######### - *diskLetter is %c\n", v.letter);
    MptDbgPrint("######### - DeviceType is %d\n", sdn->deviceType);
    // The count goes on past a full span: six matches with room for four store four letters and
    // count six.
    if (static_cast<size_t>(count) < diskLetter.size()) diskLetter[static_cast<size_t>(count)] = v.letter;
    ++count;
    MptDbgPrint("######### - DiskCount is %d\n", count);
  }
  if (count == 0) return 0;
  DiskCount = count;
  return 1;
}

int OpenVolumeByLetter(const std::vector<platform::LetteredVolume>& volumes, char letter,
                       const platform::DiscoverySource& source) {
  const auto v = std::find_if(volumes.begin(), volumes.end(), [&](const auto& x) { return x.letter == letter; });
  // The device has to be present before its type is read for the open mode below.
  if (v == volumes.end() || v->remote || !v->device) return -1;
  if (platform::IsProtectedDisk(v->source, source)) return -1;
  const int mode = v->device->deviceType == platform::kVolumeCdRomType ? O_RDONLY : O_RDWR;
  return ::open(v->source.c_str(), mode | O_CLOEXEC);
}

int OpenVolumeByLetter(char letter) {
  const platform::DiscoverySource source = platform::CurrentDiscoverySource();
  return OpenVolumeByLetter(platform::OrderedVolumes(source), letter, source);
}

SystemDiskCheck BeginSystemDiskCheck() {
  SystemDiskCheck check;
  check.source = platform::CurrentDiscoverySource();
  check.volumes = platform::OrderedVolumes(check.source);
  // Needs the volume list filled on the line before.
  check.systemLetter = platform::SystemVolumeLetter(check.volumes);
  MptDbgPrint("######### - System disk is %c\n", check.systemLetter ? check.systemLetter : '?');
  return check;
}

bool DropSystemDiskPort(int port, PortDevInfo_t& rec, const SystemDiskCheck& check) {
  std::fill(std::begin(rec.sDiskLetters), std::end(rec.sDiskLetters), '\0');  // refilled at every count
  int32_t count = 0;
  // Same size as the record's field, so the copy below fits and unused places stay zero.
  char letters[sizeof rec.sDiskLetters] = {};
  if (GetSystemDiskLetters(check.volumes, platform::VolumeDeviceOf(rec.sDevicePath, check.source), letters, count) == 0)
    return false;
  std::copy(std::begin(letters), std::end(letters), rec.sDiskLetters);
  MptDbgPrint("######### - Port %d is %s\n", port, rec.sDevicePath);
  MptDbgPrint("######### - Port %d is Disk:%c\n", port, rec.sDiskLetters[0]);
  MptDbgPrint("######### - Port %d is count %d\n", port, count);
  // A system letter of 0 means none was found. Later letters do not count: a disk with C and D
  // stays in when the system letter is D.
  if (check.systemLetter == 0 || rec.sDiskLetters[0] != check.systemLetter) return false;
  MptDbgPrint("Remove System Disk:%c from tool!\n", check.systemLetter);
  rec.nChipType = 0;
  return true;
}
