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

// The note goes with its dialog: a window kept for its next showing (About)
// would leave it standing over the main window.
class NoteGoesWithDialog final : public QObject {
 public:
  explicit NoteGoesWithDialog(QLabel& note) : QObject(&note), note_(note) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) note_.hide();
    return false;
  }

 private:
  QLabel& note_;
};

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
    dialog->installEventFilter(new NoteGoesWithDialog(*note));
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

// The edit a key at `window` goes to when it takes scans, else none.
TLabeledEdit* ScanEditAt(QWindow* window) {
  auto* edit = window ? qobject_cast<TLabeledEdit*>(KeyReceiverOf(window)) : nullptr;
  return edit && edit->TakesScans() && edit->isEnabled() ? edit : nullptr;
}

bool ClosingKey(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Tab;
}

bool FirstPress(const QKeyEvent& key) { return key.type() == QEvent::KeyPress && !key.isAutoRepeat(); }

// A held key's timer that fires this late found the window busy: keys
// pressed meanwhile may still be on their way, so it looks again this much
// later, a few times at most.
constexpr std::chrono::milliseconds kBusyLate{10};
constexpr int kSettleLooks = 3;

}  // namespace

bool KeyRuns::Pressed(KeyStamp at) {
  keys_ = Ended(at) ? 1 : keys_ + 1;
  last_ = at;
  return Scan();
}

ScanKeyGate::ScanKeyGate(QMainWindow& window) : window_(window) {
  settle_.setSingleShot(true);
  settle_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&settle_, &QTimer::timeout, &window, [this] { Settle(); });
}

ScanKeyGate::~ScanKeyGate() = default;

bool ScanKeyGate::Arrived(QWindow* window, QKeyEvent* key) {
  if (std::find(delivering_.begin(), delivering_.end(), key) != delivering_.end()) return false;
  const KeyStamp at = key->timestamp();
  const bool lost = PressLost(*key);
  // A key stamped after the run's gap: the keys held were a person's.
  if (!held_.empty() && runs_.Ended(at)) HandOnHeld();
  if (DeliberateKey(*key)) {
    HandOnHeld();
    runs_.Reset();
    scanDown_.clear();
    return false;
  }
  // A key let go whose press never came here (Qt drops the keys that come
  // as a barcode window hides between two questions): a key of its run,
  // which cannot go anywhere whole.
  if (lost) {
    if (runs_.Ended(at)) BeginRun(window, at);
    lost_ = true;
    if (runs_.Pressed(at)) HeldToScan();
    return false;
  }
  if (FirstPress(*key)) {
    if (ClosingKey(*key) && runs_.Closes(at)) {
      ScanKey(window, *key);
      runs_.Reset();
      closed_ = true;
      closedAt_ = at;
      return true;
    }
    if (runs_.Ended(at)) BeginRun(window, at);
    if (runs_.Pressed(at)) {
      HeldToScan();
      ScanKey(window, *key);
      return true;
    }
    Hold(window, *key);
    settleLooks_ = 0;
    settleDue_ = std::chrono::steady_clock::now() + kScanKeyGap + std::chrono::milliseconds(1);
    settle_.start(kScanKeyGap + std::chrono::milliseconds(1));
    return true;
  }
  // A release or a held key's repeat: after the keys held, or with its scan.
  if (!held_.empty()) {
    Hold(window, *key);
    return true;
  }
  if (std::find(scanDown_.begin(), scanDown_.end(), key->key()) != scanDown_.end()) {
    ScanKey(window, *key);
    return true;
  }
  return false;
}

bool ScanKeyGate::PressLost(const QKeyEvent& key) {
  if (FirstPress(key)) {
    if (down_.size() >= 16) down_.clear();  // releases that never came
    down_.push_back(key.key());
    return false;
  }
  if (key.type() != QEvent::KeyRelease || key.isAutoRepeat()) return false;
  const auto down = std::find(down_.begin(), down_.end(), key.key());
  if (down == down_.end()) return true;
  down_.erase(down);
  return false;
}

// A run begun this soon after a scan's closing key is no code a scanner
// began: its first keys went to the window that key closed, which Qt drops
// once the next window shows.
void ScanKeyGate::BeginRun(QWindow* window, KeyStamp at) {
  scanEdit_ = ScanEditAt(window);
  lost_ = closed_ && at >= closedAt_ && at - closedAt_ <= static_cast<KeyStamp>(kScanGoesOnGap.count());
  closed_ = false;
  toldNowhere_ = false;
  toldEdit_ = nullptr;
}

void ScanKeyGate::Hold(QWindow* window, const QKeyEvent& key) {
  held_.push_back({window, std::unique_ptr<QKeyEvent>(key.clone())});
}

// No later key said what the held ones are: once the gap has gone by with
// the window free to take keys, they are a person's.
void ScanKeyGate::Settle() {
  if (held_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - settleDue_ > kBusyLate && ++settleLooks_ < kSettleLooks) {
    settleDue_ = now + kBusyLate;
    settle_.start(kBusyLate);
    return;
  }
  HandOnHeld();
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

// The keys held so far are the scan's first.
void ScanKeyGate::HeldToScan() {
  while (!held_.empty()) {
    HeldKey first = std::move(held_.front());
    held_.pop_front();
    ScanKey(first.to, *first.key);
  }
}

// Into the edit that had the keyboard at the scan's first key, whatever
// has it now, or nowhere.
void ScanKeyGate::ScanKey(QWindow* window, const QKeyEvent& key) {
  if (FirstPress(key)) {
    if (scanDown_.size() >= 16) scanDown_.clear();  // releases that never came
    scanDown_.push_back(key.key());
  } else if (key.type() == QEvent::KeyRelease && !key.isAutoRepeat()) {
    if (auto down = std::find(scanDown_.begin(), scanDown_.end(), key.key()); down != scanDown_.end())
      scanDown_.erase(down);
  }
  if (lost_) scanEdit_ = nullptr;
  if (scanEdit_ && scanEdit_->isEnabled()) {
    const std::unique_ptr<QKeyEvent> copy(key.clone());
    QCoreApplication::sendEvent(scanEdit_, copy.get());
    return;
  }
  if (key.type() == QEvent::KeyPress) TellNowhere(window);
}

// Once a scan: the status line, and a barcode window whose edit the scan
// reached after it began elsewhere.
void ScanKeyGate::TellNowhere(QWindow* window) {
  TLabeledEdit* edit = ScanEditAt(window);
  if (edit && edit != toldEdit_) {
    toldEdit_ = edit;
    edit->RefuseScan();
  }
  if (std::exchange(toldNowhere_, true)) return;
  window_.statusBar()->showMessage(kScanWentNowhere, kScanNoteMs);
  // A window whose edit takes scans says it in its own words.
  if (!edit) NoteInDialog(window, window_);
}

void ScanKeyGate::Deliver(QWindow* window, QKeyEvent& key) {
  delivering_.push_back(&key);
  QCoreApplication::sendEvent(window, &key);
  delivering_.erase(std::find(delivering_.begin(), delivering_.end(), &key));
}
