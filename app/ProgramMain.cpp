#include "app/ProgramMain.h"

#include "QVLib/procedures/PowerCheck.h"
#include "forms/main/AppStartup.h"
#include "forms/widgets/Caption.h"
#include "platform/PassThrough.h"
#include "platform/UsbDisks.h"
#include "sim/World.h"

namespace {

// Check Power finds its board among the USB disks of the bench in use (the
// machine's, or a simulated world's); system disks are never listed.
void AttachPowerBoard() {
  SetPowerBoardAccess({[] {
                         std::vector<UsbDiskInfo> disks;
                         for (const platform::UsbDiskIdentity& disk : platform::ListUsbDisks(platform::CurrentDiscoverySource()))
                           disks.push_back({disk.devicePath, disk.vendorId, disk.productId});
                         return disks;
                       },
                       [](std::string_view path) { return platform::OpenPassThrough(path); }});
}

}  // namespace

// The simulated bench is chosen here, so the windows never know of it:
// PELTRIX_SIM_WORLD names a world file, otherwise the machine's own hubs.
int RunEdition(int argc, char** argv, settings::Edition edition, const char* buildDate, const char* buildTime) {
  settings::SetEdition(edition);
  SetBuildStamp(buildDate, buildTime);
  sim::WorldInstall world;
  ProgramBench bench;
  bench.install = [&world] {
    world = sim::InstallWorldFromEnvironment();
    return world.error;
  };
  bench.remove = [&world] { sim::RemoveWorldFolder(world); };
  AttachPowerBoard();
  return RunProgram(argc, argv, bench);
}
