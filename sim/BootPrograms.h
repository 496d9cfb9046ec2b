#pragma once
// What the controller's boot code finds in the loader blocks when it jumps
// to the stored firmware: a loader info page (loader-page signature, the
// configuration section and a code map) and every code page the map names.
// The firmware it then starts is the sorting firmware when the first code
// page carries the sorting firmware's mark, else the system firmware; with
// nothing valid the controller stays in its ROM loader.
#include <string>
#include <vector>

#include "sim/ControllerModes.h"
#include "sim/NandStore.h"

namespace sim {

struct BootChoice {
  Mode mode = Mode::Loader;
  std::string why;  // why nothing boots (empty when something does)
  std::vector<uint8_t> firstCodePage;  // the started firmware's first page
};
BootChoice BootFromFlash(const NandStore& nand);

}  // namespace sim
