#pragma once
// The simulated drives of this process, by "sim:..." device path. Adding a
// drive makes the platform's pass-through open such paths here.
#include <memory>
#include <string>

#include "sim/SimDrive.h"

namespace sim {

std::shared_ptr<SimDrive> AddSimDrive(const std::string& path, SimDriveConfig config = {},
                                      std::shared_ptr<ControllerModel> controller = nullptr);
std::shared_ptr<SimDrive> FindSimDrive(const std::string& path);
void RemoveSimDrive(const std::string& path);
void RemoveAllSimDrives();

}  // namespace sim
