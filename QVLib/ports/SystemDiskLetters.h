#pragma once
// The earlier edition keeps the system disk out of the tool: at every
// controller count it lists the letters of the volumes on each port's disk
// (letters A-T of the ordered volume list, network volumes skipped) and drops
// the port whose first letter is the system letter. The disks holding /,
// /boot or swap never reach a port in either edition (the discovery leaves
// them out); the walk keeps its own rule for its log lines and the drop.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "platform/Volumes.h"

// Stores the letters lying on the disk `sdn` into `diskLetter` (at most its
// room; `DiskCount` counts them all) and returns 1; 0 with both untouched
// when none does. A volume whose disk cannot be told is skipped.
int32_t GetSystemDiskLetters(const std::vector<platform::LetteredVolume>& volumes,
                             const std::optional<platform::VolumeDeviceNumber>& sdn, std::span<char> diskLetter,
                             int32_t& DiskCount);

// An open descriptor of the volume with `letter` (read-only for a CD-ROM),
// or -1: no such volume, a network one, one whose disk cannot be told, or
// one on a disk holding /, /boot or swap. The caller closes it.
int OpenVolumeByLetter(const std::vector<platform::LetteredVolume>& volumes, char letter,
                       const platform::DiscoverySource& source);
int OpenVolumeByLetter(char letter);

// One controller count's view: the volume list and the system letter.
struct SystemDiskCheck {
  std::vector<platform::LetteredVolume> volumes;
  char systemLetter = 0;
  platform::DiscoverySource source;
};
// Reads the volumes once for a count ("System disk is %c").
SystemDiskCheck BeginSystemDiskCheck();
// The walk for one matched port: stores its letters and sets its chip type
// to 0 when its first letter is the system letter (case-sensitive). True
// when the port was dropped.
bool DropSystemDiskPort(int port, PortDevInfo_t& rec, const SystemDiskCheck& check);
