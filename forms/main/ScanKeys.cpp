#include "forms/main/ScanKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "forms/widgets/LabeledEdit.h"

namespace {

constexpr int kScanNoteMs = 20000;
constexpr const char* kScanWentNowhere =
    "A scan came with the keyboard on no SN or WWN edit: nothing was typed or pressed. Click the port's SN or WWN "
    "edit, then scan again.";

// Keys only a person presses on purpose: with Alt, Ctrl or Meta, or those
// keys themselves (Alt then a letter opens a menu: its Alt must come first).
bool DeliberateKey(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return true;
  switch (key.key()) {
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Control:
    case Qt::Key_Meta: return true;
    default: return false;
  }
}

// Where the window sends a key now: a grab, an open menu, else its focus.
QObject* KeyReceiverOf(QWindow* window) {
  if (QWidget* grab = QWidget::keyboardGrabber()) return grab;
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  return window->focusObject();
}

constexpr const char* kScanNoteName = "ScanNote";

// The note said again at the dialog the keys were typed in, under it (above
// it at the screen's foot), hiding none of it: the main window's status
// line may be behind the dialog.
void NoteInDialog(QWindow* window, const QWidget& main) {
  QWidget* dialog = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->windowHandle() == window) dialog = top;
  if (!dialog || dialog == &main || !dialog->isVisible()) return;
  auto* note = dialog->findChild<QLabel*>(kScanNoteName, Qt::FindDirectChildrenOnly);
  if (!note) {
    note = new QLabel(dialog, Qt::ToolTip);
    note->setObjectName(kScanNoteName);
    note->setWordWrap(true);
    note->setMargin(4);
    note->setPalette(QToolTip::palette());
    note->setFrameShape(QFrame::Box);
    auto* hide = new QTimer(note);
    hide->setSingleShot(true);
    QObject::connect(hide, &QTimer::timeout, note, &QWidget::hide);
  }
  note->setText(kScanWentNowhere);
  note->setFixedWidth(std::max(dialog->frameGeometry().width(), 320));
  note->adjustSize();
  const QRect frame = dialog->frameGeometry();
  QPoint at(frame.left(), frame.bottom() + 1);
  if (const QScreen* screen = dialog->screen(); screen && at.y() + note->height() > screen->availableGeometry().bottom())
    at.setY(frame.top() - note->height());
  note->move(at);
  note->show();
  if (auto* hide = note->findChild<QTimer*>()) hide->start(kScanNoteMs);
}

bool TakesScans(const QObject* o) {
  const auto* edit = qobject_cast<const TLabeledEdit*>(o);
  return edit && edit->TakesScans() && edit->isEnabled();
}

}  // namespace

bool KeyRuns::Pressed(KeyClock::time_point at) {
  keys_ = keys_ > 0 && at - last_ <= kScanKeyGap ? keys_ + 1 : 1;
  last_ = at;
  return Scan();
}

ScanKeyGate::ScanKeyGate(QMainWindow& window) : window_(window) {
  settle_.setSingleShot(true);
  QObject::connect(&settle_, &QTimer::timeout, &window, [this] { Settle(); });
}

ScanKeyGate::~ScanKeyGate() = default;

bool ScanKeyGate::Arrived(QWindow* window, QKeyEvent* key) {
  if (std::find(delivering_.begin(), delivering_.end(), key) != delivering_.end()) return false;
  const KeyClock::time_point now = KeyClock::now();
  // A run that ended while the window was busy: its keys go first.
  if (runs_.Ended(now)) HandOnHeld();
  if (DeliberateKey(*key)) {
    HandOnHeld();
    runs_.Reset();
    return false;
  }
  if (key->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
    if (runs_.Ended(now)) toldNowhere_ = false;
    if (runs_.Pressed(now)) {
      // The keys held so far are the scan's first.
      while (!held_.empty()) {
        HeldKey first = std::move(held_.front());
        held_.pop_front();
        if (first.to) ScanKey(first.to, *first.key);
      }
      ScanKey(window, *key);
      return true;
    }
    held_.push_back({window, std::unique_ptr<QKeyEvent>(key->clone())});
    settle_.start(kScanKeyGap + std::chrono::milliseconds(1));
    return true;
  }
  // A release or a held key's repeat: after the keys held, or with its scan.
  if (!held_.empty()) {
    held_.push_back({window, std::unique_ptr<QKeyEvent>(key->clone())});
    return true;
  }
  if (runs_.Scan() && !runs_.Ended(now)) {
    ScanKey(window, *key);
    return true;
  }
  return false;
}

void ScanKeyGate::Settle() {
  if (held_.empty()) return;
  if (runs_.Ended(KeyClock::now())) HandOnHeld();
  else settle_.start(1);
}

// Each key taken off before it goes on: a key that opens a box (Return on
// START) leaves the later ones to the keys that come meanwhile.
void ScanKeyGate::HandOnHeld() {
  while (!held_.empty()) {
    HeldKey first = std::move(held_.front());
    held_.pop_front();
    if (first.to) Deliver(first.to, *first.key);
  }
}

void ScanKeyGate::ScanKey(QWindow* window, const QKeyEvent& key) {
  if (TakesScans(KeyReceiverOf(window))) {
    const std::unique_ptr<QKeyEvent> copy(key.clone());
    Deliver(window, *copy);
    return;
  }
  if (key.type() != QEvent::KeyPress || std::exchange(toldNowhere_, true)) return;
  window_.statusBar()->showMessage(kScanWentNowhere, kScanNoteMs);
  NoteInDialog(window, window_);
}

void ScanKeyGate::Deliver(QWindow* window, QKeyEvent& key) {
  delivering_.push_back(&key);
  QCoreApplication::sendEvent(window, &key);
  delivering_.erase(std::find(delivering_.begin(), delivering_.end(), &key));
}
