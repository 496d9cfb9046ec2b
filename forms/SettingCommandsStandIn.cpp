// Minimal forms of the preset load and the tool type switch, until the
// Flash Setting page's commands and the setting handlers are built.
#include "base/Logger.h"
#include "forms/MainForm.h"
#include "forms/SettingCommands.h"
#include "forms/SettingsReload.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"

bool K1K2K3_LoadINI(TMainForm& form, std::string_view settingsText) {
  const std::filesystem::path target = platform::ProgramFolder() / "ZARODU.ini";
  if (!platform::WriteFileAtomically(target, settingsText)) return false;
  form.sToolIniPath = target;
  return ReadINI(form, target);
}
