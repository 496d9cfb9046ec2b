/*
 * Adds the "K 1" button and runs its click: check that a run may start, store the screen's
 * settings, then start through ExecuteButtonClick.
 */
#include "forms/sorting/RepeatRunButton.h"

#include <QToolButton>

#include "forms/main/ControlChanges.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/SettingsView.h"
#include "forms/main/SortingBusy.h"
#include "platform/DialogService.h"
#include "run/sorting/RepeatSortRun.h"
#include "settings/InitDome.h"

void InstallRepeatRunButton(TMainForm& form) {
  QToolButton* button = ToolBarButton(form, "K1_Btn", "K 1", false);
  button->setText("K 1");
  SetControlVisible(button, false);
  ConnectGuarded(button, &QToolButton::clicked, &form, [&form] { form.K1_BtnClick(); });
}

void TMainForm::K1_BtnClick() {
  // Nothing before start-up ends, while the drives are busy or a run is on.
  if (!g_InitDome.load() || SortingBusy::Active(*this) || bExecuting || bRunning) return;
  if (!RepeatSortRunApplies()) return;
  // The order matters: the screen's values must be in the settings before these are saved and
  // reloaded, and a failed save ends the click before the run starts.
  UpdateUI2Struct();
  if (const SettingsResult saved = SaveAndReloadToolSettings(); !saved) {
    platform::ShowError(saved.message);
    return;
  }
  ExecuteButtonClick();
}
