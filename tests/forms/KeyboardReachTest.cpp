// The main window from the keyboard alone, keys pressed on the real window:
// the menus open by their access keys and F10, an item is picked by its
// letter, the keyboard comes back to the main window when a dialog, a box
// or another window closes, and the control with the focus shows it from
// the first moment.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

#include "MainFormFixture.h"
#include "RecordingDialogs.h"
#include "RevealPage.h"
#include "ScopedEdition.h"
#include "forms/dialogs/AboutWindow.h"

namespace {

class KeyboardReachTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings();
  }

  // The window as the program shows it, active, nothing pressed yet.
  static void ShowActive(TMainForm& form) {
    form.resize(1000, 700);
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
  }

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

}  // namespace
