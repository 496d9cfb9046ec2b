#pragma once
// Scans generated from a seed and the oracle that judges them, written from
// the rule alone: a scan goes whole into the edit that takes scans and had
// the keyboard at its first key, or nowhere; only a person's key presses a
// button or answers a box. The keys themselves are typed by each test in
// its own way.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ScanWindowFixture.h"
#include "TypedKeys.h"
#include "forms/dialogs/BarcodeWindow.h"
#include "forms/widgets/LabeledEdit.h"
#include "results/DieSummaryRefresh.h"
#include "run/production/Barcodes.h"
#include "run/production/PanelArrays.h"

namespace scan_sequences {

// Where the keyboard is as the scan begins.
enum class Place { SnEdit, Start, BarcodeWindow };
// What happens mid-scan.
enum class Midway { Nothing, Box, Menu, Refresh };
// How a stall comes: the window system stamps the keys after it late
// (the program idle meanwhile, or not), or the program takes them late.
enum class Stall { None, WindowSystem, WindowSystemIdle, Program };

struct Sequence {
  Place place = Place::SnEdit;
  int port = 0;
  std::string code;
  std::vector<int> gapsMs;  // before each character
  Stall stall = Stall::None;
  size_t stallAt = 0;       // before this character
  int stallMs = 0;
  size_t repeatAt = 0;      // this character held until the window system repeats it (0: none)
  Midway midway = Midway::Nothing;
  size_t midwayAt = 0;      // before this character
  int returnMs = 0;         // the Return after the last character
  int personBeforeMs = 0;   // a person's key this long before the first (0: none)
  // A second keyboard's key among the scan's: pressed just before this
  // character (0: none) and held as a person holds one, over the scanner's
  // next key (a letter, Return or Tab); or Alt with a letter; or, after a
  // stall of the window system (altStallMs), Alt held over this character
  // of the scan, which comes with it.
  size_t personAt = 0;
  int personHoldMs = 0;
  char personKey = 'q';
  size_t altAt = 0;
  int altStallMs = 0;
  // A second scan this long after the Return (0: none), then the rescan the
  // status line asks for.
  int secondScanMs = 0;
  // A key of the scan held down (0: none), this long (from 660 ms the
  // window system repeats it), as a stall holds a scanner's key.
  size_t holdAt = 0;
  int holdMs = 0;
  // Place::BarcodeWindow: the window opens before this character (0: it
  // is open before the scan), the keys before it typed with the keyboard
  // on START, and this many characters after reach no window of the
  // program (the window system's keyboard on none while it maps).
  size_t windowAt = 0;
  size_t lostKeys = 0;
  // Place::BarcodeWindow, open before the scan: its first key this long after
  // the window showed (0: at once).
  int shownMs = 0;
  // Keys of the scan from this character on (0: none), this many, each
  // stamped as held this long, as a busy machine stamps a scanner's keys,
  // each let go before the next is pressed.
  size_t longHoldAt = 0;
  int longHoldKeys = 0;
  int longHoldMs = 0;
  // Another port's SN edit (clickPort) clicked before this character (0:
  // none).
  size_t clickAt = 0;
  int clickPort = 0;
  // The code fails its mask at this character (1-based, the SN length; 0:
  // none), its keys 1-4 ms apart: the check's box opens under the scan.
  size_t badAt = 0;
};

inline const char* KeyName(char key) { return key == '\r' ? "Return" : key == '\t' ? "Tab" : "a letter"; }

// The window system repeats a key held down this long.
constexpr int kRepeatFromMs = 660;

inline const char* Name(Place p) { return p == Place::SnEdit ? "SN edit" : p == Place::Start ? "START" : "barcode window"; }
inline const char* Name(Midway m) {
  return m == Midway::Nothing ? "nothing" : m == Midway::Box ? "a box" : m == Midway::Menu ? "a menu" : "Refresh";
}
inline const char* Name(Stall s) {
  return s == Stall::None ? "none" : s == Stall::WindowSystem ? "window system" : s == Stall::WindowSystemIdle
                                                                                      ? "window system, program idle"
                                                                                      : "program";
}

inline std::string Describe(const Sequence& s) {
  std::ostringstream out;
  out << Name(s.place) << " port " << s.port + 1 << " code " << s.code << " stall " << Name(s.stall) << " "
      << s.stallMs << " ms at " << s.stallAt << ", repeat at " << s.repeatAt << ", midway " << Name(s.midway)
      << " at " << s.midwayAt << ", Return " << s.returnMs << " ms, person before " << s.personBeforeMs
      << " ms, person's key (" << KeyName(s.personKey) << ") at " << s.personAt << " held " << s.personHoldMs
      << " ms, Alt chord at " << s.altAt << (s.altStallMs ? " held over it" : "") << " after a stall of "
      << s.altStallMs << " ms, second scan " << s.secondScanMs << " ms after, key " << s.holdAt << " held " << s.holdMs
      << " ms, barcode window opens at " << s.windowAt << " with " << s.lostKeys << " lost, scan " << s.shownMs
      << " ms after it showed, " << s.longHoldKeys << " key(s) from " << s.longHoldAt << " stamped held "
      << s.longHoldMs << " ms, port " << s.clickPort + 1 << "'s edit clicked at " << s.clickAt << ", fails its mask at "
      << s.badAt;
  return out.str();
}

// `clicks`: the typer clicks too, so a sequence may have a click mid-scan
// or a box opened under it (the sequences without are those of the same
// seed without `clicks`).
inline Sequence Generate(std::mt19937& rng, bool clicks = false) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](int percent) { return pick(1, 100) <= percent; };
  Sequence s;
  s.place = static_cast<Place>(pick(0, 2));
  s.port = pick(0, 2);
  const int length = pick(8, 20);
  s.code = "YJ";
  constexpr const char* kDigits = "0123456789ABCDEF";
  while (static_cast<int>(s.code.size()) < length) s.code += kDigits[pick(0, 15)];
  for (int i = 0; i < length; ++i) s.gapsMs.push_back(pick(1, 25));
  // A click or a refused code in a scan that has no other trouble.
  const bool operatorKind = clicks && s.place == Place::SnEdit && chance(30);
  if (!operatorKind && chance(60)) {
    s.stall = static_cast<Stall>(pick(1, 3));
    s.stallAt = static_cast<size_t>(pick(1, length));  // at `length`: before the Return
    s.stallMs = pick(50, 500);
  }
  if (!operatorKind && chance(25)) {
    s.repeatAt = static_cast<size_t>(pick(2, length - 1));
    while (!std::isdigit(static_cast<unsigned char>(s.code[s.repeatAt]))) s.code[s.repeatAt] = kDigits[pick(0, 9)];
  }
  if (!operatorKind && s.place != Place::BarcodeWindow && chance(25)) {
    s.midway = static_cast<Midway>(pick(1, 3));
    // Refresh at any key, the Return too.
    s.midwayAt = static_cast<size_t>(s.midway == Midway::Refresh ? pick(0, length) : pick(2, length - 1));
  }
  s.returnMs = chance(25) ? pick(250, 450) : pick(1, 25);
  if (chance(40)) s.personBeforeMs = pick(200, 600);
  // A second keyboard, two scans close together, or the operator's click or
  // refused code, in a scan that has no other trouble.
  if (s.stall == Stall::None && s.repeatAt == 0 && s.midway == Midway::Nothing) {
    const int kind = pick(1, 100);
    if (operatorKind) {
      if (kind <= 50) {
        s.clickAt = static_cast<size_t>(pick(1, length));
        s.clickPort = (s.port + pick(1, 3)) % 4;
      } else {
        s.badAt = static_cast<size_t>(pick(4, length));
        s.code[s.badAt - 1] = 'G';
        for (int& gap : s.gapsMs) gap = pick(1, 4);
        s.returnMs = pick(1, 4);
      }
    } else if (kind <= 15) {
      s.personAt = static_cast<size_t>(pick(1, length));
      s.personHoldMs = pick(30, 70);
      s.personKey = "q\r\t"[pick(0, 2)];
      // Held over the scanner's next key, its Return too.
      if (s.personAt == static_cast<size_t>(length)) s.returnMs = std::min(s.returnMs, s.personHoldMs - 10);
    } else if (kind <= 30 && s.place != Place::BarcodeWindow) {
      s.altAt = static_cast<size_t>(pick(1, length - 1));
      // A stall first, the scan's keys in the edit meanwhile: it ends their run.
      if (kind > 20) {
        s.altAt = std::max<size_t>(s.altAt, 4);
        s.altStallMs = pick(90, 245);
      }
    } else if (kind <= 45 && s.place == Place::SnEdit) {
      s.secondScanMs = pick(5, 80);
      // Close after the first's closing key: a Return that late is a person's.
      if (s.returnMs > 25) s.returnMs = 1 + s.returnMs % 25;
    } else if (kind <= 57) {
      s.holdAt = static_cast<size_t>(pick(2, length - 1));
      s.holdMs = pick(30, 1000);
      // Well short of the window system's repeat, or well past it.
      if (s.holdMs > 500 && s.holdMs < kRepeatFromMs + 100) s.holdMs = kRepeatFromMs + 100;
      while (!std::isdigit(static_cast<unsigned char>(s.code[s.holdAt]))) s.code[s.holdAt] = kDigits[pick(0, 9)];
      // The next key pressed well after its release.
      int& next = s.holdAt + 1 < s.gapsMs.size() ? s.gapsMs[s.holdAt + 1] : s.returnMs;
      next = std::max(next, 5);
    } else if (kind <= 75 && s.place == Place::BarcodeWindow) {
      // Scans typed again and again as the window opens.
      s.windowAt = static_cast<size_t>(pick(1, length - 1));
      s.lostKeys = static_cast<size_t>(pick(0, length - static_cast<int>(s.windowAt)));
    } else if (kind <= 90) {
      // A busy machine stamps a scanner's keys as held longer than it held
      // them, each let go before the next.
      s.longHoldAt = static_cast<size_t>(pick(2, length - 1));
      s.longHoldKeys = pick(1, 3);
      s.longHoldMs = pick(21, 60);
      for (size_t i = s.longHoldAt; i < s.longHoldAt + static_cast<size_t>(s.longHoldKeys) && i < s.gapsMs.size(); ++i) {
        int& next = i + 1 < s.gapsMs.size() ? s.gapsMs[i + 1] : s.returnMs;
        if (next <= s.longHoldMs) next = s.longHoldMs + 1 + next % 5;
      }
    }
  }
  // A barcode window open before the scan: a scanner's user scans once it shows.
  if (s.place == Place::BarcodeWindow && s.windowAt == 0) s.shownMs = pick(100, 700);
  return s;
}

// What the rule says a sequence leaves, from the sequence alone.
struct Outcome {
  std::vector<std::string> serials;  // port by port
  bool scanLands = false;            // the status line says nothing went wrong
};

inline Outcome Oracle(const Sequence& s) {
  Outcome o;
  o.serials.assign(4, "");
  // Whole into the edit that had the keyboard at its first key, or nowhere:
  // START takes no scan; a key repeated, a window or menu over the edit, or
  // a rescan's clear spoils it.
  // A person's key held in it, or an Alt chord (whose Alt the scanner's keys
  // come with), leaves it no scanner's.
  // A key of it held until the window system repeats it spoils it; one held
  // shorter and let go before the next is pressed is a scanner's, however
  // long a busy machine stamps its hold. A barcode window that opens while
  // it comes takes none of it. A code its check refuses keeps nothing.
  o.scanLands = s.place != Place::Start && s.repeatAt == 0 && s.midway == Midway::Nothing && s.personAt == 0 &&
                s.altAt == 0 && (s.holdAt == 0 || s.holdMs < kRepeatFromMs) && s.windowAt == 0 && s.badAt == 0;
  if (o.scanLands) o.serials[static_cast<size_t>(s.port)] = s.code;
  return o;
}

// Counts the message boxes that show.
class BoxesShown final : public QObject {
 public:
  BoxesShown() { QCoreApplication::instance()->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) ++count;
    return false;
  }
  int count = 0;
};

class ScanSequenceTest : public ScanWindowTest {
 protected:
  void SetUp() override {
    ScanWindowTest::SetUp();
    UseJobFolder();
    SetRunWorker([](PortWorker&, const RunStart&) {});
  }
  void TearDown() override {
    SetRunWorker(nullptr);
    ScanWindowTest::TearDown();
  }

  // The main job's window in SN-edit mode, START watched.
  void ReadyForScans(TMainForm& form) {
    JobShown(form);
    SnEditMode(form);
    started_ = std::make_unique<QSignalSpy>(Start(form), &QPushButton::clicked);
    // A box a code's check opened (the program's own boxes are shown only
    // for a code that fails its mask), still up 1.5 s on, is closed here.
    boxesShown_ = std::make_unique<BoxesShown>();
    boxCloser_ = std::make_unique<typed_keys::AtEachDialog>([this](QWidget* dialog) {
      const QPointer<QWidget> box = dialog;
      if (!realBoxes_ || dialog == midBox_) return;
      if (typed_keys::WaitFor([&box] { return !box || !box->isVisible(); }, std::chrono::milliseconds(1500))) return;
      leftOpen_ = true;
      box->close();
    });
  }

  // The sequence's start: nothing scanned, the keyboard where it says.
  void Prepare(TMainForm& form, const Sequence& s) {
    // No rescan due: one would empty the edits (or ask for a barcode) mid-scan.
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.Timers.MsUntilNext(); }, 20000));
    const size_t length = s.badAt ? s.badAt : s.code.size();
    AP_INIState.iSNLength = static_cast<uint8_t>(length);
    std::string mask = "YJ" + std::string(length - 2, '#');
    std::strcpy(AP_INIState.SerialNum_String, mask.c_str());
    for (int p = 0; p < 4; ++p) {
      form.PortLEdit[p]->clear();
      std::memset(tbl_PortSN[p], 0, PORT_SN_SIZE);
    }
    form.statusBar()->clearMessage();
    answered_ = leftOpen_ = false;
    boxesShown_->count = 0;
    if (s.badAt) {
      recording_ = &platform::Dialogs();
      realBoxes_.emplace(&form);
    }
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == form.windowHandle(); }, 2000));
    switch (s.place) {
      case Place::SnEdit: form.PortLEdit[s.port]->setFocus(Qt::MouseFocusReason); break;
      case Place::Start: form.findChild<QPushButton*>("ExecuteButton")->setFocus(Qt::TabFocusReason); break;
      case Place::BarcodeWindow:
        if (s.windowAt == 0) ASSERT_TRUE(OpenBarcodeWindow(form, s));
        else form.findChild<QPushButton*>("ExecuteButton")->setFocus(Qt::TabFocusReason);
        break;
    }
    QApplication::processEvents();
  }

  // The port's barcode window, shown with the keyboard.
  bool OpenBarcodeWindow(TMainForm& form, const Sequence& s) {
    if (!box_) box_ = new TBarcodeInputBoxForm(&form);
    nBarcodeInputType = BarcodeKind::SerialNumber;
    box_->m_SelectedPort = s.port + 1;
    box_->show();
    box_->activateWindow();
    QApplication::setActiveWindow(box_);
    return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == box_->windowHandle(); }, 2000);
  }

  // Opens what comes mid-scan; empty, or the event it waited for in vain.
  [[nodiscard]] std::string Interrupt(TMainForm& form, Midway what) {
    switch (what) {
      case Midway::Nothing: return {};
      case Midway::Box:
        // Yes by its letter, or Return: a box a scan's key could answer.
        midBox_ = new QMessageBox(QMessageBox::Question, "START", "Start the run?", QMessageBox::Yes | QMessageBox::No,
                                  &form);
        answered_ = false;
        QObject::connect(midBox_, &QDialog::finished, [this] { answered_ = true; });
        midBox_->show();
        midBox_->activateWindow();
        QApplication::setActiveWindow(midBox_);
        if (!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == midBox_->windowHandle(); }, 2000))
          return "the box opened mid-scan did not get the keyboard within 2 s";
        return {};
      case Midway::Menu:
        form.menuBar()->setActiveAction(form.menuBar()->actions().first());
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000))
          return "the menu opened mid-scan did not show within 2 s";
        return {};
      case Midway::Refresh: form.RefreshButtonClick(); return {};
    }
    return {};
  }

  void CloseMidway(TMainForm& form, Midway what) {
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    // The rescans Refresh armed, and their last redraw, before the next scan.
    if (what == Midway::Refresh) {
      EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.Timers.MsUntilNext(); }, 20000));
      PanelDieSummaryRefresher().WaitAll();
    }
    delete midBox_;
    if (box_) box_->hide();
    if (realBoxes_) {
      realBoxes_.reset();
      platform::SetDialogService(recording_);
    }
  }

  // The sequence's verdict once its keys are in and a person's key after
  // them (`tab`: a Tab, which had to move the keyboard on from `focus`).
  // `strict`: the scan lands exactly as the oracle says; else, where the
  // machine's timing decides whether a scan is whole, it may also go
  // nowhere, but never in part, never onto another port, and the status
  // line tells which. Returns whether it kept the rule; `landed` says
  // whether the scan went in.
  bool Judge(TMainForm& form, const Sequence& s, bool tab, const QWidget* focus, bool strict, bool* landed = nullptr) {
    const QSignalSpy& started = *started_;
    const Outcome o = Oracle(s);
    const bool boxAnswered = answered_;
    const std::string status = Status(form);
    const bool menuOpen = QApplication::activePopupWidget() != nullptr;
    CloseMidway(form, s.midway);
    bool ok = true;
    const size_t port = static_cast<size_t>(s.port);
    const bool went = s.place != Place::Start && std::string(tbl_PortSN[port]) == s.code;
    for (size_t p = 0; p < 4; ++p) {
      const std::string serial(tbl_PortSN[p]);
      const bool may = serial == o.serials[p] || (!strict && p == port && o.scanLands && serial.empty());
      EXPECT_TRUE(may) << "port " << p + 1 << "'s serial number is \"" << serial << "\", the rule says \""
                       << o.serials[p] << "\"" << (strict || !o.scanLands ? "" : " or nothing");
      ok = ok && may;
    }
    EXPECT_EQ(started.size(), 0) << "a run started";
    EXPECT_FALSE(boxAnswered) << "the box was answered";
    // The box the check of a code that fails its mask opened (a scan
    // spoilt sooner opens none) is closed unanswered and named.
    const bool boxClosed = s.badAt == 0 || (!leftOpen_ && (boxesShown_->count == 0 ||
                                                           status.find("was closed unanswered") != std::string::npos));
    EXPECT_TRUE(boxClosed) << "the check's box was " << (leftOpen_ ? "left open" : "not named") << ": " << status;
    // A scan that landed after a click on another port's edit leaves the
    // keyboard where the operator clicked.
    const bool keyboardClicked = s.clickAt == 0 || !went || focus == form.PortLEdit[s.clickPort];
    EXPECT_TRUE(keyboardClicked) << "the keyboard is not on the port clicked mid-scan";
    // The status line tells a scan that went nowhere, and only that (an open
    // menu's item tips take its place).
    const bool toldAgain = status.find("can again") != std::string::npos;
    const bool told = toldAgain == (!went || s.secondScanMs > 0) || (menuOpen && status.empty());
    EXPECT_TRUE(told) << "the status line says \"" << status << "\"";
    ok = ok && started.size() == 0 && !boxAnswered && told && boxClosed && keyboardClicked;
    // The person's Tab still works after a scan that went in. After one
    // that went nowhere the quiet second drops a person's key, counted from
    // the last key the window system stamped, which a stall of it may stamp
    // later than the typer pressed it.
    if (tab && went) {
      const bool moved = QTest::qWaitFor([focus] { return QApplication::focusWidget() != focus; }, 2000);
      EXPECT_TRUE(moved) << "a person's Tab after the scan moved nothing within 2 s";
      ok = ok && moved;
    }
    if (landed) *landed = went;
    started_->clear();
    return ok;
  }

  // The rescan the status line asks for, where it names a port: it lands
  // there, and no code already whole in an edit changes. `rescan` types the
  // code at the window.
  // `strict`: it lands; else a loaded machine may also leave it nowhere,
  // but never in part and never elsewhere.
  bool RescanLandsWhereNamed(TMainForm& form, const Sequence& s, bool strict,
                             const std::function<void(const std::string&)>& rescan) {
    const QRegularExpressionMatch named =
        QRegularExpression("keyboard is on port (\\d+)'s SN edit").match(form.statusBar()->currentMessage());
    // A second scan refused after a first that landed: the keyboard is on
    // the next port's edit, where SN-edit mode put it, and said to be.
    const bool second = s.secondScanMs > 0 && form.PortLEdit[s.port]->text().toStdString() == s.code;
    const size_t port = named.hasMatch() ? static_cast<size_t>(named.captured(1).toInt() - 1) : 4;
    if (second) {
      EXPECT_EQ(port, static_cast<size_t>(s.port + 1)) << "the status line names no port, or another";
      if (port != static_cast<size_t>(s.port + 1)) return false;
    }
    if (port >= 4) return true;
    std::vector<std::string> before;
    for (size_t p = 0; p < 4; ++p) before.emplace_back(form.PortLEdit[p]->text().toStdString());
    // A box the test closed left no window active: the operator's eyes go
    // back to the main window.
    if (!QGuiApplication::focusWindow()) {
      form.activateWindow();
      QApplication::setActiveWindow(&form);
      if (!QTest::qWaitFor([&form] { return QGuiApplication::focusWindow() == form.windowHandle(); }, 2000)) {
        ADD_FAILURE() << "the main window did not get the keyboard back within 2 s for the rescan";
        return false;
      }
    }
    const std::string code = "YJ" + std::string(AP_INIState.iSNLength - 3, '0') + "9";
    rescan(code);
    bool ok = true;
    for (size_t p = 0; p < 4; ++p) {
      const std::string now = form.PortLEdit[p]->text().toStdString();
      const std::string want = p == port ? code : before[p];
      const bool may = now == want || (!strict && p == port && now == before[p]);
      EXPECT_TRUE(may) << "port " << p + 1 << " holds \"" << now << "\" after the rescan the status line sent to port "
                       << port + 1 << ", not \"" << want << "\"";
      ok = ok && may;
    }
    return ok;
  }

  // The main window's own: they go with it.
  QPointer<TBarcodeInputBoxForm> box_;
  QPointer<QMessageBox> midBox_;
  bool answered_ = false;
  std::unique_ptr<QSignalSpy> started_;
  // The program's own boxes while a sequence has a code that fails its
  // mask, the recording service back after it.
  std::optional<typed_keys::ProgramBoxes> realBoxes_;
  platform::DialogService* recording_ = nullptr;
  std::unique_ptr<typed_keys::AtEachDialog> boxCloser_;
  std::unique_ptr<BoxesShown> boxesShown_;
  bool leftOpen_ = false;  // a box of the check stayed up
};

}  // namespace scan_sequences
