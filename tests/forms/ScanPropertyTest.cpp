// Scans generated from a seed, typed at the main window as the window
// system brings keys (stamped when pressed, through the window's own event
// path; no display server here, so the keys are the events Qt would make of
// them), judged by an oracle written from the rule alone: a scan goes whole
// into the edit that takes scans and had the keyboard at its first key, or
// nowhere; only a person's key presses a button or answers a box.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "RecordingDialogs.h"
#include "ScanSequences.h"
#include "TypedKeys.h"

namespace {

using namespace typed_keys;
using namespace scan_sequences;

constexpr int kSequences = 200;
constexpr unsigned kDefaultSeed = 20261217;

class ScanPropertyTest : public ScanSequenceTest {
 protected:
  // The sequence's keys, stamped as it says; the window gets them as it says.
  void Type(TMainForm& form, const Sequence& s) {
    KeyStamp& at = TestKeyClock();
    at += 3000;
    if (s.personBeforeMs > 0) {
      // End: types nothing, presses nothing.
      StampedKey(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier, QString(), at);
      StampedKey(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier, QString(), at + kPersonHoldMs);
      at += static_cast<KeyStamp>(s.personBeforeMs);
    }
    KeyStamp personUp = 0;  // the second keyboard's key is let go then
    const int personKey = s.personKey == '\r' ? int{Qt::Key_Return} : s.personKey == '\t' ? int{Qt::Key_Tab} : int{'Q'};
    const QString personText(QChar::fromLatin1(s.personKey));
    if (s.shownMs > 0) at += static_cast<KeyStamp>(s.shownMs);
    for (size_t i = 0; i <= s.code.size(); ++i) {
      if (i == s.midwayAt && s.midway != Midway::Nothing) {
        const std::string fault = Interrupt(form, s.midway);
        ASSERT_TRUE(fault.empty()) << fault;
      }
      if (i == s.personAt && s.personAt != 0) {
        StampedKey(QEvent::KeyPress, personKey, Qt::NoModifier, personText, at + 1);
        personUp = at + 1 + static_cast<KeyStamp>(s.personHoldMs);
      }
      if (i == s.altAt && s.altStallMs > 0) {
        // Alt held over the scanner's key, which comes with it.
        at += static_cast<KeyStamp>(s.altStallMs);
        StampedKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), at);
        StrokeKeys(s.code[i], at, 1, 1, [](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                          const QString& text, KeyStamp stamp) {
          StampedKey(type, key, modifiers | Qt::AltModifier, text, stamp);
        });
        StampedKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, QString(), at + 2);
        at += 2;
        continue;
      }
      if (i == s.altAt && s.altAt != 0) {
        StampedKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), at += 1);
        StampedKey(QEvent::KeyPress, 'F', Qt::AltModifier, "f", at += 1);
        StampedKey(QEvent::KeyRelease, 'F', Qt::AltModifier, "f", at += 1);
        StampedKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, QString(), at += 1);
      }
      const int gap = i == s.code.size() ? s.returnMs : s.gapsMs[i];
      if (personUp != 0 && personUp < at + static_cast<KeyStamp>(gap)) {
        StampedKey(QEvent::KeyRelease, personKey, Qt::NoModifier, personText, personUp);
        personUp = 0;
      }
      if (i == s.stallAt && s.stall != Stall::None) {
        if (s.stall == Stall::Program) WindowBusy(std::min(s.stallMs, 210));
        else at += static_cast<KeyStamp>(s.stallMs);
        if (s.stall == Stall::WindowSystemIdle) QTest::qWait(220);  // held keys go on as a person's meanwhile
      }
      // An open menu has the keyboard, as its grab gives it on the screen.
      QWidget* popup = QApplication::activePopupWidget();
      QWindow* to = popup ? popup->windowHandle() : nullptr;
      if (i == s.windowAt && s.windowAt != 0) {
        ASSERT_TRUE(OpenBarcodeWindow(form, s));
      }
      if (i >= s.windowAt && i < s.windowAt + s.lostKeys && s.windowAt != 0) {
        at += static_cast<KeyStamp>(s.gapsMs[i]);  // to no window of the program
      } else if (i == s.code.size()) {
        StampedStroke('\r', at, s.returnMs, to, 1);
      } else if (i == s.holdAt && s.holdAt != 0) {
        at += static_cast<KeyStamp>(s.gapsMs[i]);
        HeldAcrossAStall(s.code[i], at, s.holdMs, true);
      } else if (i == s.repeatAt && s.repeatAt != 0) {
        at += static_cast<KeyStamp>(s.gapsMs[i]);
        HeldAcrossAStall(s.code[i], at, 760, false);
      } else if (i >= s.longHoldAt && i < s.longHoldAt + static_cast<size_t>(s.longHoldKeys) && s.longHoldAt != 0) {
        StampedStroke(s.code[i], at, s.gapsMs[i], to, s.longHoldMs);
      } else {
        StampedStroke(s.code[i], at, s.gapsMs[i], to, 1);
      }
    }
    if (personUp != 0) StampedKey(QEvent::KeyRelease, personKey, Qt::NoModifier, personText, std::max(personUp, at + 1));
    if (s.secondScanMs > 0) {
      // Begun this soon after the first scan's Return, its code another.
      at += static_cast<KeyStamp>(s.secondScanMs - 8);
      std::string second = s.code;
      second.back() = second.back() == '0' ? '1' : '0';
      for (char c : second + "\r") StampedStroke(c, at, 8, nullptr, 1);
    }
  }

  // A person's key once the status line is read: Tab where it moves the
  // keyboard, else Shift. Its stamp tells the gate what the keys it holds
  // were, as the time gone by would.
  static void PersonAfter(TMainForm& form, bool tab) {
    KeyStamp& at = TestKeyClock();
    at += 1100;
    if (tab) return StampedStroke('\t', at, 0, nullptr, kPersonHoldMs);
    QWidget* popup = QApplication::activePopupWidget();
    QWindow* to = popup ? popup->windowHandle() : QGuiApplication::focusWindow();
    if (!to) to = form.windowHandle();  // the barcode window answered and gone
    StampedKey(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), at, to);
    StampedKey(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, QString(), at + kPersonHoldMs, to);
  }
};

TEST_F(ScanPropertyTest, EveryGeneratedScanLandsWholeOrNowhereAndPressesNothing) {
  TMainForm form;
  ReadyForScans(form);
  RecordingDialogs dialogs;
  const char* seedText = std::getenv("PELTRIX_SCAN_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : kDefaultSeed;
  std::mt19937 rng(seed);
  int failed = 0;
  // PELTRIX_SCAN_ALL: judge them all, not only up to the fifth broken.
  const bool all = std::getenv("PELTRIX_SCAN_ALL") != nullptr;
  for (int n = 0; n < kSequences && (all || failed < 5); ++n) {
    const Sequence s = Generate(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + " sequence " + std::to_string(n) + ": " + Describe(s));
    if (std::getenv("PELTRIX_SCAN_LIST")) std::fprintf(stderr, "%d: %s\n", n, Describe(s).c_str());
    if (const char* from = std::getenv("PELTRIX_SCAN_FROM"); from && n < std::atoi(from)) continue;
    Prepare(form, s);
    if (HasFatalFailure()) return;
    Type(form, s);
    if (HasFatalFailure()) return;
    // A person's Tab after a scan that landed; after one refused or spoilt,
    // the keyboard stays where the status line says the rescan will land.
    const bool tab = s.place != Place::BarcodeWindow && Oracle(s).scanLands && s.secondScanMs == 0;
    const QWidget* focus = QApplication::focusWidget();
    PersonAfter(form, tab);
    QApplication::processEvents();
    bool ok = Judge(form, s, tab, focus, true);
    // The rescan the status line asks for, once it is read.
    ok = RescanLandsWhereNamed(form, s, true, [](const std::string& code) {
           KeyStamp& at = TestKeyClock();
           at += 1100;
           for (char c : code + "\r") StampedStroke(c, at, 8, nullptr, 1);
           QTest::qWait(kPersonGapMs);
         }) && ok;
    if (!ok) ++failed;
  }
  EXPECT_EQ(failed, 0) << "sequences that broke the rule (the check stops at 5 unless PELTRIX_SCAN_ALL is set)";
}

}  // namespace
