#pragma once
// Keys as the window system brings them: to the window that has the
// keyboard (a box over the main window while one is open), through that
// window's own event path, with real time between them, as a person types
// them or as a barcode scanner does.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "forms/dialogs/QtDialogService.h"
#include "forms/main/ScanKeys.h"
#include "platform/DialogService.h"

namespace typed_keys {

// A person's keys come this far apart; the window hands a key on once it
// is known to be no scan's (30 ms after it came).
constexpr int kPersonGapMs = 150;
// A scanner's: 1-20 ms.
constexpr int kScannerGapMs = 8;

// One key pressed and let go (Shift pressed first for a capital).
inline void Stroke(char key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWindow* to = QGuiApplication::focusWindow();
  if (!to) return ADD_FAILURE() << "no window has the keyboard";
  if (std::isupper(static_cast<unsigned char>(key))) modifiers |= Qt::ShiftModifier;
  QTest::keyClick(to, key, modifiers);
}
inline void Stroke(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWindow* to = QGuiApplication::focusWindow();
  if (!to) return ADD_FAILURE() << "no window has the keyboard";
  QTest::keyClick(to, key, modifiers);
}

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

// A barcode scanner's keys: `code` a character each `gapMs`, then Return.
// Returns the longest gap the keys really had.
inline int64_t ScannerTypes(const std::string& code, int gapMs = kScannerGapMs) {
  QTest::qWait(kPersonGapMs);
  QElapsedTimer clock;
  clock.start();
  int64_t last = -1, longest = 0;
  auto next = [&] {
    while (last >= 0 && clock.elapsed() - last < gapMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int64_t at = clock.elapsed();
    if (last >= 0) longest = std::max(longest, at - last);
    last = at;
  };
  for (char c : code) {
    next();
    Stroke(c);
  }
  next();
  Stroke(Qt::Key_Return);
  QTest::qWait(kPersonGapMs);
  return longest;
}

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
