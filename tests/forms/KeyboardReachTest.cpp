// The main window from the keyboard alone, keys pressed on the real window:
// the menus open by their access keys and F10, an item is picked by its
// letter, the keyboard comes back to the main window when a dialog, a box
// or another window closes, and the control with the focus shows it from
// the first moment.
#include <QDialog>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <set>
#include <map>

#include "EventWait.h"
#include "RecordingDialogs.h"
#include "RevealPage.h"
#include "RunWindowFixture.h"
#include "ScanWindowFixture.h"
#include "ScopedEdition.h"
#include "TypedKeys.h"
#include "forms/dialogs/AboutWindow.h"
#include "forms/main/MainFormRun.h"
#include "forms/main/MainFormShow.h"
#include "forms/main/ScanKeys.h"
#include "forms/main/ScanScheduler.h"
#include "forms/widgets/LabeledEdit.h"
#include "results/DieSummaryRefresh.h"

namespace {

class KeyboardReachTest : public ScanWindowTest {
 protected:
  // A key as the operator presses it: to whatever has the keyboard.
  static void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* to = QApplication::activePopupWidget();
    if (!to) to = QApplication::focusWidget();
    if (!to) to = &window;
    QTest::keyClick(to, key, modifiers);
    QApplication::processEvents();
  }
};

std::string OpenMenu() {
  QWidget* popup = QApplication::activePopupWidget();
  return popup ? popup->objectName().toStdString() : "none";
}

// Alt with a menu's letter opens that menu; F10 opens the first.
TEST_F(KeyboardReachTest, AltWithTheLetterAndF10OpenTheMenus) {
  TMainForm form;
  ShowActive(form);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* menu;
  } cases[] = {{Qt::Key_F, Qt::AltModifier, "File"},
               {Qt::Key_T, Qt::AltModifier, "Tools"},
               {Qt::Key_H, Qt::AltModifier, "Help"},
               {Qt::Key_F10, Qt::NoModifier, "File"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    Press(form, c.key, c.modifiers);
    EXPECT_EQ(OpenMenu(), c.menu);
    Press(form, Qt::Key_Escape);
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    QApplication::processEvents();
  }
}

// Alt+F, then S: File > Save INI asks where to save.
TEST_F(KeyboardReachTest, AnItemIsPickedByItsLetter) {
  TMainForm form;
  ShowActive(form);
  RecordingDialogs dialogs;
  dialogs.files = {std::nullopt};
  Press(form, Qt::Key_F, Qt::AltModifier);
  Press(form, Qt::Key_S);
  EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Save INI"});
}

// Every item of every menu in both editions, the God Mode items with them:
// each has one access key, and no two in one menu (or on the bar) share it.
TEST_F(KeyboardReachTest, EveryMenuItemHasAKeyOfItsOwnInItsMenu) {
  for (const settings::Edition edition : {settings::Edition::Current, settings::Edition::Earlier}) {
    SCOPED_TRACE(EditionName(edition));
    const ScopedEdition scoped(edition);
    TMainForm form;
    ShowActive(form);  // the show renames an item
    std::vector<std::pair<std::string, QList<QAction*>>> menus{{"the menu bar", form.menuBar()->actions()}};
    for (QAction* top : form.menuBar()->actions())
      if (top->menu()) menus.emplace_back(top->menu()->objectName().toStdString(), top->menu()->actions());
    ASSERT_EQ(menus.size(), 4u);
    for (const auto& [menu, items] : menus) {
      std::map<QChar, std::string> keys;
      for (QAction* item : items) {
        if (item->isSeparator()) continue;
        const QString text = item->text();
        const std::string name = menu + ": \"" + text.toStdString() + "\"";
        const qsizetype marker = text.indexOf(u'&');
        ASSERT_TRUE(marker >= 0 && marker + 1 < text.size()) << name << " has no access key";
        EXPECT_EQ(text.indexOf(u'&', marker + 1), -1) << name << " has more than one";
        const QChar key = text[marker + 1].toLower();
        EXPECT_TRUE(key.isLetterOrNumber()) << name;
        const auto [at, fresh] = keys.emplace(key, name);
        EXPECT_TRUE(fresh) << name << " shares its key with " << at->second;
      }
    }
  }
}

// Shows the dialogs it is asked for, as the program's own service does on a
// screen (the file box as a window of the program, owned by the main one).
class ShowingDialogs final : public platform::DialogService {
 public:
  explicit ShowingDialogs(QWidget* owner) : owner_(owner) { platform::SetDialogService(this); }
  ~ShowingDialogs() override { platform::SetDialogService(nullptr); }
  void ShowMessage(platform::MessageKind, const std::string& title, const std::string& text) override {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                    owner_);
    box.exec();
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&, bool) override {
    return std::nullopt;
  }
  std::optional<std::string> AskOpenFile(const std::string& title, const std::string&, const std::string&) override {
    return AskFile(title);
  }
  std::optional<std::string> AskSaveFile(const std::string& title, const std::string&, const std::string&) override {
    return AskFile(title);
  }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return std::nullopt; }

 private:
  std::optional<std::string> AskFile(const std::string& title) {
    QFileDialog chooser(owner_, QString::fromStdString(title));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.exec();
    return std::nullopt;
  }
  QWidget* owner_;
};

// A scan typed in a box over the main window presses nothing there, and
// the box itself says where to scan: the main window's status line is
// behind it.
TEST_F(KeyboardReachTest, AScanDroppedInABoxIsToldInTheBox) {
  TMainForm form;
  ShowActive(form);
  ShowingDialogs dialogs(&form);
  using namespace typed_keys;
  bool answered = false;
  QString note;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    look.stop();
    box->activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QGuiApplication::focusWindow(), box->windowHandle());
    QTest::qWait(600);  // past the box's first half second, where a Return would answer it
    ScannerTypes("YJ1234");
    if (const auto* label = box->findChild<QLabel*>("ScanNote"); label && label->isVisible()) note = label->text();
    answered = !box->isVisible();
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (ok && ok->isVisible()) QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
  });
  look.start(5);
  dialogs.ShowMessage(platform::MessageKind::Warning, "START", "The ports are still being scanned.");
  EXPECT_FALSE(answered) << "the scan answered the box";
  EXPECT_TRUE(note.contains("SN or WWN edit")) << "the box says: " << note.toStdString();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(form.PortLEdit[p]->text().toStdString(), "") << "port " << p + 1;
  // A window kept for its next showing (About) takes its note away as it
  // closes: it stood over the main window.
  QDialog kept(&form);
  kept.resize(320, 200);
  kept.show();
  QApplication::setActiveWindow(&kept);
  ASSERT_TRUE(event_wait::WaitFor([&] { return QGuiApplication::focusWindow() == kept.windowHandle(); },
                                  std::chrono::seconds(2)))
      << "the kept window never had the keyboard";
  ScannerTypes("YJ5678");
  auto* label = kept.findChild<QLabel*>("ScanNote");
  ASSERT_TRUE(label && label->isVisible());
  PersonPresses(Qt::Key_Escape);
  EXPECT_FALSE(kept.isVisible());
  EXPECT_FALSE(label->isVisible());
}

// Each way a dialog opens over the main window: when it is closed with
// Escape, the main window is the active one again and has the keyboard
// (Alt+F, pressed where the keys go, opens File).
TEST_F(KeyboardReachTest, TheKeyboardComesBackToTheMainWindowAfterEveryDialog) {
  TMainForm form;
  TAboutForm about;  // made at start as the program's other windows are
  about.setObjectName("AboutForm");
  ShowActive(form);
  ShowingDialogs dialogs(&form);
  int closed = 0;
  QTimer closer;  // the operator's Escape on each dialog that opens
  QObject::connect(&closer, &QTimer::timeout, [&closed] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      QTest::keyClick(modal, Qt::Key_Escape);
      ++closed;
    }
  });
  closer.start(5);
  auto item = [&form](const char* name) {
    return [&form, name] {
      QAction* action = form.findChild<QAction*>(name);
      ASSERT_TRUE(action) << name;
      action->trigger();
    };
  };
  const std::pair<const char*, std::function<void()>> opens[] = {
      {"the Save INI file box", item("SaveINI")},
      {"an error box", [] { platform::ShowError("Something to read"); }},
      {"the About window", item("About")},
  };
  for (const auto& [what, open] : opens) {
    SCOPED_TRACE(what);
    const int before = closed;
    open();
    QApplication::processEvents();
    ASSERT_EQ(closed, before + 1) << "no dialog opened";
    EXPECT_EQ(QApplication::activeWindow(), &form);
    EXPECT_EQ(QGuiApplication::focusWindow(), form.windowHandle());
    QWidget* keys = QApplication::focusWidget();
    EXPECT_TRUE(keys && form.isAncestorOf(keys)) << "no control of the main window has the keyboard";
    if (!keys) continue;
    QTest::keyClick(keys, Qt::Key_F, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(OpenMenu(), "File");
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    QApplication::processEvents();
  }
}

// The picture of `control` with the focus and, taken from it, without.
std::pair<QImage, QImage> WithAndWithoutFocus(QWidget* control) {
  const QImage with = control->grab().toImage();
  control->clearFocus();
  QApplication::processEvents();
  return {with, control->grab().toImage()};
}

// The control that has the focus when the window first shows, before any
// key: it looks other than without the focus.
TEST_F(KeyboardReachTest, TheFirstFocusIsMarkedBeforeAnyKey) {
  for (const settings::Edition edition : {settings::Edition::Current, settings::Edition::Earlier}) {
    SCOPED_TRACE(EditionName(edition));
    const ScopedEdition scoped(edition);
    TMainForm form;
    ShowActive(form);
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first);
    SCOPED_TRACE(first->objectName().toStdString());
    const auto [with, without] = WithAndWithoutFocus(first);
    EXPECT_TRUE(with != without) << "no focus mark";
  }
}

// The colour of `control`'s outline at the middle of its left edge.
QColor LeftEdge(const QImage& drawn) { return drawn.pixelColor(0, drawn.height() / 2); }

// The test list on Test Items with the focus: its outline turns the colour
// a focused edit's outline turns.
TEST_F(KeyboardReachTest, AFocusedListIsOutlinedAsAFocusedEdit) {
  TMainForm form;
  ShowActive(form);
  auto* list = form.findChild<QListWidget*>("FunCheckListBox");
  auto* edit = form.findChild<QLineEdit*>("MPDpdEdit");
  ASSERT_TRUE(list && edit);
  BringPagesToFront(list);
  QApplication::processEvents();
  std::map<std::string, std::pair<QColor, QColor>> outlines;
  for (QWidget* control : {static_cast<QWidget*>(list), static_cast<QWidget*>(edit)}) {
    control->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    const auto [with, without] = WithAndWithoutFocus(control);
    outlines[control->objectName().toStdString()] = {LeftEdge(with), LeftEdge(without)};
  }
  const auto& [editFocused, editAtRest] = outlines["MPDpdEdit"];
  const auto& [listFocused, listAtRest] = outlines["FunCheckListBox"];
  ASSERT_NE(editFocused, editAtRest);
  EXPECT_EQ(listFocused.name().toStdString(), editFocused.name().toStdString());
  EXPECT_NE(listAtRest.name().toStdString(), editFocused.name().toStdString());
}

// The window's rows as the eye reads them, top down.
enum class Row { ToolBar, PageTabs, Page, PortArea, Bottom };

std::optional<Row> RowOf(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (qobject_cast<QToolBar*>(w)) return Row::ToolBar;
    if (qobject_cast<QTabBar*>(w)) return Row::PageTabs;
    if (w->objectName() == "StyleScrollBox") return Row::PortArea;
    if (w->objectName() == "BottomPanel") return Row::Bottom;
    if (w->objectName() == "SettingPageControl") return Row::Page;
  }
  return std::nullopt;
}

// One round of Tab from the tool bar's first button, pressed as keys: the
// rows come top down, the tool bar's and START's row each left to right,
// and the port panels one after another, top down, each left to right.
TEST_F(KeyboardReachTest, TabGoesThroughTheWindowAsTheEyeReadsIt) {
  UseJobFolder();
  TMainForm form;
  JobShown(form);
  QWidget* first = form.findChild<QToolBar*>("ToolBar")->findChild<QToolButton*>("PortMappingButton");
  ASSERT_TRUE(first);
  first->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> stops;
  for (int i = 0; i < 200; ++i) {
    stops.push_back(QApplication::focusWidget());
    ASSERT_TRUE(stops.back());
    Press(form, Qt::Key_Tab);
    if (QApplication::focusWidget() == first) break;
  }
  std::string walk;
  for (QWidget* w : stops) walk += "\n  " + w->objectName().toStdString();
  const auto place = [&form](QWidget* w) { return w->mapTo(&form, QPoint()); };
  std::set<Row> rows;
  for (size_t i = 0; i < stops.size(); ++i) {
    const std::optional<Row> row = RowOf(stops[i]);
    ASSERT_TRUE(row) << stops[i]->objectName().toStdString() << " is in no row:" << walk;
    rows.insert(*row);
    if (i == 0) continue;
    const Row before = *RowOf(stops[i - 1]);
    const std::string step = stops[i - 1]->objectName().toStdString() + " to " + stops[i]->objectName().toStdString();
    ASSERT_LE(before, *row) << step << walk;
    if (before != *row || *row == Row::Page) continue;
    if (*row == Row::PortArea && stops[i - 1]->parentWidget() != stops[i]->parentWidget()) {
      const QPoint from = place(stops[i - 1]->parentWidget()), to = place(stops[i]->parentWidget());
      EXPECT_TRUE(to.y() > from.y() || (to.y() == from.y() && to.x() > from.x())) << step << walk;
    } else {
      EXPECT_GT(place(stops[i]).x(), place(stops[i - 1]).x()) << step << walk;
    }
  }
  EXPECT_EQ(rows.size(), 5u) << walk;
  const auto at = [&stops](const char* name) {
    return std::find_if(stops.begin(), stops.end(), [name](QWidget* w) { return w->objectName() == name; }) -
           stops.begin();
  };
  EXPECT_EQ(at("FlashAutoDetectButton"), at("RefreshButton") + 1) << walk;
  EXPECT_EQ(at("LoadIniButton"), at("FlashAutoDetectButton") + 1) << walk;
}

// Return and Enter press the focused button as Space does; F9 puts the
// keyboard on START from anywhere in the window.
TEST_F(KeyboardReachTest, ReturnPressesTheFocusedButtonAndF9ReachesStart) {
  UseJobFolder();
  SetRunWorker([](PortWorker&, const RunStart&) {});
  TMainForm form;
  JobShown(form);
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  auto* vendor = form.findChild<QWidget*>("FlashVendorComboBox");
  ASSERT_TRUE(start && start->isEnabled() && vendor);
  QSignalSpy pressed(start, &QPushButton::clicked);
  RecordingDialogs dialogs;
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    vendor->setFocus(Qt::MouseFocusReason);
    Press(form, Qt::Key_F9);
    ASSERT_EQ(QApplication::focusWidget(), start);
    const qsizetype before = pressed.size();
    Press(form, k.key, k.modifiers);
    EXPECT_EQ(pressed.size(), before + 1);
  }
  EXPECT_TRUE(start->toolTip().contains("F9")) << start->toolTip().toStdString();
  SetRunWorker(nullptr);
}

// Closes each box that opens with Return, as the operator does, and keeps
// its text.
struct ReturnOnEachBox {
  ReturnOnEachBox() {
    QObject::connect(&closer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown.push_back(box->text().toStdString());
        QTest::keyClick(box, Qt::Key_Return);
      }
    });
    closer.start(5);
  }
  QTimer closer;
  std::vector<std::string> shown;
};

// Port 1's Sorting button pressed from the keyboard: its busy hold disables
// it, the box tells there is no result, Return closes the box; the keyboard
// is on the button again and a barcode's keys typed then land in no port's
// serial edit. SORT Status from the menu with the keyboard on START gives it
// back to START.
TEST_F(KeyboardReachTest, AfterABusyHoldAndItsBoxTheKeyboardIsWhereItWas) {
  UseJobFolder();
  TMainForm form;
  JobShown(form);
  QWidget* sorting = form.PortSortResultBtn[0];
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(sorting->isVisible() && start->isEnabled());
  for (int i = 0; i < 200 && QApplication::focusWidget() != sorting; ++i) Press(form, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), sorting);
  ShowingDialogs dialogs(&form);
  {
    ReturnOnEachBox boxes;
    Press(form, Qt::Key_Space);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Get Sort Result fail or no result !"});
  }
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), sorting);
  QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : &form, "SN123");
  for (int p = 0; p < 4; ++p) EXPECT_EQ(form.PortLEdit[p]->text().toStdString(), "") << "port " << p + 1;

  start->setFocus(Qt::TabFocusReason);
  {
    ReturnOnEachBox boxes;
    Press(form, Qt::Key_T, Qt::AltModifier);
    Press(form, Qt::Key_S);
  }
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), start);
}

// The runs of keys by their stamps: four in a row, each within 30 ms of
// the one before, are a scan, which goes on with keys up to 80 ms apart; a
// person's keys, two rolled over onto each other included, are not, nor
// are keys whose stamps go back.
TEST(KeyRunsTest, FourKeysInARowWithin30MsAreAScan) {
  const struct {
    const char* what;
    std::vector<int> gaps;  // before each key after the first, in ms
    std::vector<bool> scan;
  } cases[] = {
      {"a scanner at 15 ms", {15, 15, 15, 15, 15}, {false, false, false, true, true, true}},
      {"a scanner at 1 ms", {1, 1, 1}, {false, false, false, true}},
      {"a person at 150 ms", {150, 150, 150, 150}, {false, false, false, false, false}},
      {"a person's rolled-over pair", {20, 120, 25, 130}, {false, false, false, false, false}},
      {"a scan after a person's key", {200, 10, 10, 10}, {false, false, false, false, true}},
      {"just over the gap", {31, 31, 31, 31}, {false, false, false, false, false}},
      {"a stamp going back", {10, 10, -50, 10}, {false, false, false, false, false}},
      {"a scan's key 80 ms late", {10, 10, 10, 80, 10}, {false, false, false, true, true, true}},
      {"a key 81 ms after a scan", {10, 10, 10, 81, 10}, {false, false, false, true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyRuns runs;
    KeyStamp at = 1000;
    std::vector<bool> scan{runs.Pressed(at)};
    for (int gap : c.gaps) scan.push_back(runs.Pressed(at += gap));
    EXPECT_EQ(scan, c.scan);
    const int gap = scan.back() ? 80 : 30;
    EXPECT_FALSE(runs.Ended(at + gap));
    EXPECT_TRUE(runs.Ended(at + gap + 1));
  }
}

// A closing key up to 250 ms after a scan's last key is the scan's; after
// keys that are no scan it is a key like any other.
TEST(KeyRunsTest, AClosingKeyWithin250MsEndsAScan) {
  const struct {
    int keys, after;
    bool closes;
  } cases[] = {{4, 10, true}, {4, 50, true}, {10, 250, true}, {4, 251, false}, {3, 10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " keys, then " << c.after << " ms");
    KeyRuns runs;
    KeyStamp at = 1000;
    for (int k = 0; k < c.keys; ++k) runs.Pressed(at += 15);
    EXPECT_EQ(runs.Closes(at + c.after), c.closes);
  }
}

// Runs of keys by their press and release stamps: a busy window system
// spreads a scan's keys up to about 110 ms apart but lets each go within a
// few ms of its press, as the scanner did, so four such keys in a row, each
// within 200 ms of the one before, are a scan; a person holds each key tens
// of ms, and rolls one over onto the next, so a person's keys never are
// (save four pressed within 30 ms, which no held key makes a person's).
TEST(KeyRunsTest, KeysLetGoAtOnceAreAScanHoweverFarApart) {
  const struct {
    const char* what;
    std::vector<int> gaps;   // before each key, in ms (the first 0)
    std::vector<int> holds;  // each key's, in ms (the list repeated)
    bool scan;
  } cases[] = {
      {"8 ms apart with a 110 ms gap", {0, 8, 8, 110, 8, 8}, {2}, true},
      {"60 ms apart, let go in 2 ms", {0, 60, 60, 60}, {2}, true},
      {"46-110 ms apart, held 12 ms", {0, 46, 110, 75, 90}, {12}, true},
      {"200 ms apart, held 20 ms", {0, 200, 200, 200}, {20}, true},
      {"a person's four keys within 30 ms", {0, 10, 10, 10}, {80}, true},
      {"a person, 50-150 ms apart", {0, 50, 150, 90, 120, 60}, {40, 120, 80, 60, 100, 70}, false},
      {"a person rolling keys over", {0, 60, 20, 100, 25}, {90, 70, 60, 80, 50}, false},
      {"three keys let go at once", {0, 60, 60}, {2}, false},
      {"201 ms apart", {0, 201, 201, 201}, {2}, false},
      {"held 21 ms", {0, 60, 60, 60, 60}, {21}, false},
      {"a held key among quick ones", {0, 60, 60, 60, 60}, {2, 2, 60, 2, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct Event {
      KeyStamp at;
      bool press;
      int key;
    };
    std::vector<Event> events;
    KeyStamp at = 1000;
    for (size_t k = 0; k < c.gaps.size(); ++k) {
      at += c.gaps[k];
      const int key = Qt::Key_A + static_cast<int>(k);
      events.push_back({at, true, key});
      events.push_back({at + c.holds[k % c.holds.size()], false, key});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.at != b.at ? a.at < b.at : !a.press && b.press;
    });
    KeyRuns runs;
    bool scan = false;
    for (const Event& e : events) scan = e.press ? runs.Pressed(e.at, e.key) : runs.Released(e.at, e.key);
    EXPECT_EQ(scan, c.scan);
  }
}

// Keys through the window's own event path, stamped as they were pressed:
// with the keyboard on START (F9) a barcode scan ending in Return presses
// nothing, however fast its keys, however late its Return and whenever the
// window was busy while it came, and the status line says where to scan;
// the same scans with the keyboard in port 1's SN edit land there whole. A
// person's Return and Space on START still press it, so does a Return
// 260 ms after a scan, and a person's keys the busy window got all at once;
// Return on Reset too.
TEST_F(KeyboardReachTest, AScanPressesNoButtonAndAPersonsKeysDo) {
  UseJobFolder();
  SetRunWorker([](PortWorker&, const RunStart&) {});
  TMainForm form;
  JobShown(form);
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  auto* reset = form.findChild<QPushButton*>("ResetYieldButton");
  ASSERT_TRUE(start && start->isEnabled() && reset);
  QSignalSpy started(start, &QPushButton::clicked), resets(reset, &QPushButton::clicked);
  RecordingDialogs dialogs;
  using namespace typed_keys;
  PersonPresses(Qt::Key_F9);
  ASSERT_EQ(QApplication::focusWidget(), start);
  const struct {
    const char* what;
    ScanTiming timing;
    bool returnPresses = false;
  } scans[] = {
      {"8 ms a key", {}},
      {"1 ms a key", {.gapMs = 1}},
      {"25 ms a key", {.gapMs = 25}},
      {"the window busy 80 ms after 8 characters", {.gapMs = 15, .busyAfter = 8}},
      {"the window busy 80 ms after its first character", {.gapMs = 15, .busyAfter = 1}},
      {"the window busy 80 ms before its Return", {.gapMs = 25, .busyAfter = 10}},
      {"its Return 50 ms late", {.returnMs = 50}},
      {"its Return 250 ms late", {.gapMs = 25, .returnMs = 250}},
      {"a person's Return 1.1 s after", {.gapMs = 25, .returnMs = 1100}, true},
  };
  for (const auto& scan : scans) {
    SCOPED_TRACE(scan.what);
    form.statusBar()->clearMessage();
    const qsizetype before = started.size();
    ScannerTypes("YJ12345678", scan.timing);
    // The scan told where it went (nowhere) before what its keys did is looked at.
    EXPECT_TRUE(WaitFor([&] { return form.statusBar()->currentMessage().contains("SN or WWN edit"); }))
        << form.statusBar()->currentMessage().toStdString();
    if (scan.returnPresses) {
      EXPECT_TRUE(WaitFor([&] { return started.size() == before + 1; }));
      ASSERT_TRUE(WaitFor([&] { return start->isEnabled() && !QApplication::activeModalWidget(); }));
      start->setFocus(Qt::TabFocusReason);
      for (int p = 0; p < 4; ++p) form.PortLEdit[p]->clear();  // the run's numbers
    } else {
      EXPECT_EQ(started.size(), before) << "the scan's Return started a run";
    }
    EXPECT_EQ(QApplication::focusWidget(), start);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(form.PortLEdit[p]->text().toStdString(), "") << "port " << p + 1;
  }

  qsizetype runs = started.size();
  PersonPresses(Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return started.size() == runs + 1; })) << "a person's Return";
  ++runs;
  start->setFocus(Qt::TabFocusReason);
  PersonPresses(Qt::Key_Space);
  EXPECT_TRUE(WaitFor([&] { return started.size() == runs + 1; })) << "a person's Space";
  ++runs;
  start->setFocus(Qt::TabFocusReason);
  PersonTypedWhileBusy("123\r", 80);
  EXPECT_TRUE(WaitFor([&] { return started.size() == runs + 1; })) << "a person's keys, got at once";
  ++runs;
  reset->setFocus(Qt::TabFocusReason);
  form.statusBar()->clearMessage();
  ScannerTypes("YJ12345678");
  EXPECT_TRUE(WaitFor([&] { return form.statusBar()->currentMessage().contains("SN or WWN edit"); }));
  EXPECT_EQ(resets.size(), 0) << "the scan's Return pressed Reset";
  PersonPresses(Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return resets.size() == 1; })) << "a person's Return on Reset";

  for (const auto& scan : scans) {
    if (scan.returnPresses) continue;
    SCOPED_TRACE(scan.what);
    form.statusBar()->clearMessage();
    form.PortLEdit[0]->clear();  // the runs' numbers
    QTest::mouseClick(form.PortLEdit[0], Qt::LeftButton);
    ScannerTypes("YJ12345678", scan.timing);
    EXPECT_TRUE(WaitFor([&] { return form.PortLEdit[0]->text() == "YJ12345678"; }))
        << form.PortLEdit[0]->text().toStdString();
    EXPECT_EQ(form.statusBar()->currentMessage().toStdString(), "");
  }
  EXPECT_EQ(started.size(), runs);
  SetRunWorker(nullptr);
}

// Scans as a busy window system stamps them: keys 8-25 ms apart with gaps
// of 46-200 ms among them, a late Return, each key let go within a few ms.
const struct {
  const char* what;
  typed_keys::SpreadScan spread;
} kSpreadScans[] = {
    {"8 ms a key, every third 110 ms late", {{8, 8, 110}}},
    {"46-110 ms gaps among 8-25 ms keys", {{10, 60, 25, 46, 8, 110, 15, 90}, 3}},
    {"every key 60 ms apart", {{60}}},
    {"its last two characters and Return 110 ms on", {{8, 8, 8, 8, 8, 8, 8, 8, 110, 8}}},
    {"keys 70 ms apart, Return 120 ms late", {{25, 70}, 2, 120}},
    {"keys held 12 ms, 100 ms apart", {{100}, 12}},
    {"keys 200 ms apart", {{200}}},
};
// Letters that pick File's items (Save INI, Clear Log Files) when typed.
constexpr const char* kSpreadCode = "YJS2C45678";

// With the keyboard on START a spread scan starts nothing, in the open File
// menu it picks nothing, and in a box it answers nothing; the status line
// (and the box) says where to scan.
TEST_F(KeyboardReachTest, AScanSpreadByABusyWindowSystemActsNowhere) {
  UseJobFolder();
  SetRunWorker([](PortWorker&, const RunStart&) {});
  TMainForm form;
  JobShown(form);
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start && start->isEnabled());
  QSignalSpy started(start, &QPushButton::clicked);
  using namespace typed_keys;
  {
    RecordingDialogs dialogs;
    for (const auto& scan : kSpreadScans) {
      SCOPED_TRACE(scan.what);
      PersonPresses(Qt::Key_F9);
      ASSERT_EQ(QApplication::focusWidget(), start);
      form.statusBar()->clearMessage();
      ScannerTypesSpread(kSpreadCode, scan.spread);
      EXPECT_TRUE(form.statusBar()->currentMessage().contains("SN or WWN edit"));
      Press(form, Qt::Key_F, Qt::AltModifier);
      ASSERT_EQ(OpenMenu(), "File");
      ScannerTypesSpread(kSpreadCode, scan.spread);
      EXPECT_EQ(dialogs.titles, std::vector<std::string>{}) << "the scan picked a File item";
      Press(form, Qt::Key_Escape);
      if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
      form.windowHandle()->requestActivate();
      ASSERT_TRUE(event_wait::WaitFor([&] { return QGuiApplication::focusWindow() == form.windowHandle(); },
                                      std::chrono::seconds(2)))
          << "the main window never had the keyboard back";
      EXPECT_EQ(started.size(), 0) << "the scan started a run";
      for (int p = 0; p < 4; ++p) EXPECT_EQ(form.PortLEdit[p]->text().toStdString(), "") << "port " << p + 1;
    }
  }
  ShowingDialogs dialogs(&form);
  for (const auto& scan : kSpreadScans) {
    SCOPED_TRACE(scan.what);
    bool answered = true;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      look.stop();
      box->activateWindow();
      QApplication::processEvents();
      QTest::qWait(600);  // past the box's first half second, where a Return would answer it
      ScannerTypesSpread(kSpreadCode, scan.spread);
      answered = !box->isVisible();
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      if (ok && ok->isVisible()) QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    });
    look.start(5);
    dialogs.ShowMessage(platform::MessageKind::Warning, "START", "The ports are still being scanned.");
    EXPECT_FALSE(answered) << "the scan answered the box";
  }
  EXPECT_EQ(started.size(), 0);
  SetRunWorker(nullptr);
}

// A scan's keys reach its edit whole or not at all: port 1's SN edit
// disabled for the scan's 7th and 8th characters (a busy hold, a rescan)
// is left as it was and the status line says to scan again; the next scan
// lands whole.
TEST_F(KeyboardReachTest, AScanCutByADisabledEditTypesNothing) {
  TMainForm form;
  JobShown(form);
  using namespace typed_keys;
  TLabeledEdit* sn = form.PortLEdit[0];
  const std::string code = "YJ12345678";
  for (const int gap : {8, 60}) {
    SCOPED_TRACE(testing::Message() << gap << " ms a key");
    QTest::mouseClick(sn, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), sn);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 1000;
    for (size_t i = 0; i < code.size(); ++i) {
      sn->setEnabled(i < 6 || i > 7);
      StampedStroke(code[i], at, gap, form.windowHandle());
    }
    StampedStroke('\r', at, gap, form.windowHandle());
    QTest::qWait(kPersonGapMs);
    EXPECT_EQ(sn->text().toStdString(), "");
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("Scan again"))
        << form.statusBar()->currentMessage().toStdString();
    QTest::mouseClick(sn, Qt::LeftButton);
    ScannerTypes(code);
    EXPECT_EQ(sn->text().toStdString(), code);
    sn->clear();
  }
}

// A window that opens mid-scan takes none of it, and the edit the scan
// began in keeps none of it: whether the window got the scan's tail after
// its head went into port 1's SN edit (at once, or after a stall that made
// the two runs of their own), or after Qt dropped the head as the
// window showed, a scan before it having gone nowhere. A scan that ended
// in its edit may open a window, which takes the next scan whole.
TEST_F(KeyboardReachTest, AWindowOpenedMidScanTakesNoneOfIt) {
  TMainForm form;
  JobShown(form);
  using namespace typed_keys;
  TLabeledEdit* sn = form.PortLEdit[0];
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  const struct {
    const char* what;
    QWidget* before;       // the keyboard's place in the main window
    std::string seen;      // keys that reached the main window
    int dropped;           // ms of keys Qt dropped as the window opened
    std::string tail;      // keys that reached the window
    std::string edit, sn;  // what the window's edit and port 1's then hold
  } cases[] = {
      {"its head in port 1's SN edit", sn, "YJ98", 40, "543210\r", "", ""},
      {"its head in port 1's SN edit, the window 300 ms on", sn, "YJ98", 300, "543210\r", "", ""},
      {"its head dropped", start, "YJ12345678\r", 140, "543210\r", "", ""},
      {"after a scan into port 1's SN edit", sn, "YJ12345678\r", 300, "YJ87654321", "YJ87654321", "YJ12345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sn->clear();
    c.before->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 1000;
    for (char k : c.seen) StampedStroke(k, at, 8);
    QDialog window(&form);
    auto* edit = new TLabeledEdit(&window);
    edit->SetTakesScans(true);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(event_wait::WaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); },
                                    std::chrono::seconds(2)))
        << "the window never had the keyboard";
    at += c.dropped;
    for (char k : c.tail) StampedStroke(k, at, 8);
    QTest::qWait(kPersonGapMs);
    EXPECT_EQ(edit->text().toStdString(), c.edit);
    EXPECT_EQ(sn->text().toStdString(), c.sn);
    if (c.edit.empty()) {
      EXPECT_TRUE(form.statusBar()->currentMessage().contains("scan again", Qt::CaseInsensitive))
          << form.statusBar()->currentMessage().toStdString();
    }
    window.close();
    QApplication::processEvents();
  }
}

// A rescan clears and refills the port panels' edits. One that comes while
// a scan types into port 1's SN edit (Refresh clicked at its place, or a
// plug event's rescan when its timer fires) leaves none of the scan there,
// neither its head typed before nor the keys after, however the window
// system stamped them, and the status line says to scan again. The next
// scan lands whole.
TEST_F(KeyboardReachTest, ARescanMidScanKeepsNoneOfIt) {
  TMainForm form;
  JobShown(form);
  form.StartPortManager();
  using namespace typed_keys;
  TLabeledEdit* sn = form.PortLEdit[0];
  auto* refresh = form.findChild<QPushButton*>("RefreshButton");
  ASSERT_TRUE(refresh);
  const std::function<void()> clickRefresh = [refresh] {
    QTest::mouseClick(refresh, Qt::LeftButton, Qt::NoModifier, refresh->rect().center());
  };
  const std::function<void()> plugRescan = [&form] {
    form.WMDeviceChange(DeviceEvent::Arrival);
    ASSERT_TRUE(form.Timers.Pending(TIMER_UPDATEEXECUTEBTN_ID));
    ASSERT_TRUE(event_wait::WaitFor([&form] { return !form.Timers.Pending(TIMER_UPDATEEXECUTEBTN_ID); },
                                    std::chrono::seconds(20)))
        << "the rescan the plug armed never ran";
  };
  const std::string code = "YJ12345678901234";
  const struct {
    const char* what;
    std::function<void()> rescan;
    size_t after;           // characters typed before it
    std::vector<int> gaps;  // ms between the keys' stamps, in turn
  } cases[] = {
      {"Refresh after 4 characters, 25 ms a key", clickRefresh, 4, {25}},
      {"Refresh after 10, keys bunched by a busy window system", clickRefresh, 10, {0, 0, 1, 60}},
      {"Refresh before the Return, keys 110 ms apart now and then", clickRefresh, 16, {8, 110}},
      {"a plug event's rescan after 6", plugRescan, 6, {15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sn->clear();
    QTest::mouseClick(sn, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), sn);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 1000;
    size_t k = 0;
    const auto gap = [&] { return c.gaps[k++ % c.gaps.size()]; };
    for (size_t i = 0; i <= code.size(); ++i) {
      if (i == c.after) c.rescan();
      StampedStroke(i < code.size() ? code[i] : '\r', at, gap(), form.windowHandle(), 2);
    }
    QTest::qWait(kPersonGapMs);
    EXPECT_EQ(sn->text().toStdString(), "");
    EXPECT_TRUE(form.statusBar()->currentMessage().contains("Scan again"))
        << form.statusBar()->currentMessage().toStdString();
    // The next scan once the rescans it armed have run, and their last
    // redraw, which comes once the drives' summaries they asked for are read.
    ASSERT_TRUE(event_wait::WaitFor([&form] { return !form.Timers.MsUntilNext(); }, std::chrono::seconds(20)))
        << "the window's timers the scan armed never all ran";
    PanelDieSummaryRefresher().WaitAll();
    QApplication::processEvents();
    form.statusBar()->clearMessage();
    QTest::mouseClick(sn, Qt::LeftButton);
    ScannerTypes(code);
    EXPECT_EQ(sn->text().toStdString(), code) << form.statusBar()->currentMessage().toStdString();
  }
}

// A scan's key the window system repeats (held across a stall of a second)
// is never typed: the scan keeps nothing in port 1's SN edit, neither its
// head nor its tail, and the status line says to scan again, whether Qt
// took the repeats for repeats or not and however the tail was stamped. A
// person's key held in the edit still repeats there.
TEST_F(KeyboardReachTest, AKeyRepeatedInAScanIsNeverTyped) {
  TMainForm form;
  JobShown(form);
  using namespace typed_keys;
  TLabeledEdit* sn = form.PortLEdit[0];
  const struct {
    const char* what;
    int before;         // ms between the stamps of the keys before the held one
    int heldMs;         // how long its key is held
    bool flagged;       // Qt took the repeats for repeats
    int tailGap;        // ms between the stamps of the keys after it
    int holdMs;         // how long each other key is held
    std::string typed;  // what the edit then holds
  } cases[] = {
      {"a scan, its 6 held a second", 8, 1000, false, 8, 2, ""},
      {"a scan, its 6 held a second, Qt flags the repeats", 8, 1000, true, 8, 2, ""},
      {"a scan, its tail stamped at once after the stall", 15, 1000, false, 0, 0, ""},
      {"a scan, its 6 held 700 ms, its tail 100 ms later", 8, 700, true, 100, 2, ""},
      {"a person holding 6", 150, 800, false, 150, kPersonHoldMs, "YJ12345666667890"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sn->clear();
    QTest::mouseClick(sn, Qt::LeftButton);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 1000;
    for (char k : std::string("YJ12345")) StampedStroke(k, at, c.before, nullptr, c.holdMs);
    at += c.before;
    HeldAcrossAStall('6', at, c.heldMs, c.flagged);
    for (char k : std::string("7890\r")) StampedStroke(k, at, c.tailGap, nullptr, c.holdMs);
    QTest::qWait(2 * kPersonGapMs);
    EXPECT_EQ(sn->text().toStdString(), c.typed);
    EXPECT_EQ(form.statusBar()->currentMessage().contains("Scan again"), c.typed.empty())
        << form.statusBar()->currentMessage().toStdString();
  }
}

// What an edit shows the operator: its text, the cursor, all of it selected.
struct Shown {
  std::string text;
  int cursor = 0;
  bool selected = false;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << '"' << s.text << "\" cursor " << s.cursor << (s.selected ? " selected" : "");
}

Shown ShownBy(const QLineEdit& edit) {
  return {edit.text().toStdString(), edit.cursorPosition(), edit.hasSelectedText() && edit.selectedText() == edit.text()};
}

void ShowIn(QLineEdit& edit, const Shown& s) {
  edit.setText(QString::fromStdString(s.text));
  if (s.selected)
    edit.selectAll();
  else
    edit.setCursorPosition(s.cursor);
}

// `typed` typed into an edit that shows `s`, as a line edit takes keys.
Shown Typed(Shown s, const std::string& typed) {
  if (s.selected) s = {};
  s.text.insert(static_cast<size_t>(s.cursor), typed);
  s.cursor += static_cast<int>(typed.size());
  return s;
}

// A scan into port 1's SN edit that a stall of the window system split in
// two: its first key down through a stall of 117 or 400 ms (its head, that
// key, goes on as a person's key once the keys after the stall come, too
// late to make one run with it), or 6 characters and then 400 ms with no
// key (a scan of their own). The tail is spoilt: a key held across a second
// stall, one the window system repeats, the edit disabled for two keys (a
// busy hold), a key let go whose press no window got. Into an empty edit
// or one holding text (the cursor inside it, or all of it selected), the
// edit is then as it was before the scan's first key and the status line
// says none of it was kept; a person's keys typed slowly then are theirs.
// Split and not spoilt, the scan lands whole.
TEST_F(KeyboardReachTest, AScanSplitByAStallAndSpoiltLeavesTheEditAsItWas) {
  TMainForm form;
  JobShown(form);
  using namespace typed_keys;
  TLabeledEdit* sn = form.PortLEdit[0];
  QWindow* window = form.windowHandle();
  const std::string code = "YB40DZD709A2SHPS";
  constexpr size_t kHeld = 11;  // its 2
  enum class Split { FirstKeyDown, Pause };
  enum class Spoilt { No, Held, Repeated, Disabled, PressLost };
  const Shown empty, inside{"XK77", 2}, selected{"XK77", 4, true};
  const struct {
    const char* what;
    Split split;
    int stallMs;
    Spoilt spoilt;
    Shown before;
  } cases[] = {
      {"a 117 ms stall 2 ms into it, its 2 held across a second stall", Split::FirstKeyDown, 117, Spoilt::Held, empty},
      {"the same over text, the cursor inside it", Split::FirstKeyDown, 117, Spoilt::Held, inside},
      {"a 400 ms stall 2 ms into it, its 2 held across a second stall", Split::FirstKeyDown, 400, Spoilt::Held, empty},
      {"a 400 ms stall after 6 characters, its 2 held across a second stall", Split::Pause, 400, Spoilt::Held, empty},
      {"the same over text, all of it selected", Split::Pause, 400, Spoilt::Held, selected},
      {"a 400 ms stall after 6 characters, its 2 repeated", Split::Pause, 400, Spoilt::Repeated, inside},
      {"a 117 ms stall 2 ms into it, the edit disabled for 2 keys", Split::FirstKeyDown, 117, Spoilt::Disabled,
       selected},
      {"a 400 ms stall after 6 characters, a key let go unpressed", Split::Pause, 400, Spoilt::PressLost, empty},
      {"a 400 ms stall after 6 characters, nothing spoils it", Split::Pause, 400, Spoilt::No, inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTest::mouseClick(sn, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), sn);
    ShowIn(*sn, c.before);
    form.statusBar()->clearMessage();
    KeyStamp& at = TestKeyClock();
    at += 1000;
    size_t i = 0;
    if (c.split == Split::FirstKeyDown) {
      StampedStroke(code[i++], at, 8, window, c.stallMs);
    } else {
      while (i < 6) StampedStroke(code[i++], at, 8, window, 2);
    }
    at += c.stallMs;
    for (; i <= code.size(); ++i) {
      if (i == kHeld && (c.spoilt == Spoilt::Held || c.spoilt == Spoilt::Repeated)) {
        at += 8;
        HeldAcrossAStall(code[i], at, c.spoilt == Spoilt::Held ? 1000 : 700, c.spoilt == Spoilt::Repeated);
        continue;
      }
      if (c.spoilt == Spoilt::Disabled) sn->setEnabled(i != kHeld - 2 && i != kHeld - 1);
      if (c.spoilt == Spoilt::PressLost && i == kHeld)
        StampedKey(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, "q", at + 2, window);
      StampedStroke(i < code.size() ? code[i] : '\r', at, 8, window, 2);
    }
    QTest::qWait(2 * kPersonGapMs);
    const bool spoilt = c.spoilt != Spoilt::No;
    const Shown scanned = spoilt ? c.before : Typed(c.before, code);
    EXPECT_EQ(ShownBy(*sn), scanned);
    const QString status = form.statusBar()->currentMessage();
    EXPECT_EQ(status.contains("none of it was kept"), spoilt) << status.toStdString();
    EXPECT_EQ(status.isEmpty(), !spoilt) << status.toStdString();
    PersonTypedWhileBusy("K9", kPersonGapMs);
    const Shown typed = Typed(scanned, "K9");
    EXPECT_TRUE(WaitFor([&] { return ShownBy(*sn) == typed; })) << ShownBy(*sn) << " not " << typed;
  }
}

}  // namespace
