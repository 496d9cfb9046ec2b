// What a scan is, whatever comes with it: two scans close together and the
// rescan the status line asks for, a person's key held or an Alt chord from
// a second keyboard inside a scan, Refresh clicked mid-scan, the box a
// spoilt scan's keys opened. Keys stamped as the window system stamps them.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <cstring>

#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "ScanWindowFixture.h"
#include "TypedKeys.h"
#include "forms/widgets/LabeledEdit.h"
#include "results/DieSummaryRefresh.h"

namespace {

using namespace typed_keys;

// The port the status line names for the next scan (1-based), or 0.
int PortNamed(TMainForm& form) {
  const QRegularExpressionMatch m =
      QRegularExpression("keyboard is on port (\\d+)'s SN edit").match(form.statusBar()->currentMessage());
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

std::string Text(const TLabeledEdit* edit) { return edit->text().toStdString(); }

// Port 1's code lands; a second scan begun 5-71 ms after its Return (by
// the stamps) is refused, the keyboard on port 2's edit where SN-edit mode
// put it, and named; port 1 keeps its code, and the rescan lands on port 2.
TEST_F(ScanWindowTest, TheRescanAfterTwoScansCloseTogetherLandsOnTheNextPort) {
  TMainForm form;
  TLabeledEdit* first = SnEditClicked(form, 0);
  ProgramBoxes boxes(&form);
  auto& sn = form.PortLEdit;
  // A box the keys opened, still open half a second on, is closed here.
  bool leftOpen = false;
  AtEachDialog closer([&leftOpen](QWidget* box) {
    QTest::qWait(500);
    if (box && box->isVisible()) leftOpen = true, box->close();
  });
  for (int gapMs : {5, 11, 40, 71}) {
    SCOPED_TRACE(gapMs);
    for (TLabeledEdit* edit : sn) edit->clear();
    QTest::mouseClick(first, Qt::LeftButton);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 3000;
    for (char c : std::string("YJ0000000001\r")) StampedStroke(c, at, 8, nullptr, 2);
    at += static_cast<KeyStamp>(gapMs - 8);
    for (char c : std::string("YJ0000000002\r")) StampedStroke(c, at, 8, nullptr, 2);
    QTest::qWait(2 * kPersonGapMs);
    EXPECT_EQ(Text(sn[0]), "YJ0000000001");
    EXPECT_EQ(Text(sn[1]), "");
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("can again")) << Status(form);
    EXPECT_EQ(QApplication::focusWidget(), sn[1]) << "the keyboard is not where the next scan belongs";
    EXPECT_EQ(PortNamed(form), 2) << Status(form);
    QTest::qWait(kScanReadTimeMs);
    ScannerTypes("YJ0000000003");
    EXPECT_FALSE(std::exchange(leftOpen, false)) << "a box the rescan opened was left open";
    EXPECT_EQ(Text(sn[0]), "YJ0000000001");
    EXPECT_EQ(Text(sn[1]), "YJ0000000003");
    EXPECT_EQ(std::string(tbl_PortSN[0]), "YJ0000000001");
  }
}

// A scan's keys with a person's key among them, held 30-70 ms as a person
// holds one, over the scanner's next key (a letter, or its Return): the
// scan is not whole. Nothing of it stays, in plain mode as in SN-edit mode,
// the status line says so and names the port, where the rescan lands.
TEST_F(ScanWindowTest, APersonsHeldKeyInAScanSpoilsIt) {
  TMainForm form;
  JobShown(form);
  const struct {
    bool snEditMode;
    size_t at;  // the person's key pressed after this many characters
    int holdMs;
    int returnMs;
  } cases[] = {{false, 3, 30, 8},  {false, 7, 70, 8},  {false, 12, 50, 8}, {false, 12, 40, 30},
               {true, 3, 50, 8},   {true, 11, 30, 8},  {true, 12, 60, 8},  {true, 12, 40, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.snEditMode ? "SN-edit mode" : "plain mode") + ", after " + std::to_string(c.at) +
                 ", held " + std::to_string(c.holdMs) + " ms, Return " + std::to_string(c.returnMs) + " ms");
    if (c.snEditMode) SnEditMode(form);
    auto& sn = form.PortLEdit;
    for (TLabeledEdit* edit : sn) edit->clear();
    QTest::mouseClick(sn[1], Qt::LeftButton);
    form.statusBar()->clearMessage();
    const std::string code = "YJ0007011111";
    KeyStamp& at = TestKeyClock();
    at += 3000;
    KeyStamp personUp = 0;
    for (size_t i = 0; i <= code.size(); ++i) {
      if (i == c.at) {
        StampedKey(QEvent::KeyPress, 'Q', Qt::NoModifier, "q", at + 3);
        personUp = at + 3 + static_cast<KeyStamp>(c.holdMs);
      }
      const int gap = i == code.size() ? c.returnMs : 8;
      if (personUp && personUp < at + static_cast<KeyStamp>(gap)) {
        StampedKey(QEvent::KeyRelease, 'Q', Qt::NoModifier, "q", personUp);
        personUp = 0;
      }
      StampedStroke(i == code.size() ? '\r' : code[i], at, gap, nullptr, 2);
    }
    if (personUp) StampedKey(QEvent::KeyRelease, 'Q', Qt::NoModifier, "q", std::max(personUp, at + 1));
    QTest::qWait(2 * kPersonGapMs);
    for (size_t p = 0; p < 4; ++p) EXPECT_EQ(Text(sn[p]), "") << "port " << p + 1;
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
    EXPECT_EQ(PortNamed(form), 2) << Status(form);
    QTest::qWait(kScanReadTimeMs);
    ScannerTypes(code);
    EXPECT_EQ(Text(sn[1]), code);
  }
}

// Alt with a letter from a second keyboard during a scan types nothing:
// the scan is not whole (the scanner's keys meanwhile come with Alt) and
// is told; an Alt chord at an SN edit at rest types nothing either.
TEST_F(ScanWindowTest, AnAltChordTypesNothingIntoAnEditThatTakesScans) {
  TMainForm form;
  TLabeledEdit* sn = SnEditClicked(form, 0);
  const std::string code = "YJ0000011111";
  for (size_t chordAt : {size_t{3}, size_t{8}}) {
    SCOPED_TRACE(chordAt);
    sn->clear();
    QTest::mouseClick(sn, Qt::LeftButton);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 3000;
    for (size_t i = 0; i <= code.size(); ++i) {
      if (i == chordAt) {
        StampedKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), at += 2);
        StampedKey(QEvent::KeyPress, 'F', Qt::AltModifier | Qt::ShiftModifier, "F", at += 2);
        StampedKey(QEvent::KeyRelease, 'F', Qt::AltModifier, "F", at += 2);
        StampedKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, QString(), at += 2);
      }
      StampedStroke(i == code.size() ? '\r' : code[i], at, 8, nullptr, 2);
    }
    QTest::qWait(2 * kPersonGapMs);
    EXPECT_FALSE(sn->text().contains('F')) << Text(sn);
    EXPECT_EQ(Text(sn), "");
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
    QTest::qWait(kScanReadTimeMs);
  }
  sn->clear();
  KeyStamp& at = TestKeyClock();
  at += 3000;
  StampedKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), at);
  StampedKey(QEvent::KeyPress, 'X', Qt::AltModifier, "x", at += 100);
  StampedKey(QEvent::KeyRelease, 'X', Qt::AltModifier, "x", at += 60);
  StampedKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, QString(), at += 60);
  QTest::qWait(2 * kPersonGapMs);
  EXPECT_EQ(Text(sn), "") << "Alt+X typed";
}

// Refresh clicked after a scan's first 1-5 keys, the edit empty before:
// the scan is spoilt at once and told, and none of it lands anywhere.
TEST_F(ScanWindowTest, RefreshUnderAScanSpoilsItAtOnce) {
  TMainForm form;
  SnEditClicked(form, 0);
  auto& sn = form.PortLEdit;
  auto* refresh = form.findChild<QPushButton*>("RefreshButton");
  ASSERT_TRUE(refresh);
  const std::string code = "YJ0000000001";
  for (size_t clickAt : {size_t{1}, size_t{2}, size_t{5}}) {
    SCOPED_TRACE(clickAt);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.Timers.MsUntilNext(); }, 20000));
    PanelDieSummaryRefresher().WaitAll();
    for (TLabeledEdit* edit : sn) edit->clear();
    std::memset(tbl_PortSN, 0, sizeof tbl_PortSN);
    QTest::mouseClick(sn[0], Qt::LeftButton);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 3000;
    for (size_t i = 0; i <= code.size(); ++i) {
      if (i == clickAt) QTest::mouseClick(refresh, Qt::LeftButton);
      StampedStroke(i == code.size() ? '\r' : code[i], at, 8, nullptr, 2);
    }
    QTest::qWait(2 * kPersonGapMs);
    for (size_t p = 0; p < 4; ++p) {
      EXPECT_EQ(Text(sn[p]), "") << "port " << p + 1;
      EXPECT_EQ(std::string(tbl_PortSN[p]), "") << "port " << p + 1;
    }
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
    QTest::qWait(kScanReadTimeMs);
  }
}

// A person's key pressed as the twelfth of a scan in SN-edit mode: the
// code's check opens its box, and the scanner's next key, pressed with the
// person's still down, spoils the scan: the box closes unanswered and is
// named, nothing stays, and the rescan lands on the port named.
TEST_F(ScanWindowTest, ABoxASpoiltScansKeysOpenedClosesAndIsNamed) {
  TMainForm form;
  SnEditClicked(form, 0);
  ProgramBoxes boxes(&form);
  auto& sn = form.PortLEdit;
  KeyStamp& at = TestKeyClock();
  at += 3000;
  bool leftOpen = false;
  int result = -1;
  AtEachDialog rest([&](QWidget* dialog) {
    QPointer<QWidget> box = dialog;
    dialog->activateWindow();  // as a window manager gives a box shown the keyboard
    QApplication::processEvents();
    QObject::connect(static_cast<QDialog*>(dialog), &QDialog::finished, [&result](int r) { result = r; });
    const auto to = [&] { return box && box->isVisible() ? box->windowHandle() : form.windowHandle(); };
    StampedStroke('1', at, 5, to(), 2);
    StampedStroke('\r', at, 8, to(), 2);
    StampedKey(QEvent::KeyRelease, 'Q', Qt::NoModifier, "q", at + 20, to());
    QApplication::processEvents();
    leftOpen = box && box->isVisible();
    if (leftOpen) box->close();
  });
  for (char c : std::string("YJ000000000")) StampedStroke(c, at, 8, nullptr, 2);
  StampedKey(QEvent::KeyPress, 'Q', Qt::NoModifier, "q", at += 3);
  QTest::qWait(2 * kPersonGapMs);
  ASSERT_EQ(rest.Seen(), 1) << "the person's key opened no box";
  EXPECT_FALSE(leftOpen) << "the box the spoilt scan opened stayed open";
  EXPECT_EQ(result, QDialog::Rejected);
  for (size_t p = 0; p < 4; ++p) EXPECT_EQ(Text(sn[p]), "") << "port " << p + 1;
  const QString status = form.statusBar()->currentMessage();
  EXPECT_TRUE(status.contains("none of it was kept")) << status.toStdString();
  EXPECT_TRUE(status.contains("(\"SN Format Fail, Please check it!\") was closed unanswered")) << status.toStdString();
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == sn[0]; })) << "the keyboard is not on port 1";
  EXPECT_EQ(PortNamed(form), 1) << status.toStdString();
  QTest::qWait(kScanReadTimeMs);
  ScannerTypes("YJ0000000001");
  EXPECT_EQ(Text(sn[0]), "YJ0000000001");
}

// The keyboard on port 1, which holds a whole code, the cursor at its end:
// a scan there overruns it, its check's box opens, and the scan's next key
// spoils it. Port 1 keeps its code, the keyboard goes on to the next empty
// port (port 2 holds a code too: port 3), named, and the rescan lands
// there, not as more characters on a code already whole.
TEST_F(ScanWindowTest, ASpoiltScanInAWholeCodesEditGivesTheKeyboardToTheNextEmptyPort) {
  TMainForm form;
  JobShown(form);
  SnEditMode(form);
  ProgramBoxes boxes(&form);
  auto& sn = form.PortLEdit;
  sn[0]->setText("YJ0000000001");
  sn[1]->setText("YJ0000000002");
  QTest::mouseClick(sn[0], Qt::LeftButton);
  sn[0]->end(false);
  ASSERT_EQ(QApplication::focusWidget(), sn[0]);
  form.statusBar()->clearMessage();
  KeyStamp& at = TestKeyClock();
  at += 3000;
  const std::string code = "YJ0000000009";
  bool leftOpen = false;
  AtEachDialog rest([&](QWidget* dialog) {
    QPointer<QWidget> box = dialog;
    dialog->activateWindow();  // as a window manager gives a box shown the keyboard
    QApplication::processEvents();
    const auto to = [&] { return box && box->isVisible() ? box->windowHandle() : form.windowHandle(); };
    for (size_t i = 2; i <= code.size(); ++i) StampedStroke(i == code.size() ? '\r' : code[i], at, 8, to(), 2);
    QApplication::processEvents();
    leftOpen = box && box->isVisible();
    if (leftOpen) box->close();
  });
  // Known a scan at its fourth key (Shift counts), its first then typed.
  for (size_t i = 0; i < 2; ++i) StampedStroke(code[i], at, 8, nullptr, 2);
  QTest::qWait(2 * kPersonGapMs);
  ASSERT_EQ(rest.Seen(), 1) << "the thirteenth character opened no box";
  EXPECT_FALSE(leftOpen) << "the box the spoilt scan opened stayed open";
  EXPECT_EQ(Text(sn[0]), "YJ0000000001");
  EXPECT_EQ(Text(sn[1]), "YJ0000000002");
  EXPECT_EQ(std::string(tbl_PortSN[0]), "YJ0000000001");
  EXPECT_TRUE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == sn[2]; })) << "the keyboard is not on port 3";
  EXPECT_EQ(PortNamed(form), 3) << Status(form);
  QTest::qWait(kScanReadTimeMs);
  ScannerTypes(code);
  EXPECT_EQ(Text(sn[0]), "YJ0000000001");
  EXPECT_EQ(Text(sn[1]), "YJ0000000002");
  EXPECT_EQ(Text(sn[2]), code);
}

// A scan's key held about a second, until the window system repeats it
// (each repeat a release and a press at one stamp, Qt's repeat flag set or
// not), at any place in the code: the scan is not whole. No repeat is
// typed, no box is left open, and every edit is as it was.
TEST_F(ScanWindowTest, AKeyHeldInAScanTypesNoRepeat) {
  TMainForm form;
  JobShown(form);
  SnEditMode(form);
  ProgramBoxes boxes(&form);
  auto& sn = form.PortLEdit;
  bool leftOpen = false;
  AtEachDialog closer([&leftOpen](QWidget* box) {
    QTest::qWait(300);
    if (box && box->isVisible()) leftOpen = true, box->close();
  });
  const std::string code = "YJ9000000000";
  for (bool flagged : {false, true}) {
    for (size_t held = 1; held < code.size(); ++held) {
      SCOPED_TRACE(std::string(flagged ? "flagged" : "unflagged") + ", key " + std::to_string(held) + " held");
      for (TLabeledEdit* edit : sn) edit->clear();
      QTest::mouseClick(sn[0], Qt::LeftButton);
      form.statusBar()->clearMessage();
      KeyStamp& at = TestKeyClock();
      at += 3000;
      for (size_t i = 0; i < code.size(); ++i) {
        if (i == held) {
          HeldAcrossAStall(code[i], at, 999, flagged);
          at += 8;
        } else {
          StampedStroke(code[i], at, 8, nullptr, 2);
        }
      }
      StampedStroke('\r', at, 8, nullptr, 2);
      QTest::qWait(2 * kPersonGapMs);
      EXPECT_FALSE(std::exchange(leftOpen, false)) << "a box the held key's repeats opened was left open";
      for (size_t p = 0; p < 4; ++p) EXPECT_EQ(Text(sn[p]), "") << "port " << p + 1;
      EXPECT_TRUE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
      QTest::qWait(kScanReadTimeMs);
    }
  }
}

// A busy window system stamps a scanner's key as held 21-400 ms, and its
// release and the scanner's next press of the same key (the code's "00")
// with one ms, as it stamps a repeat. A key down less than the window
// system's repeat delay has not repeated: that press is the scanner's next,
// Qt's repeat flag set or not, and the code lands whole.
TEST_F(ScanWindowTest, AScannersNextPressStampedWithItsReleaseIsNoRepeat) {
  TMainForm form;
  JobShown(form);
  auto& sn = form.PortLEdit;
  const std::string code = "YJ5000000001";
  const size_t held = 4;  // this '0' held, the next pressed at its release's stamp
  for (bool flagged : {false, true}) {
    for (int holdMs : {21, 45, 120, 400}) {
      SCOPED_TRACE(std::string(flagged ? "flagged" : "unflagged") + ", held " + std::to_string(holdMs) + " ms");
      for (TLabeledEdit* edit : sn) edit->clear();
      QTest::mouseClick(sn[0], Qt::LeftButton);
      form.statusBar()->clearMessage();
      KeyStamp& at = TestKeyClock();
      at += 3000;
      for (size_t i = 0; i < code.size(); ++i) {
        const int key = code[i];
        const QString text(QChar::fromLatin1(code[i]));
        if (i == held) {
          StampedKey(QEvent::KeyPress, key, Qt::NoModifier, text, at += 8);
          StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, at += static_cast<KeyStamp>(holdMs));
        } else if (i == held + 1) {
          StampedKey(QEvent::KeyPress, key, Qt::NoModifier, text, at, nullptr, flagged);
          StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, at += 2);
        } else {
          StampedStroke(code[i], at, 8, nullptr, 2);
        }
      }
      StampedStroke('\r', at, 8, nullptr, 2);
      QTest::qWait(2 * kPersonGapMs);
      EXPECT_EQ(Text(sn[0]), code);
      EXPECT_FALSE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
      QTest::qWait(kScanReadTimeMs);
    }
  }
}

}  // namespace
