/*
 * Keeps simulated drives and power boards in two maps keyed by device path and connects them to
 * the platform's pass-through. Adding either one installs OpenSimulated as the opener, which looks
 * a path up and returns a board's own handle or a SimHandle that forwards commands to the drive.
 * One mutex guards both maps and is released before a device is opened or used.
 */
#include "sim/SimRegistry.h"

#include <cerrno>
#include <map>
#include <mutex>

#include "sim/PowerBoard.h"

namespace sim {
namespace {

std::mutex registryMutex;
// Built on first use, so it does not depend on static initialization order. Callers hold
// registryMutex while they use the reference.
std::map<std::string, std::shared_ptr<SimDrive>>& Drives() {
  static std::map<std::string, std::shared_ptr<SimDrive>> drives;
  return drives;
}

std::map<std::string, std::shared_ptr<PowerBoard>>& Boards() {
  static std::map<std::string, std::shared_ptr<PowerBoard>> boards;
  return boards;
}

// An open handle keeps its drive alive, as an open node keeps its device.
class SimHandle final : public platform::PassThrough {
 public:
  explicit SimHandle(std::shared_ptr<SimDrive> drive) : drive_(std::move(drive)) {}
  platform::PassThroughResult execute(const platform::ScsiCommand& command, std::stop_token stop) override {
    return drive_->Execute(command, stop);
  }

 private:
  std::shared_ptr<SimDrive> drive_;
};

platform::OpenResult OpenSimulated(std::string_view path) {
  // Boards are looked up first, so a board hides a drive registered under the same path.
  if (auto board = FindSimPowerBoard(std::string(path))) return {board->Open(), 0, {}};
  std::shared_ptr<SimDrive> drive = FindSimDrive(std::string(path));
  if (!drive || !drive->Present()) return {nullptr, ENOENT, std::string(path) + ": no simulated drive"};
  return {std::make_unique<SimHandle>(std::move(drive)), 0, {}};
}

}  // namespace

std::shared_ptr<SimDrive> AddSimDrive(const std::string& path, SimDriveConfig config,
                                      std::shared_ptr<ControllerModel> controller) {
  auto drive = std::make_shared<SimDrive>(std::move(config), std::move(controller));
  {
    std::lock_guard lock(registryMutex);
    // Replaces a drive already at this path; handles open on the old one keep using it.
    Drives()[path] = drive;
  }
  platform::SetSimulatedDeviceOpener(OpenSimulated);
  return drive;
}

std::shared_ptr<SimDrive> FindSimDrive(const std::string& path) {
  std::lock_guard lock(registryMutex);
  auto it = Drives().find(path);
  return it == Drives().end() ? nullptr : it->second;
}

void RemoveSimDrive(const std::string& path) {
  std::lock_guard lock(registryMutex);
  Drives().erase(path);
}

// The opener stays installed, so opening a removed path through it gives ENOENT.
void RemoveAllSimDrives() {
  std::lock_guard lock(registryMutex);
  Drives().clear();
  Boards().clear();
}

void AddSimPowerBoard(const std::string& path, std::shared_ptr<PowerBoard> board) {
  {
    std::lock_guard lock(registryMutex);
    Boards()[path] = std::move(board);
  }
  platform::SetSimulatedDeviceOpener(OpenSimulated);
}

std::shared_ptr<PowerBoard> FindSimPowerBoard(const std::string& path) {
  std::lock_guard lock(registryMutex);
  auto it = Boards().find(path);
  return it == Boards().end() ? nullptr : it->second;
}

}  // namespace sim
