/*
 * Brings the program up and takes it down again. RunProgram takes the instance lock, sets up Qt,
 * the dialogs and the message pump, installs the simulated world if the environment asks for one,
 * and then builds the windows from a table of factories by name. The event loop runs only if the
 * first window is the main form and it has not asked to terminate. LoadSettingsAtStartup is a
 * separate step that reads the tool's settings file and hands back the log folder and the look of
 * the window.
 */
#include "forms/AppStartup.h"

#include <QApplication>
#include <QTimer>
#include <cstring>
#include <map>
#include <memory>

#include "QVLib/PortScan.h"
#include "QVLib/base/Logger.h"
#include "forms/MainForm.h"
#include "forms/MainFormSteps.h"
#include "forms/QtDialogService.h"
#include "platform/DialogService.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"
#include "settings/ApIniState.h"
#include "settings/ProfileIni.h"
#include "settings/ToolSettings.h"
#include "sim/World.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFirstScanDelayMs = 1500;

// A static inside the function exists from its first use, so a factory can be registered at any
// time, even before main.
std::map<std::string, WindowFactory>& Factories() {
  static std::map<std::string, WindowFactory> factories = {
      {"MainForm", [] { return static_cast<QWidget*>(new TMainForm); }}};
  return factories;
}

// LogPath as stored: "log" is the log folder beside the program; any other
// value is a folder (backslashes allowed), taken in the program folder when
// relative.
fs::path LogFolderOf(const std::string& stored) {
  if (stored == "log") return platform::ProgramFolder() / "log" / "";
  fs::path folder = platform::ResolveStoredPath(platform::ProgramFolder(), stored);
  // A path without a file name already ends in a separator. Otherwise one is added, so "logs/run"
  // becomes "logs/run/" and a file name can be appended directly.
  if (!folder.has_filename()) return folder;
  return folder / "";
}

// The format must hold exactly one %s; text beyond 1,023 characters is cut off.
std::string Message(const char* format, const std::string& value) {
  char text[1024];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}

}  // namespace

void RegisterWindowFactory(const std::string& name, WindowFactory factory) { Factories()[name] = std::move(factory); }

void ClearWindowFactories() { Factories().clear(); }

// Windows come in the order of kWindowOrder, not of registration, and names without a factory are
// skipped. The caller owns the returned windows.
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

bool LoadSettingsAtStartup(const fs::path& toolIni, StartupSettings& out) {
  MptDbgPrint("Read INI================================================= \n");
  std::error_code ec;
  // A missing file is only reported; ReadIni still runs and decides whether startup goes on. When
  // it fails, out is left untouched.
  if (!fs::exists(toolIni, ec))
    platform::ShowError(
        Message("The %s file cann't be found, and the application will create the default file!\n", toolIni.string()));
  const ReadIniResult read = ReadIni(toolIni.string());
  if (!read) {
    platform::ShowError(read.message);
    return false;
  }
  SetMapFlagsFromFirmwareLists();
  const TIniFile ini(toolIni);
  out.logFolder = LogFolderOf(ini.ReadString("Setting", "LogPath", "log"));
  out.backGroundText = ini.ReadString("Setting", "BackGroundText", "");
  out.backGroundTextColor = ini.ReadString("Setting", "BackGroundTextColor", "clWindowText");
  // The default above does not rule out an empty value, so that case gets its own fallback.
  if (out.backGroundTextColor.empty()) out.backGroundTextColor = "-16777208";
  out.backGroundColor = ini.ReadString("Setting", "BackGroundColor", "clWindow");
  if (out.backGroundColor.empty()) out.backGroundColor = "-16777211";
  out.customTitle = ini.ReadString("Setting", "CustomTitle", "N/A");
  MptDbgPrint("Read INI=================================================End \n");
  return true;
}

int RunProgram(int argc, char** argv) {
  // Held until the process ends; a second copy leaves silently.
  static platform::InstanceLock instance = platform::InstanceLock::Acquire(platform::DefaultInstanceLockFile());
  if (instance.State() == platform::InstanceLockState::HeldByAnother) return 1;

  QApplication app(argc, argv);
  QApplication::setApplicationName("Peltrix");
  QtDialogService dialogs;
  // Set before the world is installed, since a failure there is already shown through it.
  platform::SetDialogService(&dialogs);
  SetMessagePump([] { QCoreApplication::processEvents(); });

  const sim::WorldInstall world = sim::InstallWorldFromEnvironment();
  if (!world.error.empty()) {
    platform::ShowError(world.error);
    return 1;
  }

  int code = 0;
  std::vector<std::unique_ptr<QWidget>> windows;
  try {
    for (QWidget* window : CreateProgramWindows()) windows.emplace_back(window);
    // The cast gives null if the first window is of another class, and the program then ends
    // without entering the loop.
    auto* main = windows.empty() ? nullptr : qobject_cast<TMainForm*>(windows.front().get());
    if (main && !main->TerminateRequested()) {
      dialogs.SetOwner(main);
      main->show();
      // Tied to main, so the scan is dropped if the window is gone before the delay has passed.
      QTimer::singleShot(kFirstScanDelayMs, main, [main] { main->EnumUSBDevice(); });
      code = app.exec();
    }
  } catch (const std::exception& error) {
    platform::ShowError(error.what());
  }
  // The other windows go first; the main window saves the settings last.
  while (!windows.empty()) windows.pop_back();
  SetMessagePump({});
  // The service points to a local object, so it is cleared before that object goes, but after the
  // windows, which may still use it while closing.
  platform::SetDialogService(nullptr);
  return code;
}
