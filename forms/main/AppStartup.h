#pragma once
// Program start-up: one copy per user and per program folder, the windows created once in a fixed
// order with the main window first, the message loop, and the settings load
// that the main window's constructor runs.
#include <QWidget>
#include <array>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <vector>

// The windows of the program in the order they are created.
inline constexpr std::array<const char*, 17> kWindowOrder = {
    "MainForm",          "AboutForm",         "FlashDetectInfoForm", "INISettingForm",      "OptionsForm",
    "ErrorMessageForm",  "BarcodeInputBoxForm", "DeviceInfoForm",    "PatternForm",         "RDTDetailForm",
    "DRAMTestForm",      "RDT_INISettingForm", "NandSweepResultForm", "TPgTimeForm",        "AccessFlashForm",
    "MessageForm",       "SetCurrentThresholdForm"};

// Each window unit registers how it is made; a name without a factory is
// skipped (its window does not exist yet).
using WindowFactory = std::function<QWidget*()>;
void RegisterWindowFactory(const std::string& name, WindowFactory factory);
void ClearWindowFactories();

// Creates every registered window once, in kWindowOrder. The first is the
// main window; the others are owned by the caller too and live until the end.
std::vector<QWidget*> CreateProgramWindows();

// What the settings load gives the main window besides the records.
struct StartupSettings {
  std::filesystem::path logFolder;  // ends with a separator
  std::string backGroundText;
  std::string backGroundTextColor = "clWindowText";
  std::string backGroundColor = "clWindow";
  std::string customTitle = "N/A";
};

// Loads ZARODU.ini (`toolIni`) into the settings records and reads the
// display keys. A missing file is told to the operator and loads defaults.
// False after an error notice when the file cannot be loaded.
// `fillControls` fills the window's setting controls from the records.
bool LoadSettingsAtStartup(const std::filesystem::path& toolIni, StartupSettings& out,
                           std::function<void()> fillControls = {});

// The bench the program's drives sit on, chosen by main(): `install` runs
// once the dialog service is up and returns an error text (empty when it
// worked, or when there is nothing to install); `remove` runs at the end.
// Without either the machine's own hubs and drives are used.
struct ProgramBench {
  std::function<std::string()> install;
  std::function<void()> remove;
  // A driver of the bench clicks the program's boxes at the window: they are
  // shown even on a platform without a screen (the program itself never sets it).
  bool boxesAnsweredAtWindow = false;
};

// The program: returns its exit code: the message loop's (0 after a normal
// end), 1 when another copy runs, the per-user lock cannot be had (no
// runtime folder of this user's) or the start ended before the loop.
// A copy refused by another copy of the same user says so on standard
// error; one refused by a copy on the same program folder says so there
// and, where there is a screen, in a box. A copy that cannot have its
// folder's lock for another reason says so the same way and runs, but its
// START is refused while it does not hold the lock.
int RunProgram(int argc, char** argv, const ProgramBench& bench = {});

// The refusals' texts, naming the folder whose lock another copy holds.
std::string SecondCopyOfUserText(const std::filesystem::path& runtimeFolder);
std::string SecondCopyOfFolderText(const std::filesystem::path& programFolder);
// The start's text when the per-user instance lock cannot be had: `why`
// names the lock file, or is empty when there is no runtime folder.
std::string NoUserLockText(const std::string& why);
// The start's text when the folder's lock cannot be had: `why` names the file.
std::string FolderNotHeldText(const std::filesystem::path& programFolder, const std::string& why);

// The program folder is one the station writes, locks and loads program
// code in: another user who may write it (sticky bit or not) or could
// choose it refuses the start, naming the folder and the mend (one that
// gives a folder of another user's to the station gives all it holds).
std::optional<std::string> ProgramFolderRefusal(const std::filesystem::path& programFolder);

// The station makes its lock, record, logs and results in its program
// folder: the text that ends a start where this user may make no file there,
// naming the folder and what lets them (platform::FolderTakesNoFile); empty
// when a file could be made.
std::string ProgramFolderTakesNoFileText(const std::filesystem::path& programFolder);

// Qt takes qt6.conf (or, where there is none, qt.conf) beside the program,
// as the application object is made, for the folders it loads its plugins
// (program code) from, and looks for the platform's plugins in the
// program's folder too: either file or such a plugin folder another user
// could have put there or changed (by the program check's rule, not the
// station's own, or open to others' writes, ACL entries read as entries)
// refuses the start, naming it and the command that mends it: the
// station's own is closed to others' writes; another user's, or what is no
// file or folder, is removed, never given to the station.
std::optional<std::string> QtConfRefusal(const std::filesystem::path& programFolder);

// An end signal's close: the open modal windows are cancelled first (their
// own event loops would hold the program), then the main window closes
// under its close rules.
class TMainForm;
void CloseForEndSignal(TMainForm& main);
