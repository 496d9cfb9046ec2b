#pragma once
// Keys as the window system brings them: to the window that has the
// keyboard (a box over the main window while one is open), through that
// window's own event path, stamped when they were pressed, as a person
// types them or as a barcode scanner does.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "EventWait.h"
#include "forms/dialogs/QtDialogService.h"
#include "forms/main/ScanKeys.h"
#include "forms/main/WindowSystemKeys.h"
#include "platform/DialogService.h"

namespace typed_keys {

// A person's keys come this far apart; the window hands a key on once it
// is known to be no scan's (30 ms after it came, when no key follows).
constexpr int kPersonGapMs = 150;
// A scanner's: 1-20 ms.
constexpr int kScannerGapMs = 8;
// A person holds a key down this long; a scanner lets it go at once.
constexpr int kPersonHoldMs = 60;

// One key pressed, held as a person holds it, and let go (Shift pressed
// first for a capital).
template <class Key>
void HeldStroke(Key key, Qt::KeyboardModifiers modifiers) {
  const QPointer<QWindow> to = QGuiApplication::focusWindow();
  if (!to) return ADD_FAILURE() << "no window has the keyboard";
  QTest::keyPress(to, key, modifiers);
  QTest::qWait(kPersonHoldMs);
  if (to) QTest::keyRelease(to, key, modifiers);
}
inline void Stroke(char key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  if (std::isupper(static_cast<unsigned char>(key))) modifiers |= Qt::ShiftModifier;
  HeldStroke(key, modifiers);
}
inline void Stroke(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { HeldStroke(key, modifiers); }

// A person's key: a pause before it, and time for it to reach its control.
// A key that opens a box returns when the box is closed.
template <class Key>
void PersonPresses(Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::qWait(kPersonGapMs);
  Stroke(key, modifiers);
  QTest::qWait(kPersonGapMs);
}

inline void PersonTypes(const std::string& text) {
  for (char c : text) PersonPresses(c);
}

// The clock the tests stamp their own keys with, as the window system
// stamps each key when it is pressed: far from QTest's, so that keys of the
// two never make one run.
inline KeyStamp& TestKeyClock() {
  static KeyStamp clock = 1'000'000'000;
  return clock;
}

// The window system's code of a key (8-255, as on X11).
inline unsigned KeyCode(int key) { return key < 0x80 ? static_cast<unsigned>(key) : 0x80u + (key & 0x7F); }

// A key event as the window system delivers it to the program, before Qt
// has it: an X11 key event through the program's own native event filter.
// Alone, it is a key Qt dropped (no window had the keyboard as it came).
inline void WindowSystemDelivers(QEvent::Type type, int key, KeyStamp at) {
  xcb_key_press_event_t event{};
  event.response_type = type == QEvent::KeyPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  event.detail = static_cast<xcb_keycode_t>(KeyCode(key));
  event.time = static_cast<xcb_timestamp_t>(at);
  WindowSystemKeyWatch().nativeEventFilter("xcb_generic_event_t", &event, nullptr);
}

// One key event stamped `at`, sent as the window system sends it: to the
// window with the keyboard now (or to `to`, a window that had it as the
// key came), through that window's own event path (a key let go after its
// press closed the last window goes nowhere), after the program's native
// event filter has seen it. `repeat`: Qt took it for a repeat.
inline void StampedKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text, KeyStamp at,
                       QWindow* to = nullptr, bool repeat = false) {
  if (!to) to = QGuiApplication::focusWindow();
  if (!to && type == QEvent::KeyRelease) return;
  if (!to) return ADD_FAILURE() << "no window has the keyboard";
  WindowSystemDelivers(type, key, at);
  QKeyEvent event(type, key, modifiers, KeyCode(key), 0, 0, text, repeat);
  event.setTimestamp(at);
  QCoreApplication::sendEvent(to, &event);
}

// A key pressed `gapMs` after the last one (stamped `at`) and let go
// `holdMs` later; a capital with Shift, a key of its own, pressed `gapMs`
// before it.
// `send` gets each key event of the stroke: type, key, modifiers, text, stamp.
template <class Send>
void StrokeKeys(char c, KeyStamp& at, int gapMs, int holdMs, Send send) {
  const bool upper = std::isupper(static_cast<unsigned char>(c));
  const Qt::KeyboardModifiers modifiers = upper ? Qt::ShiftModifier : Qt::NoModifier;
  int key = std::toupper(static_cast<unsigned char>(c));
  QString text(QChar::fromLatin1(c));
  if (c == '\r') key = Qt::Key_Return;
  if (c == '\t') key = Qt::Key_Tab;
  if (upper) send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), at += gapMs);
  send(QEvent::KeyPress, key, modifiers, text, at += gapMs);
  send(QEvent::KeyRelease, key, modifiers, text, at + holdMs);
  if (upper) send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, QString(), at + holdMs);
}

inline void StampedStroke(char c, KeyStamp& at, int gapMs, QWindow* to = nullptr, int holdMs = 0) {
  StrokeKeys(c, at, gapMs, holdMs, [to](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                        KeyStamp stamp) { StampedKey(type, key, modifiers, text, stamp, to); });
}

// A stroke the window system delivered and Qt dropped: no window had the
// keyboard as it came (one was opening).
inline void DroppedStroke(char c, KeyStamp& at, int gapMs, int holdMs = 0) {
  StrokeKeys(c, at, gapMs, holdMs, [](QEvent::Type type, int key, Qt::KeyboardModifiers, const QString&, KeyStamp stamp) {
    WindowSystemDelivers(type, key, stamp);
  });
}

// A key held down across a stall of the window system, as it delivers
// it: pressed at `at`, then released and pressed again at one stamp every
// 40 ms from 660 ms on (`flagged`: Qt took those for repeats), let go
// `heldMs` after its press.
inline void HeldAcrossAStall(char c, KeyStamp& at, int heldMs, bool flagged) {
  const int key = std::toupper(static_cast<unsigned char>(c));
  const QString text(QChar::fromLatin1(c));
  const KeyStamp pressed = at;
  StampedKey(QEvent::KeyPress, key, Qt::NoModifier, text, pressed);
  for (int ms = 660; ms < heldMs; ms += 40) {
    StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, pressed + ms, nullptr, flagged);
    StampedKey(QEvent::KeyPress, key, Qt::NoModifier, text, pressed + ms, nullptr, flagged);
  }
  StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, at = pressed + heldMs);
}

// The window busy (not taking keys) for `ms`, then its loop running once,
// where timers that came due meanwhile may fire before the keys pressed
// meanwhile arrive.
inline void WindowBusy(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  QCoreApplication::processEvents();
}

// How a scanner's keys are pressed, by their stamps, and when the window
// gets them.
struct ScanTiming {
  int gapMs = kScannerGapMs;  // between its characters' keys
  int returnMs = -1;          // its Return after its last character (-1: the gap)
  int busyAfter = -1;         // the window busy after this many characters...
  int busyMs = 80;            // ...for so long
};

// A barcode scanner's keys: `code` a character each `gapMs` (Shift its own
// key before a capital), then Return, all stamped so; the real time the
// window takes to get them must count for nothing.
inline void ScannerTypes(const std::string& code, ScanTiming t = {}) {
  if (!QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 2000))  // a window just shown
    return ADD_FAILURE() << "no window has the keyboard";
  KeyStamp& at = TestKeyClock();
  at += 1000;
  for (size_t i = 0; i < code.size(); ++i) {
    if (static_cast<int>(i) == t.busyAfter) WindowBusy(t.busyMs);
    StampedStroke(code[i], at, t.gapMs);
  }
  if (static_cast<int>(code.size()) == t.busyAfter) WindowBusy(t.busyMs);
  if (t.returnMs > t.gapMs) QTest::qWait(t.returnMs);  // late on the window too, its loop free meanwhile
  StampedStroke('\r', at, t.returnMs < 0 ? t.gapMs : t.returnMs);
  QTest::qWait(kPersonGapMs);
}

// A scan as a busy window system stamps it: its characters' keys pressed
// after the gaps of `gapsMs` in turn (the list repeated; a capital's Shift
// the same gap before it), each let go `holdMs` after its press, then
// Return `returnMs` after the last (-1: the next gap). The window gets them
// all at once.
struct SpreadScan {
  std::vector<int> gapsMs;
  int holdMs = 2;
  int returnMs = -1;
};

inline void ScannerTypesSpread(const std::string& code, const SpreadScan& s) {
  if (!QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 2000))
    return ADD_FAILURE() << "no window has the keyboard";
  KeyStamp& at = TestKeyClock();
  at += 1000;
  size_t k = 0;
  const auto gap = [&] { return s.gapsMs[k++ % s.gapsMs.size()]; };
  for (char c : code) StampedStroke(c, at, gap(), nullptr, s.holdMs);
  StampedStroke('\r', at, s.returnMs < 0 ? gap() : s.returnMs, nullptr, s.holdMs);
  QTest::qWait(kPersonGapMs);
}

// A person's keys `gapMs` apart by their stamps, each held `holdMs`, which
// the window gets all at once (it was busy while they were typed).
inline void PersonTypedWhileBusy(const std::string& text, int gapMs, int holdMs = kPersonHoldMs) {
  KeyStamp& at = TestKeyClock();
  at += 1000;
  for (char c : text) StampedStroke(c, at, gapMs, nullptr, holdMs);
}

using event_wait::WaitFor;

// A box answers no key in its first half second on the screen.
constexpr std::chrono::milliseconds kBoxReadTime{500};

// When each window showed, as the program's own rules for a box see it (an
// application's filter sees the Show before the box's own filters do): a
// test that types into a box before it could be read learns whether a
// loaded machine let it, and tries again where it did not.
class WindowShows : public QObject {
 public:
  WindowShows() { QCoreApplication::instance()->installEventFilter(this); }
  ~WindowShows() override { QCoreApplication::instance()->removeEventFilter(this); }
  WindowShows(const WindowShows&) = delete;
  WindowShows& operator=(const WindowShows&) = delete;

  // True while less than the box's read time went by since `window` showed.
  bool Unread(const QWidget* window) const {
    const auto shown = shown_.find(window);
    return shown != shown_.end() && std::chrono::steady_clock::now() - shown->second < kBoxReadTime;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
      shown_[watched] = std::chrono::steady_clock::now();
    return false;
  }

 private:
  std::map<const QObject*, std::chrono::steady_clock::time_point> shown_;
};

// Runs `act` once on each dialog that opens modally, as the operator would
// at the screen, while the code that opened it waits for its answer.
class AtEachDialog {
 public:
  explicit AtEachDialog(std::function<void(QWidget*)> act) : act_(std::move(act)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (busy_ || !dialog || dialog == last_ || !dialog->isVisible()) return;
      last_ = dialog;
      ++seen_;
      busy_ = true;
      act_(dialog);
      busy_ = false;
    });
    poll_.start(5);
  }
  int Seen() const { return seen_; }

 private:
  std::function<void(QWidget*)> act_;
  QTimer poll_;
  QPointer<QWidget> last_;
  bool busy_ = false;
  int seen_ = 0;
};

// The program's own boxes and choosers, shown without a screen as with
// one, while it lives.
class ProgramBoxes {
 public:
  explicit ProgramBoxes(QWidget* owner) : service_(owner) {
    service_.ShowWithoutScreen();
    platform::SetDialogService(&service_);
  }
  ~ProgramBoxes() { platform::SetDialogService(nullptr); }
  ProgramBoxes(const ProgramBoxes&) = delete;
  ProgramBoxes& operator=(const ProgramBoxes&) = delete;

 private:
  QtDialogService service_;
};

}  // namespace typed_keys
