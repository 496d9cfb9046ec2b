/*
 * Reads one drive's identity into a dialog and runs its backup and download on a worker. Each show
 * clears the fields, reads the drive and hides both action buttons if that fails. The button
 * handlers collect their inputs from the widgets first, then hand RunDriveWork a lambda that fills
 * a local result, which they read once it returns. Progress travels the other way, as calls queued
 * to the window's thread.
 */
#include "forms/engineering/RecoveryWindow.h"

#include <QAbstractFileIconProvider>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <optional>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/sorting/SortResultButtons.h"
#include "forms/main/SortingBusy.h"
#include "platform/DialogService.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "run/engineering/EngineeringFrame.h"
#include "run/engineering/RecoveryData.h"

namespace {

// The engineering frame's worker runner without the frame: the window
// paints and takes no input while the work runs.
class RecoveryWork final : public EngineeringWindow {
 public:
  // RunDriveWork disables and restores the window's buttons itself, so the frame's hooks have
  // nothing to do here.
  void DisableControls() override {}
  void RestoreControls(bool) override {}
  bool SettingsLocked() const override { return false; }
  void Rescan() override {}
  bool PortChecked(int) const override { return true; }
  void WaitWithMessages(uint32_t) override {}
  void RunDeviceWork(const std::function<void()>& work) override {
    // Posted events are still delivered without user input, which is how ReportProgress moves the
    // gauges during the work.
    RunOffThisThread(work, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  }
};

// Folders are listed by name only: the system's file icons are not needed
// and keep a theme loaded past the window.
class NoIcons final : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType) const override { return {}; }
  QIcon icon(const QFileInfo&) const override { return {}; }
};

void Message(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

TLabeledEdit* NewEdit(QWidget* parent, const char* name, const QRect& place, const char* label) {
  auto* edit = NamedAt(new TLabeledEdit(parent), name, place);
  edit->SetLabelText(QString::fromLatin1(label));
  edit->setReadOnly(true);
  return edit;
}

QProgressBar* NewGauge(QWidget* parent, const char* name, const QRect& place) {
  auto* gauge = NamedAt(new QProgressBar(parent), name, place);
  gauge->setRange(0, 100);
  gauge->setValue(0);
  return gauge;
}

}  // namespace

TRDT_INISettingForm::TRDT_INISettingForm(QWidget* parent) : QDialog(parent) {
  setObjectName("RDT_INISettingForm");
  setWindowTitle("Recovery");
  setFixedSize(426, 455);
  QFont tahoma("Tahoma");
  // A pixel size keeps the text in step with the fixed pixel rectangles below, whatever the
  // screen's resolution.
  tahoma.setPixelSize(11);
  setFont(tahoma);
  Gauge1 = NewGauge(this, "Gauge1", {302, 200, 116, 20});
  Gauge2 = NewGauge(this, "Gauge2", {302, 246, 116, 20});
  Memo1 = NamedAt(new QPlainTextEdit(this), "Memo1", {0, 295, 425, 160});
  Memo1->setPlainText("Memo1");
  Button1 = NamedAt(new QPushButton("BackUp Data", this), "Button1", {199, 187, 97, 33});
  DeviceInformationGroupBox =
      NamedAt(new QGroupBox("Device Information(SATA)", this), "DeviceInformationGroupBox", {0, 0, 426, 181});
  QGroupBox* box = DeviceInformationGroupBox;
  ModelNumLabeledEdit = NewEdit(box, "ModelNumLabeledEdit", {100, 24, 269, 21}, "Model Num.");
  FWVerLabeledEdit = NewEdit(box, "FWVerLabeledEdit", {100, 52, 269, 21}, "F/W Ver.");
  SerialNumLabeledEdit = NewEdit(box, "SerialNumLabeledEdit", {100, 80, 269, 21}, "Serial Num.");
  CapacityLabeledEdit = NewEdit(box, "CapacityLabeledEdit", {100, 108, 269, 21}, "Capacity");
  FWInfoLabeledEdit = NewEdit(box, "FWInfoLabeledEdit", {29, 148, 393, 21}, "F/W Info.");
  FWInfoLabeledEdit->SetLabelAbove(true);
  Button2 = NamedAt(new QPushButton("Download Data", this), "Button2", {199, 235, 97, 33});
  ChangeFW_CB = NamedAt(new QCheckBox("  Change SYS FW", this), "ChangeFW_CB", {199, 272, 126, 17});
  // One row lower than its place in the old layout, so that it does not
  // run under the group box.
  DirectoryListBox1 = NamedAt(new QTreeView(this), "DirectoryListBox1", {0, 182, 193, 109});
  DirectoryListBox1->header()->hide();
  move(0, 0);
  ConnectGuarded(Button1, &QPushButton::clicked, this, &TRDT_INISettingForm::Button1Click);
  ConnectGuarded(Button2, &QPushButton::clicked, this, &TRDT_INISettingForm::Button2Click);
}

void TRDT_INISettingForm::SetUpDirectoryModel() {
  // Also ends a recursion: SetChosenDirectory, called below, calls this method again, and by then
  // directories_ is set.
  if (directories_) return;
  directories_ = new QFileSystemModel(this);
  // The model does not take ownership of its icon provider, so the provider must outlive it; a
  // static does.
  static NoIcons noIcons;
  directories_->setIconProvider(&noIcons);
  directories_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  directories_->setRootPath("/");
  DirectoryListBox1->setModel(directories_);
  // Leaves only column 0, the name. It has to follow setModel, since the view has no columns to
  // hide before that.
  for (int column = 1; column < directories_->columnCount(); ++column) DirectoryListBox1->hideColumn(column);
  SetChosenDirectory(platform::ProgramFolder().string());
}

std::string TRDT_INISettingForm::ChosenDirectory() const {
  const QModelIndex current = DirectoryListBox1->currentIndex();
  // Without a model or a current row the program folder is the answer.
  if (directories_ && current.isValid()) return directories_->filePath(current).toStdString();
  return platform::ProgramFolder().string();
}

void TRDT_INISettingForm::SetChosenDirectory(const std::string& directory) {
  SetUpDirectoryModel();
  const QModelIndex index = directories_->index(QString::fromStdString(directory));
  // A path the model does not know gives an invalid index, which clears the choice, and
  // ChosenDirectory falls back to the program folder.
  DirectoryListBox1->setCurrentIndex(index);
  if (index.isValid()) DirectoryListBox1->scrollTo(index);
}

uint8_t TRDT_INISettingForm::Port() const {
  // Turns the 1-based g_nCurrentPort into an index within the port tables: 5 gives 4, while 0
  // would give -1 and is raised to 0.
  return static_cast<uint8_t>(std::clamp(g_nCurrentPort - 1, 0, MAX_PORT_NUM - 1));
}

void TRDT_INISettingForm::showEvent(QShowEvent* event) {
  SetUpDirectoryModel();
  QDialog::showEvent(event);
  // Reads the drive before returning, with events pumped meanwhile, so the window can paint its
  // cleared fields.
  FormShow();
}

void TRDT_INISettingForm::closeEvent(QCloseEvent* event) {
  MptDbgPrint("FormClose \n");
  QDialog::closeEvent(event);
}

void TRDT_INISettingForm::ReportProgress(QProgressBar* gauge, int percent) {
  // Called on the worker, so the widget is not touched here. The QPointer covers a gauge deleted
  // before the queued call runs, and the call is dropped if the window itself is gone.
  QPointer<QProgressBar> target(gauge);
  QMetaObject::invokeMethod(
      this, [target, percent] {
        if (target) target->setValue(percent);
      },
      Qt::QueuedConnection);
}

void TRDT_INISettingForm::RunDriveWork(const std::function<void()>& work) {
  std::optional<SortingBusy> busy;
  // Held until this method returns, so the busy state also covers the last event pass; without a
  // main window there is none to hold.
  if (auto* main = ProgramWindow<TMainForm>("MainForm")) busy.emplace(*main);
  // The earlier states are put back rather than plain true, so a button that was disabled before
  // stays so.
  const bool backUp = Button1->isEnabled(), download = Button2->isEnabled();
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  RecoveryWork runner;
  RunPortDeviceWork(runner, Port(), work);
  // Emptying the queue here keeps an old report from overwriting the final value a caller sets on
  // its gauge afterwards.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // the last progress reports
  Button1->setEnabled(backUp);
  Button2->setEnabled(download);
}

void TRDT_INISettingForm::FormShow() {
  MptDbgPrint("FormShow \n");
  // Read once, so the title and the drive read name the same port.
  const uint8_t port = Port();
  setWindowTitle(QString::fromStdString(FormatText("Recovery (Port: %d)", port + 1)));
  for (auto* edit : findChildren<TLabeledEdit*>()) edit->setText("");
  for (auto* memo : findChildren<QPlainTextEdit*>()) memo->clear();
  RecoveryDriveInfo info;
  RunDriveWork([&] { info = ReadRecoveryDriveInfo(port); });
  if (!info.found) {
    // The buttons stay hidden until a later show finds a drive, when the lines at the end bring
    // them back.
    for (auto* edit : findChildren<TLabeledEdit*>()) edit->setText("Fail");
    Button1->setVisible(false);
    Button2->setVisible(false);
    return;
  }
  SerialNumLabeledEdit->setText(QString::fromLatin1(info.serial));
  FWVerLabeledEdit->setText(QString::fromLatin1(info.firmware));
  ModelNumLabeledEdit->setText(QString::fromLatin1(info.model));
  CapacityLabeledEdit->setText(QString::fromLatin1(info.capacity));
  FWInfoLabeledEdit->setText(QString::fromLatin1(info.fwInfo));
  Button1->setVisible(true);
  Button2->setVisible(true);
}

void TRDT_INISettingForm::Button1Click() {
  // Port, time and directory are fixed before the worker starts, as widgets may only be read on
  // this thread.
  const uint8_t port = Port();
  const platform::LocalTime now = platform::GetLocalTime();
  const std::filesystem::path parent = ChosenDirectory();
  Gauge1->setValue(0);
  RecoveryBackup backup;
  RunDriveWork([&] { backup = BackUpRecoveryData(port, parent, now, [this](int p) { ReportProgress(Gauge1, p); }); });
  // An empty folder means no backup folder to report, so the gauge then stays at the last progress
  // received.
  if (!backup.folder.empty()) Gauge1->setValue(100);
  Message(backup.outcome.message);
}

void TRDT_INISettingForm::Button2Click() {
  const uint8_t port = Port();
  Gauge2->setValue(0);
  RecoveryDownload request;
  request.changeFw = ChangeFW_CB->isChecked();
  if (openDialogFolder_.empty()) openDialogFolder_ = platform::ProgramFolder().string();
  // A cancelled choice leaves indexFile as RecoveryDownload initialises it; DownloadRecoveryData
  // still runs and its message is shown.
  if (auto file = platform::Dialogs().AskOpenFile("Open", openDialogFolder_, "BIN file(*.bin)"))
    request.indexFile = std::filesystem::path(*file);
  RecoveryOutcome outcome;
  RunDriveWork([&] { outcome = DownloadRecoveryData(port, request, [this](int p) { ReportProgress(Gauge2, p); }); });
  // The full gauge marks the end of the run, not its success: the message tells the outcome.
  Gauge2->setValue(100);
  Message(outcome.message);
}

void ShowRecoveryWindow() {
  if (auto* window = ProgramWindow<TRDT_INISettingForm>("RDT_INISettingForm")) window->exec();
}

void OpenRecoveryWindow(TMainForm&) { ShowRecoveryWindow(); }
