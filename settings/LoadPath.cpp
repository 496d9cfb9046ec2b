#include "settings/LoadPath.h"
#include "settings/LockPassword.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/EndSignals.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashList.h"
#include "settings/IniEngine.h"
#include "settings/MemIni.h"
#include "settings/ParaIni.h"
#include "settings/ProfileIni.h"
#include "settings/SerialCounters.h"
#include "settings/SettingPaths.h"
#include "settings/TmcDram.h"

std::filesystem::path IniFilePath;
std::atomic<uint8_t> bSettingsUnlocked{1};
std::atomic<uint8_t> bUIReady{0};
std::atomic<uint8_t> bParaFileFound{0};

namespace settings {
namespace {

namespace fs = std::filesystem;

template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

bool IsFile(const std::optional<fs::path>& path) {
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

fs::path InProgramFolder(std::string_view stored) {
  return platform::ResolveStoredPath(platform::ProgramFolder(), stored);
}

// The load ends here: the notice goes to the operator, and the records, now
// part old and part new, may not be saved over any file until a load
// succeeds.
platform::Notice ErrorNotice(std::string text) { return {platform::MessageKind::Error, "Error", std::move(text)}; }

LoadSettingsResult& Fail(LoadSettingsResult& result, LoadPathHost& host, std::string notice) {
  MptDbgPrint("%s", notice.c_str());
  host.ShowNotice(ErrorNotice(notice));
  ForgetSettingsLoad();
  result.ok = false;
  result.message = std::move(notice);
  return result;
}

// Something other than a regular file in a setting file's place (a folder,
// a named pipe, a device, a link to one) is refused before it is read, with
// `mend` after the reason.
bool RefuseIfNotRegular(const fs::path& path, LoadSettingsResult& result, LoadPathHost& host,
                        const std::optional<std::string>& mend = std::nullopt) {
  const std::optional<std::string> why = platform::NotARegularFile(path);
  if (!why) return false;
  Fail(result, host, *why + "; it is not read, and the settings are not loaded.\n" + mend.value_or(""));
  return true;
}

bool ShowCrc(const fs::path& path, LoadSettingsResult& result, LoadPathHost& host) {
  // A link to the line's file that leads nowhere: where the line's file is now.
  if (RefuseIfNotRegular(path, result, host, DanglingLinkMend(path))) return false;
  // Refused before the checksum reads a file the load would refuse anyway.
  if (const std::optional<std::string> tooLarge = ReadIniSizeRefusal(path)) {
    Fail(result, host, *tooLarge + "\n");
    return false;
  }
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    char text[32];
    std::snprintf(text, sizeof text, "CRC32: %X", GetFileCRC32(path));
    host.ShowCrc32Text(text);
    return true;
  }
  result.settingsFileMissing = true;
  const std::string notice =
      FormatText("The %s file cann't be found, and the application will create the default file!\n",
                 platform::Quoted(path).c_str());
  MptDbgPrint("%s", notice.c_str());
  host.ShowNotice(ErrorNotice(notice));
  host.ShowCrc32Text("");
  return true;
}

// A file that loaded with defaults in place of what it lacks: told once.
void TellMendedFile(const fs::path& path, const LoadFindings& findings, LoadPathHost& host) {
  if (findings.Empty()) return;
  const std::string notice = MendedFileNotice(path, findings);
  MptDbgPrint("%s", notice.c_str());
  host.ShowNotice({platform::MessageKind::Warning, "Warning", notice});
}

// The chip enables and channels that the firmware bank and channel lists
// name; entries past the flag tables (255 marks an empty slot) set nothing.
void SetBankAndChannelFlags() {
  std::memset(AP_INIState.bCEMP_CB, 0, sizeof AP_INIState.bCEMP_CB);
  std::memset(AP_INIState.bCHMP_CB, 0, sizeof AP_INIState.bCHMP_CB);
  for (size_t i = 0; i < AP_INIState.MPBank && i < sizeof AP_INIState.MPFwBankSet; ++i) {
    const uint8_t ce = AP_INIState.MPFwBankSet[i];
    if (ce < sizeof AP_INIState.bCEMP_CB) AP_INIState.bCEMP_CB[ce] = 1;
  }
  for (size_t i = 0; i < AP_INIState.MPChannel && i < sizeof AP_INIState.MPFwChannelSet; ++i) {
    const uint8_t channel = AP_INIState.MPFwChannelSet[i];
    if (channel < sizeof AP_INIState.bCHMP_CB) AP_INIState.bCHMP_CB[channel] = 1;
  }
}

void ApplyLock(LoadPathHost& host) {
  bSettingsUnlocked = UnlockedAfterLoad(bSettingsUnlocked != 0, AP_INIState.MPVersion) ? 1 : 0;
  host.LockButtonClick();
}

DisplaySettings ReadDisplaySettings(const fs::path& path) {
  const TIniFile ini(path);
  DisplaySettings display;
  display.sLogPath = ini.ReadString("Setting", "LogPath", "log");
  if (display.sLogPath == "log") display.sLogPath = (platform::ProgramFolder() / "log").string() + "/";
  display.sBackGroundText = ini.ReadString("Setting", "BackGroundText", "");
  display.sBackGroundTextColor = ini.ReadString("Setting", "BackGroundTextColor", "clWindowText");
  if (display.sBackGroundTextColor.empty()) display.sBackGroundTextColor = "-16777208";
  display.sBackGroundColor = ini.ReadString("Setting", "BackGroundColor", "clWindow");
  if (display.sBackGroundColor.empty()) display.sBackGroundColor = "-16777211";
  display.sCustomTitle = ini.ReadString("Setting", "CustomTitle", "N/A");
  return display;
}

bool LoadFlashList(LoadSettingsResult& result, LoadPathHost& host) {
  const std::string name = FieldText(AP_INIState.ExtFlashFile);
  const std::optional<fs::path> path = FlashListFilePath();
  if (path && RefuseIfNotRegular(*path, result, host)) return false;
  if (!IsFile(path)) {
    Fail(result, host, FormatText("Please make sure the flash file %s exist!\n", name.c_str()));
    return false;
  }
  result.sFlashIniPath = *path;
  std::string error;
  if (const int read = ReadFlashListIni(*path, result.flashVendorCount, result.flashPartCount, &error); read != 1) {
    Fail(result, host, FlashListRefusalText(name, read, error));
    return false;
  }
  return true;
}

// Loads a file of the program folder into its engine text. Nothing when it
// can be used; otherwise what is wrong with it, naming the file: it cannot
// be read, is longer than its text holds, is not a text, or holds no
// section (empty, cut or of another kind).
std::optional<std::string> LoadTextOf(IniText which, const fs::path& path) {
  std::string why;
  if (IniLoadAuxFile(which, path, &why) != IniLoadResult::Loaded) return why;
  if (!IniHoldsAnySection(which)) return platform::Quoted(path) + " is empty or holds no [section]";
  return std::nullopt;
}

// A file that is there but cannot be used stops the load as a missing one
// does, with a notice that says what is wrong with it.
bool LoadUsableText(IniText which, const fs::path& path, LoadSettingsResult& result, LoadPathHost& host) {
  const std::optional<std::string> why = LoadTextOf(which, path);
  if (!why) return true;
  Fail(result, host, *why + "; it is not used, and the settings are not loaded.\n");
  return false;
}

// A file whose readers take their defaults when it cannot be used: the
// operator is told what is wrong with it, and the load goes on. START's own
// checks refuse a run that lacks a section of it.
void LoadTextOrDefaults(IniText which, const fs::path& path, LoadPathHost& host, std::string_view whatNext = {}) {
  const std::optional<std::string> why = LoadTextOf(which, path);
  if (!why) return;
  const std::string notice = *why + "; it is not used, and its keys take their defaults." + std::string(whatNext) + "\n";
  MptDbgPrint("%s", notice.c_str());
  host.ShowNotice(ErrorNotice(notice));
}

// The file in the program folder, or nothing after the load failed with
// `notice`.
std::optional<fs::path> RequiredFile(LoadSettingsResult& result, LoadPathHost& host, std::string_view stored,
                                     const char* notice) {
  fs::path path = InProgramFolder(stored);
  if (IsFile(path)) return path;
  if (!RefuseIfNotRegular(path, result, host)) Fail(result, host, notice);
  return std::nullopt;
}

bool LoadMemFile(LoadSettingsResult& result, LoadPathHost& host) {
  const std::optional<fs::path> path =
      RequiredFile(result, host, "DAT\\mem.ini", "Please make sure the SORT mem.ini file exist!\n");
  if (!path) return false;
  LoadTextOrDefaults(IniText::Mem, *path, host);
  MemIniPath = *path;
  return true;
}

// The named PARA file, or PARA\Para_NULL.ini in its place. A named file
// that is there is the one used, even when it cannot be: the operator loads
// another or detects the part.
bool LoadParaFile(LoadSettingsResult& result, LoadPathHost& host) {
  const std::string name = FieldText(AP_INIState.ExtParaFile);
  MptDbgPrint("ParaFile = %s \n", name.c_str());
  std::optional<fs::path> path = ResolveSettingFile(platform::ProgramFolder() / "PARA", name);
  if (path && RefuseIfNotRegular(*path, result, host)) return false;
  if (IsFile(path)) {
    bParaFileFound = 1;
    host.ShowParaFile(name);
  } else {
    path = InProgramFolder("PARA\\" + std::string(kParaFallbackName));
    if (RefuseIfNotRegular(*path, result, host)) return false;
    if (!IsFile(path)) {
      Fail(result, host, FormatText("Please make sure the file %s exist!\n", name.c_str()));
      return false;
    }
    host.ShowParaFile(std::string(kParaFallbackName));
  }
  LoadTextOrDefaults(IniText::Para, *path, host, " Load another PARA file, or detect the flash part.");
  ParaIniPath = *path;
  return true;
}

bool LoadTmcFile(LoadSettingsResult& result, LoadPathHost& host) {
  const std::optional<fs::path> path =
      RequiredFile(result, host, "TMC.ini", "Please make sure the file \"TMC.ini\" exist!\n");
  if (!path) return false;
  // Checked here: an empty TMC.ini would otherwise show up later as a
  // missing command bin of the default clock.
  if (!LoadUsableText(IniText::Tmc, *path, result, host)) return false;
  TmcIniPath = *path;
  ReadTMCIni(*path);
  MptDbgPrint("ReadTMC INI  --- iniFile = %s \n", path->string().c_str());
  return true;
}

// A missing Dram.ini, or one that cannot be used, is noticed but not
// fatal: the DRAM fields take their defaults.
bool LoadDramFile(LoadSettingsResult& result, LoadPathHost& host) {
  const fs::path path = InProgramFolder("Dram.ini");
  if (RefuseIfNotRegular(path, result, host)) return false;
  if (IsFile(path)) {
    LoadTextOrDefaults(IniText::Dram, path, host);
  } else {
    const char* notice = "Please make sure the file \"Dram.ini\" exist!\n";
    MptDbgPrint("%s", notice);
    host.ShowNotice(ErrorNotice(notice));
    IniLoadDramFile(path);  // no text: every key takes its default
  }
  DramIniPath = path;
  ReadDramIni(path);
  MptDbgPrint("ReadDram INI  --- iniFile = %s \n", path.string().c_str());
  return true;
}

bool LoadAuxiliaryFiles(LoadSettingsResult& result, LoadPathHost& host) {
  if (!LoadFlashList(result, host)) return false;
  // The earlier edition has no read-retry tables and so no mem.ini.
  if (CurrentEdition() == Edition::Current && !LoadMemFile(result, host)) return false;
  if (!LoadParaFile(result, host)) return false;
  if (!LoadTmcFile(result, host)) return false;
  return LoadDramFile(result, host);
}

LoadSettingsResult& LoadSteps(const fs::path& path, LoadSettingsResult& result, LoadPathHost& host) {
  host.ShowSettingsFile(path);
  if (!ShowCrc(path, result, host)) return result;
  const ReadIniResult read = ReadIni(path.string());
  if (!read) return Fail(result, host, read.message + "\n");
  TellMendedFile(path, read.findings, host);
  if (const std::optional<std::string> linked = HardLinkNotice(path)) {
    MptDbgPrint("%s", linked->c_str());
    host.ShowNotice({platform::MessageKind::Warning, "Warning", *linked});
  }
  SetBankAndChannelFlags();
  ApplyLock(host);
  result.display = ReadDisplaySettings(path);
  result.displayRead = true;
  if (!LoadAuxiliaryFiles(result, host)) return result;
  // A whole load gives the file its line; a start an end signal ends writes nothing.
  if (platform::FirstEndSignal() == 0)
    if (const std::optional<std::string> unlined = GiveFileItsLine(path))
      host.ShowNotice({platform::MessageKind::Warning, "Warning", *unlined});
  host.UpdateStruct2UI();
  if (AP_INIState.EnBarCode != 0) host.ResetCapsLock();
  MptDbgPrint("Read INI=================================================End \n");
  AP_INIState.bChipMode = 1;
  IniFilePath = path;
  return result;
}

}  // namespace

std::optional<std::filesystem::path> FlashListFilePath() {
  return ResolveSettingFile(platform::ProgramFolder(), FieldText(AP_INIState.ExtFlashFile));
}

LoadSettingsResult LoadSettings(std::string_view path, LoadPathHost& host) {
  MptDbgPrint("Read INI================================================= \n");
  LoadSettingsResult result;
  try {
    LoadSteps(SettingsSavePath(path), result, host);
  } catch (const std::exception& e) {
    Fail(result, host, std::string("Read INI failed: ") + e.what() + "\n");
  }
  return result;
}

}  // namespace settings
