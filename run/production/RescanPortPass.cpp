/*
 * Walks the active ports after a rescan and calls the window's steps for each in one of three
 * orders. RunEditionRescanPortPass picks the order from the edition and the device-number setting;
 * the two numbered orders share TellTableFull and read the assignments back from
 * AP_INIState.DevicePortNum.
 */
#include "run/production/RescanPortPass.h"

#include <algorithm>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"

namespace {

// A step left empty is skipped, so a caller supplies only those it needs.
void Run(const std::function<void(int)>& step, int port) {
  if (step) step(port);
}

// The caller owns `told` and makes a new one for each pass, so a port is named again at the next
// rescan.
void TellTableFull(int port, std::vector<bool>& told, const RescanPortSteps& steps) {
  if (told[static_cast<size_t>(port)]) return;
  told[static_cast<size_t>(port)] = true;
  const std::string text = "Port(" + std::to_string(port + 1) +
                           ") not include portmapping, portmapping table is full. Please define this port \n";
  MptDbgPrint("%s", text.c_str());
  if (steps.notice) steps.notice(text);
}

}  // namespace

void RunRescanPortPass(int32_t totalPorts, bool deviceNumberOrder, const RescanPortSteps& steps) {
  // A negative count becomes 0 and no port is visited; a count above MAX_PORT_NUM cannot index
  // past PortDevInfo.
  const int ports = std::clamp(totalPorts, 0, MAX_PORT_NUM);
  if (!deviceNumberOrder) {
    for (int p = 0; p < ports; ++p) {
      if (!PortDevInfo[p].bActive) continue;
      Run(steps.capturePortNumber, p);
      Run(steps.refreshSortStatus, p);
      Run(steps.askBarcodes, p);
    }
    return;
  }
  std::vector<bool> told(MAX_PORT_NUM, false);
  for (int d = 0; d < DEVICE_SLOT_COUNT; ++d)
    for (int p = 0; p < ports; ++p) {
      if (!PortDevInfo[p].bActive) continue;
      if (!AssignDevice2PortNum(static_cast<uint8_t>(p + 1))) {
        TellTableFull(p, told, steps);
        continue;
      }
      // The table holds 1-based port numbers. With DevicePortNum[0] = 3 and DevicePortNum[1] = 1,
      // index 2 is asked in pass 0 and index 0 in pass 1.
      if (AP_INIState.DevicePortNum[d] != p + 1) continue;
      Run(steps.refreshSortStatus, p);
      Run(steps.askBarcodes, p);
    }
}

void RunRescanPortPassPortByPort(int32_t totalPorts, const RescanPortSteps& steps) {
  const int ports = std::clamp(totalPorts, 0, MAX_PORT_NUM);
  std::vector<bool> told(MAX_PORT_NUM, false);
  for (int p = 0; p < ports; ++p) {
    if (!PortDevInfo[p].bActive) continue;
    if (!AssignDevice2PortNum(static_cast<uint8_t>(p + 1))) TellTableFull(p, told, steps);
    for (int d = 0; d < DEVICE_SLOT_COUNT; ++d) {
      // Activity is tested again for each slot, because a step run for an earlier slot may have
      // changed it.
      if (!PortDevInfo[p].bActive || AP_INIState.DevicePortNum[d] != p + 1) continue;
      Run(steps.refreshSortStatus, p);
      Run(steps.askBarcodes, p);
    }
  }
}

void RunEditionRescanPortPass(int32_t totalPorts, bool deviceNumberOrder, const RescanPortSteps& steps) {
  if (deviceNumberOrder && settings::CurrentEdition() == settings::Edition::Earlier)
    RunRescanPortPassPortByPort(totalPorts, steps);
  else
    RunRescanPortPass(totalPorts, deviceNumberOrder, steps);
}
