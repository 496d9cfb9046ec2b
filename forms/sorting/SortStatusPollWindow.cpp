// The SORT status poll on the main window: the Tools menu's "SORT Status"
// and SortStatusTimer. The drives are read on a worker that walks the ports
// in order, 100 ms each; the window applies each port's answer in the same
// order as it arrives.
#include <QApplication>
#include <QCheckBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <mutex>
#include <vector>

#include "QVLib/ports/PortMerge.h"
#include "base/Logger.h"
#include "forms/engineering/EngineeringMenu.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/main/SortingBusy.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "results/DieSummaryRefresh.h"
#include "run/production/PanelArrays.h"
#include "settings/LoadPath.h"
#include "run/sorting/SortStatusPoll.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"

namespace {

constexpr uint32_t kPerPortMs = 100;

struct PollPort {
  int port;
  bool polled;
  std::string devicePath;
};

QTimer* StatusTimer(TMainForm& form) { return form.findChild<QTimer*>("SortStatusTimer"); }

void SetTimer(TMainForm& form, bool run) {
  if (QTimer* timer = StatusTimer(form)) {
    if (run) timer->start();
    else timer->stop();
  }
}

bool AnyStillSorting(TMainForm& form) {
  for (int p = 0; p < std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); ++p)
    if (PortDevInfo[p].bActive && form.PortCheckBox[p]->isChecked() && PortDevInfo[p].nSortState == STATUS_SORTING)
      return true;
  return false;
}

// The earlier edition locks the window while it polls and opens it again
// (menus and pages as the settings lock allows) when a drive finished.
void EarlierPollLock(TMainForm& form, bool lock) {
  auto* menu = form.findChild<EngineeringMenu*>();
  if (!menu) return;
  if (lock) menu->DisableControls();
  else menu->RestoreControls(menu->SettingsLocked());
}

}  // namespace

void TMainForm::SORTStatusClick() {
  // A poll, a scan or a result button already works on the drives.
  if (SortingBusy::Active(*this)) return;
  const bool earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  if (earlier) EarlierPollLock(*this, true);
  else MptDbgPrint("======================== SORTStatus Click=============================  \n");
  auto* memo = findChild<QPlainTextEdit*>("Memo1");
  std::vector<std::string> lines{"[Result]"};
  if (memo) memo->setPlainText("[Result]");

  std::vector<PollPort> ports;
  for (int p = 0; p < std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); ++p)
    ports.push_back({p, PortDevInfo[p].bActive && PortCheckBox[p]->isChecked(),
                     std::string(FieldText(PortDevInfo[p].sDevicePath))});
  const bool writeResults = AP_INIState.EnOutputAutoSORTResult != 0;
  // The dumps and result lines: [RDT] AutoSorting in the earlier edition.
  const bool checkSort = earlier ? AP_RDT_Param.AutoSorting != 0 : writeResults;
  const SortPollGeometry geometry = SortPollGeometry::FromRecords(earlier);
  bool anyFinished = false;
  {
    const SortingBusy busy(*this);
    const PanelRefreshHold noRefresh;
    auto apply = [this, memo, &lines, &anyFinished](const SortPollResult& r) {
      std::optional<bool> run;
      {
        std::lock_guard lock(PortTableLock());
        run = ApplySortPollResult(PortDevInfo[r.port], r);
      }
      if (run) SetTimer(*this, *run);
      if (run && !*run) anyFinished = true;
      if (!r.resultLine.empty()) {
        lines.push_back(r.resultLine);
        if (memo) memo->appendPlainText(QString::fromStdString(r.resultLine));
      }
    };
    RunOnWorkerThread(*this, [this, &ports, checkSort, geometry, apply] {
      for (const PollPort& p : ports) {
        if (p.polled) {
          const SortPollResult r = PollSortPort(p.port, p.devicePath, checkSort, geometry);
          QMetaObject::invokeMethod(this, [apply, r] { apply(r); }, Qt::QueuedConnection);
        }
        platform::SleepMs(kPerPortMs);
      }
    });
  }
  SetTimer(*this, false);
  if (AnyStillSorting(*this)) SetTimer(*this, true);
  QTimer* timer = StatusTimer(*this);
  // Opened once the busy hold has given its controls back: for a finished
  // drive, and when nothing finished and none sorts on (no later poll would).
  if (earlier && (anyFinished || !(timer && timer->isActive()))) EarlierPollLock(*this, false);
  if (writeResults && !(timer && timer->isActive())) {
    const auto file = platform::ProgramFolder() / "sort_result.ini";
    if (const auto written = platform::WriteFileAtomically(file, SortResultIniText(lines)); !written) {
      MptDbgPrint("######### - sort_result.ini: %s\n", written.error.c_str());
      // What reads the file (the line's software) would wait for it.
      platform::ShowError(SortResultIniNotWrittenText(written.error));
    }
  }
}

void TMainForm::SortStatusTimerTimer() {
  // A tick while a poll, a scan or a result button works is skipped.
  if (SortingBusy::Active(*this)) return;
  MptDbgPrint("[SORTING_SATA_LINK polling ]\t  SortStatusTimer Timer  work \n");
  SORTStatusClick();
  UpdateDrawPanel(*this, bRunning != 0);
}
