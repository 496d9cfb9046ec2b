/*
 * Sets the host address and empties each port's panel entry; freeing empties them in reverse and
 * releases the string's storage.
 */
#include "forms/MainUnitGlobals.h"

#include "QVLib/channel/PortInstance.h"
#include "forms/MainForm.h"
#include "run/PanelArrays.h"

void InitMainUnitGlobals() {
  sHostIP = "0.0.0.0";
  for (int p = 0; p < MAX_PORT_NUM; ++p) SetPanelEntry(p, {});
}

void FreeMainUnitGlobals() {
  for (int p = MAX_PORT_NUM - 1; p >= 0; --p) SetPanelEntry(p, {});
  std::string().swap(sHostIP);
}
