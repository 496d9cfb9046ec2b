/*
 * Applies the part named in the settings to AP_INIState and emits SettingsRecordChanged even when
 * that fails; an empty flash list ends it early.
 */
#include "forms/FlashInfoChange.h"

#include <cstring>

#include "base/Logger.h"
#include "forms/MainForm.h"
#include "settings/ApIniState.h"
#include "settings/FlashList.h"
#include "settings/FlashPart.h"

void FlashInfoChange(TMainForm& form) {
  if (FlashPartCount <= 0) return;
  // strnlen stops at the array's end if no zero terminates the name.
  const std::string name(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName));
  if (const FlashPartResult applied = SelectFlashPartByName(name, AP_INIState); !applied)
    MptDbgPrint("######### - Flash part %s: %s\n", name.c_str(), applied.error.c_str());
  emit form.SettingsRecordChanged();
}
