// START, the run's timers and the panel refresh of a run, bound to the main
// window. Window controls are looked up by name: a control the window does
// not carry is left alone.
#include "forms/main/MainFormRun.h"
#include "forms/main/BottomPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/ports/PartitionDetect.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "results/DieSummaryRefresh.h"
#include "forms/settings/CapacityPlanner.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/widgets/Caption.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/ControlChanges.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormSteps.h"
#include "forms/main/MyThread.h"
#include "forms/main/PanelBinding.h"
#include "forms/main/PortAreaPage.h"
#include "forms/main/ScanKeys.h"
#include "forms/settings/SerialSettings.h"
#include "forms/main/Shutdown.h"
#include "platform/Clock.h"
#include "platform/DialogService.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "platform/TestStops.h"
#include "platform/Volumes.h"
#include "results/BinClass.h"
#include "run/production/Barcodes.h"
#include "run/settings/DieMap.h"
#include "run/production/DiskFormat.h"
#include "run/production/ExecuteThread.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunExitStatus.h"
#include "run/production/RunJournal.h"
#include "run/production/RunClose.h"
#include "run/production/RunSpace.h"
#include "run/production/RunTimers.h"
#include "run/production/StartChecks.h"
#include "run/production/StartStamp.h"
#include "run/production/TestItems.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"
#include "settings/SerialCounters.h"
#include "settings/ToolSettings.h"
#include "tables/FileChecks.h"

namespace {

constexpr int kElapsedMs = 1000, kAutoTestMs = 3000, kSortStatusMs = 40000;
constexpr int kFrames = 12;
constexpr uint16_t kMuteElapsedLine = 0x40;

std::mutex g_workerLock;
RunWorkerFn g_worker;

RunWorkerFn CurrentWorker() {
  std::lock_guard lock(g_workerLock);
  return g_worker;
}

template <class T>
T* Control(TMainForm& form, const char* name) {
  return form.findChild<T*>(QString::fromLatin1(name));
}

void SetEnabled(TMainForm& form, const char* name, bool enabled) {
  if (auto* w = Control<QWidget>(form, name)) w->setEnabled(enabled);
}

void SetMenuEnabled(TMainForm& form, bool enabled) {
  if (auto* menu = form.menuBar())
    for (QAction* action : menu->actions()) action->setEnabled(enabled);
}

void SetPagesEnabled(TMainForm& form, int from, bool enabled) {
  if (auto* pages = Control<QTabWidget>(form, "SettingPageControl"))
    for (int i = from; i < pages->count(); ++i) SetSettingsPageEnabled(pages, i, enabled);
}

void SetPageEnabled(TMainForm& form, int page, bool enabled) {
  SetSettingsPageEnabled(Control<QTabWidget>(form, "SettingPageControl"), page, enabled);
}

void ActivatePage(TMainForm& form, int page) {
  if (auto* pages = Control<QTabWidget>(form, "SettingPageControl"); pages && page < pages->count())
    pages->setCurrentIndex(page);
}

std::string Stamp(const platform::LocalTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d\t", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

SettingsResult SaveMPTINI() {
  RebuildFirmwareBankLists();
  SettingsResult saved = SaveINIToFile(IniFilePath.string());
  if (!saved) MptDbgPrint("######### - Save ZARODU.ini: %s\n", saved.message.c_str());
  return saved;
}

// The run's state on the window: the dispatcher with its reuse list, the
// timers and the progress animation.
class RunSession : public QObject {
 public:
  explicit RunSession(TMainForm& form)
      : QObject(&form), form_(form), dispatcher_(form.RunControl, [this](PortWorker& w, const RunStart& start) {
          if (const RunWorkerFn worker = CurrentWorker())
            worker(w, start);
          else
            ProductionWorker(w, start);
        }) {
    setObjectName("RunSession");
    elapsed_ = NewTimer("ElapsedTimer", kElapsedMs, [this] { form_.ElapsedTimerTimer(); });
    autoTest_ = NewTimer("AutoTestTimer", kAutoTestMs, [this] { form_.AutoTestTimerTimer(); });
    sortStatus_ = NewTimer("SortStatusTimer", kSortStatusMs, [this] { SortStatusTimerTimer(); });
    // The automatic start runs only once the command line or a scan asked
    // for it (they start AutoTestTimer along with the request).
  }

  RunDispatcher& Dispatcher() { return dispatcher_; }
  QTimer* Elapsed() { return elapsed_; }
  QTimer* SortStatus() { return sortStatus_; }
  uint64_t startTick = 0;
  std::string runStartTime;
  std::shared_ptr<const RunSnapshot> runSnapshot;  // set by START before the workers start
  std::vector<int> volumesToRemove;                 // found by START's port check

  void StartRefresh() {
    if (auto* image = Control<QLabel>(form_, "ProgressImage")) image->setVisible(true);
    refresher_ = std::make_unique<TMyThread>(form_);
  }
  // One last refresh so the final states reach the panels, then the
  // animation goes (also for a stop without a start).
  void StopRefresh() {
    std::unique_ptr<TMyThread> refresher = std::move(refresher_);
    if (!refresher) refresher = std::make_unique<TMyThread>(form_);
    refresher->Terminate();
  }
  void SortStatusTimerTimer() { form_.SortStatusTimerTimer(); }

 private:
  template <class F>
  QTimer* NewTimer(const char* name, int ms, F handler) {
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(ms);
    ConnectGuarded(timer, &QTimer::timeout, this, handler);
    return timer;
  }
  // The worker reads the run's snapshot with the settings record as it
  // stood when its own drive was started.
  void ProductionWorker(PortWorker& w, const RunStart& start) const {
    auto snapshot = std::make_shared<RunSnapshot>(*runSnapshot);
    std::memcpy(&snapshot->settings, start.settings.get(), sizeof snapshot->settings);
    ExecuteThread(w, ExecuteThreadParam{start.port, std::move(snapshot)});
  }

  TMainForm& form_;
  RunDispatcher dispatcher_;
  QTimer *elapsed_ = nullptr, *autoTest_ = nullptr, *sortStatus_ = nullptr;
  std::unique_ptr<TMyThread> refresher_;  // while the run's panel refresh lasts
};

RunSession& Session(TMainForm& form) {
  auto* session = form.findChild<RunSession*>("RunSession");
  if (!session) session = new RunSession(form);
  return *session;
}

bool TakesPart(TMainForm& form, int p) { return PortDevInfo[p].bActive && form.PortCheckBox[p]->isChecked(); }

std::vector<int> TakingPart(TMainForm& form) {
  std::vector<int> ports;
  for (int p = 0; p < std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); ++p)
    if (TakesPart(form, p)) ports.push_back(p);
  return ports;
}

// The port's whole-disk node, empty when it is not one of this machine's.
std::string BlockDevice(int p) {
  const std::string disk =
      platform::DiskNameOfPath(std::string(FieldText(PortDevInfo[p].sDevicePath)), platform::CurrentDiscoverySource());
  return disk.empty() ? std::string() : "/dev/" + disk;
}

PortPreCheckOps RealPortOps() {
  PortPreCheckOps ops;
  ops.systemMode = [](int p) { return VP_IsSystemMode(static_cast<uint8_t>(p)); };
  ops.hasDataPartition = [](int p) { return VP_FindNTFSPartition(static_cast<uint8_t>(p)) != 0; };
  ops.removePartitions = [](int p) {
    const std::string device = BlockDevice(p);
    if (device.empty()) return false;
    const platform::DiscoverySource source = platform::CurrentDiscoverySource();
    const platform::VolumeResult unmounted = platform::UnmountPartitions(device, source);
    if (!unmounted.ok) MptDbgPrint("DismountVolume Error: %d (%s)\n", unmounted.osError, unmounted.step.c_str());
    return platform::WipePartitionTable(device, source).ok;
  };
  ops.zeroFirstSectors = [](int p) {
    std::vector<uint8_t> zeros(8 * 512);
    return VA_W_Zero(static_cast<uint8_t>(p), zeros.data(), 8, 0) == 1;
  };
  return ops;
}

// The serial settings' check; a broken rule (its messages shown) refuses
// START and is forgotten.
bool SerialEditsOk(TMainForm& form) {
  SerialNum_StringEditChange(form);
  if (!g_bSNMaskError) return true;
  g_bSNMaskError = 0;
  return false;
}

// START's capacity figures: no run starts on figures the planner did not
// compute. The bound's box, held back while the run flag is up, is shown
// here, so every refusal is told once.
bool PlanCapacityForStart(TMainForm& form) {
  // A part applied gives the block its pages; without one there is nothing
  // to plan on, and the bad-block checks would judge stale figures.
  if (AP_Flash.wPagesNum == 0) {
    const char* const kNoPart = "No flash part is selected. Please select the flash part before START.";
    MptDbgPrint("%s\n", kNoPart);
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", kNoPart);
    return false;
  }
  const CapacityPlan plan = PlanCapacity(form);
  if (plan.end == CapacityPlanEnd::Done) return true;
  if (!plan.showMessage) platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", plan.message);
  return false;
}

// The file the firmware check chose for the download (under SYS in RIR,
// under SORT in SORT). A refused system bin is no download's any more, but
// it is the file whose fault the check tells.
std::filesystem::path FirmwareToCheck() {
  if (!AP_Param.sFwBin.empty()) return AP_Param.sFwBin;
  if (!AP_INIState.bToolMode && !AP_Param.sSysBin.empty()) return AP_Param.sSysBin;
  return platform::ProgramFolder() / (AP_INIState.bToolMode ? "SORT" : "SYS");
}

bool CheckFilesBeforeExecute(TMainForm& form, bool show) {
  // Only learns the file names; the check below tells what it finds.
  BinFileChkClick({});
  const std::filesystem::path firmware = FirmwareToCheck();
  // The firmware file found is checked as every firmware check of the
  // window is: with the named part applied again, its boxes shown at START.
  FileCheckReport firmwareCheck;
  BeforeExecuteResult r = CheckBeforeExecute(
      show, firmware, [&form, &firmwareCheck, show] { firmwareCheck = WindowBinFileChkClick(form, show).report; });
  // A refused bin leaves the download nothing to write: no run starts on it.
  if (!firmwareCheck.ok && AP_Param.sFwBin.empty()) {
    for (const platform::Notice& n : firmwareCheck.messages) r.errors.push_back(n.text);
    r.ok = false;
  }
  // The download and the SPI image take their code file list from here.
  if (AP_INIState.enTestItemIndex[ROW_DOWNLOAD] && !AP_Param.sFwBin.empty()) SetSingleCodeFile(AP_Param.sFwBin);
  form.GeneralErrorList.clear();
  for (const std::string& e : r.errors) form.GeneralErrorList << QString::fromStdString(e);
  if (auto* warn = Control<QWidget>(form, "ExclamationMarkSpeedButton")) warn->setVisible(!r.ok);
  return r.ok;
}

int CheckedItems(TMainForm& form) {
  int checked = 0;
  if (auto* list = Control<QListWidget>(form, "FunCheckListBox"))
    for (int i = 0; i < list->count(); ++i) checked += list->item(i)->checkState() == Qt::Checked;
  return checked;
}

StartEnv WindowStartEnv(TMainForm& form, const RunItemTable& items) {
  StartEnv env = DefaultStartEnv();
  if (auto* list = Control<QListWidget>(form, "FunCheckListBox")) {
    env.testListItems = list->count();
    env.anyTestChecked = false;
    for (int i = 0; i < list->count(); ++i) env.anyTestChecked |= list->item(i)->checkState() == Qt::Checked;
  }
  (void)items;
  env.serialEditsOk = [&form] { return SerialEditsOk(form); };
  env.dieRemapUnsaved = g_bDieMapUnsaved != 0;
  env.updateUI2Struct = [&form] { form.UpdateUI2Struct(); };
  env.calcCapacity = [&form] { return PlanCapacityForStart(form); };
  env.roomForRun = [&form] {
    // The day's log the run's end writes: named then, or at the start.
    const DailyLogChoice daily = AP_INIState.EnWriteLogFileNameEnd
                                     ? ChooseDailyLog(form.sLogFolder, platform::GetLocalTime())
                                     : DailyLogChoice{form.sDailyLogBase, form.nLogIndex, form.sDailyLogPath};
    const RunWritesInput writes =
        RunWritesNow(static_cast<int>(TakingPart(form).size()), form.sLogFolder, daily.base, daily.index);
    return RunFoldersTrusted(writes) && DailyLogsFree(writes) && RoomForRun(writes);
  };
  env.preCheckPorts = [&form] {
    return PortPreCheck(TakingPart(form), RealPortOps(), Session(form).volumesToRemove) != 0;
  };
  env.checkBeforeExecute = [&form] { return CheckFilesBeforeExecute(form, true); };
  return env;
}

RunResultInput ResultInput(TMainForm& form, const RunItemTable& items, const std::vector<int>& ports,
                           const platform::LocalTime& end) {
  const AP_INIState_t& s = AP_INIState;
  if (s.EnWriteLogFileNameEnd) {
    CreateLogFolderOrThrow(form.sLogFolder, true);
    const DailyLogChoice daily = ChooseDailyLog(form.sLogFolder, platform::GetLocalTime());
    form.sDailyLogBase = daily.base;
    form.nLogIndex = daily.index;
    form.sDailyLogPath = daily.path;
  }
  RunResultInput in;
  in.logFolder = form.sLogFolder;
  in.resultIni = platform::ProgramFolder() / "result.ini";
  in.dailyLogBase = form.sDailyLogBase;
  in.logIndex = form.nLogIndex;
  in.runStartTime = Session(form).runStartTime;
  in.end = end;
  in.totalCount = s.totalCount;
  in.portConnectedNum = g_nPortConnectedNum;
  in.columns = items.columns;
  in.rowText = items.rowText;
  in.errorSlot = [](int port, int row) -> const uint8_t* {
    if (row < 0 || row >= TEST_ITEM_COUNT) return nullptr;
    return gItemLogSlot[0][port][row];
  };
  in.options.enPPID = s.EnPPID;
  in.options.enFlashPNnID = s.bEnFlashPNnID;
  in.options.enOutputAutoMPResult = s.EnOutputAutoMPResult;
  in.options.enTessaryLogResult = s.EnTessaryLogResult;
  in.options.pageBytes = static_cast<size_t>(AP_Flash.wPageSize) * 1024;
  in.ports = ports;
  return in;
}

}  // namespace

// The join on the window's event loop, woken by the workers' ends.
void JoinOnEventLoop(TMainForm& form, const std::function<bool()>& allEnded) {
  if (allEnded()) return;
  QEventLoop loop;
  auto waiting = std::make_shared<std::atomic<QEventLoop*>>(&loop);
  form.RunControl.SetPhaseListener([waiting, &form](int, PortPhase) {
    QMetaObject::invokeMethod(
        &form, [waiting] {
          if (QEventLoop* l = waiting->load()) l->quit();
        },
        Qt::QueuedConnection);
  });
  while (!allEnded()) loop.exec();
  waiting->store(nullptr);
  form.RunControl.SetPhaseListener(nullptr);
}

void StartRunRefresh(TMainForm& form) { Session(form).StartRefresh(); }
void StopRunRefresh(TMainForm& form) { Session(form).StopRefresh(); }

namespace {

RunHost WindowRunHost(TMainForm& form, const RunItemTable& items) {
  RunSession& session = Session(form);
  RunHost host;
  host.takesPart = [&form](int p) { return TakesPart(form, p); };
  host.barcodePPID = [](int p) { return std::string(FieldText(tbl_PortPPID[p])); };
  host.barcodePSID = [](int p) { return std::string(FieldText(tbl_PortPSID[p])); };
  host.listRows = items.listRows;
  host.join = [&form](const std::function<bool()>& allEnded) { JoinOnEventLoop(form, allEnded); };
  host.joined = [] { MergePortRunValues(std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM)); };
  host.startRefresh = [&form, &session] {
    for (int p : TakingPart(form)) form.PortCGuage[p]->setValue(0);
    session.StartRefresh();
  };
  host.stopRefresh = [&session] { session.StopRefresh(); };
  host.redraw = [&form] {
    UpdateDrawPanel(form, true);
    QApplication::processEvents();
  };
  host.saveCounters = SaveMPTINI;
  host.holdCounters = [] { return HoldCountersOfFile(SettingsSavePath(IniFilePath.string())); };
  host.prepareDrives = [&session] {
    // Linux re-reads a wiped partition table at once: no rescan script.
    bool rescanDue = false;
    return RemoveVolumes(std::exchange(session.volumesToRemove, {}), RealPortOps(), rescanDue);
  };
  host.showCounters = [&form] { ShowCountersOfFile(form); };
  // A station started to run unattended asks nobody: START is refused.
  if (!gQVGlobal.bAutoExecuteQuit) host.confirmTypedCounters = ConfirmTypedCounters;
  host.bookResults = [] {
    std::lock_guard lock(PortTableLock());
    for (int p = 0; p < MAX_PORT_NUM; ++p)
      if (PortDevInfo[p].bActive) BookResult(PortDevInfo[p]);
  };
  host.diskFormat = [](const std::vector<int>& passed) {
    RunDiskFormat(passed, DefaultDiskFormatOps(platform::ProgramFolder()));
  };
  host.launching = [&form](const std::vector<int>& ports) -> std::string {
    NumberedRun run{Session(form).runStartTime, form.sLogFolder, {}};
    if (run.start.ends_with('\t')) run.start.pop_back();
    // The keep and inherit settings may give a drive the identity it kept.
    const bool kept = AP_INIState.bSNInherit || AP_INIState.EnKeepRDTSN || AP_INIState.EnKeepRDTWWN || AP_INIState.bInheritIdentify;
    for (int p : ports)
      run.drives.push_back({p, std::string(FieldText(PortDevInfo[p].sSN)), std::string(FieldText(PortDevInfo[p].sWWN)), kept});
    return KeepNumberedRunForStart(run);
  };
  host.writeResults = [&form, items](const std::vector<int>& ports, const platform::LocalTime& end) {
    const RunResultOutcome out = WriteRunResultFiles(ResultInput(form, items, ports, end), PortDevInfo);
    form.nLogIndex = out.logIndex;
    if (out.logWritten) form.sDailyLogPath = out.dailyLog;
    // Not written, the next start names the drives that have no row.
    if (out.logWritten) ForgetNumberedRun();
    return out.logWritten;
  };
  return host;
}

void LockWindow(TMainForm& form) {
  SetMenuEnabled(form, false);
  SetPagesEnabled(form, 1, false);
  for (const char* name : {"StyleScrollBox", "BottomPanel", "ExecuteButton"}) SetEnabled(form, name, false);
  ActivatePage(form, 1);
  form.bRunning = 1;
  form.bExecuting = 1;
  form.Scans.OnRunStart();
  Session(form).Elapsed()->start();
  if (auto* edit = Control<QLineEdit>(form, "ElapsedTimeLabeledEdit")) edit->clear();
}

// Lays out and paints the window at once, without running other handlers.
void PaintNow(TMainForm& form) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (form.isVisible()) form.repaint();
}

// The closing steps: whatever happened before, the window comes back.
void CloseRun(TMainForm& form) {
  const bool unlocked = bSettingsUnlocked.load() != 0;
  SetMenuEnabled(form, true);
  SetPagesEnabled(form, 1, true);
  if (!unlocked) {
    SetMenuEnabled(form, false);
    SetPagesEnabled(form, 1, false);
    for (const char* name : {"FlashVendorComboBox", "FlashTypeComboBox", "PlaneComboBox", "SelectTMCType_CB"})
      SetEnabled(form, name, false);
  }
  for (const char* name : {"StyleScrollBox", "BottomPanel", "ExecuteButton"}) SetEnabled(form, name, true);
  const AP_INIState_t& s = AP_INIState;
  if (s.bUIVarnok) ActivatePage(form, 0);
  RunSession& session = Session(form);
  if (unlocked) {
    const bool rir = s.bToolMode == 0;
    SetPageEnabled(form, 4, rir);
    SetPageEnabled(form, 5, true);
    SetPageEnabled(form, 6, true);
    if (SortStatusResumesAfterRun(s, AP_RDT_Param.RunSortingMode, AP_RDT_Param.RDTStop)) {
      session.SortStatus()->start();
      session.SortStatusTimerTimer();
    }
  }
  if (auto* start = Control<QPushButton>(form, "ExecuteButton"); start && start->isVisible() && start->isEnabled())
    start->setFocus();
  bCodeDumpIndex = 0;  // the next run's code-to-RAM dumps count from 00 again
  session.Elapsed()->stop();
  UpdateDrawPanel(form, false);
  if (auto* image = Control<QLabel>(form, "ProgressImage")) {
    image->setVisible(false);
    image->clear();
  }
  form.bRunning = 0;
  form.bExecuting = 0;
  form.Scans.OnRunEnd();

  const RunCloseSteps steps = PlanRunClose(s, gQVGlobal.bAutoExecuteQuit != 0, [&form](int p) { return TakesPart(form, p); });
  if (steps.notice) {
    // The drive count did not match: an automatic run ends with its refusal status.
    NoteRunRefused();
    platform::ShowNotice(*steps.notice);
  }
  if (steps.saveSettings) {
    MptDbgPrint("===================== Auto Save ZArodu Ini\n");
    SaveMPTINI();
  }
  if (steps.quit) {
    // The queued quit would come before the window's queued repaint: the
    // run's final colours and counts are drawn first.
    PaintNow(form);
    QMetaObject::invokeMethod(qApp, [code = AutoExecuteQuitStatus()] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
  }
  // A close (Exit, the close box, a signal) asked for during the run, once
  // START's handler has returned.
  QMetaObject::invokeMethod(&form, [&form] { CloseIfAskedDuringRun(form); }, Qt::QueuedConnection);
}

}  // namespace

QPixmap ProgressFrame(int frame) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int k = 0; k < kFrames; ++k) {
    const bool lit = (frame - 1 - k + kFrames) % kFrames < 3;
    painter.setBrush(lit ? QColor(0, 120, 215) : QColor(200, 200, 200));
    painter.setPen(Qt::NoPen);
    painter.save();
    painter.translate(16, 16);
    painter.rotate(k * 30.0);
    painter.drawEllipse(QPointF(0, -11), 3, 3);
    painter.restore();
  }
  return pixmap;
}

bool WindowCheckBeforeExecute(TMainForm& form, bool show) { return CheckFilesBeforeExecute(form, show); }

void SetRunWorker(RunWorkerFn worker) {
  std::lock_guard lock(g_workerLock);
  g_worker = std::move(worker);
}

RunItemTable CollectRunItems(TMainForm& form) {
  RunItemTable table;
  table.rowText = [](int row) {
    const TestItemInfo info = TestItemRow(row);
    return ResultRowText{std::string(FieldText(info.szCode)), std::string(FieldText(info.szItemName))};
  };
  auto* list = Control<QListWidget>(form, "FunCheckListBox");
  if (!list) return table;
  for (int i = 0; i < list->count(); ++i) {
    const std::string entry = list->item(i)->text().toStdString();
    for (int row = 1; row < ITEM_STATUS_COUNT; ++row) {
      const TestItemInfo& info = tbl_TestItem[static_cast<size_t>(row)];
      if (FieldText(info.szItemName) != entry) continue;
      table.listRows.push_back(row);
      table.columns.push_back({row, std::string(FieldText(info.szLogTag))});
    }
  }
  return table;
}

void InstallRunControls(TMainForm& form) {
  Session(form);
  // STOP sits on the tool bar, which a run leaves enabled, so it can always
  // end the ports' workers, a Save All and an auto-detect.
  auto* stop = ToolBarButton(form, "StopSpeedButton", "Stop", false);
  ConnectGuarded(stop, &QToolButton::clicked, &form, [&form] { form.StopButtonClick(); });
  // The worker's layer can't reach the bin readers; the window hands them over.
  ItemProcedures().dieBadBlockInfo = GetDieBBInfo;
  // START, the run's clock and its turning wheel stand first on the bottom
  // row's left.
  QWidget* bottom = BottomPanelOf(form);
  QWidget* parent = bottom ? bottom : form.centralWidget() ? form.centralWidget() : &form;
  auto inRow = [&form](QWidget* w) { AddToBottomPanel(form, w, BottomSide::Left); };
  if (!Control<QPushButton>(form, "ExecuteButton")) {
    auto* start = new QPushButton("START", parent);
    start->setObjectName("ExecuteButton");
    start->setEnabled(false);
    start->setMinimumSize(120, 36);
    QFont font = start->font();
    font.setBold(true);
    start->setFont(font);
    inRow(start);
  }
  if (!Control<QLabel>(form, "ProgressImage")) {
    auto* image = new QLabel(parent);
    image->setObjectName("ProgressImage");
    image->setFixedSize(32, 32);
    image->setVisible(false);
    inRow(image);
  }
  if (!Control<QLineEdit>(form, "ElapsedTimeLabeledEdit")) {
    auto* edit = new TLabeledEdit(parent);
    edit->setObjectName("ElapsedTimeLabeledEdit");
    edit->setReadOnly(true);
    edit->setVisible(false);
    inRow(edit);
  }
  ConnectGuarded(Control<QPushButton>(form, "ExecuteButton"), &QPushButton::clicked, &form,
                 [&form] { form.ExecuteButtonClick(); });
  // A drive unplugged before the redraw keeps its result.
  SetResultBooker([](int port) { BookResult(PortDevInfo[port]); });
}

void TMainForm::ElapsedTimerTimer() {
  if (!(AP_INIState.wDisableMptLog & kMuteElapsedLine))
    MptDbgPrint("============================================START ElapsedTimer ============================================\n");
  const uint64_t seconds = (platform::TickCountMs() - Session(*this).startTick) / 1000;
  if (auto* edit = Control<QLineEdit>(*this, "ElapsedTimeLabeledEdit")) edit->setText(QString::fromStdString(ElapsedText(seconds)));
}

void TMainForm::AutoTestTimerTimer() {
  auto* timer = findChild<QTimer*>("AutoTestTimer");
  if (timer) timer->stop();
  if (CloseAsked(*this)) return;  // a tick already queued when the close came
  auto* start = Control<QPushButton>(*this, "ExecuteButton");
  switch (AutoTestTick(gQVGlobal.bAutoExecute, start && start->isEnabled())) {
    case AutoTestAction::PressStart:
      // The settings are loaded and START has taken nothing yet.
      platform::StopHereForTests("auto-start");
      ExecuteButtonClick();
      break;
    case AutoTestAction::Retry:  // until a scan has found a drive and enabled START
      if (timer) timer->start();
      break;
    case AutoTestAction::Nothing: break;
  }
}

namespace {

// What START changes before its drives start: the page shown (a run shows
// Test Items) and the states of the ports its port check clears, from which
// the panels are drawn. A START that starts no drive puts them back.
struct ShownBeforeStart {
  explicit ShownBeforeStart(TMainForm& form) : form_(form) {
    if (auto* pages = Control<QTabWidget>(form, "SettingPageControl")) page_ = pages->currentIndex();
    for (int p : TakingPart(form)) states_.emplace_back(p, PortDevInfo[p].nExecuteStatus);
  }
  void PutBack() const {
    ActivatePage(form_, page_);
    std::lock_guard lock(PortTableLock());
    for (const auto& [port, state] : states_) PortDevInfo[port].nExecuteStatus = state;
  }

 private:
  TMainForm& form_;
  int page_ = 0;
  std::vector<std::pair<int, int32_t>> states_;
};

}  // namespace

void TMainForm::ExecuteButtonClick() {
  if (bRunning) return;  // one run at a time, whoever presses
  // A scan still coming into a port's edit is none of the run's.
  ScanEditsRead();
  // No die-summary refresh reaches a drive while the run works on it.
  const PanelRefreshHold noRefresh;
  RunSession& session = Session(*this);
  LockWindow(*this);
  const platform::LocalTime now = platform::GetLocalTime();
  session.startTick = platform::TickCountMs();
  session.runStartTime = Stamp(now);
  const ShownBeforeStart shown(*this);
  bool started = false;  // drives were started: the panels show this run
  try {
    StampRunTexts(ProgramVersion(), gFwVersion.gdpVersion, now, AP_INIState.bToolMode);
    LogChannelMaps();
    const RunItemTable items = CollectRunItems(*this);
    StartEnv env = WindowStartEnv(*this, items);
    if (RunStartChecks(env)) {
      RedrawRecordsOnly(*this, true);
      QApplication::processEvents();
      RunStartInputs ui;
      ui.checkedItemCount = CheckedItems(*this);
      ui.preformatMode = env.preformatItem;
      ui.logFolder = sLogFolder.string();
      ResetAllPortRunValues();
      session.runSnapshot = TakeRunSnapshot(ui);
      RunHost host = WindowRunHost(*this, items);
      // Every GDP load of the run is a full load.
      bForceReloadGDP = 1;
      try {
        started = session.Dispatcher().MultiExecuteDevice(host) != 0;
      } catch (...) {
        started = !session.Dispatcher().Started().empty();
        bForceReloadGDP = 0;
        throw;
      }
      bForceReloadGDP = 0;
      // The run's loads were full ones: an operator's request is met.
      g_bForceGDPLoad = 0;
    }
  } catch (const std::exception& e) {
    MptDbgPrint("######### - START: %s\n", e.what());
    platform::ShowError(e.what());
  }
  if (!started) shown.PutBack();
  CloseRun(*this);
}
