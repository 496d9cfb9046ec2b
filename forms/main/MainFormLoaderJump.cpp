// Two published methods of the main window that no control, menu or message
// calls: the map boxes' enable rule and the loader jump of every taking-part
// drive.
#include <QCheckBox>
#include <QWidget>
#include <algorithm>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "forms/engineering/EngineeringMenu.h"
#include "forms/main/MainForm.h"
#include "settings/ApIniState.h"

namespace {

constexpr int kLoaderJumpCounts = 7;
constexpr unsigned kLoaderJumpWaitMs = 3000;
constexpr uint8_t kLoaderJumpEvent = 10;  // the jump that does not wait for the loader

void EnableByName(QObject& window, const QString& name, bool enabled) {
  if (auto* control = window.findChild<QWidget*>(name)) control->setEnabled(enabled);
}

}  // namespace

void TMainForm::EnCHCEMAP_CB() {
  for (int c = 0; c < 4; ++c) EnableByName(*this, QString::asprintf("CHMAP%d_CB", c), AP_INIState.bCHMP_CB[c] != 0);
  for (int e = 0; e < 8; ++e) {
    const bool on = AP_INIState.bCEMP_CB[e] != 0;
    EnableByName(*this, QString::asprintf("CEMAP%d_CB", e), on);
    EnableByName(*this, QString::asprintf("AllCE%d_C", e), on);
    EnableByName(*this, QString::asprintf("AllCE%d_UC", e), on);
  }
}

// A drive in its loader (1) or one that does not answer IDENTIFY (2) is left
// alone. The device work runs off the window's thread with the port's
// records bound, as the engineering commands do; the counts pump messages
// between them.
void TMainForm::ForceQVSSDIntoLoaderMode() {
  auto* menu = findChild<EngineeringMenu*>("EngineeringMenu");
  for (int p = 0; p < std::min<int>(g_TotalPortCount, MAX_PORT_NUM); ++p) {
    if (!PortDevInfo[p].bActive || !PortCheckBox[p] || !PortCheckBox[p]->isChecked()) continue;
    const auto port = static_cast<uint8_t>(p);
    auto jump = [port] {
      VP_EnableVendorCmd(port, 1);
      if (VP_IsLoaderMode(port) == MODE_NO) VP_JumpToLoader(port, kLoaderJumpEvent, 0);
    };
    if (menu)
      RunPortDeviceWork(*menu, port, jump);
    else
      jump();
  }
  for (int count = 1; count <= kLoaderJumpCounts; ++count) {
    if (GetQVChipConnectedNum() == g_nPortConnectedNum) return;
    if (count < kLoaderJumpCounts) DelayWithMessages(kLoaderJumpWaitMs);
  }
}
