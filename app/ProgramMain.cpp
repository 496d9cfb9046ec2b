#include "app/ProgramMain.h"

#include "forms/AppStartup.h"
#include "forms/Caption.h"
#include "sim/World.h"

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
  return RunProgram(argc, argv, bench);
}
