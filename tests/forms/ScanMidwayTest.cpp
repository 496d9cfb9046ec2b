// What an operator does while a scan comes, and what stays of the scan:
// START or another port's edit clicked mid-scan, the box a fast scan's
// code opened, the menu an Alt chord opened closed again. Keys stamped as
// the window system stamps them.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <cstring>
#include <mutex>

#include "RecordingDialogs.h"
#include "ScanWindowFixture.h"
#include "TypedKeys.h"
#include "forms/widgets/LabeledEdit.h"
#include "results/DieSummaryRefresh.h"

namespace {

using namespace typed_keys;

std::string Text(const TLabeledEdit* edit) { return edit->text().toStdString(); }

// `text` is the first keys of `code`, or all of it.
bool PartOf(const std::string& code, const std::string& text) { return !text.empty() && code.rfind(text, 0) == 0; }

class ScanMidwayTest : public ScanWindowTest {
 protected:
  void SetUp() override {
    ScanWindowTest::SetUp();
    UseJobFolder();
    JobFileInSnEditMode(true);
    // The codes each drive was started with, as its worker gets them.
    SetRunWorker([this](PortWorker&, const RunStart& start) {
      std::lock_guard lock(startedLock_);
      startedWith_.emplace_back(PortDevInfo[start.port].sSN, PortDevInfo[start.port].sWWN);
    });
  }
  void TearDown() override {
    SetRunWorker(nullptr);
    ScanWindowTest::TearDown();
  }

  std::vector<std::pair<std::string, std::string>> StartedWith() {
    std::lock_guard lock(startedLock_);
    return startedWith_;
  }

  std::mutex startedLock_;
  std::vector<std::pair<std::string, std::string>> startedWith_;
};

// START clicked after a scan's first 2-9 keys into port 1's SN or WWN edit,
// the rest of the scan after the click: the run takes the edits as they
// were before the scan (no drive starts with a part of the code), the scan
// is spoilt and told, and nothing of it stays in the edit.
TEST_F(ScanMidwayTest, StartClickedMidScanTakesNoneOfIt) {
  TMainForm form;
  JobShown(form);
  SnEditMode(form);
  AP_INIState.EnBarCodeWWN = 1;
  AP_INIState.WWNBarCodeLength = 16;
  RecordingDialogs dialogs;
  const struct {
    bool wwn;
    std::string code;
  } edits[] = {{false, "YJ379910F7EE"}, {true, "5B70000000000ABC"}};
  for (const auto& e : edits) {
    for (size_t clickAt : {size_t{2}, size_t{6}, size_t{9}}) {
      SCOPED_TRACE(std::string(e.wwn ? "WWN" : "SN") + " edit, START clicked after " + std::to_string(clickAt) +
                   " keys");
      // The drives found again, ready for a run as before the last one.
      QTest::mouseClick(form.findChild<QPushButton*>("RefreshButton"), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.Timers.MsUntilNext(); }, 20000));
      PanelDieSummaryRefresher().WaitAll();
      auto* start = form.findChild<QPushButton*>("ExecuteButton");
      ASSERT_TRUE(QTest::qWaitFor([start] { return start->isEnabled(); }, 20000)) << "START stays disabled";
      for (int p = 0; p < 4; ++p) {
        form.PortLEdit[p]->clear();
        form.PortLEditWWN[p]->clear();
      }
      {
        std::lock_guard lock(startedLock_);
        startedWith_.clear();
      }
      TLabeledEdit* edit = e.wwn ? form.PortLEditWWN[0] : form.PortLEdit[0];
      QTest::mouseClick(edit, Qt::LeftButton);
      form.statusBar()->clearMessage();
      KeyStamp& at = TestKeyClock();
      at += 3000;
      QSignalSpy clicked(start, &QPushButton::clicked);
      for (size_t i = 0; i <= e.code.size(); ++i) {
        if (i == clickAt) {
          QTest::mouseClick(start, Qt::LeftButton);
          at += 8;
        }
        StampedStroke(i == e.code.size() ? '\r' : e.code[i], at, 2, nullptr, 2);
      }
      QTest::qWait(2 * kPersonGapMs);
      EXPECT_EQ(clicked.size(), 1) << "the click pressed no START";
      EXPECT_EQ(StartedWith().size(), 4u) << "the run started no drive";
      for (const auto& [sn, wwn] : StartedWith())
        EXPECT_FALSE(PartOf(e.code, e.wwn ? wwn : sn)) << "a drive started with \"" << (e.wwn ? wwn : sn)
                                                        << "\" of the scan " << e.code;
      EXPECT_EQ(Text(edit), "") << "the scan stayed in its edit";
      EXPECT_TRUE(Status(form).find("none of it was kept") != std::string::npos) << Status(form);
      QTest::qWait(kScanReadTimeMs);
    }
  }
}

}  // namespace

// Another port's SN edit clicked mid-scan (after 3, 8 or all 12 of its
// characters): the scan lands whole where it began, and the keyboard is
// then where the operator clicked, not where the code's check would send
// it, so the next scan lands there.
TEST_F(ScanMidwayTest, AnotherPortClickedMidScanHasTheKeyboardAfterIt) {
  TMainForm form;
  JobShown(form);
  SnEditMode(form);
  RecordingDialogs dialogs;
  auto& sn = form.PortLEdit;
  const std::string code = "YJ0000011111";
  const struct {
    size_t clickAt;
    size_t port;  // clicked
  } cases[] = {{3, 2}, {8, 3}, {12, 2}, {8, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.port + 1) + " clicked after " + std::to_string(c.clickAt) + " keys");
    for (TLabeledEdit* edit : sn) edit->clear();
    QTest::mouseClick(sn[0], Qt::LeftButton);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 3000;
    for (size_t i = 0; i <= code.size(); ++i) {
      if (i == c.clickAt) QTest::mouseClick(sn[c.port], Qt::LeftButton);
      StampedStroke(i == code.size() ? '\r' : code[i], at, 8, nullptr, 2);
    }
    QTest::qWait(2 * kPersonGapMs);
    EXPECT_EQ(Text(sn[0]), code);
    EXPECT_EQ(QApplication::focusWidget(), sn[c.port]) << "the keyboard is not where the operator clicked";
    QTest::qWait(kScanReadTimeMs);
    ScannerTypes("YJ0000022222");
    EXPECT_EQ(Text(sn[c.port]), "YJ0000022222") << "the next scan did not land where the operator clicked";
    EXPECT_EQ(Text(sn[0]), code);
  }
}

// Alt with F from a second keyboard mid-scan spoils the scan and opens the
// File menu; the operator reads the note and closes the menu with Escape
// (the keyboard stays on the menu bar): the note stays for its time.
TEST_F(ScanMidwayTest, TheNoteOfAScanAnAltChordSpoiltOutlastsItsMenu) {
  TMainForm form;
  SnEditClicked(form, 0);
  const std::string code = "YJ0000011111";
  KeyStamp& at = TestKeyClock();
  at += 3000;
  for (size_t i = 0; i <= code.size(); ++i) {
    if (i == 5) {
      StampedKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), at += 2);
      StampedKey(QEvent::KeyPress, 'F', Qt::AltModifier, "f", at += 2);
      StampedKey(QEvent::KeyRelease, 'F', Qt::AltModifier, "f", at += 2);
      StampedKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, QString(), at += 2);
    }
    StampedStroke(i == code.size() ? '\r' : code[i], at, 8, nullptr, 2);
  }
  ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; })) << "Alt+F opened no menu";
  const std::string note = Status(form);
  EXPECT_NE(note.find("none of it was kept"), std::string::npos) << note;
  // The operator reads the note, then closes the menu.
  at += kScanReadTimeMs;
  QWindow* menu = QApplication::activePopupWidget()->windowHandle();
  StampedKey(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), at, menu);
  StampedKey(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), at + kPersonHoldMs, menu);
  EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; })) << "Escape left the menu open";
  QTest::qWait(kPersonGapMs);
  EXPECT_EQ(Status(form), note) << "the note went with the menu";
}

// A scan 2 ms a key whose twelfth character fails the mask: the code's
// check opens its box, and the scan's next keys, which the window system
// sent to the main window the box now blocks, reach no window (Qt drops
// them) and no key comes after them. The box is closed unanswered all the
// same and named, and nothing of the scan stays; also with a person's key
// just before the scan.
TEST_F(ScanMidwayTest, ABoxAFastScanOpenedClosesThoughItsNextKeysReachNoWindow) {
  TMainForm form;
  SnEditClicked(form, 0);
  ProgramBoxes boxes(&form);
  TLabeledEdit* sn = form.PortLEdit[0];
  const std::string code = "YJ466735372G37";
  for (bool personBefore : {false, true}) {
    SCOPED_TRACE(personBefore ? "a person's key before" : "no key before");
    sn->clear();
    QTest::mouseClick(sn, Qt::LeftButton);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 3000;
    bool leftOpen = false, rejected = false;
    AtEachDialog rest([&](QWidget* dialog) {
      const QPointer<QDialog> box = qobject_cast<QDialog*>(dialog);
      for (size_t i = 12; i <= code.size(); ++i) DroppedStroke(i == code.size() ? '\r' : code[i], at, 2, 1);
      leftOpen = !WaitFor([&box] { return !box || !box->isVisible(); }, std::chrono::milliseconds(1500));
      if (leftOpen && box) box->close();
      rejected = box && box->result() == QDialog::Rejected;
    });
    if (personBefore) {
      StampedKey(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier, QString(), at);
      StampedKey(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier, QString(), at += kPersonHoldMs);
      at += 200;
    }
    for (size_t i = 0; i < 12; ++i) StampedStroke(code[i], at, 2, nullptr, 1);
    QTest::qWait(2 * kPersonGapMs);
    ASSERT_EQ(rest.Seen(), 1) << "the twelfth character opened no box";
    EXPECT_FALSE(leftOpen) << "the box the fast scan opened stayed open";
    EXPECT_TRUE(rejected) << "the box was answered";
    EXPECT_EQ(Text(sn), "");
    EXPECT_NE(Status(form).find("none of it was kept"), std::string::npos) << Status(form);
    EXPECT_NE(Status(form).find("(\"SN Format Fail, Please check it!\") was closed unanswered"), std::string::npos)
        << Status(form);
    QTest::qWait(kScanReadTimeMs);
  }
}
