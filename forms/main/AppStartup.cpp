#include "forms/main/AppStartup.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "forms/dialogs/AboutWindow.h"
#include "forms/engineering/AccessFlashForm.h"
#include "forms/dialogs/BarcodeWindow.h"
#include "forms/engineering/ErrorMessageWindow.h"
#include "forms/settings/FlashDetectInfoWindow.h"
#include "forms/engineering/DramTestWindow.h"
#include "forms/engineering/DeviceInfoForm.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormSteps.h"
#include "forms/main/MainUnitGlobals.h"
#include "forms/main/PluginFolders.h"
#include "forms/main/ProgramPalette.h"
#include "forms/dialogs/NandIndexWindow.h"
#include "forms/dialogs/PartitionMessageWindow.h"
#include "forms/dialogs/ProgramTimeWindow.h"
#include "forms/dialogs/OptionsWindow.h"
#include "forms/dialogs/QtDialogService.h"
#include "forms/engineering/SetCurrentThresholdWindow.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/engineering/RecoveryWindow.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/ProgramFonts.h"
#include "forms/widgets/PlainTextLabels.h"
#include "forms/widgets/WheelGuard.h"
#include "platform/DebugOutput.h"
#include "platform/DialogService.h"
#include "platform/EndSignals.h"
#include "platform/HardLinks.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"
#include "platform/TrustedPath.h"
#include "results/SortingResultReader.h"
#include "run/production/StaleSaves.h"
#include "settings/ApIniState.h"
#include "settings/LoadPath.h"
#include "settings/SerialCounters.h"
#include "settings/ToolSettings.h"

namespace fs = std::filesystem;

namespace {


std::map<std::string, WindowFactory>& Factories() {
  static std::map<std::string, WindowFactory> factories = {
      {"MainForm", [] {
         auto* main = new TMainForm;
         main->FormCreate();  // before any other window is made
         return static_cast<QWidget*>(main);
       }},
      {"AboutForm", [] { return static_cast<QWidget*>(new TAboutForm); }},
      {"OptionsForm", [] { return static_cast<QWidget*>(new TOptionsForm); }},
      {"BarcodeInputBoxForm", [] { return static_cast<QWidget*>(new TBarcodeInputBoxForm); }},
      {"SetCurrentThresholdForm", [] { return static_cast<QWidget*>(new TSetCurrentThresholdForm); }},
      {"RDTDetailForm", [] { return static_cast<QWidget*>(new TRDTDetailForm); }},
      {"ErrorMessageForm", [] { return static_cast<QWidget*>(new TErrorMessageForm); }},
      {"FlashDetectInfoForm", [] { return static_cast<QWidget*>(new TFlashDetectInfoForm); }},
      {"INISettingForm", [] { return static_cast<QWidget*>(new TINISettingForm(IniFilePath)); }},
      {"DRAMTestForm", [] { return static_cast<QWidget*>(new TDRAMTestForm); }},
      {"AccessFlashForm", [] { return static_cast<QWidget*>(new TAccessFlashForm); }},
      {"DeviceInfoForm", [] { return static_cast<QWidget*>(new TDeviceInfoForm); }},
      {"RDT_INISettingForm", [] { return static_cast<QWidget*>(new TRDT_INISettingForm); }},
      {"PatternForm", [] { return static_cast<QWidget*>(new TPatternForm); }},
      {"TPgTimeForm", [] { return static_cast<QWidget*>(new TTPgTimeForm); }},
      {"MessageForm", [] { return static_cast<QWidget*>(new TPartitionMessageForm); }}};
  return factories;
}

// LogPath as stored: "log" is the log folder beside the program; any other
// value is a folder (backslashes allowed), taken in the program folder when
// relative.
fs::path LogFolderOf(const std::string& stored) {
  if (stored == "log") return platform::ProgramFolder() / "log" / "";
  fs::path folder = platform::ResolveStoredPath(platform::ProgramFolder(), stored);
  if (!folder.has_filename()) return folder;
  return folder / "";
}

}  // namespace

void RegisterWindowFactory(const std::string& name, WindowFactory factory) { Factories()[name] = std::move(factory); }

void ClearWindowFactories() { Factories().clear(); }

std::vector<QWidget*> CreateProgramWindows() {
  std::vector<QWidget*> windows;
  for (const char* name : kWindowOrder) {
    auto it = Factories().find(name);
    if (it == Factories().end() || !it->second) continue;
    QWidget* window = it->second();
    if (window && window->objectName().isEmpty()) window->setObjectName(name);
    windows.push_back(window);
  }
  return windows;
}

namespace {

// The window's share of the settings load at start-up: the setting controls
// are filled; the file edits are reported to the log.
class StartupLoadHost final : public settings::LoadPathHost {
 public:
  explicit StartupLoadHost(std::function<void()> fillControls) : fillControls_(std::move(fillControls)) {}
  void ShowSettingsFile(const fs::path& path) override { MptDbgPrint("######### - Settings file %s\n", path.string().c_str()); }
  void ShowCrc32Text(const std::string& text) override { MptDbgPrint("######### - %s\n", text.c_str()); }
  void LockButtonClick() override {}
  void ShowParaFile(const std::string& name) override { MptDbgPrint("######### - PARA file %s\n", name.c_str()); }
  void UpdateStruct2UI() override {
    if (fillControls_) fillControls_();
  }
  void ShowNotice(const platform::Notice& notice) override { platform::ShowNotice(notice); }

 private:
  std::function<void()> fillControls_;
};

// Qt's messages go to standard error as Qt writes them, with their control
// bytes escaped (one may name a file or quote a device's text). The
// offscreen platform warns on every window that has a minimum size (the
// main window's layout gives it one); it has no screen to pass it to, so
// the warning says nothing.
// A fatal one while the application object is made is a window system
// that could not be started (no display to connect to, no plugin for the
// platform named): the start cannot go on, and ends with 1 saying why,
// where Qt would abort.
bool g_makingApplication = false;

// "DISPLAY is not set" or "DISPLAY is \":0\"" for the variable `name`.
std::string VariableTold(const char* name) {
  const char* value = std::getenv(name);
  return std::string(name) + (value && *value ? " is \"" + std::string(value) + "\"" : " is not set");
}

std::string NoWindowSystemText() {
  const char* named = std::getenv("QT_QPA_PLATFORM");
  const std::string platformName = named && *named ? "the window system \"" + std::string(named) + "\""
                                                   : "a window system";
  return "Peltrix does not start: " + platformName + " could not be started, so there is no screen to show its "
         "window on (" + VariableTold("DISPLAY") + ", " + VariableTold("WAYLAND_DISPLAY") + "): start it in the "
         "station's graphical session, or set DISPLAY to its display.\n";
}

void QtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()") &&
      QGuiApplication::platformName() == QLatin1String("offscreen"))
    return;
  platform::WriteStandardError(qFormatLogMessage(type, context, message).toStdString() + "\n");
  if (type == QtFatalMsg && g_makingApplication) {
    platform::WriteStandardError(NoWindowSystemText());
    std::_Exit(1);
  }
}

// Cancels the open modal windows, innermost first, down to `stop` (none:
// all of them); a window that will not go ends the walk.
void CancelModalWindows(const QWidget* stop) {
  for (QWidget* modal = QApplication::activeModalWidget(); modal && modal != stop;
       modal = QApplication::activeModalWidget()) {
    const QString name = modal->objectName().isEmpty() ? modal->metaObject()->className() : modal->objectName();
    MptDbgPrint("######### - %s is cancelled for the close\n", name.toLocal8Bit().constData());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
    if (QApplication::activeModalWidget() == modal) break;
  }
}

// The end signals are watched from the start on, so a box of the start
// (its own event loop runs) takes them too. Once the main window shows
// (`shown`), a signal closes it as File > Exit does (a close during a run
// waits for the run's end). Before that the start's open boxes are
// cancelled; the start then ends before the window shows. Either way the
// boxes still to come (a save the quit refuses) are answered unshown, their
// texts on standard error: no one waits at the screen for an ending program.
std::unique_ptr<QSocketNotifier> WatchEndSignalsFrom(int fd, QtDialogService& dialogs, TMainForm* const& shown) {
  if (fd < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  ConnectGuarded(notifier.get(), &QSocketNotifier::activated, notifier.get(), [fd, &dialogs, &shown] {
    platform::TakeEndSignals(fd);
    dialogs.AnswerUnshown();
    if (shown) {
      MptDbgPrint("######### - signal %d: the window closes\n", platform::FirstEndSignal());
      CloseForEndSignal(*shown);
      return;
    }
    MptDbgPrint("######### - signal %d: the program ends without showing its window\n", platform::FirstEndSignal());
    CancelModalWindows(nullptr);
  });
  return notifier;
}

// Ended by a signal: the shell's code for it, after the shutdown.
int ExitCode(int code) {
  if (const int signal = platform::FirstEndSignal()) return 128 + signal;
  return code;
}

// A box where there is a screen to show it on; its text went to standard
// error already.
void ShowOnScreen(QtDialogService& dialogs, const std::string& text) {
  const QString platformName = QGuiApplication::platformName();
  if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal")) return;
  dialogs.ShowMessage(platform::MessageKind::Error, "Peltrix", text);
}

}  // namespace

std::string SecondCopyOfUserText(const fs::path& runtimeFolder) {
  return "Another copy of Peltrix is already running for this user (runtime folder " + platform::Quoted(runtimeFolder) +
         "): this copy ends.";
}

std::string NoUserLockText(const std::string& why) {
  std::string text =
      "Peltrix does not start: it would run without its per-user instance lock, which keeps a second copy of "
      "this user's from running, and without its profile socket, as " +
      (why.empty() ? std::string("no runtime folder of this user's could be had (said above)") : why);
  // A why that ends with its mend's command line ends the text.
  if (text.back() != '\n') text += ".";
  return text;
}

std::string SecondCopyOfFolderText(const fs::path& programFolder) {
  return "Another copy of Peltrix is already running on the program folder " + platform::Quoted(programFolder) +
         ": this copy ends. Two copies on one folder would hand out the same serial numbers.";
}

std::string FolderNotHeldText(const fs::path& programFolder, const std::string& why) {
  return "This copy of Peltrix cannot lock its program folder " + platform::Quoted(programFolder) + ": " +
         platform::EndedSentence(why) +
         "START is refused until it holds the lock: another copy could run on the same folder and hand out the "
         "same serial numbers.";
}

namespace {

// Why another local user could have chosen what is at `path` (a file, or a
// folder when `folder`), and the lines that mend it: by the program check's
// walk, or the one judgement of who may write it (ACL entries read as
// entries). What is the station's own is closed to others' writes, never
// removed; what is no file (or folder), and what another user put there,
// is removed, never given to the station (the plugins they put there
// would be loaded as its own). Nothing when it is the station's own.
struct Chosen {
  std::string who = "another local user";
  std::string why;
  std::string mend;  // the lines that say and give the command
};
std::optional<Chosen> ChosenByAnother(const fs::path& path, bool folder) {
  const platform::TrustedPath walked = platform::WalkTrusted(path);
  struct stat there {};
  const bool looked = ::lstat(path.c_str(), &there) == 0;
  const auto remove = [&](std::string who, std::string why, const std::string& first) {
    return Chosen{std::move(who), std::move(why),
                  (first.empty() ? "Remove it, " : first + ". Else, remove it, ") +
                      platform::RunLines(platform::RemoveMend(path, there))};
  };
  // A mend that would give another user's link or folder to the station.
  if (walked.Refused() && looked && !walked.remedy.when.empty())
    return remove(walked.whoCould, walked.refusal, walked.remedyFirst);
  if (walked.Refused()) return Chosen{walked.whoCould, walked.refusal, platform::RemedyLines(walked)};
  if (!looked) return std::nullopt;
  if (!walked.Reached()) return remove("another local user", walked.missing ? "it leads nowhere" : walked.unreadable, {});
  const mode_t mode = walked.status.st_mode;
  if (folder ? !S_ISDIR(mode) : !S_ISREG(mode))
    return remove("another local user",
                  std::string("it is ") + platform::FileTypeName(mode) + (folder ? ", not a folder" : ", not a file"), {});
  const std::optional<platform::OwnFault> fault = platform::FaultOfItself(walked.file.Get(), walked.status, path);
  if (!fault) return std::nullopt;
  if (!platform::OwnedByStationUser(walked.status)) return remove(fault->whoCould, fault->why, fault->first);
  platform::TrustedPath mend;
  mend.remedy = fault->mend;
  return Chosen{fault->whoCould, fault->why, platform::RemedyLines(mend)};
}

bool Exists(const fs::path& path) {
  struct stat there {};
  return ::lstat(path.c_str(), &there) == 0;
}

// The folders beside the program Qt loads plugins from while the
// application object is made: the platform's, its theme's, input methods',
// and the X platform's GL integration.
constexpr const char* kStartPluginFolders[] = {"platforms", "platformthemes", "platforminputcontexts",
                                               "xcbglintegrations"};

}  // namespace

std::optional<std::string> ProgramFolderRefusal(const fs::path& programFolder) {
  platform::TrustedPath walked;
  std::optional<std::string> refused = platform::WriteFolderRefusal(programFolder, &walked);
  if (!refused) return std::nullopt;
  // A program folder another user made holds what they put in it: the mend
  // that gives it to the station gives all it holds.
  const std::string told = platform::RemedyLines(walked);
  if (const std::optional<platform::Mend> whole = platform::WholeFolderMend(programFolder, walked))
    if (const size_t at = refused->rfind(told); at != std::string::npos && !told.empty()) {
      walked.remedy = *whole;
      refused->replace(at, told.size(), platform::RemedyLines(walked));
    }
  return "Peltrix does not start: its program folder is the station's alone, and this one is not. " + *refused;
}

std::string ProgramFolderTakesNoFileText(const fs::path& programFolder) {
  const std::optional<std::string> why = platform::FolderTakesNoFile(programFolder);
  if (!why) return {};
  return "Peltrix does not start: it makes its lock, its record, its logs and its results in its program folder, "
         "and " + *why;
}

std::optional<std::string> QtConfRefusal(const fs::path& programFolder) {
  // Qt 6 reads qt6.conf there first, and qt.conf where there is none.
  for (const char* name : {"qt6.conf", "qt.conf"}) {
    const fs::path conf = programFolder / name;
    if (!Exists(conf)) continue;
    if (const std::optional<Chosen> chosen = ChosenByAnother(conf, false))
      return "Peltrix does not start: " + platform::Quoted(conf) +
             " names the folders the window system's plugins, program code, are loaded from, and " + chosen->who +
             " could have chosen it, as " + chosen->why + ".\n" + chosen->mend;
  }
  for (const char* name : kStartPluginFolders) {
    const fs::path folder = programFolder / name;
    if (!Exists(folder)) continue;
    if (const std::optional<Chosen> chosen = ChosenByAnother(folder, true))
      return "Peltrix does not start: " + platform::Quoted(folder) +
             " may hold plugins of the window system, program code loaded as the program starts, and " +
             chosen->who + " could have chosen it, as " + chosen->why + ".\n" + chosen->mend;
  }
  return std::nullopt;
}

void CloseForEndSignal(TMainForm& main) {
  CancelModalWindows(&main);
  main.close();
}

bool LoadSettingsAtStartup(const fs::path& toolIni, StartupSettings& out, std::function<void()> fillControls) {
  StartupLoadHost host(std::move(fillControls));
  const settings::LoadSettingsResult loaded = settings::LoadSettings(toolIni.string(), host);
  if (loaded.displayRead) {
    out.logFolder = LogFolderOf(loaded.display.sLogPath);
    out.backGroundText = loaded.display.sBackGroundText;
    out.backGroundTextColor = loaded.display.sBackGroundTextColor;
    out.backGroundColor = loaded.display.sBackGroundColor;
    out.customTitle = loaded.display.sCustomTitle;
  }
  return loaded.ok;
}

int RunProgram(int argc, char** argv, const ProgramBench& bench) {
  // Both held until the process ends.
  static platform::InstanceLock instance = platform::InstanceLock::Acquire(platform::DefaultInstanceLockFile());
  if (instance.State() == platform::InstanceLockState::HeldByAnother) {
    platform::WriteStandardError(SecondCopyOfUserText(platform::DefaultInstanceLockFile().parent_path()) + "\n");
    return 1;
  }
  // Without it a second copy of this user's would run unseen.
  if (instance.State() == platform::InstanceLockState::Unavailable) {
    const std::string text = NoUserLockText(instance.Why());
    platform::WriteStandardError(text.back() == '\n' ? text : text + "\n");
    return 1;
  }
  const fs::path folder = platform::ProgramFolder();
  // The station writes, locks and loads program code in its folder: one
  // another user may write is refused before anything is made or loaded
  // there (the window system loads plugins from it as it starts).
  if (const std::optional<std::string> refused = ProgramFolderRefusal(folder)) {
    platform::WriteStandardError(*refused);
    return 1;
  }
  // Its lock, record, logs and results are made there: a folder this user
  // may make no file in ends the start, once said at the screen too.
  const std::string noFileMade = ProgramFolderTakesNoFileText(folder);
  if (!noFileMade.empty()) platform::WriteStandardError(noFileMade);
  // Copies with other runtime folders meet here: two on one folder would
  // hand out the same serial numbers.
  static const platform::InstanceLock kNotTried;
  const platform::InstanceLock& folderLock = noFileMade.empty() ? platform::HoldProgramFolder(folder) : kNotTried;
  const bool folderTaken = folderLock.State() == platform::InstanceLockState::HeldByAnother;
  // A lock that cannot be had leaves this copy running, but not on its
  // folder: START refuses while it does not hold the lock.
  const std::string folderNotHeld = noFileMade.empty() && folderLock.State() == platform::InstanceLockState::Unavailable
                                        ? FolderNotHeldText(folder, folderLock.Why())
                                        : std::string();
  if (folderTaken) platform::WriteStandardError(SecondCopyOfFolderText(folder) + "\n");
  if (!folderNotHeld.empty()) platform::WriteStandardError(folderNotHeld + "\n");
  // From here on a signal is noted and waits for an event loop.
  const int endSignals = platform::WatchEndSignals();

  // Before the application object, which reads qt.conf and loads the
  // platform's plugins from the program's folder too as it is made.
  if (const std::optional<std::string> refused = QtConfRefusal(folder)) {
    platform::WriteStandardError(*refused);
    return 1;
  }
  // Nor may anything in it be another user's: Qt loads the theme's plugin
  // it is told of (QT_QPA_PLATFORMTHEME, the desktop's) from there, and
  // what goes onto a drive is read from there.
  if (const std::optional<std::string> refused = platform::ProgramFilesRefusal(folder, platform::ProgramFile())) {
    platform::WriteStandardError("Peltrix does not start: " + *refused);
    return 1;
  }
  // Nor the folders Qt searches for plugins, wherever they are named.
  if (const std::optional<std::string> refused = PluginFoldersRefusal(folder, argc, argv)) {
    platform::WriteStandardError("Peltrix does not start: " + *refused);
    return 1;
  }
  // Before the application object: making it prints Qt's first messages
  // (the platform plugin's, which name the display it was given).
  qInstallMessageHandler(QtMessages);
  g_makingApplication = true;
  QApplication app(argc, argv);
  g_makingApplication = false;
  // Made, it has added its own folder to where plugins are looked for;
  // every plugin loaded from here on comes from the installation.
  QCoreApplication::removeLibraryPath(QCoreApplication::applicationDirPath());
  QApplication::setApplicationName("Peltrix");
  QtDialogService dialogs;
  TMainForm* shown = nullptr;  // the main window once it shows
  // Before the first box: an end signal closes the boxes of the start too.
  const std::unique_ptr<QSocketNotifier> endNotifier = WatchEndSignalsFrom(endSignals, dialogs, shown);
  if (folderTaken || !noFileMade.empty()) {
    if (platform::FirstEndSignal() == 0)
      ShowOnScreen(dialogs, folderTaken ? SecondCopyOfFolderText(folder) : noFileMade);
    return ExitCode(1);
  }
  if (!folderNotHeld.empty() && platform::FirstEndSignal() == 0) ShowOnScreen(dialogs, folderNotHeld);
  InstallProgramFonts();
  InstallProgramPalette();
  InstallWheelGuard();
  InstallPlainTextLabels();
  if (bench.boxesAnsweredAtWindow) dialogs.ShowWithoutScreen();
  platform::SetDialogService(&dialogs);
  SetSaveNoteShower([](const std::string& note) { platform::ShowInfo(note); });
  SetMessagePump([] { QCoreApplication::processEvents(); });
  // A station waiting for a shared settings file keeps its window alive.
  SetCounterLockWait({5000, [](uint32_t ms) {
                        DelayWithMessages(ms);
                        return true;
                      },
                      {}});
  // While the walk for a hard-linked settings file's other names runs, the
  // window paints and takes the end signals; the operator's keys and clicks
  // wait for its end.
  platform::SetNameWalkPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  InstallSortingResultReader();

  if (const std::string error = bench.install ? bench.install() : std::string(); !error.empty()) {
    if (bench.remove) bench.remove();
    platform::ShowError(error);
    return ExitCode(1);
  }

  // A start that ends before the message loop (settings not loaded, the
  // tool refused where it sits, an error) is no success for a script.
  int code = 1;
  InitMainUnitGlobals();
  std::vector<std::unique_ptr<QWidget>> windows;
  try {
    for (QWidget* window : CreateProgramWindows()) windows.emplace_back(window);
    auto* main = windows.empty() ? nullptr : qobject_cast<TMainForm*>(windows.front().get());
    RemoveStaleSaves({platform::ProgramFolder() / "log", main ? main->sLogFolder : fs::path()},
                     [](const platform::Notice& notice) { platform::ShowNotice(notice); });
    if (main && platform::FirstEndSignal()) {
      main->EndUnshown();
    } else if (main && !main->TerminateRequested()) {
      dialogs.SetOwner(main);
      main->show();
      shown = main;
      main->StartPortManager();  // the first rescan comes 1500 ms after the show
      code = app.exec();
    }
  } catch (const std::exception& error) {
    platform::ShowError(error.what());
  }
  shown = nullptr;  // a signal from here on cancels the boxes of the end
  // The other windows go first; the main window saves the settings last.
  while (!windows.empty()) windows.pop_back();
  FreeMainUnitGlobals();
  SetMessagePump({});
  SetSaveNoteShower({});
  platform::SetNameWalkPump({});
  platform::SetDialogService(nullptr);
  // The simulated bench's tree lived only as long as the program.
  if (bench.remove) bench.remove();
  return ExitCode(code);
}
