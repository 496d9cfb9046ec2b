/*
 * Detects the flash of one connected drive and takes the result over into the global settings and
 * the window. The click prepares the settings, picks a port, and has ReadDrive probe it on a
 * worker thread, match the report against the part list and apply the geometry; ApplyChosenPart
 * then loads the matching part's parameters. While this goes on bUIReady is 0, so boxes set in
 * code do not set off the window's handlers. InstallFlashAutoDetect has to run first, since it
 * makes both the button and the holder through which StopFlashAutoDetect reaches a running probe.
 */
#include "forms/settings/FlashAutoDetect.h"
#include "forms/main/BottomPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstring>
#include <stop_token>

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/settings/FlashDetectInfoWindow.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/SettingsView.h"
#include "forms/main/SortingBusy.h"
#include "platform/DialogService.h"
#include "run/engineering/FlashDetect.h"
#include "run/engineering/FlashDetectProbe.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"
#include "settings/ParaIni.h"
#include "settings/TmcDram.h"
#include "tables/FileChecks.h"

namespace {

constexpr int kDetectGaugeMs = 100;
// In these three tables the position of a value serves as the combo index, so their order has to
// match the combos' items: 2 channels stand at index 1.
constexpr int32_t kDetectChannelChoices[] = {1, 2, 3, 4};
constexpr int32_t kDetectBankChoices[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int32_t kDetectPlaneChoices[] = {1, 2, 3, 4};

// The stop of the detect in progress, found by STOP.
class DetectStopHolder : public QObject {
 public:
  // The form is the parent and so deletes the holder; the object name is how the click and the
  // stop find it.
  explicit DetectStopHolder(TMainForm& form) : QObject(&form) { setObjectName("FlashAutoDetectStop"); }
  // Points at a local of FlashAutoDetectButtonClick while ReadDrive runs and is null otherwise. It
  // does not own the source.
  std::stop_source* running = nullptr;
};

// From the preparation on, the window's handlers stay quiet, rescans wait
// and the button is off; every way out makes the window ready again.
class DetectHold {
 public:
  explicit DetectHold(QPushButton* button) : button_(button) {
    if (button_) button_->setEnabled(false);
  }
  // The early returns of the click rely on this, because they skip CloseDetect.
  ~DetectHold() {
    bUIReady = 1;
    g_InitDome = 1;
    if (button_) button_->setEnabled(true);
  }
  // A copy would make the window ready again as soon as it was destroyed, in the middle of the
  // detect.
  DetectHold(const DetectHold&) = delete;
  DetectHold& operator=(const DetectHold&) = delete;

 private:
  QPushButton* button_;
};

void DetectMessage(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

// The blocker keeps the combo's change handlers from running. An index outside the list clears the
// selection: 4 in a combo of four items becomes -1.
void SelectDetectCombo(TMainForm& form, const char* name, int index) {
  if (auto* combo = form.findChild<QComboBox*>(name)) {
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
}

// Setting a box in code runs its handler, as a click would; they return at
// once while the window is not ready.
void SetDetectCheck(TMainForm& form, const QString& name, bool checked) {
  if (auto* box = form.findChild<QCheckBox*>(name)) box->setChecked(checked);
}

// The caller states whether the window counts as ready: the preparation passes the current flag,
// ApplyChosenPart passes false, and CloseDetect passes true.
void CheckFilesWithGdp(bool windowReady) {
  static const std::array<uint8_t, kLoaderBlockMapSize> detectNoLoaderBlocks{};
  platform::ShowNotices(CheckGDPBin(windowReady, detectNoLoaderBlocks).messages);
}

// Runs before the click sets bUIReady to 0, so the GDP check at the end still sees the window as
// ready. Bank i starts out on CE i.
void PrepareDetect() {
  for (uint8_t i = 0; i < 8; ++i) AP_Flash.abBankToCE[i] = i;
  AP_Flash.bNandType = 0;
  AP_FwSet.bIfClass = 0;
  AP_FwSet.bSet_Timingmode = 0;
  ReadTMCIni(TmcIniPath);
  platform::ShowNotices(CheckLDPCBin().messages);
  platform::ShowNotices(CheckCmdOpBin().messages);
  CheckFilesWithGdp(bUIReady.load() != 0);
}

// With bEnSDML_UI set, the combo's index is taken, or 0 without a combo. Otherwise the ID is 0 and
// the combo is put back to its first entry without running its handler, so the two agree.
void TakeChangeId(TMainForm& form) {
  auto* combo = form.findChild<QComboBox*>("ChangeID_CB");
  if (AP_INIState.bEnSDML_UI) {
    AP_INIState.bChangeSD_ID = static_cast<uint8_t>(combo ? combo->currentIndex() : 0);
    return;
  }
  AP_INIState.bChangeSD_ID = 0;
  if (combo) {
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(0);
  }
}

// The lowest port that is both active and ticked wins: with port 0 active but unticked and port 2
// active and ticked, the result is 2. The second bound keeps the index inside the port arrays.
std::optional<uint8_t> DetectPort(TMainForm& form) {
  for (int p = 0; p < g_TotalPortCount && p < MAX_PORT_NUM; ++p)
    if (PortDevInfo[p].bActive == 1 && form.PortCheckBox[p] && form.PortCheckBox[p]->isChecked())
      return static_cast<uint8_t>(p);
  return std::nullopt;
}

void ShowStraps(TMainForm& form, const StrapBits& bits) {
  const std::pair<const char*, uint8_t> edits[] = {
      {"GPIO16_LabE", bits.gpio16}, {"GPIO15_LabE", bits.gpio15}, {"GPIO7_LabE", bits.gpio7}, {"GPIO6_LabE", bits.gpio6}};
  // QString::number takes the byte as an integer, so the edit shows digits and not a character.
  for (const auto& [name, value] : edits)
    if (auto* edit = form.findChild<QLineEdit*>(name)) edit->setText(QString::number(value));
}

// Runs `work` on a worker with the port's records bound and its stop set;
// the port's gauge follows `progress` meanwhile.
void RunDetectWork(TMainForm& form, uint8_t port, std::stop_source& stop, std::atomic<int>& progress,
                   const std::function<void()>& work) {
  QProgressBar* gauge = form.PortCGuage[port];
  QTimer follow;
  if (gauge) {
    // The worker just writes the atomic; the gauge is touched by this timer slot on the window's
    // thread, which needs events to be processed during the wait.
    ConnectGuarded(&follow, &QTimer::timeout, gauge, [gauge, &progress] { gauge->setValue(progress.load()); });
    follow.start(kDetectGaugeMs);
  }
  PortDeviceWork records(port);
  // The lambda refers to locals of this function, so the call must not return before the work has
  // ended. Publish below relies on that too.
  RunOnWorkerThread(form, [&] {
    const PortRecordsBinding bound = records.Bind();
    // The destructor takes the stop off the port however the work ends, also by an exception, so
    // that a later job on this port does not meet an old stop request.
    struct PortStopScope {
      uint8_t port;
      ~PortStopScope() { SetPortStop(port, {}); }
    } scope{port};
    SetPortStop(port, stop.get_token());
    work();
  });
  records.Publish();
  // The timer may not have fired since the last change of progress, so the final value is set
  // here.
  if (gauge) gauge->setValue(progress.load());
}

void ResetLunGrid(TMainForm& form) {
  for (auto& channel : form.LunCheck)
    for (auto& bank : channel)
      for (QCheckBox* box : bank)
        if (box) {
          box->setEnabled(false);
          box->setChecked(false);
        }
}

// A count of 2 ticks LUN boxes 0 and 1; a count of 0 leaves the die's boxes as ResetLunGrid left
// them, off and unticked. The counts must fit the boxes of a die, since l indexes the array
// directly.
void ShowDetectedLuns(TMainForm& form, const LunCounts& luns) {
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 8; ++e)
      for (int l = 0; l < luns[c][e]; ++l)
        if (QCheckBox* box = form.LunCheck[c][e][l]) {
          box->setEnabled(true);
          box->setChecked(true);
        }
}

void TakeCandidates(TMainForm& form, const FlashMatch& match) {
  tbl_FlashSelectedNum = static_cast<int32_t>(match.candidates.size());
  for (size_t n = 0; n < match.candidates.size(); ++n) {
    tbl_FlashVendorIndex[n] = match.candidates[n].vendor;
    tbl_FlashCodeIndex[n] = match.candidates[n].code;
  }
  // With no candidate the stored count is already 0, while the vendor and the part list stay as
  // they were.
  if (match.candidates.empty()) return;
  const FlashCandidate& last = match.candidates.back();
  SetFlashVendorIndex(form, last.vendor);
  // The vendor's parts listed, so the position names the last candidate.
  const int32_t pending = PendingFlashTypeIndex;
  // The pending index is lent to UpdateFlashList for this one call and then put back, so a choice
  // already waiting there is kept.
  PendingFlashTypeIndex = last.code;
  UpdateFlashList(form);
  PendingFlashTypeIndex = pending;
}

// The order matters. The LUN grid is cleared and ticked first, because SetDieReMapPara reads the
// selection from its boxes. ApplyDetectedGeometry fills the settings before the combos, map boxes
// and die map are shown from them.
void ApplyGeometry(TMainForm& form, const FlashModuleInfo& info, const FlashMatch& match) {
  for (const std::string& line : match.logLines) MptDbgPrint("%s", line.c_str());
  TakeCandidates(form, match);
  ResetLunGrid(form);
  const LunCounts luns = LunCountsOf(info, match.lunMap);
  ShowDetectedLuns(form, luns);
  MptDbgPrint("bChNum[%d] , bBankNum[%d] \n", info.bChNum, info.bBankNum);
  ApplyDetectedGeometry(info, match.lunMap, AP_INIState, AP_Flash);
  SelectDetectCombo(form, "FlashChannelComboBox", FindIndexInTable(kDetectChannelChoices, 4, AP_INIState.Channel));
  SelectDetectCombo(form, "FlashBankComboBox", FindIndexInTable(kDetectBankChoices, 8, AP_INIState.Bank));
  for (int i = 0; i < 4; ++i) MptDbgPrint("AP_INIState.FwChannelSet[%d]= 0x%x \n", i, AP_INIState.FwChannelSet[i]);
  for (int i = 0; i < 8; ++i) MptDbgPrint("AP_INIState.FwBankSet[%d]= 0x%x \n", i, AP_INIState.FwBankSet[i]);
  for (int e = 0; e < 8; ++e) SetDetectCheck(form, QString("CEMAP%1_CB").arg(e), AP_INIState.bCEMP_CB[e] != 0);
  for (int c = 0; c < 4; ++c) SetDetectCheck(form, QString("CHMAP%1_CB").arg(c), AP_INIState.bCHMP_CB[c] != 0);
  MptDbgPrint("DieNumCount = %d ,LunNumCount = %d  \n", AP_INIState.bDieNumCount, AP_INIState.bLunNumCount);
  form.ShowDieMapUI();
  // With bUIReady at 0 this shows no summary box, and its calls of the map handler return at once.
  // It stores new die tables in AP_INIState, so the trimming has to follow it.
  form.SetDieReMapPara();
  TrimDetectedLists(AP_INIState);
  QApplication::processEvents();
}

void ApplyChosenPart(TMainForm& form) {
  ShowFlashDetectInfo();
  // At most four characters are taken, with or without a terminating zero.
  const std::string uni(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, 4));
  MptDbgPrint("FlashBINType = %s     bOPCmdType = %d \n", uni.c_str(), AP_Flash.bOPCmdType);
  // The option is cleared in the settings and in its box together, because the box's handler is
  // quiet now and would not carry the change over.
  if (AP_INIState.bIsSSV4 == 0 && AP_Flash.bFlashVendor == 0) {
    AP_INIState.bEnIntelB0KB = 0;
    SetDetectCheck(form, "Intel_B0KB_CB", false);
  }
  auto* autoPara = form.findChild<QCheckBox*>("AutoParaCheckBox");
  // The search needs settings version 2 and the ticked box. A missing filter edit searches with an
  // empty filter.
  if (AP_INIState.bParaIniVer == 2 && autoPara && autoPara->isChecked()) {
    auto* filter = form.findChild<QLineEdit*>("ParaFilterEdit_1");
    fn_FindMatchParaINI(ParaIniPath, filter ? filter->text().toLatin1().toStdString() : std::string());
    if (auto* edit = form.findChild<QLineEdit*>("ParaINIFileLabeledEdit"))
      edit->setText(QString::fromLatin1(AP_INIState.ExtParaFile, static_cast<qsizetype>(strnlen(AP_INIState.ExtParaFile, sizeof AP_INIState.ExtParaFile))));
  }
  platform::Notices notices;
  (void)ReadParaIni(ParaIniPath, notices);
  platform::ShowNotices(notices);
  // Computed after ReadParaIni, so the read cannot replace it, and before UpdateStruct2UI, so the
  // window is updated with the new value in place.
  if (AP_INIState.EnAutoGet_CBTh)
    AP_INIState.bCB_Threshold = CodeBlockThreshold(AP_INIState.bDieNumCount, AP_INIState.bQDP != 0);
  form.UpdateStruct2UI();
  SetFIandTMC(form);
  platform::ShowNotices(CheckCmdOpBin().messages);
  platform::ShowNotices(CheckLDPCBin().messages);
  CheckFilesWithGdp(false);
  platform::ShowNotices(BinFileChkClick([&form] { ChangeGlobalParameter(form); }).report.messages);
  form.RestoreDefaultRatioButtonClick();
}

// A part that was not found gets just the message, as there is nothing to compare with. For a
// found part, a difference between the drive's straps and the part's GPIO text is reported when
// CheckGPIO is set; it does not stop the detect.
void CheckStraps(bool found, const std::string& gpioString) {
  const std::string partGpio(AP_Flash.GPIO, strnlen(AP_Flash.GPIO, sizeof AP_Flash.GPIO));
  MptDbgPrint("AP_Flash.GPIO %s \n", partGpio.c_str());
  if (!found) {
    DetectMessage("Not found, please check your flash list!");
  } else {
    MptDbgPrint("bGpio - %s ,AP_Flash.GPIO - %s\n", gpioString.c_str(), partGpio.c_str());
    if (AP_INIState.CheckGPIO && GpioDiffers(gpioString, partGpio))
      DetectMessage(FormatText("\nCheck GPIO setting->[%s]!", partGpio.c_str()));
  }
  MptDbgPrint("AP_Flash.GPIO %s \n", partGpio.c_str());
}

// The normal end of a detect. The flag goes up before the file check, which is told that the
// window is ready. The early returns of the click do not come through here and leave the restoring
// to DetectHold.
void CloseDetect(TMainForm& form) {
  bUIReady = 1;
  CheckFilesWithGdp(true);
  if (auto* button = form.findChild<QPushButton*>("FlashAutoDetectButton")) button->setEnabled(true);
  UpdateDrawPanel(form, false);
  SelectDetectCombo(form, "PlaneComboBox", FindIndexInTable(kDetectPlaneChoices, 4, AP_Flash.ucPlanes));
  MptDbgPrint("[End] ################  Flash AutoDetectButtonClick \n");
}

std::string PartNumberText() { return std::string(sFlashPartNumber, strnlen(sFlashPartNumber, sizeof sFlashPartNumber)); }

// The drive's part of the detect, from the partition guard to the last GDP
// load; false when the detect ends there.
struct DriveFindings {
  // Empty until a completed probe's report has been parsed. It also stays empty when no port was
  // chosen, and the click then shows no detail text.
  std::optional<FlashModuleInfo> info;
  FlashMatch match;
  std::string gpioString;
};

// Works in two worker runs, the probe and the GDP load, with the geometry applied between them on
// the window's thread because it sets widgets.
bool ReadDrive(TMainForm& form, uint8_t port, std::stop_source& stop, DriveFindings& out) {
  std::atomic<int> progress{0};
  FlashProbeInput input;
  input.port = port;
  input.skipPartitionCheck = AP_INIState.EnNoCheckPartition != 0;
  input.paramDump = form.sLogFolder / "FlashParam.raw";
  input.progress = &progress;
  FlashProbeResult probe;
  RunDetectWork(form, port, stop, progress, [&] { probe = ProbeFlashDrive(input); });
  if (probe.end == FlashProbeEnd::NtfsPartition) {
    // Ports count from 0 but are shown from 1, so port 0 appears as #1. This return comes before
    // the part number is touched.
    DetectMessage(FormatText("Please remove the #%d SSD's disk partition (NTFS) before auto detect the SSD.", port + 1));
    return false;
  }
  // The straps are shown as soon as they were read, even if the probe ended early after that.
  if (probe.strapsRead) {
    ShowStraps(form, probe.straps);
    out.gpioString = GpioStringOf(probe.straps);
  }
  // The part number changes once the page was asked for: the model, or
  // nothing when the page was not read.
  if (probe.pageRead) std::memcpy(sFlashPartNumber, probe.model.model.data(), kFlashModelBytes);
  // Stands after the copy, so a failed page leaves the number cleared whatever was copied.
  if (probe.end == FlashProbeEnd::ParamPageFailed) std::memset(sFlashPartNumber, 0, kFlashModelBytes);
  if (probe.end == FlashProbeEnd::Stopped) MptDbgPrint("######### - Flash auto-detect stopped\n");
  if (probe.end != FlashProbeEnd::Completed) return false;
  out.info = ParseFlashModuleInfo(probe.report);
  // The report passes three tests in turn: it must be long enough to parse, show no fault, and be
  // accepted by the match. The first refusal ends the checks, and an empty text means that it
  // passed.
  std::string refusal = out.info ? FlashModuleReportFault(*out.info) : "The drive's flash-module report is short.";
  if (refusal.empty()) {
    // A negative part count would turn into a huge span size, so it is raised to 0, which gives an
    // empty list.
    out.match = MatchFlashCandidates(*out.info, std::span<const AP_FlashInfo_t>(AP_FlashInfo, std::max(FlashPartCount, 0)),
                                     std::span<const int32_t>(VendorEndIndex, kMaxFlashVendors + 1), FlashVendorCount);
    refusal = out.match.refusal;
  }
  if (!refusal.empty()) {
    // Nothing of the report is taken over.
    MptDbgPrint("######### - Flash-module report refused: %s\n", refusal.c_str());
    DetectMessage("The drive's flash-module report cannot be used; nothing was changed.\n" + refusal);
    return false;
  }
  ApplyGeometry(form, *out.info, out.match);
  bool loaded = false;
  progress = 90;
  // If this load fails the detect ends here with the geometry already applied, but without the
  // part's parameters.
  RunDetectWork(form, port, stop, progress, [&] { loaded = LoadDetectGdp(port); });
  progress = 100;
  return loaded;
}

}  // namespace

void InstallFlashAutoDetect(TMainForm& form) {
  // The button doubles as the mark that the setup was done, so a second call adds neither a second
  // button nor a second holder.
  if (form.findChild<QPushButton*>("FlashAutoDetectButton")) return;
  new DetectStopHolder(form);
  QWidget* bottom = BottomPanelOf(form);
  // Without a bottom panel the button goes to the central widget, and without that to the form
  // itself.
  QWidget* parent = bottom ? bottom : form.centralWidget() ? form.centralWidget() : &form;
  auto* button = new QPushButton("Auto Detect", parent);
  button->setObjectName("FlashAutoDetectButton");
  button->setMinimumSize(100, 36);
  AddToBottomPanel(form, button, BottomSide::Right);
  ConnectGuarded(button, &QPushButton::clicked, &form, [&form] { form.FlashAutoDetectButtonClick(); });
}

// This just asks: the probe ends when it notices the request, and ReadDrive then returns false.
// With no drive being read, nothing happens.
void StopFlashAutoDetect(TMainForm& form) {
  auto* holder = form.findChild<DetectStopHolder*>("FlashAutoDetectStop");
  if (holder && holder->running) holder->running->request_stop();
}

void TMainForm::FlashAutoDetectButtonClick() {
  MptDbgPrint("################  Flash AutoDetectButtonClick \n");
  // No bottom panel holds the button: a run or the sorting commands that
  // have the drives would otherwise meet a detect.
  auto* holder = findChild<DetectStopHolder*>("FlashAutoDetectStop");
  // The holder test keeps a second detect from starting while the first one waits for its worker
  // and the window still handles events.
  if (bExecuting || bRunning || SortingBusy::Active(*this) || (holder && holder->running)) {
    MptDbgPrint("######### - Flash auto-detect refused: the drives are busy\n");
    return;
  }
  if (g_nPortConnectedNum == 0) {
    DetectMessage("No connected device for detecting!!");
    return;
  }
  auto* button = findChild<QPushButton*>("FlashAutoDetectButton");
  // Lives to the end of the function, so each return below makes the window ready again.
  const DetectHold hold(button);
  PrepareDetect();
  bUIReady = 0;
  g_InitDome = 0;
  TakeChangeId(*this);
  const std::optional<uint8_t> port = DetectPort(*this);
  DriveFindings findings;
  // Without an active, ticked port the drive is not read, and the steps below work with the
  // findings as they were initialised.
  if (port) {
    PortDevInfo[*port].nExecuteStatus = STATUS_NONE;
    AP_FwSet.bDrvCurrent = 0;
    std::stop_source stop;
    if (holder) holder->running = &stop;
    const bool read = ReadDrive(*this, *port, stop, findings);
    // The stop source is a local of this block, so the pointer is cleared before the source goes
    // away.
    if (holder) holder->running = nullptr;
    if (!read) return;
  }
  const bool found = findings.match.found;
  if (found) ApplyChosenPart(*this);
  // The details appear when the option asks for them, and also when no part matched, so the user
  // can see what the drive reported.
  if (findings.info && (AP_INIState.bShowDetailSTS || !found)) DetectMessage(DetectDetailText(PartNumberText(), *findings.info));
  CheckStraps(found, findings.gpioString);
  CloseDetect(*this);
}
