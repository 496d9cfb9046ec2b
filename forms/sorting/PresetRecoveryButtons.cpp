#include "forms/sorting/PresetRecoveryButtons.h"

#include <QCheckBox>
#include <QToolButton>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "forms/main/ControlChanges.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/settings/SettingCommands.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/SettingsView.h"
#include "forms/main/SortingBusy.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"
#include "results/DieSummaryRefresh.h"
#include "run/sorting/PresetRecovery.h"
#include "settings/ApParam.h"
#include "settings/InitDome.h"
#include "tables/FileChecks.h"

namespace {

constexpr int kRirToolType = 0;

void AddPresetButton(TMainForm& form, const char* name, const char* caption, void (TMainForm::*click)()) {
  QToolButton* button = ToolBarButton(form, name, caption, false);
  button->setText(caption);
  SetControlVisible(button, false);
  ConnectGuarded(button, &QToolButton::clicked, &form,
                 [&form, click] { (form.*click)(); });
}

std::vector<int> PresetPorts(TMainForm& form) {
  std::vector<int> ports;
  for (int p = 0; p < g_TotalPortCount && p < MAX_PORT_NUM; ++p)
    if (PortDevInfo[p].bActive && form.PortCheckBox[p] && form.PortCheckBox[p]->isChecked()) ports.push_back(p);
  return ports;
}

// The firmware file the image replaces, as the settings just loaded name it.
std::filesystem::path PresetFirmwareFile(PresetSource source) {
  if (source == PresetSource::SystemFirmware) return AP_Param.sSysBin;
  // A bare file name only: the name never leads out of SYS.
  const std::filesystem::path name(gFwVersion.sysBinName);
  if (name.empty() || name != name.filename() || name == "." || name == "..") return {};
  const std::filesystem::path named = platform::ProgramFolder() / "SYS" / name;
  return platform::FindIgnoringCase(named).value_or(named);
}

bool WritePresetFirmware(const std::filesystem::path& path, const std::vector<uint8_t>& image) {
  if (path.empty()) {
    platform::ShowError("No system firmware file is named by the loaded settings; the image was not written.");
    return false;
  }
  // SYS, or the folder the settings name, may be one another user could
  // point elsewhere: the image and its backup go nowhere of their choosing.
  if (const std::optional<std::string> refused = platform::WritePlaceRefusal(path)) {
    MptDbgPrint("######### - %s\n", refused->c_str());
    platform::ShowError(*refused);
    return false;
  }
  std::filesystem::path backup = path;
  backup += ".bak";
  if (const platform::WriteResult written = platform::WriteFileAtomicallyKeepingBackup(path, image, backup); !written) {
    MptDbgPrint("######### - %s\n", written.error.c_str());
    platform::ShowError(written.error);
    return false;
  }
  MptDbgPrint("The drive's firmware image (%zu bytes) is written to %s\n", image.size(), path.string().c_str());
  return true;
}

void RecoverPresetAndStart(TMainForm& form, PresetSource source) {
  // Nothing before start-up ends, while the drives are busy or a run is on.
  if (!g_InitDome.load() || SortingBusy::Active(form) || form.bExecuting || form.bRunning) return;
  PresetRecovery recovery;
  {
    const SortingBusy busy(form);
    const PanelRefreshHold noRefresh;  // the walk has the drives to itself
    PresetRecoveryWalk walk(source, PresetPorts(form));
    RunOnWorkerThread(form, [&walk, &recovery] { recovery = walk.Run(); });
  }
  for (const std::string& message : recovery.portMessages)
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", message);
  if (!recovery.failure.empty()) {
    platform::ShowError(recovery.failure + " Nothing was loaded.");
    return;
  }
  if (!recovery.found) {
    MptDbgPrint("######### - No drive gave its settings copy and firmware image; no run starts\n");
    return;
  }
  // The drive's text is checked on its own before it replaces ZARODU.ini.
  if (!K1K2K3_LoadINI(form, recovery.settingsText)) return;
  form.Timers.Kill(TIMER_UPDATEEXECUTEBTN_ID);  // the reload's rescan: START follows at once
  if (!WritePresetFirmware(PresetFirmwareFile(source), recovery.image)) return;
  if (auto* toolType = form.findChild<TRadioGroup*>("ToolType_RG")) toolType->SetItemIndex(kRirToolType);
  ToolType_RGClick(form);
  UpdateDrawPanel(form, form.bRunning != 0);
  form.ExecuteButtonClick();
}

}  // namespace

void InstallPresetRecoveryButtons(TMainForm& form) {
  AddPresetButton(form, "K2_Btn", "K 2", &TMainForm::K2_BtnClick);
  AddPresetButton(form, "K3_Btn", "K 3", &TMainForm::K3_BtnClick);
}

void TMainForm::K2_BtnClick() { RecoverPresetAndStart(*this, PresetSource::SortingFirmware); }

void TMainForm::K3_BtnClick() { RecoverPresetAndStart(*this, PresetSource::SystemFirmware); }
