/*
 * Turns a text description of hubs, ports and drives into a simulated USB world. ParseWorld makes
 * one item of each line that holds words, and BuildWorld places the items in order, writing a
 * sysfs tree and registering the simulated drives and power boards. InstallWorldFromEnvironment
 * runs the whole chain from an environment variable and switches device discovery to the result.
 * Order matters in the text: a hub must stand before whatever hangs on it. Errors travel as text
 * with the line number, and the first one ends the work.
 */
#include "sim/World.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/RuntimeFolder.h"
#include "platform/UsbSysfsTree.h"
#include "sim/DiagPrograms.h"
#include "sim/FlashDetectPages.h"
#include "sim/ModeGate.h"
#include "sim/PowerBoard.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimRegistry.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

// The whole text must be the number: "12x" and an empty text are refused. `value` may have changed
// even when the result is false, as "12x" stores 12 first.
bool ToInt(const std::string& text, int& value) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Accepts names such as "1-2.4": digits, dots and a dash that is neither first nor last. "usb1"
// has no dash and fails, so ParsePort tests for root hubs on its own.
bool IsDeviceName(const std::string& name) {
  const auto dash = name.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == name.size()) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  return name.back() != '.';
}

bool ParsePort(const std::string& text, platform::UsbPort& port) {
  // Splits at the last colon: "1-2:4" is port 4 of hub "1-2". Whether that hub exists is checked
  // later, by PlacementError.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  port.hub = text.substr(0, colon);
  return ToInt(text.substr(colon + 1), port.port) && port.port > 0 &&
         (IsDeviceName(port.hub) || (port.hub.rfind("usb", 0) == 0 && port.hub.size() > 3));
}

// Up to eight bytes written as hex digits, two a byte.
std::optional<std::array<uint8_t, 8>> ParseFlashId(const std::string& text) {
  // Bytes not given stay zero: "98DE" sets the first two and leaves six at 0.
  if (text.empty() || text.size() > 16 || text.size() % 2) return std::nullopt;
  std::array<uint8_t, 8> id{};
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto* begin = text.data() + i;
    auto [ptr, ec] = std::from_chars(begin, begin + 2, id[i / 2], 16);
    // The pointer test catches a pair such as "9x", where from_chars succeeds after one digit.
    if (ec != std::errc() || ptr != begin + 2) return std::nullopt;
  }
  return id;
}

// "PPFP" (a letter for each die: P passes, F fails) or "nopattern".
std::optional<SortingRun> ParseSortingRun(const std::string& text) {
  SortingRun run;
  if (text == "nopattern") {
    run.patternFails = true;
    return run;
  }
  // The text needs exactly one letter for each die of the run; "PPFP" marks the third die as
  // failing.
  if (text.size() != run.dieFails.size()) return std::nullopt;
  for (size_t die = 0; die < text.size(); ++die) {
    if (text[die] != 'P' && text[die] != 'F') return std::nullopt;
    run.dieFails[die] = text[die] == 'F';
  }
  return run;
}

// "key=value" words after the fixed ones.
bool ApplyDriveOption(const std::string& word, WorldItem& item) {
  // Splits at the first '=', so a value may hold further ones.
  const auto eq = word.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
  // A known key with a value that fails its test falls through to the last branch, so it is
  // reported like an unknown option. The production-only keys rely on `item.production` being set
  // before this runs. When a key is repeated, the later word wins.
  if (key == "chip" && value.size() <= 4) item.drive.chipId = value;
  else if (key == "serial" && !value.empty() && value.size() <= 40) item.drive.serialNumber = value;
  else if (key == "version" && !value.empty()) item.version = value;
  else if (key == "driver" && (value == "usb-storage" || value == "uas")) item.driver = value;
  else if (key == "flashid" && item.production && ParseFlashId(value)) item.flashId = ParseFlashId(value);
  else if (key == "sort" && item.production && ParseSortingRun(value)) item.sortingRun = ParseSortingRun(value);
  else if (key == "partition" && item.production && value == "ntfs") item.ntfsPartition = true;
  else if (key == "flashmodel" && item.production && !value.empty() && value.size() <= 20) item.flashModel = value;
  else return false;
  return true;
}

// Returns the error text, or nothing when the line is good. For a wrong shape that text is mostly
// the expected form of the line. `w` must hold at least one word.
std::optional<std::string> ParseLine(const std::vector<std::string>& w, WorldItem& item) {
  const std::string& verb = w[0];
  if (verb == "roothub") {
    item.kind = WorldItem::Kind::RootHub;
    if (w.size() != 5 || !ToInt(w[1], item.bus) || item.bus <= 0 || !ToInt(w[4], item.ports) || item.ports < 0 ||
        item.ports > 255 || w[2].find('/') != std::string::npos || w[2].empty() || w[2][0] == '.')
      return "roothub <bus> <controller> <version> <ports>";
    item.name = "usb" + w[1];
    item.controller = w[2];
    item.version = w[3];
  } else if (verb == "hub") {
    item.kind = WorldItem::Kind::Hub;
    if (w.size() != 4 || !IsDeviceName(w[1]) || !ToInt(w[3], item.ports) || item.ports < 0 || item.ports > 255)
      return "hub <device name> <version> <ports>";
    item.name = w[1];
    item.version = w[2];
  } else if (verb == "peer") {
    item.kind = WorldItem::Kind::Peer;
    if (w.size() != 3 || !ParsePort(w[1], item.peerA) || !ParsePort(w[2], item.peerB))
      return "peer <hub>:<port> <hub>:<port>";
  } else if (verb == "drive") {
    item.kind = WorldItem::Kind::Drive;
    if (w.size() < 3 || !IsDeviceName(w[1]) || (w[2] != "bridge" && w[2] != "controller" && w[2] != "production"))
      return "drive <device name> bridge|controller|production [options]";
    item.name = w[1];
    // The defaults go in before the options are applied, so `version=` and, for a controller,
    // `chip=` can replace them.
    item.version = "2.10";
    item.production = w[2] == "production";
    if (w[2] == "controller") {
      item.drive.personality = Personality::UsbController;
      item.drive.chipId = "p686";
    }
    for (size_t i = 3; i < w.size(); ++i)
      if (!ApplyDriveOption(w[i], item)) return "unknown drive option \"" + w[i] + "\"";
  } else if (verb == "device" || verb == "powerboard") {
    item.kind = verb == "device" ? WorldItem::Kind::Device : WorldItem::Kind::PowerBoard;
    if (w.size() != 3 || !IsDeviceName(w[1])) return verb + " <device name> <version>";
    item.name = w[1];
    item.version = w[2];
  } else {
    return "unknown item \"" + verb + "\"";
  }
  return std::nullopt;
}

// Block names sdb, sdc, ... sdz, sdaa, ...: sda is left for a system disk.
std::string BlockName(size_t index) {
  std::string suffix;
  // Counts in letters without a zero digit, which is why the loop takes one off after each
  // division. Index 0 starts at n = 1 and gives "sdb"; index 24 gives "sdz"; index 25 starts at
  // 26, yields 'a', goes round once more and gives "sdaa".
  size_t n = index + 1;
  do {
    suffix.insert(suffix.begin(), static_cast<char>('a' + n % 26));
    n = n / 26;
  } while (n-- > 0);
  return "sd" + suffix;
}

// The kernel's block majors of SCSI disks, sixteen disks of sixteen minors
// each: sda is 8:0, sdb 8:16, sdq 65:0, ... The first disk (sda) is left for
// a system disk, as the block names are.
constexpr unsigned kDiskMajors[] = {8, 65, 66, 67, 68, 69, 70, 71, 128, 129, 130, 131, 132, 133, 134, 135};
constexpr size_t kDisksPerMajor = 16;
// 16 majors of 16 disks make 256, less the one left for sda: 255.
constexpr size_t kMaxDrives = std::size(kDiskMajors) * kDisksPerMajor - 1;

struct DiskNumber {
  unsigned major, minor;
};
// Index 15 is disk 16, which gives 65:0. The index must be below kMaxDrives, or the major is read
// past the table; PlacementError keeps to that limit.
DiskNumber DiskNumberOf(size_t driveIndex) {
  const size_t disk = driveIndex + 1;
  return {kDiskMajors[disk / kDisksPerMajor], static_cast<unsigned>(disk % kDisksPerMajor * 16)};
}

// The hub a device hangs on and its port there: "1-2.4" -> "1-2" port 4,
// "1-2" -> "usb1" port 2.
platform::UsbPort UpstreamPort(const std::string& name) {
  platform::UsbPort port;
  // The last dot counts, so "1-2.4.3" is port 3 of "1-2.4". The name must have passed
  // IsDeviceName, which makes sure of the dash.
  const auto dot = name.rfind('.');
  const auto dash = name.find('-');
  port.hub = dot != std::string::npos ? name.substr(0, dot) : "usb" + name.substr(0, dash);
  ToInt(name.substr((dot != std::string::npos ? dot : dash) + 1), port.port);
  return port;
}

// What is wrong with placing `item` after the items before it, if anything.
// `hubs` holds the ports of each hub placed so far, `placed` every device
// and root hub.
std::optional<std::string> PlacementError(const WorldItem& item, const std::map<std::string, int>& hubs,
                                          const std::set<std::string>& placed, size_t drives) {
  auto portError = [&](const platform::UsbPort& port) -> std::optional<std::string> {
    const std::string where = "port " + std::to_string(port.port) + " of \"" + port.hub + "\"";
    const auto hub = hubs.find(port.hub);
    if (hub == hubs.end()) return where + ", which is not a hub described before it";
    if (port.port < 1 || port.port > hub->second) return where + ", which has " + std::to_string(hub->second) + " ports";
    return std::nullopt;
  };
  // Peers are handled first because they have no name of their own to test for duplicates. Both
  // ends must be ports of hubs already placed.
  if (item.kind == WorldItem::Kind::Peer) {
    for (const auto& port : {item.peerA, item.peerB})
      if (auto error = portError(port)) return "peer on " + *error;
    return std::nullopt;
  }
  if (placed.count(item.name)) return "\"" + item.name + "\" is described twice";
  // A root hub hangs on nothing, so the port test below does not apply to it.
  if (item.kind == WorldItem::Kind::RootHub) return std::nullopt;
  if (auto error = portError(UpstreamPort(item.name))) return "\"" + item.name + "\" hangs on " + *error;
  // Power boards count as well, since they take disk names and numbers from the same row as the
  // drives.
  if ((item.kind == WorldItem::Kind::Drive || item.kind == WorldItem::Kind::PowerBoard) && drives >= kMaxDrives)
    return "more than " + std::to_string(kMaxDrives) + " drives";
  return std::nullopt;
}

// The part the production drives carry: four channels of one die, 64 blocks
// of 128 pages of 8 KB.
NandGeometry ProductionGeometry() {
  NandGeometry g;
  g.channels = 4;
  g.banks = 1;
  g.blocks = 64;
  g.pagesPerBlock = 128;
  g.pageSectors = 16;
  g.planes = 2;
  return g;
}

// A master boot record whose first partition is NTFS (type 7).
std::vector<uint8_t> NtfsBootRecord() {
  std::vector<uint8_t> sector(512, 0);
  // The first partition entry starts at byte 446, with its type at offset 4 and its starting LBA,
  // low byte first, at offset 8: 00 08 reads as 0x0800, or 2048.
  sector[446 + 4] = 7;
  sector[446 + 8] = 0x00, sector[446 + 9] = 0x08;  // from LBA 2048
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

void AddProductionDrive(const std::string& path, const WorldItem& item) {
  ControllerModesConfig config;
  // The partition option also picks the starting mode: system firmware with it, GDP without.
  config.initial = item.ntfsPartition ? Mode::System : Mode::Gdp;
  config.nand = ProductionGeometry();
  config.bootFromLoaderBlocks = true;
  auto controller = std::make_shared<ProductionController>(config);
  controller->SetChannelOpen(true);
  const auto flashId = item.flashId.value_or(DiagModuleConfig{}.flashId);
  std::array<uint8_t, 7> dieId{};
  // The module's die ID is the first seven of the eight flash ID bytes.
  std::copy_n(flashId.begin(), dieId.size(), dieId.begin());
  for (uint8_t ch = 0; ch < config.nand.channels; ++ch) {
    controller->SetFlashId(ch, 0, flashId);
    controller->SetModuleDieId(ch, 0, dieId);
  }
  // The flash's parameter page names its model when the line gives one.
  if (item.flashModel) controller->SetReply(kGetFlashParamOpcode, FlashParameterPage(ParamPageKind::Onfi, *item.flashModel));
  if (item.sortingRun) {
    SortingRun run = *item.sortingRun;
    // A serial given on the drive's line replaces the run's own. The run is copied first because
    // `item` is const.
    if (!item.drive.serialNumber.empty()) run.serial = item.drive.serialNumber;
    controller->SetSortingRun(std::move(run));
  }
  const std::shared_ptr<SimDrive> drive = AddModeDrive(path, item.drive, controller);
  if (item.ntfsPartition) drive->WriteStore(0, NtfsBootRecord());
}

// The power-meter board's USB identity (vendor 1209, product 5057) in its
// device folder.
void WriteBoardIdentity(const fs::path& folder, const std::string& device) {
  // The device folder must exist already, because ofstream creates no folders; BuildWorld adds the
  // device to the tree before it calls this.
  const fs::path dir = folder / "bus" / "usb" / "devices" / device;
  std::ofstream(dir / "idVendor") << "1209\n";
  std::ofstream(dir / "idProduct") << "5057\n";
}

// The speed-up as written: a number from 1 to 1000; nothing when unset.
std::optional<double> SpeedupFromEnvironment(std::string& error) {
  const char* text = std::getenv(kSpeedupEnvironmentVariable);
  // Unset and invalid both return nothing; only `error` tells them apart, so the caller has to
  // look at it.
  if (!text || !*text) return std::nullopt;
  const std::string_view value(text);
  double factor = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), factor);
  // Written as a negated range so that "nan", which from_chars accepts, is refused as well.
  if (ec != std::errc() || ptr != value.data() + value.size() || !(factor >= 1 && factor <= 1000)) {
    error = std::string(kSpeedupEnvironmentVariable) + " must be a number from 1 to 1000, not \"" + text + "\"";
    return std::nullopt;
  }
  return factor;
}

}  // namespace

WorldParse ParseWorld(std::string_view text) {
  World world;
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines are counted too, so the numbers in errors match the text.
    ++number;
    // Without a '#' find gives npos, and substr then keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    WorldItem item{};
    item.line = number;
    if (auto error = ParseLine(w, item)) return {std::nullopt, "line " + std::to_string(number) + ": " + *error};
    world.items.push_back(std::move(item));
  }
  return {std::move(world), {}};
}

BuiltWorld BuildWorld(const World& world, const fs::path& folder) {
  BuiltWorld built;
  platform::UsbSysfsTreeWriter tree(folder);
  // Names start again at "sim:sdb" for each world, so the drives of an earlier one have to go
  // first.
  RemoveAllSimDrives();
  std::map<std::string, int> hubs;  // name -> ports
  std::set<std::string> placed;
  for (const auto& item : world.items) {
    // Checked before the item is recorded, so an item cannot hang on itself or on a later line. An
    // error returns at once, and what was placed before it stays registered.
    if (auto error = PlacementError(item, hubs, placed, built.drivePaths.size() + built.powerBoardPaths.size())) {
      built.error = "line " + std::to_string(item.line) + ": " + *error;
      return built;
    }
    if (item.kind != WorldItem::Kind::Peer) placed.insert(item.name);
    if (item.kind == WorldItem::Kind::RootHub || item.kind == WorldItem::Kind::Hub) hubs[item.name] = item.ports;
    switch (item.kind) {
      case WorldItem::Kind::RootHub: tree.AddRootHub(item.bus, item.controller, item.version, item.ports); break;
      case WorldItem::Kind::Hub: tree.AddDevice(item.name, item.version, 9, item.ports); break;
      case WorldItem::Kind::Peer: tree.LinkPeers(item.peerA, item.peerB); break;
      case WorldItem::Kind::Device: tree.AddDevice(item.name, item.version, 0, 0, ""); break;
      case WorldItem::Kind::PowerBoard: {
        // Drives and boards share one count: a drive, a board and a drive become sdb, sdc and sdd.
        const size_t disk = built.drivePaths.size() + built.powerBoardPaths.size();
        tree.AddDevice(item.name, item.version, 0, 0, "usb-storage");
        WriteBoardIdentity(folder, item.name);
        const DiskNumber number = DiskNumberOf(disk);
        tree.AddDisk(item.name, BlockName(disk), number.major, number.minor);
        built.powerBoardPaths.push_back("sim:" + BlockName(disk));
        AddSimPowerBoard(built.powerBoardPaths.back(), std::make_shared<PowerBoard>(std::array<uint8_t, 4>{'P', 'W', 'R', 'M'}));
        break;
      }
      case WorldItem::Kind::Drive: {
        const size_t disk = built.drivePaths.size() + built.powerBoardPaths.size();
        const std::string block = BlockName(disk);
        tree.AddDevice(item.name, item.version, 0, 0, item.driver);
        const DiskNumber number = DiskNumberOf(disk);
        tree.AddDisk(item.name, block, number.major, number.minor);
        built.drivePaths.push_back("sim:" + block);
        if (item.production)
          AddProductionDrive(built.drivePaths.back(), item);
        else
          AddSimDrive(built.drivePaths.back(), item.drive);
        break;
      }
    }
    // Asked after each item, so that the error can name the one whose files could not be written.
    if (!tree.Ok()) {
      built.error = "cannot write \"" + item.name + "\" into " + folder.string();
      return built;
    }
  }
  // A plain drive added after a production one took the mode gate away.
  if (std::any_of(world.items.begin(), world.items.end(), [](const WorldItem& i) { return i.production; }))
    InstallModeGate();
  // Reached only when all items are placed. The prefix is the one put before the block names in
  // the paths above, so the two must stay alike.
  built.ok = true;
  built.source.sysfsRoot = folder;
  built.source.devicePrefix = "sim:";
  built.source.probeSystemDisks = false;
  return built;
}

WorldInstall InstallWorldFromEnvironment() {
  WorldInstall install;
  const char* file = std::getenv(kWorldEnvironmentVariable);
  // Without the variable nothing is installed, and `active` and `error` are left as they were.
  if (!file || !*file) return install;
  // Set before the first step that can fail, so a caller can tell a failed world from one not
  // asked for.
  install.active = true;
  const std::optional<double> speedup = SpeedupFromEnvironment(install.error);
  if (!install.error.empty()) return install;
  std::string text;
  if (platform::ReadWholeFile(file, text) != platform::ReadStatus::Ok) {
    install.error = std::string("cannot read the simulated world file ") + file;
    return install;
  }
  auto parsed = ParseWorld(text);
  if (!parsed.world) {
    install.error = std::string(file) + ", " + parsed.error;
    return install;
  }
  const fs::path temporary = platform::TemporaryFolder();
  std::string pattern = (temporary / "peltrix-world-XXXXXX").string();
  // The empty test comes first, as the pattern would otherwise be a relative path. mkdtemp writes
  // the real name over the X's, so `pattern` must be writable and holds the folder's name
  // afterwards.
  if (temporary.empty() || !::mkdtemp(pattern.data())) {
    install.error = "cannot create a folder for the simulated world in the temporary folder (TMPDIR or /tmp)";
    return install;
  }
  // Stored before the build, so RemoveWorldFolder can also clear away a world that failed halfway.
  install.folder = pattern;
  auto built = BuildWorld(*parsed.world, install.folder / "sys");
  if (!built.ok) {
    install.error = std::string(file) + ": " + built.error;
    return install;
  }
  // Discovery and the clock are switched only now, when nothing can fail any more; an error above
  // leaves both untouched.
  platform::SetDiscoverySource(built.source);
  if (speedup) platform::SetClockSpeedup(*speedup);
  return install;
}

void RemoveWorldFolder(const WorldInstall& install) {
  // An empty path means that no folder was made. Errors of the removal go into `ec` and are
  // dropped, so cleaning up does not report a failure.
  if (install.folder.empty()) return;
  std::error_code ec;
  fs::remove_all(install.folder, ec);
}

}  // namespace sim
