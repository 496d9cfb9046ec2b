/*
 * Sends the chosen ports' controllers into their loader or loads the GDP on them. Each command
 * gives RunEngineeringFrame a prompt and a per-port callback, which enables vendor commands before
 * the actual step through RunPortDeviceWork. The device calls' results are not looked at, so the
 * callback returns true and writes its log line after a failed step as well.
 */
#include "run/engineering/LoaderCommands.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"

namespace {

constexpr uint8_t kLoaderEvent = 10;
constexpr size_t kGdpWorkBytes = 128 * 1024;

// Not destructive: a cancelled port choice addresses every port.
EngineeringCommand FullFrame(const char* prompt) {
  EngineeringCommand command;
  command.prompt = prompt;
  command.frame = FrameKind::Full;
  return command;
}

}  // namespace

void JumpToLoaderCommand(EngineeringWindow& window) {
  RunEngineeringFrame(window, FullFrame("Please input port number to jump to Loader(0 to all):"), [&](uint8_t port) {
    RunPortDeviceWork(window, port, [port] {
      VP_EnableVendorCmd(port, 1);
      VP_JumpToLoader(port, kLoaderEvent, 0);
    });
    MptDbgPrint("######### - Port %d, Jump to Loader\n", port + 1);
    return true;
  });
}

void LoadGdpCommand(EngineeringWindow& window) {
  // One buffer serves all ports and is captured by reference, so it must outlive the work of each
  // port.
  std::vector<uint8_t> work(kGdpWorkBytes);
  RunEngineeringFrame(window, FullFrame("Please input port number to load GDP(0 to all):"), [&](uint8_t port) {
    RunPortDeviceWork(window, port, [&work, port] {
      VP_EnableVendorCmd(port, 1);
      std::fill(work.begin(), work.end(), 0);  // an earlier port's load may have written into it
      VP_LoadGDP(port, work.data(), nullptr, 0);
    });
    MptDbgPrint("######### - Port %d, Load GDP\n", port + 1);
    return true;
  });
}
