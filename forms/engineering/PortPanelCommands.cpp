/*
 * Routes clicks, double clicks, context menus and resizes of the main window to their handlers.
 * InstallPortPanelCommands does the wiring: buttons and menu items get guarded connections, while
 * two event filters cover resizes and controls that may not exist yet. The two port button slots
 * take their port from the sender's Tag, counted from 0, whereas g_nCurrentPort counts from 1.
 * Windows and controls are looked up by object name, and the handlers test the result before they
 * use it.
 */
#include "forms/engineering/PortPanelCommands.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/main/ControlChanges.h"
#include "forms/engineering/AccessFlashForm.h"
#include "forms/engineering/EngineeringMenu.h"
#include "forms/engineering/ErrorMessageWindow.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/settings/SettingFileMenus.h"
#include "forms/main/Shutdown.h"
#include "forms/widgets/DesktopOpen.h"
#include "platform/DialogService.h"
#include "run/engineering/LogFolderClear.h"
#include "run/settings/WindowResize.h"
#include "tables/FileChecks.h"

namespace {

constexpr size_t kGdpWorkBytes = 128 * 1024;

// The 0-based port a panel button carries in its Tag.
std::optional<int> PortOf(QObject* sender) {
  // sender() is null when the slot is called directly instead of through a signal.
  if (!sender) return std::nullopt;
  bool ok = false;
  // A button without a Tag gives an invalid variant, which leaves ok false, so it is not mistaken
  // for port 0.
  const int tag = sender->property("Tag").toInt(&ok);
  // The range check is what lets callers index PortDevInfo and AP_Instance with the result
  // unchecked.
  if (!ok || tag < 0 || tag >= MAX_PORT_NUM) return std::nullopt;
  return tag;
}

// A window another part of the program makes, opened modally by its name.
void OpenModalWindow(const char* name) {
  QWidget* window = ProgramWindow<QWidget>(name);
  if (!window) {
    MptDbgPrint("######### - %s is missing (Port: %d)\n", name, g_nCurrentPort);
    return;
  }
  // exec() returns once the dialog is closed; the plain widget path below returns at once and only
  // blocks input to the other windows.
  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    dialog->exec();
    return;
  }
  // Set before show(), as a change of modality does not act on a window already visible.
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
}

// A control the layout does not place: the resize rule moves it.
bool FreelyPlaced(QWidget* w) {
  // A null w and a widget without a parent both give false, so the result of a findChild may be
  // passed in untested.
  QWidget* parent = w ? w->parentWidget() : nullptr;
  if (!parent) return false;
  // A layout would put the widget back at its next pass, undoing a move made by hand.
  if (parent->layout() && parent->layout()->indexOf(w) >= 0) return false;
  // Corner widgets are placed by the tab widget itself, not by a QLayout, so the test above does
  // not find them.
  if (auto* tabs = qobject_cast<QTabWidget*>(parent))
    if (tabs->cornerWidget(Qt::TopRightCorner) == w || tabs->cornerWidget(Qt::TopLeftCorner) == w) return false;
  return true;
}

QWidget* Free(TMainForm& form, const char* name) {
  QWidget* w = form.findChild<QWidget*>(name);
  return FreelyPlaced(w) ? w : nullptr;
}

// Events of controls that may be made after the window (the device edits,
// the flash type box): the double clicks on serial-number and WWN edits only
// log; the flash type box's context menu is PopupMenu1 at the cursor, and
// no menu of the box's own follows.
class LateControlEvents : public QObject {
 public:
  explicit LateControlEvents(TMainForm& form) : QObject(&form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Installed on qApp, the filter sees the events of the whole application, so the cheap type
    // test comes first.
    if (event->type() != QEvent::MouseButtonDblClick && event->type() != QEvent::ContextMenu) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keeps out controls of other windows, even those with a matching name.
    if (!widget || !form_.isAncestorOf(widget)) return false;
    if (event->type() == QEvent::ContextMenu) {
      if (widget->objectName() != QLatin1String("FlashTypeComboBox")) return false;
      // Accepting the event and returning true ends its delivery, so the box never gets to open
      // its own menu.
      form_.FlashTypeComboBoxContextPopup();
      event->accept();
      return true;
    }
    // Static, so the patterns are compiled once. The anchors keep the kinds apart: "PortLEditWWN3"
    // fails sn, because digits must follow "PortLEdit" directly.
    static const QRegularExpression sn("^PortLEdit\\d+$"), wwn("^PortLEditWWN\\d+$"),
        deviceSn("^Device(\\d+)_SN$"), deviceWwn("^Device(\\d+)_WWN$");
    const QString name = widget->objectName();
    if (sn.match(name).hasMatch()) form_.StyleSNLEditDblClick();
    else if (wwn.match(name).hasMatch()) form_.StyleWWNLEditDblClick();
    else if (InRange(deviceSn.match(name))) form_.Device1_SNSubLabelDblClick();
    else if (InRange(deviceWwn.match(name))) form_.Device_WWNSubLabelDblClick();
    // The double click still goes on to the edit, which handles it as usual.
    return false;
  }

 private:
  static bool InRange(const QRegularExpressionMatch& m) {
    if (!m.hasMatch()) return false;
    // Device1_SN to Device16_SN pass, Device0_SN and Device17_SN do not; a number too large for
    // int converts to 0 and is refused too.
    const int n = m.captured(1).toInt();
    return n >= 1 && n <= 16;
  }
  TMainForm& form_;
};

class ResizeWatcher : public QObject {
 public:
  explicit ResizeWatcher(TMainForm& form) : QObject(&form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false afterwards leaves the resize event to the form as well.
    if (watched == &form_ && event->type() == QEvent::Resize) FormResize(form_);
    return false;
  }

 private:
  TMainForm& form_;
};

QPushButton* ExclamationButton(TMainForm& form) {
  // An existing button is reused; the object name set below is what a later call finds it by.
  if (auto* found = form.findChild<QPushButton*>("ExclamationMarkSpeedButton")) return found;
  auto* button = new QPushButton("!", &form);
  button->setObjectName("ExclamationMarkSpeedButton");
  button->setToolTip("Warnings of the checks before the run");
  form.statusBar()->addPermanentWidget(button);
  button->setVisible(false);
  return button;
}

QMenu* FlashTypePopup(TMainForm& form) {
  auto* popup = new QMenu(&form);
  // FlashTypeComboBoxContextPopup finds the menu by this name, so both must change together.
  popup->setObjectName("PopupMenu1");
  QAction* go = popup->addAction("Go to");
  go->setObjectName("Goto");
  ConnectGuarded(go, &QAction::triggered, &form, [&form] { GotoClick(form); });
  return popup;
}

}  // namespace

void ExclamationMarkSpeedButtonClick(TMainForm& form) {
  std::vector<std::string> lines;
  for (const QString& line : form.GeneralErrorList) lines.push_back(line.toStdString());
  ShowWarningMessages(lines);
}

void TMainForm::StyleBitBtnClick() {
  const std::optional<int> port = PortOf(sender());
  if (!port) return;
  // Set before the checks below, so a click on an inactive port still selects it: Tag 0 makes
  // g_nCurrentPort 1.
  g_nCurrentPort = *port + 1;
  if (g_nQVChipConnectedNum == 0 || !PortDevInfo[*port].bActive) return;
  // A port with an error code gets its report instead of the device window.
  if (PortDevInfo[*port].nErrorCode != 0) {
    ShowPortErrorReport(g_nCurrentPort);
    return;
  }
  OpenModalWindow("DeviceInfoForm");
}

void TMainForm::StyleCFTBtnClick() {
  const std::optional<int> port = PortOf(sender());
  if (!port) return;
  // The flash window works on the button's port; the port the status
  // button last chose (g_nCurrentPort) stays as it is.
  auto* flash = ProgramWindow<TAccessFlashForm>("AccessFlashForm");
  // Set before the load starts; a missing window does not stop the load, it is only logged
  // afterwards.
  if (flash) flash->bInstanceAccessFlash = static_cast<uint8_t>(*port);
  uint8_t map[kLoaderBlockMapSize];
  std::memcpy(map, AP_Instance[*port].LdrBlkStatus, sizeof map);
  platform::ShowNotices(CheckGDPBin(true, std::span<const uint8_t, kLoaderBlockMapSize>(map)).messages);
  const auto p = static_cast<uint8_t>(*port);
  // Captures the port by value and allocates its work buffer per run, so it does not depend on
  // this slot's locals.
  auto load = [p] {
    std::vector<uint8_t> work(kGdpWorkBytes, 0);
    VP_LoadGDP(p, work.data(), nullptr, 0);
  };
  // Without the engineering menu there is no runner, so the load runs right here and the slot
  // waits for it.
  if (auto* menu = findChild<EngineeringMenu*>("EngineeringMenu")) RunPortDeviceWork(*menu, p, load);
  else load();
  if (!flash) {
    MptDbgPrint("######### - AccessFlashForm is missing (Port: %d)\n", *port + 1);
    return;
  }
  ShowAccessFlashForm(*port);
}

void GotoClick(TMainForm& form) { OpenInViewerOrTell(form.sFlashIniPath, "Go to"); }

void ClearLogFilesClick(TMainForm& form) {
  // A std::string must not be built from a null pointer, hence the empty text when HOME is not
  // set.
  const char* home = std::getenv("HOME");
  if (const std::string refusal = LogFolderRefusal(form.sLogFolder, home ? home : ""); !refusal.empty()) {
    platform::ShowError(refusal);
    return;
  }
  // Listed before the question, so the count the operator confirms is that of the very list passed
  // to DeleteLogFiles; files made while the box is open are not in it.
  const auto files = ClearableLogFiles(form.sLogFolder);
  if (!platform::Dialogs().AskWarningYesNo("Warning", ClearLogFilesQuestion(form.sLogFolder, files.size()))) return;
  const size_t deleted = DeleteLogFiles(files);
  MptDbgPrint("######### - Clear Log Files: %zu of %zu deleted\n", deleted, files.size());
  ResetYieldButtonClick(form);
}

void OpenLogFolderClick(TMainForm& form) { OpenInViewerOrTell(form.sLogFolder, "Open Log Folder"); }

void FormResize(TMainForm& form) {
  ResizeInputs in;
  // The frame's size counts the title bar and borders, not just the client area.
  in.W = form.frameGeometry().width();
  in.H = form.frameGeometry().height();
  QWidget* bottom = form.findChild<QWidget*>("BottomPanel");
  QWidget* pages = form.findChild<QWidget*>("SettingPageControl");
  QWidget* prod = form.findChild<QWidget*>("ProdModalPanel");
  // A missing panel leaves its inputs at the defaults of ResizeInputs.
  if (bottom) in.bottomPanelTop = bottom->y(), in.bottomPanelWidth = bottom->width();
  if (prod) in.prodPanelWidth = prod->width();
  const ResizePlaces out = MainWindowResize(in);
  if (QWidget* label = Free(form, "BackGroundLabel2")) label->move(out.backGround2Left, out.backGround2Top);
  if (QWidget* label = Free(form, "BackGroundLabel3")) label->move(out.backGround3Left, out.backGround3Top);
  // The bar's top comes with the bottom panel's position as input, so without that panel the bar
  // stays where it is; its left edge and height are kept.
  if (QWidget* bar = Free(form, "ToolBarPanel"); bar && bottom)
    bar->setGeometry(bar->x(), out.toolBarTop, out.toolBarWidth, bar->height());
  if (QWidget* free = Free(form, "SettingPageControl")) free->resize(out.pagesWidth, out.pagesHeight);
  if (QWidget* free = Free(form, "ProdModalPanel"); free && pages) free->move(out.prodPanelLeft, free->y());
}

// The cycle label, made after the status button, lies over the button's
// right half: it lets the clicks through, so a click anywhere on "?" reaches
// the button, as a plain label never takes a button's clicks.
void LetClicksThroughCycleLabels(TMainForm& form) {
  for (QLabel* label : form.PortCycleCounterLabel)
    if (label) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Call once per form, after its cycle labels are made: a second call would add another popup and
// another pair of filters, and each double click would be handled twice.
void InstallPortPanelCommands(TMainForm& form) {
  LetClicksThroughCycleLabels(form);
  ConnectGuarded(ExclamationButton(form), &QPushButton::clicked, &form,
                 [&form] { ExclamationMarkSpeedButtonClick(form); });
  ConnectGuarded(FileItem(form, "ClearLogFiles", "Clear Log Files"), &QAction::triggered, &form,
                 [&form] { ClearLogFilesClick(form); });
  ConnectGuarded(FileItem(form, "OpenLogFolder", "Open Log Folder"), &QAction::triggered, &form,
                 [&form] { OpenLogFolderClick(form); });
  FlashTypePopup(form);
  // Owned by the form, and so gone from qApp when the form is destroyed.
  qApp->installEventFilter(new LateControlEvents(form));
  form.installEventFilter(new ResizeWatcher(form));
}

// The double clicks on the port panels' and the device list's serial-number
// and WWN edits.
void TMainForm::StyleSNLEditDblClick() {}
void TMainForm::StyleWWNLEditDblClick() { MptDbgPrint("######### - StyleWWNLEditDblClick\n"); }
void TMainForm::Device1_SNSubLabelDblClick() { MptDbgPrint("######### - Device1_SNSubLabelDblClick\n"); }
void TMainForm::Device_WWNSubLabelDblClick() { MptDbgPrint("######### - Device_WWNSubLabelDblClick\n"); }

// The flash type box's context menu: PopupMenu1 at the mouse cursor.
void TMainForm::FlashTypeComboBoxContextPopup() {
  // popup() returns at once, unlike exec(), so the event filter that called this is not held up
  // while the menu is open.
  if (auto* popup = findChild<QMenu*>("PopupMenu1")) popup->popup(QCursor::pos());
}
