#include "forms/main/ScanKeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "forms/dialogs/QtDialogService.h"
#include "forms/widgets/LabeledEdit.h"

namespace {

constexpr int kScanNoteMs = 20000;
constexpr const char* kScanWentNowhere =
    "A scan came with the keyboard on no SN or WWN edit: nothing was typed or pressed. Click the port's SN or WWN "
    "edit, then scan again.";
// Short enough to be read whole in the status line of a window 1000 px wide.
constexpr const char* kScanCut =
    "A scan came that its SN or WWN edit could not take whole (disabled or refilled, a window opened, a key "
    "repeated): none of it was kept or pressed. Scan again.";
// A run begun at another window this soon after the key of a scan that
// ended is that scan's tail. A scan not yet ended can be held back longer:
// a window that opened mid-scan, and a stall of the window system as it
// showed; no person answers a window that opened under a scan sooner than
// kScanReadTime.
constexpr std::chrono::milliseconds kScanOpenedGap{500};
// A refused scan whose first keys a stall split off: they went on before
// it could be told, and may have pressed what had the keyboard.
constexpr const char* kScanHeadWentOn =
    "A scan came with the keyboard on no SN or WWN edit: its first %1 key(s), split off by a stall, went on as "
    "typed before they could be told from a person's; nothing more was typed or pressed. Click the port's SN or "
    "WWN edit, then scan again.";
constexpr const char* kScanGoesTo = " The keyboard is on %1.";
// What a window whose edit takes scans says of a scan it refused, in a line
// under its edit.
constexpr const char* kRefusalNotes[] = {
    "That scan began too soon: scan again.",       // Refusal::TooSoon
    "Another key came mid-scan: scan again.",      // Refusal::KeyOver
    "A key of that scan repeated: scan again.",    // Refusal::Repeated
    "Alt, Ctrl or Meta mid-scan: scan again.",     // Refusal::Chord
    "That scan was cut off: scan again.",          // Refusal::Cut
};
constexpr const char* kQuietKeyDropped = " A key pressed within a second after it went nowhere too.";
// A box or window the scan's keys opened (the edit's check of its text),
// closed by the spoil as its Escape would close it.
constexpr const char* kBoxClosed = " The box it opened (\"%1\") was closed unanswered.";
constexpr const char* kWindowClosed = " The window it opened (\"%1\") was closed unanswered.";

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

// A window a key's handler may open and a spoil closes: a box, a dialog,
// a window of its own; not a tip (the gate's own note) nor a menu.
bool ClosableWindow(const QWidget& w) {
  return w.isWindow() && (w.windowType() == Qt::Dialog || w.windowType() == Qt::Window);
}

// Tells `shown` of each window that shows.
class WindowShows final : public QObject {
 public:
  explicit WindowShows(std::function<void(QWidget&)> shown) : shown_(std::move(shown)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && ClosableWindow(*static_cast<QWidget*>(watched)))
      shown_(*static_cast<QWidget*>(watched));
    return false;
  }

 private:
  std::function<void(QWidget&)> shown_;
};

// A menu's item tip takes the status line while the pointer or the keyboard
// is on the item, and an empty one (none of the program's items has a tip)
// clears it, as the menu closes too: the note of a scan stays for its
// time. `noteShown`: the status line shows the note now.
class NoteOutlastsMenus final : public QObject {
 public:
  explicit NoteOutlastsMenus(std::function<bool()> noteShown) : noteShown_(std::move(noteShown)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    return event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty() &&
           noteShown_();
  }

 private:
  std::function<bool()> noteShown_;
};

// What the status line says of a window a spoil closed.
QString ClosedNote(const QWidget& window) {
  if (const auto* box = qobject_cast<const QMessageBox*>(&window))
    return QString::fromLatin1(kBoxClosed).arg(PlainBoxText(box->text()).replace(u'\n', u' '));
  return QString::fromLatin1(kWindowClosed).arg(window.windowTitle());
}

// Closed unanswered: a dialog refused (its Escape), another window closed.
void CloseUnanswered(QWidget& window) {
  if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->reject();
  else window.close();
}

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
void NoteInDialog(QWindow* window, const QWidget& main, const QString& why) {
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
  note->setText(why);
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

// The keys the gates hand on now, innermost last, with when each came.
using HandedOn = std::pair<const QEvent*, std::chrono::steady_clock::time_point>;
std::vector<HandedOn>& Delivering() {
  static std::vector<HandedOn> keys;
  return keys;
}

std::vector<HandedOn>::iterator DeliveringOf(const QEvent* event) {
  return std::find_if(Delivering().begin(), Delivering().end(), [event](const HandedOn& d) { return d.first == event; });
}

// A key on its way as the window system brought it, `came` then.
void SendOn(QWindow* window, QKeyEvent& key, std::chrono::steady_clock::time_point came) {
  Delivering().emplace_back(&key, came);
  QCoreApplication::sendEvent(window, &key);
  Delivering().erase(DeliveringOf(&key));
}

}  // namespace

std::chrono::steady_clock::time_point KeyCameAt(const QEvent& event) {
  const auto handedOn = DeliveringOf(&event);
  return handedOn != Delivering().end() ? handedOn->second : std::chrono::steady_clock::now();
}

namespace {

// The gates the window system's keys are told to.
std::vector<ScanKeyGate*>& Gates() {
  static std::vector<ScanKeyGate*> gates;
  return gates;
}

// Keys delivered that no window got for so long are forgotten.
constexpr size_t kKeysCameKept = 256;

// A dropped key in a run: never a Qt key code.
int DroppedKeyId(unsigned code) { return -2 - static_cast<int>(code & 0xFFFF); }

bool PressedWithin(KeyStamp from, KeyStamp at, std::chrono::milliseconds gap) {
  return at >= from && at - from <= static_cast<KeyStamp>(gap.count());
}

// As PressedWithin, but a key pressed while the key before was still down
// (stamped up to a scanner's hold before that key's release) counts too:
// Shift let go after the capital's next key was pressed, say.
bool PressedOnFrom(KeyStamp from, KeyStamp at, std::chrono::milliseconds gap) {
  return PressedWithin(from, at, gap) || (at < from && from - at <= static_cast<KeyStamp>(kScanKeyHold.count()));
}

}  // namespace

void WindowSystemKeyCame(const WindowSystemKey& key) {
  for (ScanKeyGate* gate : Gates()) gate->Came(key);
}

void ScanEditsRefilled() {
  for (ScanKeyGate* gate : Gates()) gate->EditsRefilled();
}

void ScanEditsRead() {
  for (ScanKeyGate* gate : Gates()) gate->EditsRead();
}

KeysDown::Press KeysDown::Pressed(KeyStamp at, int key, bool saidRepeat) {
  const bool atRelease = released_ && released_->key == key && releasedAt_ == at;
  Down pressed{key, at, false};
  if (atRelease) pressed = *released_;
  released_.reset();
  const auto down = std::find_if(down_.begin(), down_.end(), [key](const Down& d) { return d.key == key; });
  if (down != down_.end()) {
    pressed = *down;
    down_.erase(down);
  }
  // The window system repeats no Shift: a scanner's Shift let go and
  // pressed again for the next capital in one ms is two presses. Nor a key
  // down less than its repeat delay: that press is the key's next.
  const bool repeat = (atRelease || saidRepeat) && key != Qt::Key_Shift && at >= pressed.at &&
                      at - pressed.at >= static_cast<KeyStamp>(KeyRepeatDelay().count());
  if (!repeat) pressed = {key, at, false};
  if (down_.size() >= 16) down_.clear();  // releases that never came
  down_.push_back(pressed);
  repeatOfScan_ = repeat && pressed.scan;
  return repeat ? Press::Repeat : Press::First;
}

bool KeysDown::Released(KeyStamp at, int key) {
  const auto down = std::find_if(down_.begin(), down_.end(), [key](const Down& d) { return d.key == key; });
  if (down == down_.end()) {
    released_.reset();
    return false;
  }
  released_ = *down;
  releasedAt_ = at;
  down_.erase(down);
  return true;
}

void KeysDown::PressedInScan(int key) {
  for (Down& d : down_)
    if (d.key == key) d.scan = true;
  if (released_ && released_->key == key) released_->scan = true;  // its repeat's release came first
}

bool KeyRuns::Pressed(KeyStamp at, int key, bool shift) {
  if (Ended(at)) Reset();
  fast_ = keys_ > 0 && Within(at, scan_ ? kScanGoesOnGap : kScanKeyGap) ? fast_ + 1 : 1;
  ++keys_;
  last_ = at;
  if (!shift) {
    if (tapKey_ != 0) taps_ = 0;  // pressed over the key before: a person's roll
    tapKey_ = key == 0 ? -1 : key;
    tapAt_ = at;
  }
  scan_ = scan_ || fast_ >= kScanRunKeys;
  return scan_;
}

bool KeyRuns::Released(KeyStamp at, int key) {
  if (tapKey_ == 0 || key != tapKey_) return scan_;
  const bool tap = at >= tapAt_ && at - tapAt_ <= static_cast<KeyStamp>(kScanKeyHold.count());
  taps_ = tap ? taps_ + 1 : 0;
  tapKey_ = 0;
  scan_ = scan_ || taps_ >= kScanRunKeys;
  return scan_;
}

ScanKeyGate::ScanKeyGate(QMainWindow& window) : window_(window) {
  settle_.setSingleShot(true);
  settle_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&settle_, &QTimer::timeout, &window, [this] { Settle(); });
  showWatch_ = std::make_unique<WindowShows>([this](QWidget& shown) { WindowShown(shown); });
  tipWatch_ = std::make_unique<NoteOutlastsMenus>(
      [this] { return !shown_.isEmpty() && window_.statusBar()->currentMessage() == shown_; });
  window.installEventFilter(tipWatch_.get());
  Gates().push_back(this);
}

ScanKeyGate::~ScanKeyGate() {
  QObject::disconnect(editWatch_);
  Gates().erase(std::find(Gates().begin(), Gates().end(), this));
}

void ScanKeyGate::Came(const WindowSystemKey& key) {
  if (came_.size() >= kKeysCameKept) came_.pop_front();
  came_.push_back(key);
  // A scan's key (pressed or let go) while a box its keys opened is up: the
  // window system may have sent it to the window the box blocks, where Qt
  // drops it, and no later key may come to tell it. Looked for once Qt has
  // handled it.
  if (sending_ > 0 && trail_.scan && PressedWithin(scanAt_, key.at, kScanReadTime))
    QTimer::singleShot(kBusyLate, &settle_, [this, key] { LookForDropped(key); });
}

// `key` reached no window by now: Qt dropped it and the keys before it
// that no window got. They were the scan's, which cannot land whole (a
// release alone: its press went to no window of the program).
void ScanKeyGate::LookForDropped(const WindowSystemKey& key) {
  const auto same = std::find(came_.begin(), came_.end(), key);
  if (same == came_.end()) return;
  DropCame(runWindow_, same + 1);
  if (scanEdit_ && TrailOfRun()) {
    Spoil();
    lost_ = spoiled_ = true;
  }
  TellUntold(runWindow_);
}

// The keys delivered up to `end` that no window got.
void ScanKeyGate::DropCame(QWindow* window, std::deque<WindowSystemKey>::iterator end) {
  const std::vector<WindowSystemKey> dropped(came_.begin(), end);
  came_.erase(came_.begin(), end);
  for (const WindowSystemKey& k : dropped) Dropped(window, k);
}

bool ScanKeyGate::Arrived(QWindow* window, QKeyEvent* key) {
  if (DeliveringOf(key) != Delivering().end()) return false;
  const bool took = Arrive(window, key);
  TellUntold(window);
  return took;
}

bool ScanKeyGate::Arrive(QWindow* window, QKeyEvent* key) {
  TakeDropped(window, *key);
  const KeyKind kind = Classify(*key);
  // Qt takes any press stamped with the release before it (and that
  // release) for a repeat; a key held no longer than a scanner holds one
  // was pressed again.
  if (key->isAutoRepeat() && kind != KeyKind::Repeat) {
    QKeyEvent again(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                    key->nativeModifiers(), key->text(), false, key->count(), key->device());
    again.setTimestamp(key->timestamp());
    if (!Take(window, again, kind)) PassOn(window, again);
    return true;
  }
  return Take(window, *key, kind);
}

// The keys down, and what this one is to them.
ScanKeyGate::KeyKind ScanKeyGate::Classify(const QKeyEvent& key) {
  if (key.type() == QEvent::KeyPress)
    return keysDown_.Pressed(key.timestamp(), key.key(), key.isAutoRepeat()) == KeysDown::Press::Repeat
               ? KeyKind::Repeat
               : KeyKind::Plain;
  const bool pressSeen = keysDown_.Released(key.timestamp(), key.key());
  if (pressSeen && key.isAutoRepeat() && keysDown_.ReleasedAfterHold()) return KeyKind::Repeat;
  return pressSeen || key.isAutoRepeat() ? KeyKind::Plain : KeyKind::PressLost;
}

bool ScanKeyGate::Take(QWindow* window, const QKeyEvent& key, KeyKind kind) {
  const KeyStamp at = key.timestamp();
  if (closing_.key)
    ClosingMet(key.type() == QEvent::KeyPress && kind != KeyKind::Repeat,
               key.type() == QEvent::KeyRelease && key.key() == closing_.key->key(), at);
  // A key stamped after the run's gap: the keys held were a person's.
  if (!held_.empty() && runs_.Ended(at)) HandOnHeld();
  KeyLetGo(window, key);
  if (DeliberateKey(key)) {
    if (key.type() == QEvent::KeyPress) DeliberateInScan(window, at);
    HandOnHeld();
    runs_.Reset();
    scanDown_.clear();
    return PassOnDeliberate(window, key);
  }
  if (kind == KeyKind::Repeat && key.type() == QEvent::KeyPress && keysDown_.RepeatsScanKey()) {
    RepeatInScan(window, key, at);
    return true;
  }
  if (kind == KeyKind::Repeat && key.type() == QEvent::KeyPress) {
    if (RepeatOnTrail(window, key)) return true;
    // A key held until it repeats in the quiet after a refused scan: a
    // scanner's key a stall held down; the quiet goes on past its repeats.
    if (Quiet(key)) {
      QuietKeyDropped(at);
      return true;
    }
  }
  // A key let go whose press never came here (Qt drops the keys that come
  // as a barcode window hides between two questions): a key of its run,
  // which cannot go anywhere whole.
  if (kind == KeyKind::PressLost) {
    if (runs_.Ended(at)) BeginRun(window, at);
    if (TrailOfRun()) Spoil();
    lost_ = true;
    if (runs_.Pressed(at, 0, true)) HeldToScan();
    return false;
  }
  if (FirstPress(key)) {
    if (ClosingKey(key) && runs_.Closes(at)) {
      // Pressed over a key of the scan: a person's, which spoils it.
      if ((scanEdit_ || TrailOfRun()) && NotWhole(key)) {
        Close(window, key);
        return true;
      }
      // A second keyboard's Return or Tab can end a scan's run as its own
      // would: held back until it is let go, or until a key is pressed
      // while it is down.
      closing_ = {window, std::unique_ptr<QKeyEvent>(key.clone()), std::chrono::steady_clock::now()};
      ScanKeyPressed(key);
      WaitFor(kScanGoesOnGap);
      return true;
    }
    if (runs_.Ended(at)) BeginRun(window, at);
    if (runs_.Pressed(at, key.key(), key.key() == Qt::Key_Shift)) {
      HeldToScan();
      ScanKey(window, key);
      return true;
    }
    Hold(window, key);
    WaitFor(kScanKeyGap);
    return true;
  }
  if (ReleaseMadeScan(window, key, at)) return true;
  // A release or a held key's repeat: after the keys held, or with its scan.
  if (!held_.empty()) {
    Hold(window, key);
    if (runs_.Tapping()) WaitFor(kScanTapGap);  // the next key may be stamped that far on
    return true;
  }
  if (std::any_of(scanDown_.begin(), scanDown_.end(), [&key](const ScanKeyDown& d) { return d.key == key.key(); })) {
    ScanKey(window, key);
    return true;
  }
  return false;
}

// The scan's closing key goes into its edit (or nowhere, with the scan):
// the scan is whole, no later key is of it.
void ScanKeyGate::Close(QWindow* window, const QKeyEvent& key) {
  ScanKey(window, key);
  trail_ = {};
  runs_.Reset();
  closed_ = true;
  closedInEdit_ = scanEdit_ != nullptr;
  closedAt_ = key.timestamp();
  if (closedInEdit_) {
    quiet_ = false;
    Landed();
  }
  closedNote_.clear();
}

// The closing key held back, then `at` a key pressed (`press`), or it let go
// (`itsRelease`). A scanner lets its closing key go before it presses
// another: a key pressed at the scan's pace while it is down (a scanner's
// next key under a person's Return held down) leaves the scan no
// scanner's, and the closing key goes nowhere.
void ScanKeyGate::ClosingMet(bool press, bool itsRelease, KeyStamp at) {
  if (!press && !itsRelease) return;
  HeldKey closing = std::move(closing_);
  closing_ = {};
  if (!closing.to) return;
  if (itsRelease || runs_.Ended(at)) return Close(closing.to, *closing.key);
  Refused(Refusal::KeyOver);
  if (scanEdit_ || TrailOfRun()) Spoil();
  lost_ = spoiled_ = true;
  quietFrom_ = std::max(quietFrom_, static_cast<KeyStamp>(closing.key->timestamp()));
  TellNowhere(runWindow_ ? runWindow_.data() : closing.to.data(), kScanCut);
}

// A key of the scan pressed: down until it is let go.
void ScanKeyGate::ScanKeyPressed(const QKeyEvent& key) {
  if (scanDown_.size() >= 16) scanDown_.clear();  // releases that never came
  std::erase_if(scanDown_, [&key](const ScanKeyDown& d) { return d.key == key.key(); });
  scanDown_.push_back({key.key(), static_cast<KeyStamp>(key.timestamp())});
  keysDown_.PressedInScan(key.key());
}

// The first thing that spoilt this run's scan, for the window's note.
void ScanKeyGate::Refused(Refusal why) {
  if (refusal_ == Refusal::TooSoon) refusal_ = why;
}

// A key with Alt, Ctrl or Meta pressed while a scan comes: the scanner's
// keys come with it too (the modifiers are the window system's, whichever
// keyboard holds them), so the scan is not whole. Told at once; the scan's
// later keys go nowhere.
void ScanKeyGate::DeliberateInScan(QWindow* window, KeyStamp at) {
  if (!ScanOpen(at)) return;
  Refused(Refusal::Chord);
  Spoil();
  lost_ = spoiled_ = true;
  quietFrom_ = std::max(quietFrom_, at);
  TellNowhere(runWindow_ ? runWindow_.data() : window, kScanCut);
}

// Goes on at once; into an edit that takes scans it types nothing (a Qt
// edit types the text of a key with Alt), its shortcuts still work.
bool ScanKeyGate::PassOnDeliberate(QWindow* window, const QKeyEvent& key) {
  if (key.text().isEmpty() || !ScanEditAt(window)) return false;
  QKeyEvent bare(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                 key.nativeModifiers(), QString(), key.isAutoRepeat(), key.count(), key.device());
  bare.setTimestamp(key.timestamp());
  PassOn(window, bare);
  return true;
}

// A scan comes now: its run goes on at `at`, or keys are held that a
// scanner let go as it lets them go, or a trail of scanner's keys goes on.
bool ScanKeyGate::ScanOpen(KeyStamp at) const {
  if (runs_.Scan() && !closed_ && !runs_.Ended(at)) return true;
  if (!held_.empty() && runs_.Tapping() && !runs_.Ended(at)) return true;
  return trail_.edit && trail_.scan && TrailTapped(at) && PressedWithin(trail_.at, at, kScanEndGap);
}

// The scan's key pressed at `key` makes it no scanner's: another of its
// keys (Shift aside) is still down (pressed this scan: a release Qt dropped
// as a window closed leaves a key down here). A scanner lets each key go
// before it presses the next, however long a busy window system stamps
// its holds; a person's key among its keys is pressed while one of them is
// down, or held over the scanner's next press.
bool ScanKeyGate::NotWhole(const QKeyEvent& key) const {
  if (key.key() == Qt::Key_Shift) return false;
  return std::any_of(scanDown_.begin(), scanDown_.end(), [this, &key](const ScanKeyDown& d) {
    return d.key != key.key() && d.key != Qt::Key_Shift && keysDown_.IsDown(d.key) &&
           PressedWithin(d.at, key.timestamp(), kScanEndGap);
  });
}

// A scan not yet ended: its first keys held, or its keys going on within
// the gap a stall can split a scan by, and no closing key yet.
bool ScanKeyGate::ScanNotEnded() const {
  return !held_.empty() ||
         (runs_.Scan() && !closed_ && std::chrono::steady_clock::now() - scanCame_ <= kScanSplitGap);
}

// The window clears, refills or reads its edits under a scan not yet ended
// (its first keys held, or in its edit): none of it may land, and its held
// keys, the rest of its keys and its closing key (also one a stall held
// back) go nowhere. `takeBack`: what it typed leaves its edit (a rescan
// clears the edits itself). The rescan or the run moves the keyboard
// itself (a run leaves it on START), so no edit is named.
void ScanKeyGate::SpoilNotEnded(bool takeBack) {
  if (!ScanNotEnded()) return;
  for (const HeldKey& h : held_) quietFrom_ = std::max(quietFrom_, static_cast<KeyStamp>(h.key->timestamp()));
  const KeyStamp from = std::max(quietFrom_, scanAt_);
  Spoil(takeBack);
  quietFrom_ = from;
  lost_ = spoiled_ = true;
  namePlace_ = false;
  // Told already (a repeat spoilt it before): the port named is no more
  // where the rescan goes.
  const bool told = toldNowhere_;
  TellNowhere(runWindow_, kScanCut);
  if (told && !told_.isEmpty()) ShowTold(told_);
}

void ScanKeyGate::EditsRefilled() { SpoilNotEnded(false); }

// START takes the edits as they were before the scan.
void ScanKeyGate::EditsRead() { SpoilNotEnded(true); }

void ScanKeyGate::PassOn(QWindow* window, QKeyEvent& key) { SendOn(window, key, std::chrono::steady_clock::now()); }

// The keys the window system delivered before this one that no window got:
// Qt brings keys in the order they came, so those before it were dropped.
// A key it did not deliver (a test's, the program's own) tells nothing.
void ScanKeyGate::TakeDropped(QWindow* window, const QKeyEvent& key) {
  const bool press = key.type() == QEvent::KeyPress;
  const auto same = std::find_if(came_.begin(), came_.end(), [&key, press](const WindowSystemKey& k) {
    return k.press == press && k.code == key.nativeScanCode() && k.at == key.timestamp();
  });
  if (same == came_.end()) return;
  DropCame(window, same);
  came_.pop_front();  // this key's own
}

// A key no window got (Qt drops the keys that come while a window opens and
// none has the keyboard, or to a window a modal one blocks) is a key of its
// run all the same: that run cannot go anywhere whole, and what a scan of
// it typed is taken back.
void ScanKeyGate::Dropped(QWindow* window, const WindowSystemKey& key) {
  const int id = DroppedKeyId(key.code);
  if (closing_.key) ClosingMet(key.press, !key.press && key.code == closing_.key->nativeScanCode(), key.at);
  if (!key.press) {
    const bool wasScan = runs_.Scan();
    if (runs_.Released(key.at, id) && !wasScan) HeldToScan();
    return;
  }
  if (!held_.empty() && runs_.Ended(key.at)) HandOnHeld();
  if (runs_.Ended(key.at)) BeginRun(window, key.at);
  if (scanEdit_) Spoil();
  lost_ = spoiled_ = true;
  if (runs_.Pressed(key.at, id)) HeldToScan();
}

// A key pressed in a scan, repeated by the window system: the scan keeps
// nothing and neither does its tail. A scan's closing key repeated after
// it ended goes nowhere, unsaid.
void ScanKeyGate::RepeatInScan(QWindow* window, const QKeyEvent& key, KeyStamp at) {
  if (closed_ && ClosingKey(key)) return;
  if (!closed_ && scanEdit_) Spoil();
  if (runs_.Ended(at)) BeginRun(window, at);
  Refused(Refusal::Repeated);
  lost_ = spoiled_ = repeated_ = true;
  runs_.GoOnAsScan(at);
  ScanKey(window, key);
}

// A clear or refill of the scan's edit by other hands (a rescan) while its
// run comes: none of the scan may stay there.
void ScanKeyGate::WatchEdit() {
  QObject::disconnect(editWatch_);
  editChanged_ = false;
  if (scanEdit_)
    editWatch_ = QObject::connect(scanEdit_, &QLineEdit::textChanged, &window_, [this] {
      if (typing_) return;
      editChanged_ = true;
      // Cleared or refilled under a scan not yet ended (a rescan): the
      // scan is lost, and its closing key, held back by a stall, is no
      // person's either.
      if (runs_.Scan() && !closed_ && scanEdit_) {
        Spoil(false);
        TellNowhere(runWindow_, kScanCut);
      }
    });
}

// A key let go as a scanner lets it go, the last of enough such keys: the
// held keys and this one are a scan's.
bool ScanKeyGate::ReleaseMadeScan(QWindow* window, const QKeyEvent& key, KeyStamp at) {
  if (key.type() != QEvent::KeyRelease || key.isAutoRepeat()) return false;
  const bool wasScan = runs_.Scan();
  if (!runs_.Released(at, key.key()) || wasScan || held_.empty()) return false;
  HeldToScan();
  ScanKey(window, key);
  return true;
}

// Hands the held keys on as a person's once `gap` has gone by with no key
// that says otherwise.
void ScanKeyGate::WaitFor(std::chrono::milliseconds gap) {
  const auto wait = gap + std::chrono::milliseconds(1);
  settleLooks_ = 0;
  settleDue_ = std::chrono::steady_clock::now() + wait;
  settle_.start(wait);
}

// A run begun this soon after a scan's closing key is no code a scanner
// began: its first keys went to the window that key closed, which Qt drops
// once the next window shows. So is one begun at another window this soon
// after a scan's key, unless that scan ended in its edit (its Return may
// have opened the window), or within kScanReadTime when the scan had not
// ended: the window opened mid-scan, and the keys Qt dropped as it showed
// were the scan's. A run begun as soon after a scan a
// repeated key spoilt as a closing key may lag is that scan's tail.
void ScanKeyGate::BeginRun(QWindow* window, KeyStamp at) {
  const bool opened = (!(closed_ && closedInEdit_) && scanWindow_ && scanWindow_ != window &&
                       PressedWithin(scanAt_, at, closed_ ? kScanOpenedGap : kScanReadTime)) ||
                      HeadElsewhere(window, at);
  if (opened && scanEdit_) Spoil();  // what the scan typed before the window opened
  scanEdit_ = ScanEditAt(window);
  scanFocus_ = scanEdit_;
  putFocus_ = nullptr;
  WatchEdit();
  spoiled_ = false;
  runWindow_ = window;
  lost_ = closed_ && PressedWithin(closedAt_, at, kScanGoesOnGap);
  if (opened) lost_ = spoiled_ = true;
  openedUnder_ = opened;
  repeated_ = repeated_ && !closed_ && PressedWithin(scanAt_, at, kScanEndGap);
  if (repeated_) {
    lost_ = spoiled_ = true;
    runs_.GoOnAsScan(at);
  }
  closed_ = false;
  // A scan of its own, no tail of a Refresh's: the status line may name
  // where its rescan goes.
  if (!(quiet_ && PressedWithin(quietFrom_, at, kScanReadTime))) namePlace_ = true;
  const bool told = std::exchange(toldNowhere_, false);
  toldEdit_ = nullptr;
  refusal_ = Refusal::TooSoon;
  trailInRun_ = false;
  runAt_ = at;
  // Begun within kScanReadTime of a scan the gate refused or spoilt: that
  // scan's tail, however long a stall split it off, or a key no person
  // pressed on purpose. The status line says so once.
  if (quiet_ && PressedWithin(quietFrom_, at, kScanReadTime)) {
    lost_ = spoiled_ = true;
    if (told) QuietKeyDropped(at);
    toldNowhere_ = told;
  }
}

// Keys let go as a scanner lets them go, handed on as a person's at
// another window within kScanReadTime: the head of a scan too short to be
// told one, whose middle went to no window of the program while the window
// a run now begins at was mapping. That window opened under the scan.
bool ScanKeyGate::HeadElsewhere(QWindow* window, KeyStamp at) const {
  if (!handedTo_ || handedTo_ == window) return false;
  const bool handedTapped = handedOn_.count > 0 && handedOn_.tapped && handedOn_.key == 0 &&
                            PressedWithin(handedOn_.at, at, kScanReadTime);
  const bool trailTapped = trail_.edit && trail_.edit->window()->windowHandle() == handedTo_ && TrailTapped(at) &&
                           PressedWithin(trail_.at, at, kScanReadTime);
  return handedTapped || trailTapped;
}

void ScanKeyGate::Hold(QWindow* window, const QKeyEvent& key) {
  held_.push_back({window, std::unique_ptr<QKeyEvent>(key.clone()), std::chrono::steady_clock::now()});
}

// No later key said what the held ones are: once the gap has gone by with
// the window free to take keys, they are a person's.
void ScanKeyGate::Settle() {
  if (held_.empty() && !closing_.key) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - settleDue_ > kBusyLate && ++settleLooks_ < kSettleLooks) {
    settleDue_ = now + kBusyLate;
    settle_.start(kBusyLate);
    return;
  }
  if (closing_.key) ClosingMet(false, true, 0);
  HandOnHeld();
  TellUntold(runWindow_);
}

// Each key taken off before it goes on: a key that opens a box (Return on
// START) leaves the later ones to the keys that come meanwhile.
void ScanKeyGate::HandOnHeld() {
  while (!held_.empty()) {
    HeldKey first = std::move(held_.front());
    held_.pop_front();
    if (first.to) Deliver(first);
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
// has it now, whole, or nowhere: a key that finds the edit disabled or
// gone, or that came to a window opened since the scan began, takes back
// what the scan typed there.
void ScanKeyGate::ScanKey(QWindow* window, const QKeyEvent& key) {
  if (FirstPress(key)) {
    // A person's key among the scan's: held, or pressed over another.
    if ((scanEdit_ || TrailOfRun()) && NotWhole(key)) {
      Refused(Refusal::KeyOver);
      Spoil();
    }
    ScanKeyPressed(key);
  } else if (key.type() == QEvent::KeyRelease && !key.isAutoRepeat()) {
    std::erase_if(scanDown_, [&key](const ScanKeyDown& d) { return d.key == key.key(); });
  }
  scanCame_ = std::chrono::steady_clock::now();
  scanWindow_ = window;
  scanAt_ = key.timestamp();
  if (lost_) scanEdit_ = nullptr;
  // Cleared or refilled since the run began (a rescan): what the edit holds
  // is not the scan's.
  if (scanEdit_ && editChanged_) Spoil(false);
  // A key that comes while the handler of one before it still runs came
  // to the box that handler opened.
  if (scanEdit_ && (sending_ > 0 || (key.type() == QEvent::KeyPress && (!scanEdit_->isEnabled() || window != runWindow_)))) {
    Refused(Refusal::Cut);
    Spoil();
  }
  // The scan goes on from a key held until it repeated: a scanner's key a
  // stall held down, too few keys before it to be told a scan's.
  if (scanEdit_ && key.type() == QEvent::KeyPress && trail_.repeated && !trail_.scan &&
      TrailGoesOn(*scanEdit_, key.timestamp(), true)) {
    trail_.scan = true;
    Refused(Refusal::Repeated);
    Spoil();
  }
  if (scanEdit_) {
    const std::unique_ptr<QKeyEvent> copy(key.clone());
    // The operator put the keyboard elsewhere while the scan came (clicked
    // another port's edit): the code's check sends it on from the scan's
    // edit, but the next scan belongs where the operator put it.
    if (QWidget* focus = scanEdit_->window()->focusWidget(); focus != scanFocus_) putFocus_ = focus;
    IntoEdit(*scanEdit_, *copy, true, [this, &copy] { QCoreApplication::sendEvent(scanEdit_, copy.get()); });
    if (!scanEdit_) return;
    if (putFocus_ && putFocus_->isEnabled() && putFocus_->isVisible() && putFocus_->window()->focusWidget() != putFocus_)
      putFocus_->setFocus(Qt::OtherFocusReason);
    scanFocus_ = scanEdit_->window()->focusWidget();
    return;
  }
  if (key.type() != QEvent::KeyPress) return;
  if (TrailOfRun()) Spoil();  // its head went into an edit before the keyboard left it
  quiet_ = true;
  quietFrom_ = key.timestamp();
  TellNowhere(window, spoiled_ ? kScanCut : kScanWentNowhere);
}

// The run's keys go nowhere from now on; what its scan typed, in this run
// and in those before it the stalls split off, is taken back unless other
// hands have set the edit's text since, and the windows its keys opened
// are closed unanswered. A handler whose box was open goes on once the box
// closes (it may clear the edit or move the keyboard): the edit is put
// back after it.
void ScanKeyGate::Spoil(bool takeBack) {
  closing_ = {};  // goes nowhere
  if (takeBack && TrailOfRun()) {
    CloseOpened();
    const PutBack back{trail_.edit, trail_.from};
    if (sending_ > 0) backAfterKey_ = back;
    else TakeBack(back);
    untold_ = untold_ || !toldNowhere_;
  }
  trail_ = {};
  scanEdit_ = nullptr;
  spoiled_ = quiet_ = true;
  quietFrom_ = scanAt_;
}

// Once a scan: the status line, and a barcode window whose edit the scan
// reached after it began elsewhere.
void ScanKeyGate::TellNowhere(QWindow* window, const char* why) {
  TLabeledEdit* edit = ScanEditAt(window);
  if (edit && edit != toldEdit_) {
    toldEdit_ = edit;
    edit->RefuseScan(QString::fromLatin1(kRefusalNotes[static_cast<int>(refusal_)]));
  }
  untold_ = false;
  if (std::exchange(toldNowhere_, true)) return;
  told_ = NowhereText(why) + std::exchange(closedNote_, {});
  toldQuiet_ = false;
  ShowTold(told_);
  // A window whose edit takes scans says it in its own words.
  if (!edit) NoteInDialog(window, window_, told_);
}

void ScanKeyGate::ShowTold(const QString& text) {
  shown_ = text + PlaceNote();
  window_.statusBar()->showMessage(shown_, kScanNoteMs);
}

// Where the rescan the status line asks for will land: the edit that takes
// scans and has the keyboard now.
QString ScanKeyGate::PlaceNote() const {
  // No window active (a box just closed): the main window's gets it back.
  const QWidget* focus = QApplication::activeWindow() ? QApplication::focusWidget() : window_.focusWidget();
  const auto* edit = qobject_cast<const TLabeledEdit*>(focus);
  if (!namePlace_ || !edit || !edit->TakesScans() || !edit->isEnabled() || edit->ScanPlace().isEmpty()) return {};
  return QString::fromLatin1(kScanGoesTo).arg(edit->ScanPlace());
}

// A scan whole in its edit: a note of one before that went nowhere, still
// showing, would ask for a scan again that has come.
void ScanKeyGate::Landed() {
  if (!shown_.isEmpty() && window_.statusBar()->currentMessage() == shown_) window_.statusBar()->clearMessage();
  shown_.clear();
}

// A scan taken back is told, though no key of it is left to tell it (a
// box opened mid-scan took its tail, too short to be told a scan's).
void ScanKeyGate::TellUntold(QWindow* window) {
  if (std::exchange(untold_, false) && !toldNowhere_) TellNowhere(window, kScanCut);
}

// What the status line says of a scan that went nowhere: a head a stall
// split off went on as a person's keys, which nothing takes back.
QString ScanKeyGate::NowhereText(const char* why) const {
  const bool headWentOn = why == kScanWentNowhere && handedOn_.count > 0 && handedOn_.tapped &&
                          handedOn_.key == 0 && PressedWithin(handedOn_.at, runAt_, kScanSplitGap);
  return headWentOn ? QString::fromLatin1(kScanHeadWentOn).arg(handedOn_.count) : QString::fromLatin1(why);
}

void ScanKeyGate::TakeBack(const PutBack& back) {
  if (!back.edit) return;
  const bool typing = std::exchange(typing_, true);
  Restore(*back.edit, back.state);
  typing_ = typing;
  GiveKeyboardBack(back.edit);
  // The keyboard moved: the status line names where it is now.
  if (!shown_.isEmpty() && window_.statusBar()->currentMessage() == shown_) ShowTold(told_);
}

// The windows the trail's keys opened, innermost first: each exec()
// returns as its own loop goes on, the one that opened it first.
void ScanKeyGate::CloseOpened() {
  std::vector<QPointer<QWidget>> opened = trail_.opened;
  opened.insert(opened.end(), opening_.begin(), opening_.end());
  opening_.clear();
  trail_.opened.clear();
  QString note;
  for (auto w = opened.rbegin(); w != opened.rend(); ++w) {
    if (!*w || !(*w)->isVisible()) continue;
    note += ClosedNote(**w);
    CloseUnanswered(**w);
  }
  if (note.isEmpty()) return;
  closedNote_ += note;
  // Spoilt by a key let go, the scan may have no key left to tell it.
  if (!toldNowhere_) return TellNowhere(runWindow_, kScanCut);
  told_ += std::exchange(closedNote_, {});
  ShowTold(told_);
}

// A window shown while a key the gate put into an edit is handled: that
// key's.
void ScanKeyGate::WindowShown(QWidget& window) {
  if (sending_ == 0) return;
  opening_.emplace_back(&window);
  // The scan was spoilt while that key's handler was still opening it (a
  // key came to the window before the box blocked it): it closes too.
  if (backAfterKey_.edit) QTimer::singleShot(0, &settle_, [this] { CloseOpened(); });
  // A scan's key opened it before the scan's closing key: the scan's next
  // key spoils the scan and closes it. The window system may send them to
  // no window of the program while the box maps: once a closing key would
  // have come, the scan is spoilt all the same.
  if (trail_.scan && !closed_)
    QTimer::singleShot(kScanEndGap, &settle_, [this] {
      if (sending_ == 0 || !scanEdit_ || !TrailOfRun()) return;
      Spoil();
      lost_ = spoiled_ = true;
      TellUntold(runWindow_);
    });
}

// The keyboard back on the edit a spoilt scan began in, or where the next
// scan goes from there (SN-edit mode: a code whole in it sends it on to the
// next empty port's edit), so the rescan changes no code already whole.
void ScanKeyGate::GiveKeyboardBack(TLabeledEdit* edit) {
  if (TLabeledEdit* next = edit ? edit->NextScanEdit() : nullptr) edit = next;
  if (!edit || !edit->isEnabled() || !edit->isVisible() || edit->window()->focusWidget() == edit) return;
  edit->setFocus(Qt::OtherFocusReason);
}

// A press the gate would hand on as a person's within kScanReadTime of a
// scan it refused or spoilt: that scan's (its held-back Return, a repeat).
bool ScanKeyGate::Quiet(const QKeyEvent& key) const {
  return quiet_ && key.type() == QEvent::KeyPress && PressedWithin(quietFrom_, key.timestamp(), kScanReadTime);
}

// A scan that goes on from the dropped key lost it: it goes nowhere whole.
// The quiet lasts from the last key dropped: a scan's tail a stall split
// off, or a key held until it repeated, ends no sooner than its Return.
void ScanKeyGate::QuietKeyDropped(KeyStamp at) {
  if (at >= quietFrom_) quietFrom_ = at;
  lost_ = spoiled_ = true;
  if (std::exchange(toldQuiet_, true) || told_.isEmpty()) return;
  ShowTold(told_ + QString::fromLatin1(kQuietKeyDropped));
}

// A key on the trail held until the window system repeats it: its repeats
// go on the trail, so a scan that goes on from it takes them back too.
bool ScanKeyGate::RepeatOnTrail(QWindow* window, const QKeyEvent& key) {
  TLabeledEdit* edit = ScanEditAt(window);
  if (!edit || trail_.edit != edit || trail_.key != key.key() || StateOf(*edit) != trail_.left) return false;
  const std::unique_ptr<QKeyEvent> copy(key.clone());
  IntoEdit(*edit, *copy, false, [window, &copy] { SendOn(window, *copy, std::chrono::steady_clock::now()); });
  if (trail_.edit == edit) trail_.repeated = true;
  return true;
}

void ScanKeyGate::HandedOnPress(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Shift) return;  // held over its capital
  const KeyStamp at = key.timestamp();
  const bool goesOn =
      handedOn_.count > 0 && handedOn_.tapped && handedOn_.key == 0 && PressedWithin(handedOn_.at, at, kScanSplitGap);
  handedOn_ = {goesOn ? handedOn_.count + 1 : 1, key.key(), at, false};
}

// A person's key into an edit that takes scans goes on its trail: it may
// be a scan's first, handed on before its run was known. A closing key may
// end an entry, and no scan goes on past it.
void ScanKeyGate::Deliver(const HeldKey& held) {
  const QKeyEvent& key = *held.key;
  if (Quiet(key)) return QuietKeyDropped(key.timestamp());
  // Too few to be told a scan's, at a window that opened under a scan: no
  // person answers it that soon, they are that scan's tail (a barcode
  // window would take its last key for a code).
  if (key.type() == QEvent::KeyPress && (openedUnder_ || HeadElsewhere(held.to, key.timestamp()))) {
    lost_ = spoiled_ = quiet_ = true;
    quietFrom_ = std::max(quietFrom_, static_cast<KeyStamp>(key.timestamp()));
    return TellNowhere(held.to, kScanCut);
  }
  if (key.type() == QEvent::KeyPress) handedTo_ = held.to;
  const auto send = [&held] { SendOn(held.to, *held.key, held.came); };
  TLabeledEdit* edit = key.type() == QEvent::KeyPress ? ScanEditAt(held.to) : nullptr;
  if (edit && ClosingKey(key)) trail_ = {};
  if (!edit || ClosingKey(key)) {
    send();
    if (!edit && key.type() == QEvent::KeyPress) HandedOnPress(key);
    KeyLetGo(held.to, key);
    return;
  }
  IntoEdit(*edit, key, false, send);
}

ScanKeyGate::EditState ScanKeyGate::StateOf(const QLineEdit& edit) {
  return {edit.text(), edit.cursorPosition(), edit.selectionStart(), edit.selectionLength()};
}

// As it was, its selection too, the cursor at the end it was at.
void ScanKeyGate::Restore(QLineEdit& edit, const EditState& state) {
  edit.setText(state.text);
  if (state.selectionStart < 0 || state.selectionLength == 0)
    edit.setCursorPosition(state.cursor);
  else if (state.cursor == state.selectionStart)
    edit.setSelection(state.selectionStart + state.selectionLength, -state.selectionLength);
  else
    edit.setSelection(state.selectionStart, state.selectionLength);
}

// A key put into `edit` at `at` goes on from the trail when nothing else
// changed the edit since the trail's last key, and that key came within
// kScanEndGap (no person answers a scan that fast) or, for a scan's key,
// was a scan's not ended: the parts of a scan a stall split, however long.
bool ScanKeyGate::TrailGoesOn(TLabeledEdit& edit, KeyStamp at, bool scan) const {
  return trail_.edit == &edit && StateOf(edit) == trail_.left &&
         ((scan && trail_.lastScan) || PressedOnFrom(trail_.at, at, kScanEndGap) ||
          (TrailTapped(at) && PressedWithin(trail_.at, at, kScanSplitGap)));
}

// Each key on the trail (Shift aside) was let go as a scanner lets keys go:
// a scan's head however it was handed on, never a person's typing.
bool ScanKeyGate::TrailTapped(KeyStamp at) const {
  return trail_.tapped && (trail_.tapKey == 0 || trail_.tapScan || PressedWithin(trail_.tapAt, at, kScanKeyHold));
}

// A key pressed at `at` goes on from a scan not closed, its trail a
// scanner's keys so far: a stall split the scan's tail off into a run too
// short to be told a scan's. The key is the scan's: a repeat of it spoils
// the scan.
bool ScanKeyGate::ScanTrailTapped(KeyStamp at) const {
  return trail_.scan && TrailTapped(at) && PressedWithin(trail_.at, at, kScanSplitGap);
}

void ScanKeyGate::TrailLetGo(int key, KeyStamp at) {
  if (key != trail_.tapKey || key == 0) return;
  trail_.tapped = trail_.tapped && (trail_.tapScan || PressedWithin(trail_.tapAt, at, kScanKeyHold));
  trail_.tapKey = 0;
}

// The trail holds this run's scan: a scan's keys put there by this run or
// by the runs before it that this one goes on from, the edit as they left it.
// While a key is in the edit (its handler's box open) the edit is as the
// handler left it. A run that has no edit to go to (a menu or window took
// the keyboard while a stall of the window system held its keys back) is
// the tail of a scan whose head a stall split off into an edit this soon.
bool ScanKeyGate::TrailOfRun() const {
  if (!trail_.edit || !(scanEdit_ ? trail_.edit == scanEdit_ : PressedWithin(trail_.at, runAt_, kScanSplitGap)))
    return false;
  if (!trail_.scan && (scanEdit_ || !TrailTapped(runAt_))) return false;
  if (sending_ == 0 && StateOf(*trail_.edit) != trail_.left) return false;
  return trailInRun_ || trail_.lastScan || PressedWithin(trail_.at, runAt_, kScanEndGap) ||
         (TrailTapped(runAt_) && PressedWithin(trail_.at, runAt_, kScanSplitGap));
}

// `send` puts `key` into `edit`, a scan's (`scan`) or a person's.
void ScanKeyGate::IntoEdit(TLabeledEdit& edit, const QKeyEvent& key, bool scan, const std::function<void()>& send) {
  const KeyStamp at = key.timestamp();
  const bool goesOn = TrailGoesOn(edit, at, scan);
  // A release alone (a closed scan's Return let go) typed nothing: it
  // begins no trail a later spoil would put back.
  if (!goesOn && key.type() != QEvent::KeyPress) {
    const bool typing = std::exchange(typing_, true);
    send();
    typing_ = typing;
    return;
  }
  if (!goesOn) {
    trail_ = {};
    trail_.edit = &edit;
    trail_.from = StateOf(edit);
  } else if (!scan && key.type() == QEvent::KeyPress && ScanTrailTapped(at)) {
    keysDown_.PressedInScan(key.key());
  }
  const QPointer<TLabeledEdit> to = &edit;
  // Its handler may open a box and turn its loop: the key is the trail's
  // meanwhile.
  trail_.scan = trail_.scan || scan;
  trailInRun_ = true;
  const bool typing = std::exchange(typing_, true);
  ++sending_;
  send();
  --sending_;
  typing_ = typing;
  if (sending_ == 0) TakeBack(std::exchange(backAfterKey_, {}));
  if (!to) trail_ = {};
  if (!to || trail_.edit != to) {  // gone, or spoilt meanwhile
    if (sending_ == 0) opening_.clear();
    return;
  }
  if (sending_ == 0) {
    trail_.opened.insert(trail_.opened.end(), opening_.begin(), opening_.end());
    opening_.clear();
  }
  trail_.left = StateOf(edit);
  trail_.at = at;
  if (key.type() == QEvent::KeyPress) {
    trail_.key = key.key();
    trail_.keyDown = true;
  }
  if (key.type() != QEvent::KeyPress) {
    TrailLetGo(key.key(), at);
  } else if (key.key() != Qt::Key_Shift) {
    // Pressed over the key before: a person's roll, unless that key was a
    // scan's, let go as the stall that held it ended.
    if (trail_.tapKey != 0 && !trail_.tapScan) trail_.tapped = false;
    trail_.tapKey = key.key();
    trail_.tapAt = at;
    trail_.tapScan = scan;
  }
  // A person's keys before a scan (an End, a click's keys) say nothing of
  // how the scan's own keys are let go.
  if (scan && key.type() == QEvent::KeyPress) trail_.tapped = true;
  trail_.lastScan = scan;
}

// The trail's last key let go in its edit: a key held across a stall of
// the window system is let go as the keys after the stall come, and the
// trail goes on from then.
void ScanKeyGate::KeyLetGo(QWindow* window, const QKeyEvent& key) {
  if (key.type() != QEvent::KeyRelease) return;
  if (handedOn_.key != 0 && key.key() == handedOn_.key) {
    handedOn_.tapped = PressedWithin(handedOn_.at, key.timestamp(), kScanKeyHold);
    handedOn_.at = key.timestamp();
    handedOn_.key = 0;
  }
  if (trail_.edit) TrailLetGo(key.key(), key.timestamp());
  // Its own release: a later press of the same key, held until its run is
  // known, has not reached the edit.
  if (!trail_.edit || key.key() != trail_.key || !std::exchange(trail_.keyDown, false)) return;
  if (ScanEditAt(window) == trail_.edit && StateOf(*trail_.edit) == trail_.left && key.timestamp() >= trail_.at)
    trail_.at = key.timestamp();
}
