/*
 * Drives the window that shows one drive's sorting result, from show to close. Each show resets
 * the controls and the die boxes, then queues StartReader, which reads on a worker while the
 * window's own thread keeps handling events. The finished read-out is moved into readout_, and
 * RenderReadout spreads it over the controls by object name, so those names tie the reader to the
 * page builders. While reading_ is set no second read starts, and a close is put off through
 * closeAfterRead_ until the worker has ended.
 */
#include "forms/sorting/RDTDetailForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/widgets/Caption.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/sorting/RDTEccModels.h"
#include "forms/sorting/RDTWidgets.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "results/SortingReportTree.h"
#include "run/engineering/EngineeringFrame.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

// BuildPages has to come first, because the lines after it use controls it creates, such as
// DiffVR_LE and RDTResultPCtrl.
TRDTDetailForm::TRDTDetailForm(QWidget* parent) : QDialog(parent) {
  setObjectName("RDTDetailForm");
  setWindowTitle("Manual Setting");
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  resize(1190, 743);
  BuildPages();
  DiffVR_LE->setText("3");
  Init_ECCGrid();
  Init_ECCCompareGrid();
  FitToScreen();
  // Connected last: QTabWidget reports a current tab as soon as the first page is added, and that
  // must not reach RDTResultPCtrlChange during construction.
  ConnectGuarded(RDTResultPCtrl, &QTabWidget::currentChanged, this, [this](int index) { RDTResultPCtrlChange(index); });
}

TRDTDetailForm::~TRDTDetailForm() = default;

// Shrinks the window to 80 percent when the primary screen is smaller in either direction. On a
// 1024 x 768 screen 1190 x 743 becomes 952 x 594; on 1366 x 768 it keeps its size and place.
void TRDTDetailForm::FitToScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->geometry();
  if (available.width() >= width() && available.height() >= height()) return;
  if (auto* main = ProgramWindow<QWidget>("MainForm")) move(main->pos());
  // The scroll box follows the window (its layout); each page scrolls.
  resize(static_cast<int>(width() * 0.8), static_cast<int>(height() * 0.8));
}

// A tab page's parent is the tab widget's inner stack, and the stack's parent is the QTabWidget
// itself, hence the two steps up. A null page, or one that stands elsewhere, is left alone.
void TRDTDetailForm::SetPageVisible(QWidget* page, bool visible) {
  if (!page) return;
  if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr))
    tabs->setTabVisible(tabs->indexOf(page), visible);
}

void TRDTDetailForm::DBGMessage(const QString& text) { RRT_Memo->appendPlainText(text); }

// The ECC tabs and grids must exist before FormShow, which goes through eccTabs_ to hide them.
void TRDTDetailForm::showEvent(QShowEvent* event) {
  BuildEccTabs();
  BuildEccGrids();
  QDialog::showEvent(event);
  FormShow();
}

void TRDTDetailForm::closeEvent(QCloseEvent* event) {
  // A close while the reader runs stops it; the window closes when it ended.
  if (reading_) {
    // This only asks the reader to stop. The event is refused, and StartReader calls close() again
    // once the worker has returned.
    if (readControl_) readControl_->stop = true;
    closeAfterRead_ = true;
    event->ignore();
    return;
  }
  // Reached only with no read going on, so the die boxes are not freed while a read-out is still
  // to be rendered.
  FormClose();
  QDialog::closeEvent(event);
}

// RenderReadout writes only the controls the read-out names and appends to the memos, so without
// this the last drive's values would stay beside the new ones. It also empties the edits that have
// default texts; FormShow sets those again afterwards.
void TRDTDetailForm::ClearOwnedControls() {
  for (auto* memo : findChildren<QPlainTextEdit*>()) memo->clear();
  for (auto* shape : findChildren<TShapeLight*>()) shape->SetBrush(RdtColour::Silver);
  for (auto* edit : findChildren<TLabeledEdit*>()) edit->clear();
  for (auto* list : findChildren<QTreeWidget*>()) list->clear();
}

// With 4 LUNs, panels 1 to 4 show and Lun0 to Lun3 can be chosen. A count other than 1, 2, 4 or 8
// falls back to two panels and leaves the radio buttons as they were.
void TRDTDetailForm::ShowLunPanelsAndRadios() {
  const int luns = AP_Flash.ucDiePerCE;
  Multi_LUN_GB->setVisible(luns >= 2);
  const int panels = luns == 8 ? 8 : luns == 4 ? 4 : 2;
  for (int i = 0; i < 8; ++i) DiePanels[static_cast<size_t>(i)]->setVisible(i < panels);
  if (luns == 1 || luns == 2 || luns == 4 || luns == 8)
    for (int i = 0; i < 8; ++i) BBinfo_Lun_RB[static_cast<size_t>(i)]->setEnabled(i < luns);
}

// Brings every show to the same start. Clearing comes before the defaults, which it would wipe,
// and the boxes are built before the kept arrangement is applied to them.
void TRDTDetailForm::FormShow() {
  port_ = currentPort_ - 1;
  ClearOwnedControls();
  for (QWidget* tab : eccTabs_) SetPageVisible(tab, false);
  DiffVR_LE->setText("3");
  for (TLabeledEdit* e : {UartLog_CH, UartLog_BK, UartLog_BLK}) e->setText("0");
  GetUartLog_GP->setVisible(AP_RDT_Param.EnableUartLog != 0);
  RRT_Memo->clear();
  setWindowTitle(QString::asprintf("%s Sorting Result (Port: %d)", qPrintable(sToolVersion), currentPort_));
  // Signals are held so that going back to the first page does not run the tab change handler.
  RDTResultPCtrl->blockSignals(true);
  RDTResultPCtrl->setCurrentWidget(RDTBad_Sheet);
  RDTResultPCtrl->blockSignals(false);
  for (const char* name : {"Label14", "Label9"})
    if (auto* label = findChild<QLabel*>(name)) label->setVisible(false);
  SR_Return_BtnClick();  // no die's log open
  findChild<QGroupBox*>("SR_Note_GB")->setTitle("Log Description");
  Multi_LUN_GB->setTitle("Multi LUN");
  findChild<QGroupBox*>("SR_Total_GB")->setTitle("Total Status");
  ShowLunPanelsAndRadios();
  for (QWidget* page : {RDTDetail_TabSheet, ECCInfo_TabSheet, ALLBBTable_TabSheet, TestReault_TabSheet})
    SetPageVisible(page, false);
  SetPageVisible(ECCInfo_TabSheet_new, AP_RDT_Param.EnECCInfo != 0);
  RRT_Memo->setVisible(AP_INIState.En_FWUI != 0);
  bDragReady = true;
  MptDbgPrint("Channel = %d ,BankNum = %d  \n", AP_Flash.bMPChannel, AP_Flash.bMPBank);
  BuildDieBoxes();
  ApplyKeptArrangement();
  // Readout() and the list handlers work on readout_, so the last drive's data must be gone before
  // the new read ends.
  readout_ = RdtReadout{};
  readout_.bDriveLevelMode = false;
  ReadProgress->setValue(0);
  // The window shows first; the reader then runs on a worker.
  QTimer::singleShot(0, this, [this] { StartReader(); });
}

// Runs from a zero timer, so the window may have been closed again by then; the visibility check
// catches that.
void TRDTDetailForm::StartReader() {
  if (reading_ || !isVisible()) return;
  reading_ = true;
  readControl_ = std::make_unique<RdtReadControl>();
  RdtReadControl& control = *readControl_;
  // The worker fills an object of its own. Handlers that run during processEvents can go on using
  // readout_ without meeting half-written data.
  auto read = std::make_unique<RdtReadout>();
  bool ok = false;
  const int port = port_;
  RunOffThisThread([&] { ok = ReadRdtResult(port, *read, control); },
                   [&] {
                     ReadProgress->setValue(control.progress.load());
                     // Lets a close request in during the read; closeEvent then sets the stop flag
                     // in this same control object.
                     QCoreApplication::processEvents();
                   });
  ReadProgress->setValue(control.progress.load());
  readout_ = std::move(*read);
  // Must be cleared before the close() below, or closeEvent would put the close off again.
  reading_ = false;
  if (closeAfterRead_) {
    closeAfterRead_ = false;
    emit ReadFinished(false);
    close();
    return;
  }
  // A read-out that says it lacks something is not whole, whatever its reader answered.
  const bool whole = ok && readout_.notWhole.empty();
  // Rendered even when the read failed, so that what was read can be seen. The marks for an
  // incomplete result come after it, because the read-out's own text and light colour could
  // overwrite them.
  RenderReadout(whole);
  if (whole) {
    MptDbgPrint("Form show end \n");
  } else if (!readout_.notWhole.empty()) {
    ShowNotWhole();
  } else if (readout_.treeRefusedTold) {
    MarkNotWhole();
  } else {
    RDT_Result_View->setText("Get Result Fail");
    // What the search for the serial number could not read, when that is why.
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "",
                                    "Get Result Fail!" + results::MissingLines(readout_.noSerialWhy));
  }
  emit ReadFinished(whole);
}

void TRDTDetailForm::MarkNotWhole() {
  RDT_Result_View->setText(results::kNotCompleteText);
  if (auto* total = findChild<TShapeLight*>("SR_Total_Shape")) total->SetBrush(RdtColour::Red);
  DBGMessage(results::kNotCompleteText);
}

void TRDTDetailForm::ShowNotWhole() {
  MarkNotWhole();
  platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", NotWholeText(readout_.notWhole));
}

// Each entry looks for a control of the fitting type and name; an entry without one is skipped.
void TRDTDetailForm::RenderReadout(bool finished) {
  const RdtReadout& r = readout_;
  for (const auto& [name, text] : r.editTexts)
    if (auto* edit = findChild<TLabeledEdit*>(QString::fromStdString(name))) edit->setText(ByteText(text));
  for (const auto& [name, text] : r.labelTexts)
    if (auto* label = findChild<QLabel*>(QString::fromStdString(name))) label->setText(ByteText(text));
  for (const auto& [name, caption] : r.groupCaptions)
    if (auto* group = findChild<QGroupBox*>(QString::fromStdString(name))) group->setTitle(ByteText(caption));
  for (const auto& [name, lines] : r.memoLines)
    if (auto* memo = findChild<QPlainTextEdit*>(QString::fromStdString(name)))
      for (const std::string& line : lines) memo->appendPlainText(ByteText(line));
  for (const auto& [name, rows] : r.listRows)
    if (auto* list = findChild<QTreeWidget*>(QString::fromStdString(name)))
      FillReportList(list, rows, SubItemDrawOf(list));
  for (const auto& [name, colour] : r.lights)
    if (auto* light = findChild<TShapeLight*>(QString::fromStdString(name))) light->SetBrush(colour);
  for (const std::string& line : r.traceLines) DBGMessage(ByteText(line));
  RenderEcc();
  // A reader that got to its end starts each drive on the all-bad-block
  // count and marks the LUN panel of the part's LUN count.
  if (finished) {
    // Set before BBinfo_RGClick below, which takes the kind of count from this index.
    BBinfo_RG->SetItemIndex(0);
    MarkLunCountPanel(AP_Flash.ucDiePerCE);
  }
  BBinfo_RGClick();
  // The reader leaves the LUN of its last die and then chooses LUN 1's panel.
  bCurLun = r.bCurLun;
  // The panel handlers run after bCurLun is taken over from the read-out, not before.
  if (bCurLun == 0) ShowLunDieInfo(0);
  else DiePanelClick(1);
}

std::string NotWholeText(const std::vector<std::string>& missing) {
  return std::string(results::kNotCompleteText) + ": the window shows only what was read." +
         results::MissingLines(missing);
}

// The panel marked is the one whose number equals the LUN count: with 4 LUNs, index 3, captioned
// LUN4, turns yellow and the other seven silver.
void TRDTDetailForm::MarkLunCountPanel(int luns) {
  if (luns != 2 && luns != 4 && luns != 8) return;
  for (int i = 0; i < 8; ++i) {
    QPalette palette = DiePanels[static_cast<size_t>(i)]->palette();
    palette.setColor(QPalette::Window, ToQColor(i == luns - 1 ? RdtColour::Yellow : RdtColour::Silver));
    DiePanels[static_cast<size_t>(i)]->setPalette(palette);
  }
}

// A lun of -1 asks for all LUNs together, other values for one 0-based LUN.
void TRDTDetailForm::FillCeChList(bool factory, int lun) { FillReportList(BB_infoView, CeChRows(readout_, factory, lun)); }

// Lists other than these three get an empty function, so their rows have no drawing of their own.
SubItemDraw TRDTDetailForm::SubItemDrawOf(QTreeWidget* list) {
  if (list == RDT_View) return [this](QTreeWidgetItem* item, int subItem) { RDT_ViewCustomDrawSubItem(item, subItem); };
  if (list == Factory_View || list == ALLBB_View)
    return [this](QTreeWidgetItem* item, int subItem) { Factory_ViewCustomDrawSubItem(item, subItem); };
  return {};
}

void TRDTDetailForm::Factory_ViewCustomDrawSubItem(QTreeWidgetItem* item, int subItem) {
  // The plane blocks stand out; the rest keep the list's colour.
  if (subItem >= 5 && subItem <= 8) item->setForeground(subItem, ToQColor(RdtColour::Red));
}

void TRDTDetailForm::RDT_ViewCustomDrawSubItem(QTreeWidgetItem* item, int subItem) {
  if (subItem >= 5) item->setForeground(subItem, ToQColor(subItem <= 8 ? RdtColour::Red : RdtColour::Black));
}

// The list is cleared first, so it stays empty if no button is checked. Group index 1 chooses the
// factory counts.
void TRDTDetailForm::BBinfo_AllLun_RBClick() {
  BB_infoView->clear();
  const bool factory = BBinfo_RG->ItemIndex() == 1;
  if (BBinfo_AllLun_RB->isChecked()) return FillCeChList(factory, -1);
  for (int lun = 0; lun < 8; ++lun)
    if (BBinfo_Lun_RB[static_cast<size_t>(lun)]->isChecked()) return FillCeChList(factory, lun);
}

void TRDTDetailForm::BBinfo_RGClick() {
  {
    // The button is checked by code here, so its signals are held; the list is filled directly
    // below.
    const QSignalBlocker quiet(BBinfo_AllLun_RB);
    BBinfo_AllLun_RB->setChecked(true);
  }
  BB_infoView->clear();
  FillCeChList(BBinfo_RG->ItemIndex() == 1, -1);
}

void TRDTDetailForm::FormClose() { KeepArrangementAndFreeBoxes(); }

// The LUN panels are tested first and their events still go on to the base class. Only what
// DieBoxMouse reports as handled is kept from the widget.
bool TRDTDetailForm::eventFilter(QObject* watched, QEvent* event) {
  for (int i = 0; i < 8; ++i)
    if (watched == DiePanels[static_cast<size_t>(i)]) {
      if (event->type() == QEvent::MouseButtonRelease) DiePanelClick(i + 1);
      return QDialog::eventFilter(watched, event);
    }
  if (event->type() == QEvent::MouseButtonRelease && watched->parent() == findChild<QWidget*>("SR_GB_00"))
    SR_Sample_Label100Click(watched);
  if (DieBoxMouse(watched, event)) return true;
  return QDialog::eventFilter(watched, event);
}

void ShowRDTDetailForm(TMainForm& main, int port) { ShowRDTDetailForm(main, port, ProgramVersion()); }

// Uses the window already made and does nothing if there is none. Version and port are set before
// exec(), because the show itself reads them; exec() returns when the window closes.
void ShowRDTDetailForm(TMainForm& main, int port, const QString& toolVersion) {
  auto* form = ProgramWindow<TRDTDetailForm>("RDTDetailForm");
  if (!form) return;
  (void)main;
  form->sToolVersion = toolVersion;
  form->SetCurrentPort(port);
  form->exec();
}
