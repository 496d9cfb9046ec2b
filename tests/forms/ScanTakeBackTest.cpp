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
#include <QMenuBar>
#include <QTest>
#include <cstring>

#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "ScanWindowFixture.h"
#include "TypedKeys.h"
#include "forms/dialogs/QtDialogService.h"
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
  EXPECT_EQ(Status(form).find("Scan again"), std::string::npos) << "the scans came, yet the status line asks again";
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
// after the time a key waits to be told): the edit is as it was. So does
// a scan whose few keys after the stall come stamped at once, as a stopped
// window system stamps them when it goes on, too few to be told a scan's
// before the last of them repeats.
TEST_F(ScanWindowTest, ASpoiltScansHeadSplitOffByAStallIsTakenBack) {
  TMainForm form;
  JobShown(form);
  TLabeledEdit* sn = form.PortLEdit[0];
  const struct {
    const char* head;
    int stallMs;
    int idleMs;     // the program free of keys that long before the rest comes
    int slowKeys;   // the rest's first keys that reach it 40 ms apart
    const char* rest = "88776655";  // before the key held until it repeats
    int gapMs = 6;  // between the rest's keys; 0: stamped at once, let go at once
    bool headHeld = false;  // the head's last key down through the stall, let go as it ends
    bool endBefore = false;  // a person's End, held 60 ms, 200 ms before the head
    const char* after = "";  // a scan's keys at once after the held key is let go
  } cases[] = {
      {"Y", 121, 0, 0},  {"Y", 130, 300, 0}, {"Y", 130, 0, 3},    {"Y", 244, 300, 2},
      {"Y", 400, 0, 3},  {"YJ", 296, 0, 3},  {"YJ", 296, 400, 2}, {"YJ99", 480, 600, 4},
      {"YJ82E111", 298, 0, 0, "3", 0},     {"YJ82E111", 298, 0, 1, "3", 0},
      {"YJ82E1113", 300, 300, 0, "", 0},   {"YJ82E11", 298, 0, 0, "13", 0},
      {"YJ82E111", 302, 0, 0, "3", 0, true}, {"YJ82E111", 302, 0, 0, "", 0, true},
      {"YJ2D", 389, 0, 0, "", 0, false, true},
      {"Y", 81, 0, 0, "J", 0, false, true, "EF7E13E4"},
      {"Y", 81, 0, 0, "J", 0, false, true, "214A0553"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endBefore ? "End, " : "") + c.head + (c.headHeld ? " its last held" : "") + " then " + std::to_string(c.stallMs) + " ms, idle " + std::to_string(c.idleMs) +
                 ", slow " + std::to_string(c.slowKeys) + ", then " + c.rest + " " + std::to_string(c.gapMs) +
                 " ms apart, then " + c.after);
    QTest::mouseClick(sn, Qt::LeftButton);
    sn->setText("AB1z2CD");
    sn->setCursorPosition(3);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 2000;
    if (c.endBefore) {
      StampedKey(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier, {}, at);
      StampedKey(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier, {}, at += 60);
      at += 200;
    }
    const std::string head = c.head;
    for (size_t i = 0; i + (c.headHeld ? 1 : 0) < head.size(); ++i) StampedStroke(head[i], at, 6, nullptr, 2);
    if (c.headHeld) {
      const int key = std::toupper(static_cast<unsigned char>(head.back()));
      const QString text(QChar::fromLatin1(head.back()));
      StampedKey(QEvent::KeyPress, key, Qt::NoModifier, text, at += 6);
      StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, at += c.stallMs);
    }
    if (c.idleMs) QTest::qWait(c.idleMs);
    if (!c.headHeld) at += c.stallMs;
    int slow = c.slowKeys;
    for (const char* k = c.rest; *k; ++k) {
      StampedStroke(*k, at, c.gapMs, nullptr, c.gapMs > 0 ? 2 : 0);
      if (slow-- > 0) QTest::qWait(40);
    }
    at += c.gapMs;
    HeldAcrossAStall('4', at, 1000, false);
    for (const char* k = c.after; *k; ++k) StampedStroke(*k, at, 6, nullptr, 2);
    StampedStroke('\r', at, 6, nullptr, 2);
    QTest::qWait(2 * kPersonGapMs);
    EXPECT_EQ(sn->text().toStdString(), "AB1z2CD");
    EXPECT_EQ(sn->cursorPosition(), 3);
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("none of it was kept")) << Status(form);
    QTest::qWait(kScanReadTimeMs);
  }
}

// SN-edit mode: port 1's code a character too long for the SN length. The
// character over opens the SN check's box from the edit's handler, and the
// rest of the scan comes to the box: that key held until the window system
// repeats it, or let go and, after a stall, one more character. The scan is
// spoilt: the box is closed unanswered, port 1's edit is as before (its
// text, selection and serial number) and has the keyboard, the status line
// says so, and the next scan lands on port 1.
// The window system stalled after a scan's head went into port 1's edit;
// meanwhile the File menu opened and took the keyboard, and the keys the
// stall held back come to the main window with no edit to go to: the head
// goes too, whole or nothing.
TEST_F(ScanWindowTest, AScansHeadIsTakenBackWhenAMenuTookTheKeyboardDuringAStall) {
  TMainForm form;
  TLabeledEdit* sn = SnEditClicked(form, 0);
  ASSERT_EQ(QApplication::focusWidget(), sn);
  sn->setText("AB1z2CD");
  sn->setSelection(2, 3);
  KeyStamp& at = TestKeyClock();
  at += 1000;
  for (char k : std::string("YJ9A")) StampedStroke(k, at, 6, nullptr, 2);
  QTest::qWait(100);
  EXPECT_EQ(sn->text().toStdString(), "ABYJ9ACD");  // the head went in
  form.menuBar()->setActiveAction(form.menuBar()->actions().first());
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
  at += 370;
  for (char k : std::string("8CE9EDD1")) StampedStroke(k, at, 0, form.windowHandle(), 0);
  StampedStroke('\r', at, 4, form.windowHandle(), 2);
  QTest::qWait(2 * kPersonGapMs);
  const std::string status = Status(form);
  if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
  EXPECT_EQ(sn->text().toStdString(), "AB1z2CD");
  EXPECT_EQ(sn->selectedText().toStdString(), "1z2");
  EXPECT_TRUE(QString::fromStdString(status).contains("none of it was kept")) << status;
}

// A box opened over the window mid-scan: the scan's head went into port
// 2's edit and comes out again; its tail, too few keys to be told a scan's
// by themselves, and its Return go to the box and answer nothing, though a
// stall of the window system held them back half a second. The status line
// says the scan was not kept, though no key of the tail told it.
TEST_F(ScanWindowTest, AScanABoxCutShortIsToldThoughItsTailIsNoScan) {
  const struct {
    const char* head;
    const char* tail;
    int tailMs;    // after the head's last key
    int returnMs;  // after the tail's last key
  } cases[] = {
      {"YJ67F", "884", 200, 340},
      {"YJ26FCA820D", "A", 530, 56},
      {"YJ26FCA820D", "A", 900, 56},
  };
  TMainForm form;
  TLabeledEdit* sn = SnEditClicked(form, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + " then " + c.tail + " " + std::to_string(c.tailMs) + " ms later");
    sn->clear();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == form.windowHandle(); }, 2000));
    QTest::mouseClick(sn, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), sn);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 2000;
    for (const char* k = c.head; *k; ++k) StampedStroke(*k, at, 8, nullptr, 2);
    QTest::qWait(100);
    EXPECT_EQ(sn->text().toStdString(), c.head);  // the head went in
    auto* box = new QMessageBox(QMessageBox::Question, "START", "Start the run?", QMessageBox::Yes | QMessageBox::No,
                                &form);
    bool answered = false;
    QObject::connect(box, &QDialog::finished, [&answered] { answered = true; });
    box->show();
    box->activateWindow();
    QApplication::setActiveWindow(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }, 2000));
    at += c.tailMs;
    for (const char* k = c.tail; *k; ++k) StampedStroke(*k, at, 7, box->windowHandle(), 0);
    at += c.returnMs;
    StampedStroke('\r', at, 0, box->windowHandle(), 2);
    QTest::qWait(2 * kPersonGapMs);
    const std::string status = Status(form);
    delete box;
    EXPECT_FALSE(answered) << "the box was answered";
    EXPECT_EQ(sn->text().toStdString(), "");
    EXPECT_EQ(std::string(tbl_PortSN[1]), "");
    EXPECT_NE(status.find("none of it was kept"), std::string::npos) << "the status line says \"" << status << "\"";
  }
}

TEST_F(ScanWindowTest, ABoxASpoiltScanOpenedIsClosedUnanswered) {
  TMainForm form;
  JobShown(form);
  SnEditMode(form);
  ProgramBoxes boxes(&form);
  auto& sn = form.PortLEdit;
  const struct {
    const char* before;  // port 1's text, all of it selected
    const char* code;
    bool repeat;  // the character over held until it repeats, else one more after a stall
  } cases[] = {
      {"", "YJ100000000123", false},
      {"YJ0000000000", "YJ100000000123", false},
      {"", "YJ10000000012", true},
      {"YJ0000000000", "YJ10000000012", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("before \"") + c.before + "\", " + c.code + (c.repeat ? ", repeat" : ", stall"));
    for (TLabeledEdit* edit : sn) edit->clear();
    sn[0]->setText(c.before);
    QTest::mouseClick(sn[0], Qt::LeftButton);
    sn[0]->selectAll();
    ASSERT_EQ(QApplication::focusWidget(), sn[0]);
    form.statusBar()->clearMessage();
    const std::string code = c.code;
    constexpr size_t kOver = 12;  // the SN length
    KeyStamp& at = TestKeyClock();
    at += 2000;
    // The rest of the scan, at the box while the handler waits for it.
    QPointer<QWidget> box;
    bool leftOpen = false;
    int result = -1;
    AtEachDialog rest([&](QWidget* dialog) {
      box = dialog;
      dialog->activateWindow();  // as a window manager gives a box shown the keyboard
      QApplication::processEvents();
      QObject::connect(static_cast<QDialog*>(dialog), &QDialog::finished, [&result](int r) { result = r; });
      // Where the window system sends a key: the box while it is open.
      const auto to = [&] { return box && box->isVisible() ? box->windowHandle() : form.windowHandle(); };
      const int key = code[kOver];
      const QString text(QChar::fromLatin1(code[kOver]));
      const KeyStamp pressed = at;
      if (c.repeat) {
        for (int ms = 660; ms < 1000; ms += 40) {
          StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, pressed + ms, to());
          StampedKey(QEvent::KeyPress, key, Qt::NoModifier, text, pressed + ms, to());
        }
        StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, at = pressed + 1000, to());
      } else {
        StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, text, pressed + 2, to());
        at += 300;
        for (size_t i = kOver + 1; i < code.size(); ++i) StampedStroke(code[i], at, 8, to(), 2);
      }
      StampedStroke('\r', at, 8, to(), 2);
      QApplication::processEvents();
      leftOpen = box && box->isVisible();
      if (leftOpen) static_cast<QDialog*>(dialog)->reject();  // the test goes on
    });
    for (size_t i = 0; i < kOver; ++i) StampedStroke(code[i], at, 8, nullptr, 2);
    StampedKey(QEvent::KeyPress, code[kOver], Qt::NoModifier, QString(QChar::fromLatin1(code[kOver])), at += 8);
    QTest::qWait(2 * kPersonGapMs);
    ASSERT_EQ(rest.Seen(), 1) << "the character over opened no box";
    EXPECT_FALSE(leftOpen) << "the box the spoilt scan opened stayed open";
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(sn[0]->text().toStdString(), c.before);
    EXPECT_EQ(std::string(tbl_PortSN[0]), c.before);
    EXPECT_EQ(sn[1]->text().toStdString(), "");
    // A whole code put back sends the keyboard on to the next empty port,
    // where the rescan lands; an empty edit keeps it.
    const bool whole = *c.before != '\0';
    TLabeledEdit* next = whole ? sn[1] : sn[0];
    if (!whole) {
      EXPECT_EQ(sn[0]->selectedText().toStdString(), c.before);
    }
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == next; })) << "the keyboard is not where the next scan belongs";
    const std::string status = Status(form);
    EXPECT_NE(status.find("none of it was kept"), std::string::npos) << status;
    EXPECT_NE(status.find("The box it opened (\"SN Length is too long , Please check it!\") was closed unanswered."),
              std::string::npos)
        << status;
    QTest::qWait(kScanReadTimeMs);
    ScannerTypes("YJ1000000001");
    EXPECT_EQ(next->text().toStdString(), "YJ1000000001");
    EXPECT_EQ(sn[0]->text().toStdString(), whole ? c.before : "YJ1000000001");
  }
}

// No key of a spoilt scan closes a box: from its first key known as a
// scan's its keys go into its edit or nowhere, and its closing key and any
// key within a second after go nowhere; only a head a stall split off goes
// on before it is known, and those are the code's letters and digits,
// which no box of the program answers. A box over the window, the head
// handed on to it as a person's keys, the rest spoilt by a repeat, Return
// on time or held back: the box stays open and unanswered.
TEST_F(ScanWindowTest, ASpoiltScansKeysCloseNoBox) {
  TMainForm form;
  JobShown(form);
  SnEditMode(form);
  const struct {
    const char* head;
    int returnMs;
  } cases[] = {{"Y", 8}, {"YJ", 8}, {"YJ1", 300}, {"YJ", 437}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + ", Return after " + std::to_string(c.returnMs) + " ms");
    const auto box = MakeMessageBox(platform::MessageKind::Plain, "", "SN Length is too long , Please check it!", &form);
    bool answered = false;
    QObject::connect(box.get(), &QDialog::finished, [&answered] { answered = true; });
    box->show();
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }, 2000));
    QTest::qWait(600);  // past the box's first half second
    KeyStamp& at = TestKeyClock();
    at += 2000;
    for (const char* k = c.head; *k; ++k) StampedStroke(*k, at, 6, nullptr, 2);
    QTest::qWait(300);  // the head goes on as a person's keys
    at += 130;
    for (char k : std::string("0000000")) StampedStroke(k, at, 6, nullptr, 2);
    at += 6;
    HeldAcrossAStall('1', at, 1000, false);
    QTest::qWait(c.returnMs);
    StampedStroke('\r', at, c.returnMs, nullptr, 2);
    QTest::qWait(2 * kPersonGapMs);
    EXPECT_TRUE(box->isVisible()) << "the spoilt scan closed the box";
    EXPECT_FALSE(answered) << "the spoilt scan answered the box";
    QTest::qWait(kScanReadTimeMs);
    PersonPresses(Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return answered; })) << "a person's Escape after the scan";
  }
}

}  // namespace
