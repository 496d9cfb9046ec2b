#pragma once
// The main window's commands that move the whole settings state between
// files and the window: File > Load INI (and the "Load INI" button), File >
// Save INI, the Load button of the "Para.ini " group, and the preset load
// the K 2 and K 3 buttons call (forms/settings/SettingCommands.h).
#include <filesystem>
#include <string>
#include <string_view>

class TMainForm;

// Loads a tool settings file the operator chooses. The flash list file is
// refused by its name; a load while a run is active is refused. Ends with
// the window refreshed and ready whatever the load did.
void LoadINIClick(TMainForm& form);
// Copies the controls into the records, packs the CE and channel lists, and
// saves the settings under a name the operator chooses; that file becomes
// the current tool settings file once the save succeeded.
void SaveINIClick(TMainForm& form);
// Makes a PARA file the operator chooses the one in use, reads it and
// applies the part again.
void LoadPara_BtnClick(TMainForm& form);

// The die map's preset buttons "map1" to "map3": Pirnow/map<n>.ini of the
// program folder replaces ZARODU.ini (kept as ZARODU.ini.bak) and is loaded
// as Load INI loads a file; the Device page is shown afterwards. A missing
// preset is told and changes nothing.
void DieRemapPresetClick(TMainForm& form, int presetNumber);

// The name a PARA file is stored under: the chosen path without the PARA
// folder and its separator (empty when the path is not longer than that).
std::string ParaFileRelativeName(const std::string& chosen, const std::string& root);
// True when the chosen file carries the flash list file's name (upper-cased
// file names, folders ignored).
bool IsFlashListFileName(const std::filesystem::path& chosen, std::string_view flashFileSetting);

// Makes the File menu items, the "Load INI" button and the "Para.ini " group
// (once) and binds them.
void InstallSettingsFileCommands(TMainForm& form);
