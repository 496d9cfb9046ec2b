/*
 * Routes an open by its path, to a registered opener for "sim:" paths or to SG_IO for others.
 */
#include "platform/PassThrough.h"

#include <cerrno>
#include <mutex>

#include "platform/SgIoPassThrough.h"

namespace platform {
namespace {
std::mutex openerMutex;
SimulatedDeviceOpener& Opener() {
  static SimulatedDeviceOpener opener;
  return opener;
}
}  // namespace

bool IsSimulatedDevicePath(std::string_view path) { return path.substr(0, 4) == "sim:"; }

void SetSimulatedDeviceOpener(SimulatedDeviceOpener opener) {
  std::lock_guard lock(openerMutex);
  Opener() = std::move(opener);
}

OpenResult OpenPassThrough(std::string_view path) {
  if (IsSimulatedDevicePath(path)) {
    SimulatedDeviceOpener opener;
    {
      std::lock_guard lock(openerMutex);
      // Copied under the lock but called after its release, so a slow opener blocks no one and may
      // itself call SetSimulatedDeviceOpener without deadlock.
      opener = Opener();
    }
    if (!opener) return {nullptr, ENODEV, "no simulated drives in this process"};
    return opener(path);
  }
  return OpenSgIo(path);
}

}  // namespace platform
