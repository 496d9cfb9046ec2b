// The main window's port manager: rescans, the rescan timers, plug and
// unplug, STOP, the port watchdogs and the profile socket. The decisions
// live in the layers below; this file binds them to the window.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>

#include "QVLib/ports/PortMerge.h"
#include "QVLib/procedures/SortStatusRefresh.h"
#include "base/Logger.h"
#include "forms/dialogs/BarcodeWindow.h"
#include "forms/settings/FlashAutoDetect.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/ScanKeys.h"
#include "forms/dialogs/OptionsWindow.h"
#include "forms/main/PanelBinding.h"
#include "forms/sorting/SaveAllCommand.h"
#include "platform/DialogService.h"
#include "run/production/Barcodes.h"
#include "run/production/RescanPortPass.h"
#include "run/production/ScriptProfile.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"

namespace {

constexpr uint32_t kShutdownJoinMs = 10000;
constexpr uint16_t kMuteDeviceNumberLines = 0x40;

// A control of the window by its name, when the window has it.
template <class T>
T* Control(QObject* window, const char* name) {
  return window->findChild<T*>(QString::fromLatin1(name));
}

void SetEnabled(QObject* window, const char* name, bool enabled) {
  if (auto* button = Control<QWidget>(window, name)) button->setEnabled(enabled);
}

bool EnabledOrAbsent(QObject* window, const char* name) {
  auto* control = Control<QWidget>(window, name);
  return !control || control->isEnabled();
}

bool EarlierEditionScan() { return settings::CurrentEdition() == settings::Edition::Earlier; }

// The earlier edition keeps START off while [Setting] ConnectDevNum names
// another number of drives than the scan found.
bool StartWaitsForDeviceCount(int32_t drives) {
  const uint8_t wanted = AP_INIState.ConnectDevNum;
  return EarlierEditionScan() && wanted != 0 && wanted != drives;
}

constexpr int kSortStatusPollMs = 40000;

// The sorting-status timer: its poll comes with the sorting results; a
// drive found still sorting starts it.
void EnableSortStatusTimer(QObject& window) {
  auto* timer = window.findChild<QTimer*>("SortStatusTimer");
  if (!timer) {
    timer = new QTimer(&window);
    timer->setObjectName("SortStatusTimer");
    timer->setInterval(kSortStatusPollMs);
  }
  timer->start();
}

}  // namespace

void TMainForm::StartPortManager() {
  timerWake_ = new QTimer(this);
  timerWake_->setObjectName("PortTimerWake");
  timerWake_->setSingleShot(true);
  ConnectGuarded(timerWake_, &QTimer::timeout, this, [this] {
    for (int id : Timers.TakeDue()) Dispatch(WindowMessage::Timer(id));
    WakeForNextTimer();
  });
  // Workers arm their watchdogs on their own threads: the look at the next
  // due time is queued to this thread.
  Timers.SetOnChange([this] { QueueWakeForNextTimer(); });
  WakeForNextTimer();
  std::string error;
  if (profileServer_.Listen(platform::ProfileServer::DefaultPath(), &error)) {
    auto* notifier = new QSocketNotifier(profileServer_.fd(), QSocketNotifier::Read, this);
    ConnectGuarded(notifier, &QSocketNotifier::activated, this, [this] {
      profileServer_.ServePending([this](uint32_t id, const std::vector<uint8_t>& bytes) { ScriptProfileMessage(id, bytes); });
    });
  } else {
    MptDbgPrint("######### - profile socket not available: %s\n", error.c_str());
  }
  // The window is shown and its settings loaded: rescans may run.
  g_InitDome = 1;
  Scans.ArmArrivalRescan();
}

void TMainForm::QueueWakeForNextTimer() {
  if (wakeQueued_.exchange(true)) return;  // one look is enough for any number of changes
  QMetaObject::invokeMethod(this, [this] { WakeForNextTimer(); }, Qt::QueuedConnection);
}

void TMainForm::WakeForNextTimer() {
  wakeQueued_ = false;
  if (!timerWake_) return;
  const std::optional<uint64_t> ms = Timers.RealMsUntilNext();
  if (!ms) {
    timerWake_->stop();
    return;
  }
  timerWake_->start(static_cast<int>(std::min<uint64_t>(*ms, INT_MAX)));
}

void TMainForm::ShutDownPortManager() {
  Timers.SetOnChange(nullptr);
  if (timerWake_) timerWake_->stop();
  // Workers end before the port buffers they use are freed.
  if (!RunControl.StopAndJoinAll(kShutdownJoinMs)) {
    // Still unwinding: its buffers stay until the process ends.
    MptDbgPrint("######### - a port worker did not end in time\n");
    portBuffers_ = false;
  }
}

void TMainForm::RefreshButtonClick() {
  MptDbgPrint("RefreshButton \n");
  ScanEditsRefilled();
  std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
  EmptyDeviceEdits(*this);
  EnumUSBDevice();
  if (auto* start = Control<QPushButton>(this, "ExecuteButton"); start && start->isVisible() && start->isEnabled())
    start->setFocus();
}

void TMainForm::ClearPortControls(int ports) {
  for (int p = 0; p < std::min(ports, MAX_PORT_NUM); ++p) {
    PortLEdit[p]->setText("");
    PortLEditWWN[p]->setText("");
    PortPanel[p]->setText("");
    PortCGuage[p]->setValue(0);
  }
}

// The pass over the active ports (device numbers, port-number capture,
// sorting status, barcodes), then the drive letters.
void TMainForm::PortPassAfterScan() {
  RescanPortSteps steps;
  steps.capturePortNumber = [](int p) { CapturePortNumber(p, g_nPortConnectedNum); };
  steps.refreshSortStatus = [this](int p) {
    if (RefreshSortStatus(p, AP_INIState.bToolMode, AP_RDT_Param.RunSortingMode) == SortRefresh::Sorting)
      EnableSortStatusTimer(*this);
  };
  steps.askBarcodes = [](int p) { AskBarcodes(p, BarcodeSettings::FromRecords(), ShowBarcodeWindow); };
  steps.notice = [](const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); };
  RunEditionRescanPortPass(g_TotalPortCount, AP_INIState.EnShowBarcodeInDeviceNumSequency != 0, steps);
  // The earlier edition shows the panels once more before the drive letters.
  if (EarlierEditionScan()) UpdateDrawPanel(*this, false);
  FillDiskLetterTable([this](int p) { return PortCheckBox[p]->isChecked(); });
}

void TMainForm::EnumUSBDevice() {
  MptDbgPrint("%s   Enum USBDevice\r\n", std::string(168, '!').c_str());
  if (!Scans.MayRescanWhenReady(g_InitDome != 0)) return;
  // A barcode window of an earlier rescan is still waiting for its answer.
  if (RescanWaitsForBarcode(BarcodeSettings::FromRecords())) return;
  if (!Scans.MayRescan(bExecuting != 0)) return;
  std::unique_lock lock(PortTableLock());
  for (const char* name : {"ExecuteButton", "Get_SaveAllSR_Btn", "Get_EasySR_Btn"}) SetEnabled(this, name, false);
  MptDbgPrint("USBDevice  old ================================= g_nPortConnectedNum = %d , g_TotalPortCount = %d\r\n",
              g_nPortConnectedNum, g_TotalPortCount);
  const int32_t previousPorts = g_TotalPortCount;
  MergeScanIntoLive(previousPorts);
  ScanEditsRefilled();
  ClearPortControls(previousPorts);
  ScanPassStatus status{};
  const int32_t disks = iScanUSBDevice(&status);
  if (const auto notice = ScanPassNotice(status)) platform::ShowNotice(*notice);
  g_nPortConnectedNum = MergeScanAndIdentify(disks);
  if (status == ScanPassStatus::TooManyPorts) std::exit(1);
  MptDbgPrint("USBDevice  new ================================= g_nPortConnectedNum = %d , g_TotalPortCount = %d\r\n",
              g_nPortConnectedNum, g_TotalPortCount);
  PortPassAfterScan();
  const bool drives = g_nPortConnectedNum != 0;
  if (drives && AP_INIState.EnAutoTest != 0 && AP_INIState.EnAutoTest == g_nPortConnectedNum) {
    MptDbgPrint("Enable AutoTestTimer . g_nPortConnectedNum(%d) = AP_INIState.EnAutoTest(%d) \n", g_nPortConnectedNum,
                AP_INIState.EnAutoTest);
    gQVGlobal.bAutoExecute = 1;
    if (auto* timer = findChild<QTimer*>("AutoTestTimer")) timer->start();
  }
  for (const char* name : {"ExecuteButton", "Get_EasySR_Btn"}) SetEnabled(this, name, g_nQVChipConnectedNum > 0);
  if (StartWaitsForDeviceCount(g_nPortConnectedNum)) SetEnabled(this, "ExecuteButton", false);
  if (drives) MptDbgPrint("g_nQVChipConnectedNum %d  \n", g_nQVChipConnectedNum);
  lock.unlock();
  // The barcode switches change only while no drive is connected.
  for (const char* name : {"SN_BarCode_CB", "WWN_BarCode_CB"})
    if (drives || AP_INIState.BarCodeInputMode == 0) SetEnabled(this, name, !drives);
  const uint16_t mute = AP_INIState.wDisableMptLog;
  if (drives && !(mute & kMuteDeviceNumberLines))
    for (int d = 0; d < DEVICE_SLOT_COUNT; ++d)
      MptDbgPrint("Enum USBDevice - AP_INIState.DevicePortNum[%d] = Port %d \n", d, AP_INIState.DevicePortNum[d]);
  ShowPortPanels();
  UpdateDrawPanel(*this, false);
}

void TMainForm::WMTimer(int id) {
  if (id == TIMER_UPDATEEXECUTEBTN_ID || id == TIMER_DEVICEREMOVE_ID) {
    RescanTimerExpired(id);
    return;
  }
  // The killed port shows its failure at once. The scan's panel display
  // would tick every active port's box and so add drives to the run.
  if (RunControl.WatchdogExpired(id)) UpdateDrawPanel(*this, bRunning != 0);
}

void TMainForm::RescanTimerExpired(int id) {
  // The earlier edition logs nothing here and runs no pending events after
  // the scan; its timer 129 turns START and the sort-result scan on itself.
  const bool earlier = EarlierEditionScan();
  if (id == TIMER_UPDATEEXECUTEBTN_ID && !earlier) MptDbgPrint("[OnTimer] TIMER_UPDATEEXECUTEBTN_ID\n");
  Timers.Kill(id);
  EnumUSBDevice();
  if (earlier && id == TIMER_UPDATEEXECUTEBTN_ID && g_nPortConnectedNum != 0) {
    SetEnabled(this, "Get_EasySR_Btn", true);
    SetEnabled(this, "ExecuteButton", !StartWaitsForDeviceCount(g_nPortConnectedNum));
  }
  if (!earlier) QApplication::processEvents();
  auto* start = Control<QPushButton>(this, "ExecuteButton");
  if (id == TIMER_UPDATEEXECUTEBTN_ID && !earlier && start && !start->isEnabled())
    MptDbgPrint(" ExecuteButton->Enabled - false \n");
  if (start && start->isVisible() && start->isEnabled()) start->setFocus();
}

void TMainForm::WMDeviceChange(DeviceEvent event) {
  PlugContext context;
  context.executing = bExecuting != 0;
  context.autoDetectEnabled = EnabledOrAbsent(this, "FlashAutoDetectButton");
  context.settingsUnlocked = bSettingsUnlocked.load() != 0;
  context.mpVersion = AP_INIState.MPVersion;
  if (!Scans.OnDeviceEvent(event, context)) return;
  SetEnabled(this, "ExecuteButton", false);
  SetEnabled(this, "Get_EasySR_Btn", false);
}

void TMainForm::StopButtonClick() {
  // The earlier edition stops only the ports whose box is ticked.
  if (EarlierEditionScan())
    RunControl.StopAll([this](int p) { return PortCheckBox[p]->isChecked(); });
  else
    RunControl.StopAll();
  StopSaveAll(*this);
  StopFlashAutoDetect(*this);
}

void TMainForm::ScriptProfileMessage(uint32_t id, const std::vector<uint8_t>& bytes) {
  if (id != kScriptProfileMessage) return;
  ProfileTarget target;
  target.executing = bExecuting != 0;
  target.settingsUnlocked = bSettingsUnlocked.load() != 0;
  target.initDome = g_InitDome != 0;
  if (ApplyScriptProfile(bytes.data(), bytes.size(), target))
    RefreshAfterProfile([this] { emit SettingsRecordChanged(); });
}
