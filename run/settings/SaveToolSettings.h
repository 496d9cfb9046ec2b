#pragma once
// Saving the tool settings file after a run, by the one-click re-run and at
// shutdown: the CE and channel lists packed from the map boxes, then the
// whole record written to the current tool settings file.
#include "settings/ToolSettings.h"

// MPFwBankSet and MPFwChannelSet from bCEMP_CB and bCHMP_CB: the ticked
// indexes first, in ascending order; from the flash part's CE (channel)
// count on, 255 (a count of 0 makes every entry 255); entries between keep
// what they held.
void PackFirmwareBankLists();

// PackFirmwareBankLists, then SaveINIToFile to IniFilePath: the file of the
// last load that succeeded (an absolute path stays as it is). Refused, with
// its message, when the last load failed; a write error is returned.
SettingsResult SaveMPTINI();
