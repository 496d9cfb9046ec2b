#include "forms/main/KeyboardReach.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "forms/main/MainForm.h"
#include "forms/main/ScanKeys.h"
#include "forms/main/WindowSystemKeys.h"

namespace {

// Puts the keyboard on START from anywhere in the main window; no menu or
// control of it uses the key.
constexpr Qt::Key kStartKey = Qt::Key_F9;
constexpr const char* kWatchName = "KeyboardWatch";

struct KeyedCaption {
  const char* caption;
  const char* keyed;
};

// Grouped by menu: within one menu (and on the bar) no two share a key.
constexpr KeyedCaption kKeyedCaptions[] = {
    // The menu bar.
    {"File", "&File"},
    {"Tools", "&Tools"},
    {"Help", "&Help"},
    // File.
    {"Open QVZARODU.ini", "&Open QVZARODU.ini"},
    {"Open ZARODU.ini", "&Open ZARODU.ini"},
    {"Open Flash.ini", "Open &Flash.ini"},
    {"Load Flash.ini", "Loa&d Flash.ini"},
    {"Load INI", "&Load INI"},
    {"Save INI", "&Save INI"},
    {"Clear Log Files", "&Clear Log Files"},
    {"Open Log Folder", "Open Lo&g Folder"},
    {"Exit", "E&xit"},
    // Tools.
    {"INI Setting", "&INI Setting"},
    {"Nand Sweep", "&Nand Sweep"},
    {"Erase Code Block", "&Erase Code Block"},
    {"Jump to Loader", "&Jump to Loader"},
    {"Load GDP", "Load &GDP"},
    {"Load TEST bin", "Load &TEST bin"},
    {"Erase SPI", "E&rase SPI"},
    {"Program SPI", "&Program SPI"},
    {"Del Partition", "&Del Partition"},
    {"Dump DPD", "D&ump DPD"},
    {"Options", "&Options"},
    {"Set Current Thr", "Set &Current Thr"},
    {"SORT Status", "&SORT Status"},
    // Help.
    {"About", "&About"},
    {"Dump Logs", "&Dump Logs"},
};

void MarkAccessKey(QAction* item) {
  if (item->isSeparator()) return;
  const QString keyed = WithAccessKey(item->text());
  if (keyed != item->text()) item->setText(keyed);
}

// Keys the items of the menus it watches as they come and change.
class AccessKeyWatch final : public QObject {
 public:
  explicit AccessKeyWatch(QObject* parent) : QObject(parent) {}

  void Watch(QWidget* menu) {
    menu->installEventFilter(this);
    for (QAction* item : menu->actions()) Mark(item);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged)
      Mark(static_cast<QActionEvent*>(event)->action());
    return false;
  }

 private:
  void Mark(QAction* item) {
    MarkAccessKey(item);
    if (QMenu* menu = item->menu(); menu && !watched_.contains(menu)) {
      watched_.insert(menu);
      Watch(menu);
    }
  }

  QSet<QMenu*> watched_;
};

void OpenFirstMenu(QMenuBar* bar) {
  for (QAction* menu : bar->actions())
    if (menu->menu() && menu->isVisible() && menu->isEnabled()) {
      bar->setActiveAction(menu);
      return;
    }
}

// A Tab stop as the focus chain counts it.
bool TabStop(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); }

// The control a usable keyboard may go to: enabled and shown.
bool Usable(const QWidget* w) { return w && w->isEnabled() && w->isVisible(); }

// START, a child of the bottom row, itself a child of the central widget.
QWidget* StartButton(const TMainForm& form) {
  QWidget* central = form.centralWidget();
  QWidget* bottom = central ? central->findChild<QWidget*>("BottomPanel", Qt::FindDirectChildrenOnly) : nullptr;
  return bottom ? bottom->findChild<QPushButton*>("ExecuteButton", Qt::FindDirectChildrenOnly) : nullptr;
}

// The main window's rows as the eye reads them, top down; the rows inside
// each kept as the controls stand in them.
enum class Row { ToolBar, PageTabs, Page, PortArea, Bottom, Other };

struct Rows {
  QWidget* toolBar = nullptr;
  QWidget* pageTabs = nullptr;
  QWidget* pages = nullptr;
  QWidget* portArea = nullptr;
  QWidget* bottom = nullptr;

  // One walk up from `w`: the row it stands in, and the child of a laid-out
  // row (tool bar, bottom row) that holds it.
  std::pair<Row, QWidget*> Of(QWidget* w) const {
    for (QWidget* child = nullptr; w; child = w, w = w->parentWidget()) {
      if (w == toolBar) return {Row::ToolBar, child};
      if (w == bottom) return {Row::Bottom, child};
      if (w == pageTabs) return {Row::PageTabs, nullptr};
      if (w == portArea) return {Row::PortArea, nullptr};
      if (w == pages) return {Row::Page, nullptr};
    }
    return {Row::Other, nullptr};
  }
};

// The scroll area that holds the port panels.
QWidget* PortArea(const TMainForm& form) {
  for (QWidget* w = form.PortPanel[0]; w; w = w->parentWidget())
    if (qobject_cast<QScrollArea*>(w)) return w;
  return nullptr;
}

// A stop with the place it takes: its row, then its place in a laid-out
// row, then its place in the chain as it stood.
struct PlacedStop {
  Row row;
  int inRow;
  size_t inChain;
  QWidget* stop;
};

// The stop Tab would find next after `w` in the chain as it stands.
QWidget* NextStop(QWidget* w, const QWidget& window) {
  for (w = w->nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
    if (TabStop(w)) return w;
  return nullptr;
}

int PlaceInRow(const QWidget* row, QWidget* child) {
  return row && row->layout() && child ? row->layout()->indexOf(child) : 0;
}

// Tab goes through the window's rows top down, each row left to right: the
// tool bar, the page tabs, the page (the port area below the Flash Setting
// page's own rows), then START's row. The pages keep their own order. One
// walk over the chain, each stop placed by walking up its parents.
void ChainAsRead(TMainForm& form) {
  // Looked up among their parents' own children: a search of the whole
  // window (thousands of objects) costs start-up time.
  QWidget* central = form.centralWidget();
  if (!central) return;
  Rows rows;
  rows.toolBar = form.findChild<QToolBar*>("ToolBar", Qt::FindDirectChildrenOnly);
  auto* pages = central->findChild<QTabWidget*>("SettingPageControl", Qt::FindDirectChildrenOnly);
  rows.pages = pages;
  if (pages) rows.pageTabs = pages->tabBar();
  rows.portArea = PortArea(form);
  rows.bottom = central->findChild<QWidget*>("BottomPanel", Qt::FindDirectChildrenOnly);
  std::vector<PlacedStop> stops;
  for (QWidget* w = form.nextInFocusChain(); w && w != &form; w = w->nextInFocusChain()) {
    // A control whose keyboard goes to a part of it (the page tabs of the
    // pages) stands where that part does: Tab into its place goes there.
    QWidget* proxy = w->focusProxy();
    if (proxy ? !w->isAncestorOf(proxy) : !TabStop(w)) continue;
    const auto [row, child] = rows.Of(proxy ? proxy : w);
    const QWidget* laidOut = row == Row::ToolBar ? rows.toolBar : row == Row::Bottom ? rows.bottom : nullptr;
    stops.push_back({row, PlaceInRow(laidOut, child), stops.size(), w});
  }
  std::sort(stops.begin(), stops.end(), [](const PlacedStop& a, const PlacedStop& b) {
    return std::tie(a.row, a.inRow, a.inChain) < std::tie(b.row, b.inRow, b.inChain);
  });
  // Most stops follow each other already (the pages', the port panels'):
  // only the others are moved.
  for (size_t i = 1; i < stops.size(); ++i)
    if (NextStop(stops[i - 1].stop, form) != stops[i].stop) QWidget::setTabOrder(stops[i - 1].stop, stops[i].stop);
}

// The keyboard of the main window: a box or another window closing gives it
// back (to a modal dialog still open, else to the window the closed one
// belonged to, else to the main window); a control that loses it by being
// disabled (a busy hold, a run) gets it back when it is enabled again, and
// meanwhile it is on no control, so a barcode scan typed then lands in no
// port's edit (Qt hands it to the next control in the chain); Return and
// Enter press the main window's focused button as Space does. Keys as the
// window system brings them to a window pass its scan gate first: a scan's
// keys reach no button and no dialog.
class KeyboardWatch final : public QObject {
 public:
  explicit KeyboardWatch(TMainForm& form) : QObject(&form), form_(form), scans_(form) { setObjectName(kWatchName); }

  // After a box or a busy hold: the displaced control when it is back,
  // else START, else no control until the operator moves the keyboard.
  void Settle() {
    if (!displaced_) return;
    if (Usable(displaced_)) return GiveBack(displaced_);
    if (QWidget* start = StartButton(form_); Usable(start)) return GiveBack(start);
    Park();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType())
      return scans_.Arrived(static_cast<QWindow*>(watched), static_cast<QKeyEvent*>(event));
    switch (event->type()) {
      case QEvent::Hide: WindowHidden(watched); break;
      case QEvent::KeyPress: return ButtonKey(watched, static_cast<QKeyEvent*>(event));
      case QEvent::FocusOut: FocusLeft(watched); break;
      case QEvent::FocusIn: FocusCame(watched, static_cast<QFocusEvent*>(event)->reason()); break;
      case QEvent::EnabledChange:
        if (displaced_ && watched == displaced_ && Usable(displaced_)) GiveBack(displaced_);
        break;
      case QEvent::WindowActivate:
        if (watched == &form_ && displaced_) QTimer::singleShot(0, this, [this] { Settle(); });
        break;
      default: break;
    }
    return false;
  }

 private:
  bool InMainWindow(QObject* o) const {
    auto* w = qobject_cast<QWidget*>(o);
    return w && w != &form_ && w->window() == &form_;
  }

  void WindowHidden(QObject* watched) {
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || window == &form_) return;
    if (window->windowType() != Qt::Dialog && window->windowType() != Qt::Window) return;
    const QPointer<QWidget> owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QTimer::singleShot(0, this, [this, owner] { Return(owner); });
  }

  void Return(QWidget* owner) {
    if (!form_.isVisible()) return;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return;
    QWidget* next = QApplication::activeModalWidget();
    if (!next || !next->isVisible()) next = owner && owner->isVisible() ? owner : &form_;
    next->activateWindow();
  }

  // Return or Enter on a focused button of the main window (not a dialog's,
  // whose default button rules stay) presses it; a held key presses once.
  bool ButtonKey(QObject* watched, const QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !InMainWindow(watched)) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) return false;
    if (!button->isEnabled() || !button->hasFocus()) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
  }

  // A control disabled with the keyboard on it: the first of a chain of
  // them is the one to return to.
  void FocusLeft(QObject* watched) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!InMainWindow(w) || w->isEnabled() || giving_) return;
    if (!displaced_) displaced_ = w;
    landing_ = true;
    QTimer::singleShot(0, this, [this] { Park(); });
  }

  // The keyboard Qt moves on from a disabled control is the displacement's;
  // one the operator (or the program) moves ends the wait; the window's own
  // return of it on activation does not.
  void FocusCame(QObject* watched, Qt::FocusReason reason) {
    if (!displaced_ || giving_ || !InMainWindow(watched)) return;
    if (std::exchange(landing_, false) || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
      return;
    displaced_ = nullptr;
  }

  void Park() {
    landing_ = false;
    if (!displaced_) return;
    if (QWidget* now = form_.focusWidget(); now && now != displaced_) now->clearFocus();
  }

  void GiveBack(QWidget* to) {
    displaced_ = nullptr;
    landing_ = false;
    giving_ = true;
    to->setFocus(Qt::OtherFocusReason);
    giving_ = false;
  }

  TMainForm& form_;
  ScanKeyGate scans_;
  QPointer<QWidget> displaced_;
  bool landing_ = false, giving_ = false;
};

}  // namespace

QString WithAccessKey(const QString& caption) {
  if (caption.contains(u'&')) return caption;
  for (const KeyedCaption& k : kKeyedCaptions)
    if (caption == QLatin1String(k.caption)) return QString::fromLatin1(k.keyed);
  return caption;
}

void ReturnKeyboardAfterHold(TMainForm& form) {
  // The window's one watch, made by InstallKeyboardReach under this name.
  if (QObject* watch = form.findChild<QObject*>(kWatchName, Qt::FindDirectChildrenOnly))
    static_cast<KeyboardWatch*>(watch)->Settle();
}

void MarkAccessKeys(QMenuBar* bar) { (new AccessKeyWatch(bar))->Watch(bar); }

void InstallKeyboardReach(TMainForm& form) {
  MarkAccessKeys(form.menuBar());
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &form);
  f10->setObjectName("MenuBarKey");
  QObject::connect(f10, &QShortcut::activated, &form, [&form] { OpenFirstMenu(form.menuBar()); });
  if (QWidget* button = StartButton(form))
    button->setToolTip("Starts the run on the ticked ports. F9 puts the keyboard here from anywhere in the window; "
                       "Return or Space then starts the run.");
  auto* start = new QShortcut(QKeySequence(kStartKey), &form);
  start->setObjectName("StartKey");
  QObject::connect(start, &QShortcut::activated, &form, [&form] {
    if (QWidget* button = StartButton(form); Usable(button)) button->setFocus(Qt::ShortcutFocusReason);
  });
  ChainAsRead(form);
  qApp->installEventFilter(new KeyboardWatch(form));
  WatchWindowSystemKeys();
}
