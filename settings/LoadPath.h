#pragma once
// The settings load path: the one operation that brings in a complete
// settings state. In order: the tool settings file (ZARODU.ini or the file
// the operator chose) into the records, five display keys of the main
// window, the flash list, DAT\mem.ini, the PARA file, TMC.ini and Dram.ini,
// then the window's controls. Start-up calls it with ZARODU.ini beside the
// program and ends the program when it fails; Load INI, the preset loads and
// the settings windows call it again after they changed or chose a file.
// A companion file that is there but cannot be used (cannot be read, is no
// text, does not fit its engine text or holds no section) is named with the
// reason in an error box. A TMC.ini like that fails the load, as a missing
// one does; DAT\mem.ini, the PARA file and Dram.ini are not used, and their
// keys take their defaults (START's section checks refuse a run that needs
// them). A missing Dram.ini only warns as well.
//
// A failure hands its notice (an error box titled "Error") to the host, which
// shows it at that point of the load, and leaves what the earlier steps
// loaded in place, but that mixed state is never saved: the saves stay
// refused until a load succeeds, and IniFilePath keeps the file of the last
// successful load.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/LoadPathHost.h"
#include "settings/ToolSettings.h"

// The current tool settings file: where the saves of the whole settings
// state go. Moves to a file only when its load succeeded.
extern std::filesystem::path IniFilePath;
// The settings-lock state (1 unlocked, as at program start). Every load with
// MPVersion not 0 clears it.
extern std::atomic<uint8_t> bSettingsUnlocked;
// The main window's initialised flag: 0 until its first show completes.
extern std::atomic<uint8_t> bUIReady;
// 1 once a load found the PARA file that ExtParaFile names; never cleared,
// so the window's warning about the fallback stays off afterwards.
extern std::atomic<uint8_t> bParaFileFound;

namespace settings {

// The display settings of the main window, read from [Setting] of the tool
// settings file.
struct DisplaySettings {
  std::string sLogPath;  // "log" becomes the program folder's log folder
  std::string sBackGroundText;
  std::string sBackGroundTextColor;  // a colour name or its decimal number
  std::string sBackGroundColor;
  std::string sCustomTitle;
};

struct LoadSettingsResult : SettingsResult {
  bool settingsFileMissing = false;  // ZARODU.ini missing: loaded with defaults
  bool displayRead = false;          // `display` holds the file's values
  DisplaySettings display;
  std::filesystem::path sFlashIniPath;  // the flash list file, once resolved
  int32_t flashVendorCount = 0;
  int32_t flashPartCount = 0;
};

// Loads the whole settings state from the tool settings file at `path`
// (backslashes allowed; a relative path is taken in the program folder).
// ok when every step succeeded, a missing ZARODU.ini or Dram.ini and an
// unusable DAT\mem.ini, PARA file or Dram.ini included (their notices go to
// the host and defaults are used); otherwise `message` holds the notice the
// host was given.
LoadSettingsResult LoadSettings(std::string_view path, LoadPathHost& host);

// The flash list file that [FlashSetting] ExtFlashFile names, in the program
// folder (nothing when the name cannot be a file there).
std::optional<std::filesystem::path> FlashListFilePath();

}  // namespace settings
