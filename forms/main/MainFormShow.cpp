#include "forms/main/MainFormShow.h"
#include "forms/widgets/LocalText.h"
#include "settings/InitDome.h"

#include <QComboBox>
#include <QEvent>
#include <QVariant>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include "base/Logger.h"
#include "forms/main/ControlChanges.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormLayout.h"
#include "forms/settings/SerialSettings.h"
#include "forms/settings/SettingsLock.h"
#include "forms/main/Shutdown.h"
#include "platform/DialogService.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "run/settings/ShowRules.h"
#include "settings/ApIniState.h"
#include "settings/FlashList.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/ProfileIni.h"
#include "settings/SettingPaths.h"
#include "tables/FileChecks.h"

namespace {

constexpr int kFlashSettingPage = 1;

bool EarlierEditionShow() { return settings::CurrentEdition() == settings::Edition::Earlier; }

// The earlier edition hands the keyboard to START at the end of the refresh.
void FocusStartAfterShow(TMainForm& form) {
  if (!EarlierEditionShow()) return;
  auto* start = form.findChild<QWidget*>("ExecuteButton");
  if (start && start->isVisible() && start->isEnabled()) start->setFocus();
}


std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void CheckFiles(bool windowReady) {
  // Port 0's loader block map fills the image's parameter area; no drive
  // has been read when the window is first shown, so it is all zero then.
  static const std::array<uint8_t, kLoaderBlockMapSize> noLoaderBlocks{};
  platform::ShowNotices(CheckGDPBin(windowReady, noLoaderBlocks).messages);
}

// The part the settings name goes through the change sequence once the
// flash list is loaded, so the page, the records and every later step (and
// a run) agree on its geometry and flash ID. A list file that did not load
// has told the operator already and has no part to apply.
void ApplyStoredFlashPart(TMainForm& form) {
  const std::optional<std::filesystem::path> list = settings::FlashListFilePath();
  std::error_code ec;
  if (!list || !std::filesystem::is_regular_file(*list, ec) || FlashPartCount <= 0) return;
  FlashInfoChange(form);
}

void CheckTableFiles() {
  platform::ShowNotices(CheckCmdOpBin().messages);
  platform::ShowNotices(CheckLDPCBin().messages);
  if (AP_INIState.bEnOPAL) platform::ShowNotices(CheckOPALBin().messages);
  if (AP_INIState.bEnWriteDummyBin) platform::ShowNotices(CheckDummyBin().messages);
  if (EarlierEditionShow() && AP_INIState.bRSABin) platform::ShowNotices(CheckRsaPubKeyBin().messages);
}

void StampMountTime(TMainForm& form) {
  const platform::LocalTime now = platform::GetLocalTime();
  ApplyShowRecordRules(now);
  const std::string code = FieldText(AP_INIState.sMPTimebitmap, sizeof AP_INIState.sMPTimebitmap);
  MptDbgPrint("Time: Year:%d,Month:%02d, Day:%02d, Hour:%02d, Minute:%02d, Second:%02d  , MPTimebitmap = %s \n", now.year,
              now.month, now.day, now.hour, now.minute, now.second, code.c_str());
  SetControlText(form, "Mount_Time_LE", Q(code));
}

void FillCountCombo(TMainForm& form, const char* name, int count) {
  auto* combo = form.findChild<QComboBox*>(name);
  if (!combo) return;
  combo->clear();
  for (int i = 0; i < count; ++i) combo->addItem(QString::number(i));
  combo->setCurrentIndex(count > 0 ? 0 : -1);
}

void PlacePreformatItems(TMainForm& form, const ShowInputs& in) {
  const auto tops = PreformatItemTops(in.rdtInherit, in.sortingInherit, in.autoInherit);
  for (int i = 0; i < 3; ++i) {
    auto* item = form.findChild<QWidget*>(QString("PFormatRadioGroup_Item%1").arg(i + 3));
    if (item && tops[static_cast<size_t>(i)]) item->move(item->x(), *tops[static_cast<size_t>(i)]);
  }
}

// The tool-type caption of the tool bar, with its design text until a tool
// mode replaces it.
QLabel* ToolTypePanel(TMainForm& form) {
  if (auto* found = form.findChild<QLabel*>("ToolBarPanel")) return found;
  auto* label = new QLabel("Tool type       ", MainToolBar(form));
  label->setObjectName("ToolBarPanel");
  MainToolBar(form)->addWidget(label);
  return label;
}

}  // namespace

QLabel* StatusPanel0(TMainForm& form) {
  if (auto* found = form.findChild<QLabel*>("StatusBarPanel0")) return found;
  auto* label = new QLabel(form.statusBar());
  label->setObjectName("StatusBarPanel0");
  form.statusBar()->addWidget(label, 1);
  return label;
}

namespace {

void ShowTexts(TMainForm& form, const ShowInputs& in) {
  const CapacityTexts capacity = CapacityTextsFor(AP_INIState.fIDEMACapacity, AP_Flash.bMPChannel, AP_Flash.bMPBank);
  SetControlText(form, "Capacity1024LabeledEdit", Q(capacity.capacity1024));
  SetControlText(form, "SLC_Capacity_Edit", Q(capacity.slc));
  SetControlText(form, "Capacity1000LabeledEdit", Q(capacity.capacity1000));
  if (auto* list = form.findChild<QWidget*>("FunCheckListBox")) list->setProperty("currentRow", 0);
  if (auto* open = form.findChild<QAction*>("OpenQVZARODUini")) open->setText("Open ZARODU.ini");
  FillCountCombo(form, "OBJ_ChannelCBox", AP_Flash.bMPChannel);
  FillCountCombo(form, "OBJ_BankCBox", AP_Flash.bMPBank);
  if (auto* toolType = form.findChild<QWidget*>("ToolType_RG"); toolType && in.toolMode <= 1)
    if (auto* item = toolType->findChild<QRadioButton*>(QString("ToolType_RG_Item%1").arg(in.toolMode))) item->setChecked(true);
  if (const auto caption = ToolTypeCaption(in.toolMode, in.runSortingMode)) ToolTypePanel(form)->setText(Q(*caption));
  SetControlText(form, "ParaFilterEdit_1",
                 Q(FieldText(AP_INIState.ParaFilter_String, sizeof AP_INIState.ParaFilter_String)));
  SetControlText(form, "ParaFilterEdit_4", "");
  SetControlText(form, "ParaFilterEdit_3", AP_INIState.bEnVirtualDieRaid ? "RAID" : "");
  ShowFlashStatusLine(form);
}

void WarnAboutParaFile() {
  const auto warning = ParaWarning(bParaFileFound.load() != 0, FieldText(AP_INIState.ExtParaFile, sizeof AP_INIState.ExtParaFile));
  if (warning) platform::ShowError(*warning);
}

void CheckProgramPathLength() {
  const std::string folder = (platform::ProgramFolder() / "").string();
  MptDbgPrint("Pathlength = %d \n", static_cast<int>(folder.size()));
  if (ProgramPathTooLong(folder))
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "Package dir Path length too long!");
}

}  // namespace

void FormShow(TMainForm& form) {
  MptDbgPrint("FormShow     [S]\n");
  StampMountTime(form);
  CheckFiles(bUIReady.load() != 0);
  ApplyStoredFlashPart(form);
  form.ShowDieMapUI();
  form.ShowLunMapUI();
  form.SetDieReMapPara();
  CheckTableFiles();
  const ShowInputs in = ShowInputs::FromRecords(bSettingsUnlocked.load() != 0);
  PlacePreformatItems(form, in);
  ApplyControlChanges(form, ShowChanges(in));
  if (auto* pages = form.findChild<QTabWidget*>(kSettingPages); pages && pages->count() > kFlashSettingPage)
    pages->setCurrentIndex(kFlashSettingPage);
  ShowTexts(form, in);
  // The list's marks into the enable bytes, and the first item's options.
  form.FunCheckListBoxClickCheck();
  form.SubPageControl();
  ShowModeButtons(form);
  WarnAboutParaFile();
  bUIReady = 1;
  SerialNum_StringEditChange(form);
  CheckFiles(true);
  // Loads are refused during a run, so the run flag is clear here already;
  // it is never cleared under running workers.
  if (form.bExecuting) MptDbgPrint("######### - FormShow during a run: the run flag stays\n");
  MptDbgPrint("[Final] ReadPara INI  --- bVDNUM %d  bMergeBUNUM %d  blastBadRation %d  wHSPDC_BLKQnty %d  wFW_BLKQnty %d   "
              "wHSPDCapacity %d   wParaDieCapacity %d   fDieCapacity %2.2f  Timingmode %d    DCO_SYS %d \n",
              AP_INIState.bVDNUM, AP_INIState.bMergeBUNUM, AP_INIState.blastBadRation, AP_INIState.wHSPDC_BLKQnty,
              AP_INIState.wFW_BLKQnty, AP_INIState.wHSPDCapacity, AP_INIState.wParaDieCapacity,
              static_cast<double>(AP_INIState.fDieCapacity), AP_FwSet.bSet_Timingmode, AP_INIState.wDCO_SYS);
  FocusStartAfterShow(form);
  MptDbgPrint("FormShow\t  [E]\n");
  g_InitDome = 1;
  form.Scans.ArmArrivalRescan();
  CheckProgramPathLength();
}

bool SettingsLoadRefusedDuringRun(TMainForm& form) {
  if (!form.bExecuting) return false;
  MptDbgPrint("######### - Execute Button is pressed\n");
  return true;
}

namespace {

// Once the window manager has put its frame around the window, the size
// that Style.cs gave the frame goes to the frame.
void FitFrameToStyleSize(TMainForm& form) {
  const QVariant saved = form.property(kFrameSizeFromStyle);
  if (!saved.isValid()) return;
  const QSize decorations = form.frameGeometry().size() - form.size();
  if (decorations.isNull()) return;  // not known yet
  form.setProperty(kFrameSizeFromStyle, QVariant());
  form.resize(saved.toSize() - decorations);
}

// The window's first show runs the refresh; a close is the shutdown's to allow.
class WindowEvents final : public QObject {
 public:
  explicit WindowEvents(TMainForm& form) : QObject(&form), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &form_) return false;
    switch (event->type()) {
      case QEvent::Show:
        if (!shown_) {
          shown_ = true;
          FormShow(form_);
        }
        FitFrameToStyleSize(form_);
        break;
      case QEvent::Move:
      case QEvent::Resize: FitFrameToStyleSize(form_); break;
      case QEvent::Close: return !CloseRequested(form_, *event);
      default: break;
    }
    return false;
  }

 private:
  TMainForm& form_;
  bool shown_ = false;
};

}  // namespace

void InstallWindowRules(TMainForm& form) {
  form.installEventFilter(new WindowEvents(form));
  InstallShutdown(form);
  InstallLayoutButtons(form);
  InstallSettingsLock(form);  // last: it governs the menus the others made
}
