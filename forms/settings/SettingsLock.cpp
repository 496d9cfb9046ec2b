/*
 * Gathers the lock flag, the sender, the button's checked state and the run flag into a
 * LockInputs, lets DecideLockButtonClick choose, and writes its outcome to the controls, the
 * shared flag and the button.
 */
#include "forms/settings/SettingsLock.h"

#include <QSignalBlocker>
#include <QToolButton>

#include "forms/main/ControlChanges.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/GuardedSlots.h"
#include "platform/DialogService.h"
#include "settings/LoadPath.h"
#include "settings/LockPassword.h"

namespace {

QToolButton* LockButton(TMainForm& form) {
  return ToolBarButton(form, "LockSpeedButton", "Lock/Unlock tool settings", true);
}

std::string AskLockPassword() {
  // The box hides what is typed; Cancel counts as an empty text.
  return platform::Dialogs().AskText("Please Input the Password", "Password", "", true).value_or("");
}

}  // namespace

void LockButtonClick(TMainForm& form, LockSender sender) {
  QToolButton* button = LockButton(form);
  LockInputs in;
  in.unlocked = bSettingsUnlocked.load() != 0;
  in.sender = sender;
  in.buttonDown = button->isChecked();
  in.executing = form.bExecuting != 0;
  // The hash is read only for a button click with no run active and the settings locked; otherwise
  // storedHash keeps its default.
  if (sender == LockSender::Button && !in.executing && !in.unlocked)
    in.storedHash = settings::ReadLockPasswordHash(IniFilePath);
  const LockOutcome out = DecideLockButtonClick(in, AskLockPassword);
  ApplyControlChanges(form, out.apply);
  bSettingsUnlocked = out.unlocked ? 1 : 0;
  if (out.buttonDown) {
    // Blocked because setChecked emits toggled when the state changes. An empty buttonDown leaves
    // the button alone.
    const QSignalBlocker quiet(button);
    button->setChecked(*out.buttonDown);
  }
}

void InstallSettingsLock(TMainForm& form) {
  QToolButton* button = LockButton(form);
  ConnectGuarded(button, &QToolButton::clicked, &form, [&form] { LockButtonClick(form, LockSender::Button); });
  LockButtonClick(form, LockSender::Other);
}
