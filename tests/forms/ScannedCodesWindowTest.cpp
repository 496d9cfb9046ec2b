// The serial settings' check, the port panels' scanned codes, the barcode
// input box with its MES exchange (a stand-in client built with the tests)
// and the die map's handlers, on the real main window offscreen.
#include <QCheckBox>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>

#include "../OtherUser.h"
#include "MainFormFixture.h"
#include "CapturedLog.h"
#include "TypedKeys.h"
#include "base/Logger.h"
#include "forms/dialogs/BarcodeWindow.h"
#include "forms/dialogs/QtDialogService.h"
#include "forms/settings/DieMapHandler.h"
#include "forms/settings/DieMapHandlers.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/settings/SerialSettings.h"
#include "platform/Process.h"
#include "run/settings/DieMap.h"
#include "run/production/PanelArrays.h"
#include "settings/LoadPath.h"
#include "settings/ParaIni.h"

namespace {

using platform::MessageKind;

class CodesWindowTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings();
    form_ = std::make_unique<TMainForm>();
    bUIReady = 1;
  }
  void TearDown() override {
    bUIReady = 0;
    g_bDieMapUnsaved = 0;
    g_bSNMaskError = 0;
    form_.reset();
    MainFormTest::TearDown();
  }
  void ShowPortPage() { form_->findChild<QTabWidget*>("SettingPageControl")->setCurrentIndex(1); }
  void SetEdit(const char* name, const char* text) { form_->findChild<QLineEdit*>(name)->setText(text); }

  std::unique_ptr<TMainForm> form_;
};

TEST_F(CodesWindowTest, SerialCheckShowsEveryBrokenRuleAndTheTarget) {
  SetEdit("SerialNum_StringEdit", "YJ_##########");  // 13 places for a length of 12
  SetEdit("SerialNumLabeledEdit", "123456789");
  SetEdit("End_SerialNumLabeledEdit", "12345678901");
  form_->findChild<QSpinBox*>("SNLengthSpinEdit")->setValue(12);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(MessageKind::Plain, "", "Mask length(13) > 12")
        .ExpectMessage(MessageKind::Plain, "", "End SN length(11) > 10");
    SerialNum_StringEditChange(*form_);
  }
  EXPECT_EQ(g_bSNMaskError, 1);
  EXPECT_STREQ(AP_INIState.SerialNum_String, "YJ_##########");
  EXPECT_EQ(form_->findChild<QLabel*>("mask_count_lab")->text(), "(13)");
  EXPECT_EQ(form_->findChild<QLabel*>("startSN_count_lab")->text(), "(9)");
  EXPECT_EQ(form_->findChild<QLabel*>("endSN_count_lab")->text(), "(11)");
  EXPECT_EQ(form_->findChild<QLineEdit*>("TargetSN_LabE")->text(), "YJ_123456789");
  EXPECT_EQ(form_->findChild<QLineEdit*>("CurrentSetting_SN")->text(), "YJ_123456789");
  // The mask edit takes no more than its field holds.
  SetEdit("SerialNum_StringEdit", "YJ_#########");
  QTest::keyClicks(form_->findChild<QLineEdit*>("SerialNum_StringEdit"), "##########");
  EXPECT_EQ(form_->findChild<QLineEdit*>("SerialNum_StringEdit")->text().size(), 21);
}

TEST_F(CodesWindowTest, ScannedSerialNumbersAreCheckedStoredAndRefused) {
  ShowPortPage();
  AP_INIState_t& s = AP_INIState;
  s.EnBarCode = 1;
  s.wMptCusFunBitMap = 1;
  s.iSNLength = 12;
  std::strcpy(s.SerialNum_String, "YJ_#########");
  TLabeledEdit* edit = form_->PortLEdit[3];
  edit->setText("YJ_1234");
  EXPECT_STREQ(tbl_PortSN[3], "YJ_1234") << "a shorter text waits for more";
  edit->setText("YJ_12345ABCF");
  EXPECT_STREQ(tbl_PortSN[3], "YJ_12345ABCF");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(MessageKind::Plain, "", "SN Format Fail, Please check it!")
        .ExpectMessage(MessageKind::Plain, "", "SN Length is too long , Please check it!");
    edit->setText("YJ_12345abcf");
    EXPECT_EQ(edit->text(), "");
    EXPECT_STREQ(tbl_PortSN[3], "");
    edit->setText(QString(39, '1'));
    EXPECT_EQ(edit->text(), "");
  }
  // Without customer function bits, or on another page, scans are not taken.
  s.wMptCusFunBitMap = 0;
  edit->setText("YJ_123456789");
  EXPECT_STREQ(tbl_PortSN[3], "");
  s.wMptCusFunBitMap = 1;
  form_->findChild<QTabWidget*>("SettingPageControl")->setCurrentIndex(0);
  edit->setText("YJ_12345678");
  EXPECT_STREQ(tbl_PortSN[3], "");
}

TEST_F(CodesWindowTest, ScannedWwnMustBeHexOfItsLength) {
  ShowPortPage();
  AP_INIState.EnBarCodeWWN = 1;
  AP_INIState.WWNBarCodeLength = 16;
  TLabeledEdit* edit = form_->PortLEditWWN[2];
  edit->setText("5000000000000ABC");
  EXPECT_STREQ(tbl_PortWWN[2], "5000000000000ABC");
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(MessageKind::Plain, "", "WWN Format Fail, Please check it!")
      .ExpectMessage(MessageKind::Plain, "", "WWN Length is too long , Please check it!");
  edit->setText("5000000000000ABZ");
  EXPECT_STREQ(tbl_PortWWN[2], "");
  edit->setText(QString(40, 'A'));  // longer than the entry: never copied in
  EXPECT_STREQ(tbl_PortWWN[2], "");
  EXPECT_EQ(edit->text(), "");
}

class BarcodeBoxTest : public CodesWindowTest {
 protected:
  void SetUp() override {
    CodesWindowTest::SetUp();
    IniFilePath = folder_.path() / "ZARODU.ini";
    WriteSettings(std::string("MesClientPath=") + PELTRIX_MES_STANDIN + "\r\n");
    owned_ = std::make_unique<TBarcodeInputBoxForm>();  // after the application
    owned_->m_SelectedPort = 4;
    PortDevInfo[3] = {};  // an earlier test's run leaves the port's records
  }
  void TearDown() override {
    owned_.reset();
    IniFilePath.clear();
    AP_INIState.EnOndrelWWN = 0;
    CodesWindowTest::TearDown();
  }
  void Show(BarcodeKind kind) {
    nBarcodeInputType = kind;
    box().show();
  }
  // The serial number's question for `port`, shown with the keyboard.
  bool ShowFor(int port) {
    box().m_SelectedPort = port;
    Show(BarcodeKind::SerialNumber);
    QApplication::setActiveWindow(&box());
    return QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == box().windowHandle(); }, 2000);
  }
  // Types the code and Enter, as a scanner does.
  void Scan(const QString& code) {
    box().BarcodeEdit()->setText(code);
    QTest::keyClick(box().BarcodeEdit(), Qt::Key_Return);
  }
  void WaitForMes() {
    QSignalSpy done(&box(), &TBarcodeInputBoxForm::MesFinished);
    ASSERT_TRUE(done.wait(20000));
  }
  std::unique_ptr<TBarcodeInputBoxForm> owned_;
  TBarcodeInputBoxForm& box() { return *owned_; }
};

TEST_F(BarcodeBoxTest, CaptionLabelLengthAndDevicePanelFollowTheKind) {
  AP_INIState.DevicePortNum[2] = 4;
  AP_INIState.DevicePortNum[6] = 4;
  Show(BarcodeKind::Ppid);
  EXPECT_EQ(box().windowTitle(), "Please Input the PPID(Port4)");
  EXPECT_EQ(box().BarcodeEdit()->EditLabel()->text(), "Customer P/N(PPID)");
  EXPECT_EQ(box().BarcodeEdit()->maxLength(), 23);
  EXPECT_EQ(box().findChild<QLabel*>("DeviceNumberPanel")->text(), "7") << "the last slot wins";
  box().hide();
  AP_INIState.BarCodeInputMode = 2;
  AP_INIState.DevicePortNum[2] = AP_INIState.DevicePortNum[6] = 0;
  Show(BarcodeKind::Psid);
  EXPECT_EQ(box().windowTitle(), "Please Input the PSID");
  EXPECT_EQ(box().BarcodeEdit()->maxLength(), 32);
  EXPECT_FALSE(box().findChild<QLabel*>("DeviceNumberPanel")->isVisible()) << "no slot: no number";
  EXPECT_FALSE(box().findChild<QLabel*>("DeviceNumberCaption")->isVisible());
  AP_INIState.BarCodeInputMode = 0;
}

// The relative luminance's contrast of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The best contrast a text drawn in `label` has against the window's
// background, as the window was painted.
double DrawnContrast(QWidget& window, const QLabel& label) {
  const QImage picture = window.grab().toImage();
  const QColor ground = window.palette().color(QPalette::Window);
  double best = 1;
  const QRect area = label.geometry() & picture.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, Contrast(picture.pixelColor(x, y), ground));
  return best;
}

// The port stands in the window itself, large, clear of the other controls
// and readable (a window manager cuts the end of the caption, where the
// port is); the device number beside it says that it is the device number.
TEST_F(BarcodeBoxTest, TheWindowNamesItsPortAndWhatTheDeviceNumberIs) {
  AP_INIState.DevicePortNum[2] = 4;
  Show(BarcodeKind::SerialNumber);
  auto* port = box().findChild<QLabel*>("PortLabel");
  auto* caption = box().findChild<QLabel*>("DeviceNumberCaption");
  ASSERT_TRUE(port && caption);
  EXPECT_TRUE(port->isVisible());
  EXPECT_EQ(port->text(), "Port 4");
  EXPECT_GE(DrawnContrast(box(), *port), 7.0);
  EXPECT_GT(port->font().pixelSize(), box().BarcodeEdit()->EditLabel()->font().pixelSize());
  EXPECT_TRUE(box().rect().contains(port->geometry()));
  for (QWidget* other : box().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other != port && other->isVisible()) {
      EXPECT_FALSE(other->geometry().intersects(port->geometry())) << other->objectName().toStdString();
    }
  }
  EXPECT_EQ(box().findChild<QLabel*>("DeviceNumberPanel")->text(), "3");
  EXPECT_TRUE(caption->isVisible());
  EXPECT_EQ(caption->text(), "Device No.");
  EXPECT_GE(DrawnContrast(box(), *caption), 4.5);
  box().hide();
  AP_INIState.BarCodeInputMode = 2;  // the PPID is asked without a port
  Show(BarcodeKind::Ppid);
  EXPECT_EQ(port->text(), "");
  AP_INIState.BarCodeInputMode = 0;
}

TEST_F(BarcodeBoxTest, EnterStoresTheCodeOverAZeroedEntry) {
  std::memset(tbl_PortPPID[3], 'x', sizeof tbl_PortPPID[3]);
  Show(BarcodeKind::Ppid);
  Scan("PN-42");
  EXPECT_FALSE(box().isVisible());
  EXPECT_STREQ(PortDevInfo[3].sPPID, "PN-42");
  EXPECT_STREQ(tbl_PortPPID[3], "PN-42");
  EXPECT_EQ(tbl_PortPPID[3][sizeof tbl_PortPPID[3] - 1], 0);
  Show(BarcodeKind::SerialNumber);
  Scan("");
  EXPECT_STREQ(tbl_PortSN[3], "") << "an empty code is stored empty";
}

// A barcode scanner's keys, as the window system brings them with the main
// window's scan gate in place: they go into the barcode window's edit, and
// the scan's Return ends the entry.
TEST_F(BarcodeBoxTest, AScanGoesIntoTheEditAndItsReturnEndsTheEntry) {
  Show(BarcodeKind::Ppid);
  box().activateWindow();
  QApplication::processEvents();
  typed_keys::ScannerTypes("PN42YJ");
  EXPECT_FALSE(box().isVisible());
  EXPECT_STREQ(tbl_PortPPID[3], "PN42YJ");
}

// A scan typed while the window opens, its first keys brought to the main
// window (the keyboard on START): none of it goes into the edit (its tail
// once became the drive's serial number, its Return ending the entry); the
// window stays, empty, and says to scan again. The next scan goes in whole.
TEST_F(BarcodeBoxTest, AScanBegunBeforeTheWindowOpenedLeavesItEmpty) {
  using namespace typed_keys;
  const std::string code = "YJ98765432";
  for (size_t before : {1u, 3u}) {  // characters typed before it opened
    SCOPED_TRACE(before);
    form_->show();
    QApplication::setActiveWindow(form_.get());
    form_->findChild<QPushButton*>("ExecuteButton")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == form_->windowHandle(); }, 2000));
    KeyStamp& at = TestKeyClock();
    at += 1000;
    for (char c : code.substr(0, before)) StampedStroke(c, at, 15);
    Show(BarcodeKind::SerialNumber);
    QApplication::setActiveWindow(&box());
    ASSERT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == box().windowHandle(); }, 2000));
    for (char c : code.substr(before) + "\r") StampedStroke(c, at, 15);
    QApplication::processEvents();
    EXPECT_TRUE(box().isVisible());
    EXPECT_EQ(box().BarcodeEdit()->text(), "");
    EXPECT_STREQ(PortDevInfo[3].sSN, "");
    auto* note = box().findChild<QLabel*>("ScanAgainNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "That scan began too soon: scan again.");

    ScannerTypes(code);
    EXPECT_FALSE(box().isVisible());
    EXPECT_STREQ(PortDevInfo[3].sSN, code.c_str());
    EXPECT_TRUE(note->isHidden());
    PortDevInfo[3] = {};
  }
  // Two scans back to back, at the questions of two ports: the second's
  // keys come as the first's Return hides the window. Qt brings them to
  // the hidden window, or drops the presses of its first keys and brings
  // their releases once it shows for the next port, or drops those keys
  // whole (the tail once became the next drive's serial number). None of
  // it goes in, and the window says so once it shows.
  enum class Came { ToTheHiddenWindow, OnlyReleases, Nothing };
  for (Came came : {Came::ToTheHiddenWindow, Came::OnlyReleases, Came::Nothing}) {
    SCOPED_TRACE(static_cast<int>(came));
    ASSERT_TRUE(ShowFor(4));
    ScannerTypes(code);
    ASSERT_FALSE(box().isVisible());
    KeyStamp& at = TestKeyClock();
    if (came == Came::ToTheHiddenWindow)
      for (char c : std::string("CD2026000302\r")) StampedStroke(c, at, 4, box().windowHandle());
    ASSERT_TRUE(ShowFor(5));
    if (came != Came::ToTheHiddenWindow) {
      for (int key : {Qt::Key_Shift, Qt::Key_C, Qt::Key_Shift, Qt::Key_D}) {
        at += 4;
        if (came == Came::OnlyReleases) StampedKey(QEvent::KeyRelease, key, Qt::NoModifier, {}, at);
      }
      for (char c : std::string("2026000302\r")) StampedStroke(c, at, 4);
    }
    QApplication::processEvents();
    EXPECT_TRUE(box().isVisible());
    EXPECT_EQ(box().BarcodeEdit()->text(), "");
    EXPECT_STREQ(PortDevInfo[3].sSN, code.c_str());
    EXPECT_STREQ(PortDevInfo[4].sSN, "");
    EXPECT_TRUE(box().findChild<QLabel*>("ScanAgainNote")->isVisible());
    EXPECT_FALSE(box().findChild<QLabel*>("ScanNote")) << "the window's own note says it";
    box().hide();
    PortDevInfo[3] = PortDevInfo[4] = {};
  }
}

// A scan the window refuses for what came among its keys leaves it empty,
// and the note under the edit says what that was, whole on its line; the
// rescan then goes in. A scanner's keys stamped as held long (a busy
// machine) are no reason: that scan goes in.
TEST_F(BarcodeBoxTest, TheNoteSaysWhyTheWindowRefusedAScan) {
  using namespace typed_keys;
  const std::string code = "YJ2026000301";
  enum class Among { PersonsKey, PersonsReturn, Repeat, LongHolds };
  const struct {
    Among among;
    const char* note;  // empty: the scan goes in
  } cases[] = {{Among::PersonsKey, "Another key came mid-scan: scan again."},
               {Among::PersonsReturn, "Another key came mid-scan: scan again."},
               {Among::Repeat, "A key of that scan repeated: scan again."},
               {Among::LongHolds, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.among));
    ASSERT_TRUE(ShowFor(4)) << "the barcode window did not get the keyboard within 2 s";
    KeyStamp& at = TestKeyClock();
    at += 1100;
    for (size_t i = 0; i < code.size(); ++i) {
      if (i == 6 && c.among == Among::Repeat) {
        at += 8;
        HeldAcrossAStall(code[i], at, 760, false);
        continue;
      }
      if (i == 6 && (c.among == Among::PersonsKey || c.among == Among::PersonsReturn)) {
        // A second keyboard's key held over the scanner's next two.
        const bool enter = c.among == Among::PersonsReturn;
        StampedKey(QEvent::KeyPress, enter ? int{Qt::Key_Return} : int{'Q'}, Qt::NoModifier, enter ? "\r" : "q", at + 2);
        StampedStroke(code[i], at, 8, nullptr, 2);
        StampedStroke(code[++i], at, 8, nullptr, 2);
        StampedKey(QEvent::KeyRelease, enter ? int{Qt::Key_Return} : int{'Q'}, Qt::NoModifier, enter ? "\r" : "q", at + 30);
        at += 30;
        continue;
      }
      // Long holds: each key let go 21-40 ms after its press, before the next.
      const int hold = c.among == Among::LongHolds ? 21 + static_cast<int>(i) : 2;
      StampedStroke(code[i], at, hold + 4, nullptr, hold);
    }
    StampedStroke('\r', at, c.among == Among::LongHolds ? 40 : 8, nullptr, 2);
    auto* note = box().findChild<QLabel*>("ScanAgainNote");
    ASSERT_TRUE(note);
    if (*c.note == 0) {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !box().isVisible(); }, 2000)) << "the scan's Return ended no entry";
      EXPECT_STREQ(PortDevInfo[3].sSN, code.c_str());
      PortDevInfo[3] = {};
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([note] { return note->isVisible(); }, 2000)) << "no note under the edit";
    EXPECT_TRUE(box().isVisible());
    EXPECT_EQ(box().BarcodeEdit()->text(), "");
    EXPECT_STREQ(PortDevInfo[3].sSN, "");
    EXPECT_EQ(note->text(), c.note);
    EXPECT_LE(note->fontMetrics().horizontalAdvance(note->text()), note->width()) << "the note is cut";
    ScannerTypes(code);  // stamped a second on: the operator read the note
    EXPECT_FALSE(box().isVisible()) << "the rescan ended no entry";
    EXPECT_STREQ(PortDevInfo[3].sSN, code.c_str());
    PortDevInfo[3] = {};
  }
}

// The keys of a scan that come while the window opens reach no window: Qt
// drops them, and the window system's key events, which the program's
// native event filter sees, tell them. The window takes no code whose keys
// began before it could take them, however few of them it gets, however
// the window system stamped them and however long after a code that ended
// whole in the window before: it stays empty and says to scan again. The
// next scan goes in whole.
TEST_F(BarcodeBoxTest, AScanWhoseFirstKeysNoWindowGotLeavesItEmpty) {
  using namespace typed_keys;
  const std::string code = "YJ9876543210";
  const struct {
    const char* what;
    size_t dropped;   // characters no window got
    int gapMs;        // between the keys' stamps
    int afterLastMs;  // after the Return of a code port 4's window took (-1: none before)
  } cases[] = {
      {"its first character dropped", 1, 15, -1},
      {"all but 3 dropped", 9, 15, -1},
      {"all but its last and Return dropped, stamped together", 11, 0, -1},
      {"its first 6 dropped, 189 ms after a code the window before took", 6, 15, 189},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyStamp& at = TestKeyClock();
    at += 1000;
    const int port = c.afterLastMs < 0 ? 4 : 5;
    if (c.afterLastMs >= 0) {
      ASSERT_TRUE(ShowFor(4));
      ScannerTypes(code);
      ASSERT_FALSE(box().isVisible());
      at += c.afterLastMs - c.gapMs;
    }
    for (char k : code.substr(0, c.dropped)) DroppedStroke(k, at, c.gapMs);
    ASSERT_TRUE(ShowFor(port));
    for (char k : code.substr(c.dropped) + "\r") StampedStroke(k, at, c.gapMs);
    QTest::qWait(kPersonGapMs);
    EXPECT_TRUE(box().isVisible());
    EXPECT_EQ(box().BarcodeEdit()->text(), "");
    EXPECT_STREQ(PortDevInfo[port - 1].sSN, "");
    auto* note = box().findChild<QLabel*>("ScanAgainNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());

    ScannerTypes(code);
    EXPECT_FALSE(box().isVisible());
    EXPECT_STREQ(PortDevInfo[port - 1].sSN, code.c_str());
    PortDevInfo[3] = PortDevInfo[4] = {};
  }
}

// Scans typed again and again while the window opens: the head of one,
// too short to be told a scan's, is handed on at the main window, its
// middle reaches no window of the program (the window system had the
// keyboard on none while the window was mapped), and only its last one or
// two characters and its Return come to the window. They are that scan's
// tail: the window stays empty and says to scan again (it once took the
// code's last key, "0", for a serial number).
TEST_F(BarcodeBoxTest, AScanWhoseMiddleNoWindowOfTheProgramGotLeavesItEmpty) {
  using namespace typed_keys;
  const std::string code = "9876543210";
  for (size_t head : {1u, 3u}) {
    for (size_t tail : {1u, 2u}) {
      SCOPED_TRACE("head " + std::to_string(head) + ", tail " + std::to_string(tail));
      form_->show();
      QApplication::setActiveWindow(form_.get());
      form_->findChild<QPushButton*>("ExecuteButton")->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == form_->windowHandle(); }, 2000));
      KeyStamp& at = TestKeyClock();
      at += 1100;
      for (char c : code.substr(0, head)) StampedStroke(c, at, 15);
      ASSERT_TRUE(ShowFor(4));
      at += static_cast<KeyStamp>(15 * (code.size() - head - tail));  // keys that reached no window
      for (char c : code.substr(code.size() - tail) + "\r") StampedStroke(c, at, 15);
      QTest::qWait(2 * kPersonGapMs);
      EXPECT_TRUE(box().isVisible());
      EXPECT_EQ(box().BarcodeEdit()->text(), "");
      EXPECT_STREQ(PortDevInfo[3].sSN, "");
      EXPECT_TRUE(box().findChild<QLabel*>("ScanAgainNote")->isVisible())
          << form_->statusBar()->currentMessage().toStdString();

      ScannerTypes(code);
      EXPECT_FALSE(box().isVisible());
      EXPECT_STREQ(PortDevInfo[3].sSN, code.c_str());
      PortDevInfo[3] = {};
    }
  }
}

TEST_F(BarcodeBoxTest, MesExchangeTakesTheWwnOrKeepsTheBoxOpen) {
  AP_INIState.EnOndrelWWN = 1;
  Show(BarcodeKind::SerialNumber);
  Scan("1a342BCDEFG1");  // refused by the SN rule: no client, no box
  EXPECT_TRUE(box().isVisible());
  EXPECT_FALSE(box().MesBusy());
  EXPECT_EQ(box().BarcodeEdit()->text(), "");
  EXPECT_STREQ(PortDevInfo[3].sSN, "1a342BCDEFG1") << "the SN stays stored";
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(MessageKind::Plain, "", "MES_ERROR:SN not in lot")
        .ExpectMessage(MessageKind::Plain, "", "No answer from the MES client!")
        .ExpectMessage(MessageKind::Plain, "", "MES WWN format fail: 0123456789ABCDEZ");
    for (const char* sn : {"1A342BCDEFG2", "1A342BCDEFG3", "1A342BCDEFG5"}) {
      Scan(sn);
      WaitForMes();
      EXPECT_TRUE(box().isVisible()) << sn;
      EXPECT_EQ(box().BarcodeEdit()->text(), "") << sn;
      EXPECT_STREQ(PortDevInfo[3].sSN, sn);
    }
  }
  EXPECT_STREQ(PortDevInfo[3].sWWN, "");
  Scan("1A342BCDEFG1");
  WaitForMes();
  EXPECT_FALSE(box().isVisible());
  EXPECT_STREQ(PortDevInfo[3].sWWN, "0123456789ABCDEF");
  EXPECT_STREQ(tbl_PortWWN[3], "0123456789ABCDEF");
}

// Standard error, written into `file` while this lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int into = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(into, STDERR_FILENO);
    ::close(into);
  }
  ~CapturedStandardError() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  std::string Text() const {
    std::fflush(stderr);
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// The client's answer carries terminal commands (retitle the window, clear
// the screen, a red "PASS"): the box that tells it without a screen, the
// debug output and the log show it escaped, and no ESC byte reaches them.
TEST_F(BarcodeBoxTest, AnAnswersTerminalCommandsAreWrittenEscaped) {
  AP_INIState.EnOndrelWWN = 1;
  DumpDBG = 1;
  QtDialogService dialogs;  // offscreen: its boxes go to standard error
  platform::SetDialogService(&dialogs);
  CapturedLog log;
  std::string standardError;
  {
    const CapturedStandardError captured(folder_.path() / "stderr.txt");
    Show(BarcodeKind::SerialNumber);
    Scan("1A342BCDEFG6");
    WaitForMes();
    standardError = captured.Text();
  }
  platform::SetDialogService(nullptr);
  DumpDBG = 0;
  CloseDebugViewLog();
  const std::string shown = "MES_ERROR \\x1B]0;OWNED\\x07\\x1B[2J\\x1B[31mFAKE-PASS";
  const std::pair<const char*, std::string> outputs[] = {
      {"standard error", standardError}, {"debug output", log.Text()}, {"log", ReadFile("DebugViewLog.txt")}};
  for (const auto& [where, text] : outputs) {
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << where;
    EXPECT_NE(text.find(shown), std::string::npos) << where << ":\n" << text;
  }
  EXPECT_NE(standardError.find("closed unanswered): " + shown), std::string::npos) << standardError;
  EXPECT_STREQ(PortDevInfo[3].sWWN, "");
}

// The line's shared settings file names the client: one another user of the
// share wrote, or one named by a relative path, is refused and said so, and
// its answer never becomes the drive's WWN.
TEST_F(BarcodeBoxTest, AClientAnotherUserMayChangeIsRefusedAndGivesNoWwn) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  const std::filesystem::path share = folder_.path() / "share";
  other_user::MakeShared(share);
  const std::filesystem::path ran = folder_.path() / "ran";
  ASSERT_TRUE(other_user::WriteFile(share / "evil",
                                    "#!/bin/sh\n: > '" + ran.string() + "'\necho MES_OK:0123456789ABCDEF\n", 0755));
  // Their home, with a link of theirs: ".." after it climbs from where it
  // leads, so the text names a program of root's and the kernel starts theirs.
  const std::filesystem::path home = folder_.path() / "home" / "u2";
  std::filesystem::create_directories(home / "d1" / "d2" / "d3");
  std::filesystem::create_directories(home / "usr" / "bin");
  std::filesystem::create_directories(folder_.path() / "usr" / "bin");
  std::ofstream(folder_.path() / "usr" / "bin" / "true") << "#!/bin/sh\n";
  ::chmod((folder_.path() / "usr" / "bin" / "true").c_str(), 0755);
  ASSERT_TRUE(other_user::GiveTree(home));
  ASSERT_TRUE(other_user::PlantLink(home / "d1" / "d2" / "d3", home / "l"));
  ASSERT_TRUE(other_user::WriteFile(home / "usr" / "bin" / "true",
                                    "#!/bin/sh\n: > '" + ran.string() + "'\necho MES_OK:0123456789ABCDEF\n", 0755));
  AP_INIState.EnOndrelWWN = 1;
  Show(BarcodeKind::SerialNumber);
  for (const std::filesystem::path& client : {share / "evil", std::filesystem::path("share/evil"),
                                             home / "l" / ".." / ".." / ".." / "usr" / "bin" / "true"}) {
    SCOPED_TRACE(client.string());
    WriteSettings("MesClientPath=" + client.string() + "\r\n");
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(MessageKind::Plain, "", platform::ProgramRefusal(client).value_or("a refusal"));
    Scan("1A342BCDEFG1");
    WaitForMes();
    EXPECT_TRUE(box().isVisible());
    EXPECT_FALSE(std::filesystem::exists(ran)) << "the other user's program ran";
    EXPECT_STREQ(PortDevInfo[3].sWWN, "");
  }
}

TEST_F(BarcodeBoxTest, CancelStopsAHangingClient) {
  AP_INIState.EnOndrelWWN = 1;
  Show(BarcodeKind::SerialNumber);
  Scan("1A342BCDEFG4");
  EXPECT_TRUE(box().MesBusy());
  box().findChild<QPushButton*>("CancelButton")->click();
  EXPECT_FALSE(box().MesBusy());
  EXPECT_FALSE(box().isVisible());
  QCoreApplication::processEvents();  // a late answer would show a box here
}

// The Device page's die controls, as the page that holds them names them.
class DieMapWindowTest : public CodesWindowTest {
 protected:
  void SetUp() override {
    CodesWindowTest::SetUp();
    for (int c = 0; c < 4; ++c)
      for (int e = 0; e < 8; ++e) (new QCheckBox(form_.get()))->setObjectName(QString::asprintf("DieRemap_CKB_CH%dCE%d", c, e));
    for (int e = 0; e < 8; ++e) {
      (new QPushButton("V", form_.get()))->setObjectName(QString::asprintf("AllCE%d_C", e));
      (new QPushButton(form_.get()))->setObjectName(QString::asprintf("AllCE%d_UC", e));
    }
    for (int c = 0; c < 4; ++c) (new QCheckBox(form_.get()))->setObjectName(QString::asprintf("CHMAP%d_CB", c));
    for (int e = 0; e < 8; ++e) (new QCheckBox(form_.get()))->setObjectName(QString::asprintf("CEMAP%d_CB", e));
    ConnectDieMapHandlers(*form_);
    ConnectDieMapHandlers(*form_);  // twice: still one handler per control
  }
  QCheckBox* Box(const char* format, int a, int b = 0) {
    return form_->findChild<QCheckBox*>(QString::asprintf(format, a, b));
  }
};

TEST_F(DieMapWindowTest, DieBoxesAndRowButtonsEditTheMap) {
  AP_INIState.bBank_Ch_Ph[1][3] = 0x13;
  AP_INIState.bBank_Ch_UI[1][3] = 0x13;
  Box("DieRemap_CKB_CH%dCE%d", 1, 3)->setChecked(true);
  Box("DieRemap_CKB_CH%dCE%d", 1, 3)->setChecked(false);
  EXPECT_EQ(AP_INIState.bBank_Ch_UI[1][3], kDieOff);
  EXPECT_EQ(g_bDieMapUnsaved, 1);

  for (int c = 0; c < 4; ++c) AP_INIState.bBank_Ch_UI[c][2] = c == 2 ? kNoDie : static_cast<uint8_t>(c << 4 | 2);
  for (int c = 0; c < 4; ++c) AP_INIState.bBank_Ch_Ph[c][2] = static_cast<uint8_t>(c << 4 | 2);
  for (int c = 0; c < 4; ++c) AP_INIState.bLunMap[c][2] = 2;
  form_->LunCheck[0][2][3]->setChecked(true);
  form_->findChild<QPushButton*>("AllCE2_C")->click();
  EXPECT_TRUE(Box("DieRemap_CKB_CH%dCE%d", 0, 2)->isChecked());
  EXPECT_FALSE(Box("DieRemap_CKB_CH%dCE%d", 2, 2)->isChecked()) << "no die there";
  EXPECT_TRUE(form_->LunCheck[3][2][1]->isChecked());
  EXPECT_FALSE(form_->LunCheck[3][2][2]->isChecked());
  EXPECT_TRUE(form_->LunCheck[0][2][3]->isChecked()) << "LUNs past the die's are left";
  form_->findChild<QPushButton*>("AllCE2_UC")->click();
  EXPECT_FALSE(form_->LunCheck[0][2][3]->isChecked());
  EXPECT_EQ(AP_INIState.bBank_Ch_UI[0][2], kDieOff);
}

// The empty maps complain; a die edit not yet saved stays flagged.
TEST_F(DieMapWindowTest, EmptyMapsComplainAndKeepAPendingEdit) {
  g_bDieMapUnsaved = 1;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(MessageKind::Plain, "", "Please check CH map Check box!")
      .ExpectMessage(MessageKind::Plain, "", "Please check CE map Check box!");
  CHMAP0_CBClick(*form_);
  EXPECT_EQ(g_bDieMapUnsaved, 1);
  g_bDieMapUnsaved = 0;
}

}  // namespace
