#pragma once
// The device side of the "K 2" and "K 3" buttons: the settings copy and the
// firmware image taken back from the drives' code blocks. "K 2" reads the
// first drive running the sorting firmware that carries them; "K 3" every
// drive running the system firmware (the last one read is kept). A page that
// fails ends the walk: nothing of it may be written. The window writes the
// files and starts the run from what this returns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QVLib/procedures/PresetPages.h"

class PortDeviceWork;

enum class PresetSource { SortingFirmware, SystemFirmware };

struct PresetRecovery {
  bool found = false;  // a settings copy and a whole image were read
  std::string settingsText;
  std::vector<uint8_t> image;
  std::vector<std::string> portMessages;  // one box each, in port order
  std::string failure;                    // a page that failed: the click ends here
};

// The wait between the walk and the start, on the program's clock.
inline constexpr uint32_t kPresetSettleMs = 3000;

class PresetRecoveryWalk {
 public:
  // On the window's thread: each port's records are seeded from the
  // window's, so the walk reads with the geometry of the click.
  PresetRecoveryWalk(PresetSource source, std::vector<int> ports);
  ~PresetRecoveryWalk();
  PresetRecoveryWalk(const PresetRecoveryWalk&) = delete;
  PresetRecoveryWalk& operator=(const PresetRecoveryWalk&) = delete;

  // On a worker: the ports in order, each with its records bound (what a
  // drive's pages teach them stays with the port), then the wait.
  PresetRecovery Run();

 private:
  PresetSource source_;
  std::vector<int> ports_;
  std::vector<std::unique_ptr<PortDeviceWork>> records_;
};
