#pragma once
// The simulator's bench: host controllers, hubs and drives described in a
// small text file, built into a sysfs-shaped folder that the real discovery
// walks, with a simulated drive behind every disk. The program reads the
// file named by PELTRIX_SIM_WORLD at start-up; PELTRIX_SIM_SPEEDUP (1 to
// 1000, only read together with it) runs the bench's clock that many times
// faster than real time, as the tests do.
//
// One item a line, words separated by blanks, "#" starts a comment:
//   roothub <bus> <controller address> <USB version> <ports>
//   hub     <device name> <USB version> <ports>
//   peer    <hub>:<port> <hub>:<port>        two speeds of one connector
//   drive   <device name> bridge|controller|production [chip=<4 chars>] [serial=<text>]
//           [version=<USB version>] [driver=usb-storage|uas]
//           [flashid=<up to 8 bytes in hex>]   a production drive's flash ID
//           [sort=<P or F for each of the four dies>|sort=nopattern]
//               a production drive's sorting firmware sorts on its own once
//               it boots: passing (P) and failing (F) dies, or no pattern
//           [partition=ntfs]   a production drive that runs its system
//               firmware, an NTFS partition in its MBR (a used drive back)
//   device  <device name> <USB version>      a USB device that is no drive
//   powerboard <device name> <USB version>   the power-meter board, a USB disk
// Device names are the kernel's: "1-2" is port 2 of root hub usb1, "1-2.4"
// port 4 of the hub "1-2". Items must come after the hub they hang on, on
// one of its ports; a name is described once. Up to 255 drives (sdb on).
// A production drive is a controller in its GDP image on a part of four
// channels with one die each, ready for a production run; after a download
// it boots what its loader blocks hold.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UsbSysfs.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimDrive.h"

namespace sim {

inline constexpr const char* kWorldEnvironmentVariable = "PELTRIX_SIM_WORLD";
inline constexpr const char* kSpeedupEnvironmentVariable = "PELTRIX_SIM_SPEEDUP";

struct WorldItem {
  enum class Kind { RootHub, Hub, Peer, Drive, Device, PowerBoard } kind;
  std::string name;  // device name, or "usb<bus>" for a root hub
  std::string controller;
  std::string version;
  int bus = 0;
  int ports = 0;
  platform::UsbPort peerA, peerB;
  SimDriveConfig drive;
  std::string driver = "usb-storage";
  bool production = false;
  std::optional<std::array<uint8_t, 8>> flashId;
  std::optional<std::string> flashModel;  // the model of the flash's parameter page
  std::optional<SortingRun> sortingRun;   // what its sorting firmware sorts
  bool ntfsPartition = false;             // starts in its system firmware with an NTFS partition
  int line = 0;  // of the world file
};

struct World {
  std::vector<WorldItem> items;
};

struct WorldParse {
  std::optional<World> world;
  std::string error;  // "line N: ..." when the text is not a world
};
WorldParse ParseWorld(std::string_view text);

struct BuiltWorld {
  bool ok = false;
  std::string error;  // "line N: ..." for an item that cannot be placed
  platform::DiscoverySource source;  // what discovery should read
  std::vector<std::string> drivePaths;  // "sim:sdb", ... in the order of the drive lines
  std::vector<std::string> powerBoardPaths;  // the power boards' disks
};

// Writes the world's tree into `folder` and adds a simulated drive for every
// drive line (replacing the simulated drives of the process).
BuiltWorld BuildWorld(const World& world, const std::filesystem::path& folder);

// When PELTRIX_SIM_WORLD names a file: reads it, builds it in a fresh
// temporary folder, makes discovery read it and sets the clock's speed-up
// from PELTRIX_SIM_SPEEDUP. Nothing when the variable is unset; an error text
// when the file or the speed-up cannot be used.
struct WorldInstall {
  bool active = false;
  std::string error;
  std::filesystem::path folder;  // the caller removes it (RemoveWorldFolder)
};
WorldInstall InstallWorldFromEnvironment();

// Removes the temporary folder of an installed world, if any.
void RemoveWorldFolder(const WorldInstall& install);

}  // namespace sim
