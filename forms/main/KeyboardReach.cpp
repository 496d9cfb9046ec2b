#include "forms/main/KeyboardReach.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QShortcut>
#include <QTimer>

#include "forms/main/MainForm.h"

namespace {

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

// When a window other than the main one hides and leaves no window active,
// the keyboard goes to a modal dialog still open, else to the window the
// closed one belonged to, else to the main window.
class FocusReturn final : public QObject {
 public:
  explicit FocusReturn(TMainForm& form) : QObject(&form), form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Hide) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || window == &form_) return false;
    if (window->windowType() != Qt::Dialog && window->windowType() != Qt::Window) return false;
    const QPointer<QWidget> owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QTimer::singleShot(0, this, [this, owner] { Return(owner); });
    return false;
  }

 private:
  void Return(QWidget* owner) {
    if (!form_.isVisible()) return;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return;
    QWidget* next = QApplication::activeModalWidget();
    if (!next || !next->isVisible()) next = owner && owner->isVisible() ? owner : &form_;
    next->activateWindow();
  }

  TMainForm& form_;
};

}  // namespace

QString WithAccessKey(const QString& caption) {
  if (caption.contains(u'&')) return caption;
  for (const KeyedCaption& k : kKeyedCaptions)
    if (caption == QLatin1String(k.caption)) return QString::fromLatin1(k.keyed);
  return caption;
}

void MarkAccessKeys(QMenuBar* bar) { (new AccessKeyWatch(bar))->Watch(bar); }

void InstallKeyboardReach(TMainForm& form) {
  MarkAccessKeys(form.menuBar());
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &form);
  f10->setObjectName("MenuBarKey");
  QObject::connect(f10, &QShortcut::activated, &form, [&form] { OpenFirstMenu(form.menuBar()); });
  qApp->installEventFilter(new FocusReturn(form));
}
