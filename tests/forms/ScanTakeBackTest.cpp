// A scan the gate refused or spoilt takes back all it did: the edit's text
// and the keyboard's place (SN-edit mode moves it to the next port once a
// code is in); the keys that end it press nothing; a head a stall split off
// goes with the rest. Keys stamped as the window system stamps them.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <cstring>

#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "ScanWindowFixture.h"
#include "TypedKeys.h"
#include "forms/widgets/LabeledEdit.h"

namespace {

using namespace typed_keys;

// Port 1's code, the last character held across a stall until the window
// system repeats it: the scan is spoilt. Port 1's edit then has the
// keyboard again, so the operator's next scans land on ports 1, 2, 3.
TEST_F(ScanWindowTest, ASpoiltScanGivesTheKeyboardBackToItsEdit) {
  TMainForm form;
  JobShown(form);
  SnEditMode(form);
  auto& sn = form.PortLEdit;
  QTest::mouseClick(sn[0], Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), sn[0]);
  KeyStamp& at = TestKeyClock();
  at += 1000;
  const std::string first = "YJ1000000001";
  for (size_t i = 0; i + 1 < first.size(); ++i) StampedStroke(first[i], at, 8, nullptr, 2);
  at += 8;
  HeldAcrossAStall(first.back(), at, 1000, false);
  StampedStroke('\r', at, 8, nullptr, 2);
  QTest::qWait(2 * kPersonGapMs);
  EXPECT_EQ(sn[0]->text().toStdString(), "");
  EXPECT_TRUE(form.statusBar()->currentMessage().contains("Scan again")) << Status(form);
  EXPECT_EQ(QApplication::focusWidget(), sn[0]) << "the keyboard stayed where the spoilt scan moved it";
  QTest::qWait(kScanReadTimeMs);
  for (const std::string code : {"YJ1000000001", "YJ2000000002", "YJ3000000003"}) ScannerTypes(code);
  EXPECT_EQ(sn[0]->text().toStdString(), "YJ1000000001");
  EXPECT_EQ(sn[1]->text().toStdString(), "YJ2000000002");
  EXPECT_EQ(sn[2]->text().toStdString(), "YJ3000000003");
}

// The keyboard on START, or a box over the window, and a scan neither can
// take whose Return a stalled window system holds back 280-700 ms: the
// Return presses nothing and answers nothing, and the status line says
// so; a person's Return after the time to read it starts the run.
TEST_F(ScanWindowTest, TheReturnOfARefusedScanPressesNothing) {
  UseJobFolder();
  SetRunWorker([](PortWorker&, const RunStart&) {});
  TMainForm form;
  JobShown(form);
  QSignalSpy started(Start(form), &QPushButton::clicked);
  RecordingDialogs dialogs;
  for (int returnMs : {283, 350, 437, 700}) {
    SCOPED_TRACE(returnMs);
    PersonPresses(Qt::Key_F9);
    ASSERT_EQ(QApplication::focusWidget(), Start(form));
    form.statusBar()->clearMessage();
    ScannerTypes("YJ99887766", {.gapMs = 10, .returnMs = returnMs});
    EXPECT_EQ(started.size(), 0) << "the scan's Return started a run";
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("nothing was typed or pressed")) << Status(form);
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("went nowhere too")) << Status(form);
    QTest::qWait(kScanReadTimeMs);
  }
  for (int returnMs : {300, 600}) {
    SCOPED_TRACE(returnMs);
    QMessageBox box(QMessageBox::Question, "START", "Start the run?", QMessageBox::Yes | QMessageBox::No, &form);
    box.setDefaultButton(QMessageBox::Yes);
    bool answered = false;
    QObject::connect(&box, &QDialog::finished, [&answered] { answered = true; });
    box.show();
    QApplication::setActiveWindow(&box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == box.windowHandle(); }, 2000));
    ScannerTypes("YJ99887766", {.gapMs = 10, .returnMs = returnMs});
    EXPECT_FALSE(answered) << "the scan's Return answered the box";
    QTest::qWait(kScanReadTimeMs);
    PersonPresses(Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return answered; })) << "a person's Return after the scan";
  }
  PersonPresses(Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return started.size() == 1; })) << "a person's Return after the scan";
  SetRunWorker(nullptr);
}

// A spoilt scan's head, Shift, y, Shift, or "YJ" or "YJ99", split off by
// a stall of 120-480 ms goes with the rest, however the keys reach the
// program (idle before the rest, or the rest's first keys each coming
// after the time a key waits to be told): the edit is as it was.
TEST_F(ScanWindowTest, ASpoiltScansHeadSplitOffByAStallIsTakenBack) {
  TMainForm form;
  JobShown(form);
  TLabeledEdit* sn = form.PortLEdit[0];
  const struct {
    const char* head;
    int stallMs;
    int idleMs;     // the program free of keys that long before the rest comes
    int slowKeys;   // the rest's first keys that reach it 40 ms apart
  } cases[] = {
      {"Y", 121, 0, 0},  {"Y", 130, 300, 0}, {"Y", 130, 0, 3},    {"Y", 244, 300, 2},
      {"Y", 400, 0, 3},  {"YJ", 296, 0, 3},  {"YJ", 296, 400, 2}, {"YJ99", 480, 600, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + " then " + std::to_string(c.stallMs) + " ms, idle " + std::to_string(c.idleMs) +
                 ", slow " + std::to_string(c.slowKeys));
    QTest::mouseClick(sn, Qt::LeftButton);
    sn->setText("AB1z2CD");
    sn->setCursorPosition(3);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 2000;
    for (const char* k = c.head; *k; ++k) StampedStroke(*k, at, 6, nullptr, 2);
    if (c.idleMs) QTest::qWait(c.idleMs);
    at += c.stallMs;
    int slow = c.slowKeys;
    for (char k : std::string("88776655")) {
      StampedStroke(k, at, 6, nullptr, 2);
      if (slow-- > 0) QTest::qWait(40);
    }
    at += 6;
    HeldAcrossAStall('4', at, 1000, false);
    StampedStroke('\r', at, 6, nullptr, 2);
    QTest::qWait(2 * kPersonGapMs);
    EXPECT_EQ(sn->text().toStdString(), "AB1z2CD");
    EXPECT_EQ(sn->cursorPosition(), 3);
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
    QTest::qWait(kScanReadTimeMs);
  }
}

}  // namespace
