#pragma once
// What the drive itself does around a controller with modes: while the
// controller boots it answers no ATA command; it refuses vendor commands on
// the sector carrier until SET FEATURES DAh/41h opened the channel (which
// every restart closes, and which the sorting firmware does not need); it
// answers the system firmware's erase check read; and a command without
// data phase (a jump, an erase) is handed to the controller as soon as its
// command sector arrives, so a boot delay runs from the jump and a refusal
// reaches the tool.
#include <memory>
#include <string>
#include <string_view>

#include "sim/ControllerModes.h"
#include "sim/SimDrive.h"

namespace sim {

// Adds the drive at `path` (as AddSimDrive) and opens "sim:" paths through
// the gate. Drives whose controller has no modes pass the gate unchanged.
std::shared_ptr<SimDrive> AddModeDrive(const std::string& path, SimDriveConfig config,
                                       std::shared_ptr<ControllerModes> controller);
// Puts the gate back in front of every simulated drive (AddSimDrive
// replaces the opener).
void InstallModeGate();
// Opens a "sim:" path as the installed gate does: for a caller that puts
// its own opener in front (a benchmark timing the drives).
platform::OpenResult OpenThroughModeGate(std::string_view path);

}  // namespace sim
