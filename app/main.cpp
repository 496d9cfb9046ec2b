#include "forms/AppStartup.h"
#include "sim/World.h"

// The simulated bench is chosen here, so the windows never know of it:
// PELTRIX_SIM_WORLD names a world file, otherwise the machine's own hubs.
int main(int argc, char** argv) {
  sim::WorldInstall world;
  ProgramBench bench;
  bench.install = [&world] {
    world = sim::InstallWorldFromEnvironment();
    return world.error;
  };
  bench.remove = [&world] { sim::RemoveWorldFolder(world); };
  return RunProgram(argc, argv, bench);
}
