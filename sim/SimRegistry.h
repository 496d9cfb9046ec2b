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

class PowerBoard;
// A simulated power-meter board opened by its disk's path; removed with the
// drives.
void AddSimPowerBoard(const std::string& path, std::shared_ptr<PowerBoard> board);
std::shared_ptr<PowerBoard> FindSimPowerBoard(const std::string& path);

}  // namespace sim
