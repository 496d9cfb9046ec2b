#pragma once
#include <atomic>
// The main window: 128 port panels with their children, the 16 sorting-result
// groups and the LUN check-box grid, all built in code and named as the rest
// of the program addresses them. It holds widgets and their binding only;
// the work lives in the layers below and in MainFormSteps.
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <filesystem>
#include <span>
#include <string>

#include "QVLib/channel/PortInstance.h"
#include "forms/main/ScanScheduler.h"
#include "platform/HotPlug.h"
#include "platform/ProfileSocket.h"
#include "platform/TimerService.h"
#include "run/production/RunController.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSocketNotifier;
class QTextEdit;
class QTimer;
class TLabeledEdit;

inline constexpr int kSortGroups = 16;
inline constexpr int kLunChannels = 4, kLunBanks = 8, kLunsPerDie = 4;

// The local IPv4 address learnt at start-up ("0.0.0.0" until then).
extern std::string sHostIP;

// A message of the window's own: a port timer fell due, or a plug event.
struct WindowMessage {
  enum class Kind { Timer, DeviceChange } kind;
  int timerId = 0;
  DeviceEvent event = DeviceEvent::Other;
  static WindowMessage Timer(int id) { return {Kind::Timer, id, DeviceEvent::Other}; }
  static WindowMessage DeviceChange(DeviceEvent e) { return {Kind::DeviceChange, 0, e}; }
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The constructor asked the application to end (failed settings load,
  // a start from a network drive): the message loop must not run.
  bool TerminateRequested() const { return terminateRequested_; }
  bool SettingsLoaded() const { return settingsLoaded_; }
  // The start ends before the window shows (an end signal came): nothing
  // has changed since the files were read, so the end saves none of them,
  // and a settings file the load found damaged stays as it is.
  void EndUnshown() { savesAtEnd_ = false; }

  // The device scan: scan pass, merge, chip identification, slots, letters,
  // panels. Ends the program with exit code 1 above 128 ports.
  void EnumUSBDevice();

  // Port manager (MainFormScan.cpp): the rescan timers, plug and unplug,
  // STOP, the port watchdogs and the profile socket.
  void StartPortManager();
  // Once after the constructor, before any other window (MainFormCreate.cpp):
  // plug events from then on, the command line's words.
  void FormCreate();
  // Timers to WMTimer, plug events to WMDeviceChange.
  void Dispatch(const WindowMessage& message);
  // Published, no control calls them (MainFormLoaderJump.cpp): the map boxes
  // enabled from the record's channel and CE lists; every taking-part drive
  // sent into its loader, then counted until as many are found again.
  void EnCHCEMAP_CB();
  void ForceQVSSDIntoLoaderMode();
  void RefreshButtonClick();
  void StopButtonClick();
  void WMTimer(int id);
  void WMDeviceChange(DeviceEvent event);
  void ScriptProfileMessage(uint32_t id, const std::vector<uint8_t>& bytes);
  // The port panels' drag (PanelDrag.cpp): a press starts it unless the pin
  // button is down or the panel shows a cursor of its own; the panel then
  // follows the mouse until the release.
  bool MyPanelMouseDown(QWidget* sender, const QPoint& globalPos);
  void MyPanelMouseUp(QWidget* sender);
  int32_t bExecuting = 0;  // a production run is active
  // START and the run's timers (MainFormRun.cpp).
  void ExecuteButtonClick();
  void ElapsedTimerTimer();
  void AutoTestTimerTimer();
  int32_t bRunning = 0;  // START is running
  // The setting controls into the records and back (SettingsBinding.cpp),
  // the test list's handlers, the page change, and the capacity planner
  // (CapacityPlanner.cpp).
  void UpdateUI2Struct();
  void UpdateStruct2UI();
  // The firmware parameter edits of the SYS FW and RD pages from the
  // record, for Load Para (SettingsSortPages.cpp).
  void UpdateFWStruct2FWUI();
  void FunCheckListBoxClickCheck();
  void SubPageControl();
  void SettingPageControlChange();
  void CalcIDEMAtoRatioButtonClick();
  void RestoreDefaultRatioButtonClick();
  // The die map group and the LUN grid from the records, and the die tables
  // from them (DieMapPage.cpp).
  void ShowDieMapUI();
  void ShowLunMapUI();
  void SetDieReMapPara();
  // Sorting results (SortResultPage.cpp, SortStatusPollWindow.cpp): Scan
  // Sort Result, its readers, and the SORT status poll with its timer.
  void Get_EasySR_BtnClick();
  int MultiGetSORTResult();
  void SORTStatusClick();
  void SortStatusTimerTimer();
  // "Save All Disk Result" (SaveAllCommand.cpp).
  void Get_SaveAllSR_BtnClick();
  // One customer's re-MP and QDP checks over the die map boxes
  // (CustomerChecksForm.cpp); no control calls them.
  bool CheekOndrel_ReMP(uint8_t port, std::span<uint8_t, 64> out);
  bool CheekOndrel_QDP(uint8_t port);
  // "K 1": a sorting run again with the settings on screen (RepeatRunButton.cpp).
  void K1_BtnClick();
  // "K 2" and "K 3": settings and firmware back from the drives, then a RIR
  // run (PresetRecoveryButtons.cpp).
  void K2_BtnClick();
  void K3_BtnClick();
  // "Auto Detect" (FlashAutoDetect.cpp).
  void FlashAutoDetectButtonClick();
  platform::TimerService Timers;
  RunController RunControl{Timers};
  ScanScheduler Scans{Timers};

  // Per-port controls (index = port 0-127).
  std::array<QLabel*, MAX_PORT_NUM> PortPanel{};
  std::array<TLabeledEdit*, MAX_PORT_NUM> PortLEdit{};
  std::array<TLabeledEdit*, MAX_PORT_NUM> PortLEditWWN{};
  std::array<QPushButton*, MAX_PORT_NUM> PortBitBtn{};
  std::array<QCheckBox*, MAX_PORT_NUM> PortCheckBox{};
  std::array<QProgressBar*, MAX_PORT_NUM> PortCGuage{};
  std::array<QProgressBar*, MAX_PORT_NUM> PortCGuageP{};
  std::array<QLabel*, MAX_PORT_NUM> PortCycleCounterLabel{};
  std::array<QPushButton*, MAX_PORT_NUM> PortPgTimeBtn{};
  std::array<QPushButton*, MAX_PORT_NUM> PortCFTBtn{};
  std::array<QPushButton*, MAX_PORT_NUM> PortSortResultBtn{};
  std::array<TLabeledEdit*, MAX_PORT_NUM> PortOrderEdit{};

  // Sorting-result groups (index = group 0-15).
  std::array<QGroupBox*, kSortGroups> SortResultGB{};
  std::array<QFrame*, kSortGroups> SortResultShape{};
  std::array<QLabel*, kSortGroups> SortResultLab{};
  std::array<QPushButton*, kSortGroups> SortResultBtn{};
  std::array<QLabel*, kSortGroups> SortResultPF{};
  std::array<QLabel*, kSortGroups> SortResultTTB{};
  std::array<QLabel*, kSortGroups> SortResultPgoF{};
  std::array<QLabel*, kSortGroups> SortResultLLF{};
  std::array<QPlainTextEdit*, kSortGroups> SortResultMemo{};

  // The per-device result boxes on the "Main" page (index = device slot
  // 0-15), made once (PanelBinding's MakeDeviceBoxes) and kept, so a redraw
  // does not search the window for them.
  struct DeviceBox {
    QGroupBox* group = nullptr;
    QPushButton* title = nullptr;
    QPlainTextEdit* memo = nullptr;
    QTextEdit* result = nullptr;
    QLineEdit* sn = nullptr;
    QLineEdit* wwn = nullptr;
  };
  std::array<DeviceBox, kSortGroups> DeviceBoxes{};

  // LUN grid: a group per channel and bank, four LUN boxes in each.
  QGroupBox* LunGroup[kLunChannels][kLunBanks] = {};
  QCheckBox* LunCheck[kLunChannels][kLunBanks][kLunsPerDie] = {};

  QStringList GeneralErrorList;
  std::filesystem::path sToolIniPath;
  std::filesystem::path sFlashIniPath;  // the flash list file in use
  std::filesystem::path sLogFolder;
  std::string sDailyLogBase;
  std::filesystem::path sDailyLogPath;
  int32_t nLogSizeLimit = 0;
  int32_t nLogIndex = 0;
  std::string sCustomTitle = "N/A";

 signals:
  // The settings record changed outside the setting controls (an applied
  // script profile): they show it again.
  void SettingsRecordChanged();

 public slots:
  void StyleSNLEditChange();
  void StyleWWNLEditChange();
  void StyleBitBtnClick();
  void StyletPgTimeBtnClick();
  void StyleCFTBtnClick();
  void StyleSNLEditDblClick();
  void StyleWWNLEditDblClick();
  void Device1_SNSubLabelDblClick();
  void Device_WWNSubLabelDblClick();
  void FlashTypeComboBoxContextPopup();
  void Bin1_Color_clicked();
  void Bin2_Color_clicked();
  void Bin3_Color_clicked();
  void Bin4_Color_clicked();
  void Bin5_Color_clicked();
  void Bin6_Color_clicked();
  void Bin7_Color_clicked();
  void Bin8_Color_clicked();
  void Bin9_Color_clicked();
  void Bin10_Color_clicked();
  void StyletSortResultBtnClick();
  void Main_SR_Btn_01Click();

 private:
  void BuildDesignControls();
  void FillComboBoxes();
  void BuildLunGrid();
  struct PortPanelTemplate;
  void BuildPortPanels();
  void BuildPortPanel(int n, const PortPanelTemplate& t);
  void BuildSortResultGroups();
  void ApplyStyleFile();
  void CreateLogFolder();
  void GrowScrollRange(const QRect& place);
  void ResetScrollRange();
  void ShowPortPanels();
  void ShutDownPortManager();
  // The port manager's timers: one single-shot timer armed for the next due
  // time of Timers, looked at again whenever that time may have changed.
  void WakeForNextTimer();
  void QueueWakeForNextTimer();
  void ClearPortControls(int ports);
  void PortPassAfterScan();
  void RescanTimerExpired(int id);

  QScrollArea* StyleScrollBox_ = nullptr;
  QWidget* scrollContents_ = nullptr;
  QSize scrollRange_;
  bool terminateRequested_ = false;
  bool settingsLoaded_ = false;
  bool portBuffers_ = false;
  bool savesAtEnd_ = true;
  QTimer* timerWake_ = nullptr;
  std::atomic<bool> wakeQueued_{false};
  platform::HotPlugMonitor hotPlug_;
  platform::ProfileServer profileServer_;
};
