#pragma once
// The settings lock on the main window: the tool-bar button
// "LockSpeedButton" and the handler every settings load calls to re-apply
// the lock (run/settings/SettingsLock decides).
#include "run/settings/SettingsLock.h"

class TMainForm;

// A click of the lock button, or (LockSender::Other) a re-apply.
void LockButtonClick(TMainForm& form, LockSender sender);
// Makes the lock button and applies the state of the start-up load.
void InstallSettingsLock(TMainForm& form);
