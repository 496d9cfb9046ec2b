#include "forms/main/Shutdown.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "base/Logger.h"
#include "forms/main/ControlChanges.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormSteps.h"
#include "forms/main/YieldDisplay.h"
#include "forms/widgets/GuardedSlots.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "run/settings/LayoutFiles.h"
#include "run/production/PanelRedraw.h"
#include "run/settings/SaveToolSettings.h"
#include "settings/ApIniState.h"
#include "settings/LoadPath.h"

namespace {

constexpr const char* kCloseAfterRun = "closeAfterRun";
constexpr const char* kCloseAsked = "closeAsked";

std::filesystem::path YieldFile(const TMainForm& form) { return form.sLogFolder.string() + "ORVSSD.log"; }

void Report(const char* file, const std::string& error) {
  MptDbgPrint("######### - %s not written: %s\n", file, error.c_str());
  platform::ShowError(std::string(file) + " could not be written: " + error);
}

// Whether the counters' last save failed, which was told then.
bool g_yieldSaveFailing = false;

// After every booking and at the end: one box per run of failures, the log
// line every time.
void SaveYieldCounters(TMainForm& form) {
  const platform::WriteResult saved = WriteYieldCounters(YieldFile(form));
  if (saved) {
    g_yieldSaveFailing = false;
  } else if (!g_yieldSaveFailing) {
    g_yieldSaveFailing = true;
    Report("ORVSSD.log", saved.error);
  } else {
    MptDbgPrint("######### - ORVSSD.log not written: %s\n", saved.error.c_str());
  }
}

// A run, or a command that works on the drives or waits in a loop of its
// own (scan, poll, Save All, K 2/K 3, auto-detect, a box).
bool CloseMustWait(const TMainForm& form) { return form.bExecuting || GuardedHandlerRunning(); }

}  // namespace

bool CloseRequested(TMainForm& form, QEvent& close) {
  // The window is on its way out: an automatic START still waiting must not
  // begin a run now (the quit that follows the close is only queued).
  form.setProperty(kCloseAsked, true);
  if (auto* autoStart = form.findChild<QTimer*>("AutoTestTimer")) autoStart->stop();
  if (!CloseMustWait(form)) return true;
  MptDbgPrint("######### - close asked for during a %s: the window closes when it has ended\n",
              form.bRunning ? "run" : "command");
  form.setProperty(kCloseAfterRun, true);
  close.ignore();
  return false;
}

bool CloseAsked(const TMainForm& form) { return form.property(kCloseAsked).toBool(); }

void CloseIfAskedDuringRun(TMainForm& form) {
  if (!form.property(kCloseAfterRun).toBool() || CloseMustWait(form)) return;
  form.setProperty(kCloseAfterRun, false);
  form.close();
}

void FormDestroy(TMainForm& form) {
  PanelPlace panels[kStylePanels];
  for (int n = 0; n < kStylePanels && n < MAX_PORT_NUM; ++n) {
    const QRect g = form.PortPanel[n]->geometry();
    panels[n] = {g.left(), g.top(), g.width(), g.height()};
  }
  // The frame's box: the window manager's decorations included.
  const QRect frame = form.frameGeometry();
  const platform::WriteResult saved =
      SaveStyleFile(platform::ProgramFolder() / "Style.cs", panels, {frame.left(), frame.top(), frame.width(), frame.height()});
  if (!saved) Report("Style.cs", saved.error);
}

void SaveSettingsAtEnd(TMainForm& form) {
  // The controls go into the records first. A text that is no number stops
  // the settings save: the file keeps what it held.
  bool controlsTaken = true;
  try {
    form.UpdateUI2Struct();
  } catch (const std::exception& e) {
    MptDbgPrint("######### - Settings not saved: %s\n", e.what());
    platform::ShowError(e.what());
    controlsTaken = false;
  }
  RebuildFirmwareBankLists();
  // The file of the last successful load: Load INI may have moved it.
  if (controlsTaken)
    if (const SettingsResult saved = SaveINIToFile(IniFilePath.string()); !saved)
      Report("The tool settings file", saved.message);
  SaveYieldCounters(form);
}

// The operator asked for this save: its failure is always told.
void ResetYieldButtonClick(TMainForm& form) {
  const platform::WriteResult saved = ResetYieldCounters(YieldFile(form));
  ShowYieldCount(form);
  g_yieldSaveFailing = !saved;
  if (!saved) Report("ORVSSD.log", saved.error);
}

// Asked for from the event loop: the menu's own handler is no command the
// close would have to wait for.
void MainMenuExitClick(TMainForm& form) {
  QMetaObject::invokeMethod(&form, [&form] { form.close(); }, Qt::QueuedConnection);
}

void InstallShutdown(TMainForm& form) {
  QMenu* file = TopMenu(form, "File", "File");
  if (!file->findChild<QAction*>("Exit1")) {
    QAction* exit = file->addAction("Exit");
    exit->setObjectName("Exit1");
    ConnectGuarded(exit, &QAction::triggered, &form, [&form] { MainMenuExitClick(form); });
  }
  SetBookingListener([&form] { SaveYieldCounters(form); });
  // A close held while a command worked: carried out from the event loop
  // once the command's handler has returned.
  SetAfterOutermostHandler([window = QPointer<TMainForm>(&form)] {
    if (!window || !window->property(kCloseAfterRun).toBool()) return;
    QMetaObject::invokeMethod(window, [window] { if (window) CloseIfAskedDuringRun(*window); }, Qt::QueuedConnection);
  });
}
