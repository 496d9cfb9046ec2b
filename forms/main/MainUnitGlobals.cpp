#include "forms/main/MainUnitGlobals.h"

#include "QVLib/channel/PortInstance.h"
#include "forms/main/MainForm.h"
#include "run/production/PanelArrays.h"
#include "settings/Edition.h"

namespace {
// The earlier edition keeps no per-port panel texts in the window's unit.
bool KeepsPortPanelTexts() { return settings::CurrentEdition() == settings::Edition::Current; }
}  // namespace

void InitMainUnitGlobals() {
  sHostIP = "0.0.0.0";
  if (KeepsPortPanelTexts())
    for (int p = 0; p < MAX_PORT_NUM; ++p) SetPanelEntry(p, {});
}

void FreeMainUnitGlobals() {
  if (KeepsPortPanelTexts())
    for (int p = MAX_PORT_NUM - 1; p >= 0; --p) SetPanelEntry(p, {});
  std::string().swap(sHostIP);
}
