#pragma once
// The tool settings file (ZARODU.ini, or any file loaded as tool settings):
// its seven sections read into the settings records in a fixed order, and
// the save that writes the last loaded text back with the writers' keys
// changed. Keys no reader knows, keys read but not written and the whole
// [RDSetting] section keep their bytes.
//
// A load that did not finish (a file that exists but cannot be read, is too
// long or is no settings file, an exception in a reader) leaves the records
// part old, part new: the saves then refuse to write until a load succeeds,
// so such a state never reaches a file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/SectionIo.h"

struct SettingsResult {
  bool ok = true;
  std::string message;  // for the log and the operator when !ok
  explicit operator bool() const { return ok; }
};

// Where a save's note goes (what the saved file could not keep of the one it
// replaced, its group, with the mend): the window shows it once the file's
// lock is let go; unset, it is only logged.
void SetSaveNoteShower(std::function<void(const std::string& note)> show);

// Loads the file into the engine's tool text and runs the section readers:
// Setting, TestItems, DeviceSetting, FlashSetting, FwSetting, RDT, RDSetting.
// A missing file reads as all defaults (ok, fileMissing set). A reader that
// stops ends the load there with an error; the sections after it are not read.
//
// A file that lacks sections or keys the writers always write (cut short,
// or never saved whole), holds a section without writer that has none of its
// keys, or holds values that are not numbers, loads with defaults in their
// place; a value that is not a plain number loads as the number it begins
// with (ConnectDevNum=4x is 4, "  30" is 0), and a number wider than its
// field (ConnectDevNum=300 in a byte) as its low bits (44). `findings` says
// what was mended.
// When the next save would change what was found (a missing key or a bad
// value that a writer writes), the file as it was read is kept first: the
// first save that changes it writes those bytes to
// "<file>.<date>-<time>.orig" beside it (never over an existing file, and
// not at all when such a copy of the very same bytes is there) and refuses
// to save when it can't. Bad values in keys no save rewrites stay in the
// file as they are, so they need no copy: the notice says to correct them
// by hand.
struct ReadIniResult : SettingsResult {
  bool fileMissing = false;
  settings::LoadFindings findings;
};
ReadIniResult ReadIni(std::string_view path);
// ReadIni's refusal of a file too large for the tool text, told from its
// size alone before anything reads it; nothing when it may fit.
std::optional<std::string> ReadIniSizeRefusal(const std::filesystem::path& path);

// Runs the section writers over the tool text and saves it to `path` as it
// stands (already resolved). Refused while the last load is incomplete.
SettingsResult WriteIni(std::string_view path);

// The save-all entry: resolves the path (SettingsSavePath), then WriteIni.
SettingsResult SaveINIToFile(std::string_view path);

// Resolves the path, then saves the engine's work copy there as it stands
// (a settings text a caller placed there, such as the copy read from a drive).
SettingsResult WriteINIBuffer(std::string_view path);

// A writer of the settings file other than its save (a die-map preset, the
// INI editor, the Options window) goes through the counters' door: under the
// file's lock and the saves' checks (a second hard link refuses it), `make`
// gets the file the path leads to then, read it there if it needs its
// text, and gives the whole text to write over it (the old one kept as
// "<path>.bak"), or nothing with `refusal` set. The counters it writes are
// not noted as saved by START: one below that note refuses the next START.
using SettingsFileText =
    std::function<std::optional<std::string>(const std::filesystem::path& file, std::string& refusal)>;
SettingsResult RewriteSettingsFile(std::string_view path, const SettingsFileText& make);

// A settings path as the commands give it: backslashes allowed; a relative
// path is taken in the program folder, an absolute one as it stands.
std::filesystem::path SettingsSavePath(std::string_view path);

// The text of the one notice about a mended file (what is missing, what is
// no number or out of its field's range, what its field keeps only the low
// bits of, what the next save writes keeping the old file, and what only a
// hand can correct).
std::string MendedFileNotice(const std::filesystem::path& path, const settings::LoadFindings& findings);

// True from the start of a load until it completes; also before the first load.
bool SettingsLoadIncomplete();
// Back to the state at program start: nothing loaded, saves refused.
void ForgetSettingsLoad();

// The section readers and writers one by one (ReadIni and WriteIni run them
// in order). The path is the one the load or save received; the engine
// chooses no text by it.
SettingsResult ReadIniSetting(std::string_view path);
SettingsResult ReadIniTestItems(std::string_view path);
SettingsResult ReadIniDeviceSetting(std::string_view path);
SettingsResult ReadIniFlashSetting(std::string_view path);
SettingsResult ReadIniFwSetting(std::string_view path);
SettingsResult ReadIniRDT(std::string_view path);
SettingsResult ReadIniRDSetting(std::string_view path);
SettingsResult WriteIniSetting(std::string_view path);
SettingsResult WriteIniTestItems(std::string_view path);
SettingsResult WriteIniDeviceSetting(std::string_view path);
SettingsResult WriteIniFlashSetting(std::string_view path);
SettingsResult WriteIniFwSetting(std::string_view path);
SettingsResult WriteIniRDT(std::string_view path);
