// The About window: its information lines and caption, filled anew by the
// command, a click that closes it, and the God Mode gesture on its hidden
// square with Ctrl held and without.
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include "MainFormFixture.h"
#include "forms/dialogs/AboutWindow.h"
#include "forms/dialogs/GodMode.h"
#include "forms/main/MainFormShow.h"
#include "settings/FlashList.h"
#include "tables/FileChecks.h"

namespace {

TEST(AboutLinesTest, GodModeAndReleaseLines) {
  AboutTexts t;
  t.product = "P";
  t.version = "V1";
  t.buildDate = "D";
  t.buildTime = "T";
  t.gdpVersion = "1.23.456";
  t.flashIniVersion = "F7";
  const std::vector<std::string> plain = {"P", "Version: V1", "----------------------------------------",
                                          "GDP Version: 1.23.456", "Flash INI Version: F7"};
  EXPECT_EQ(AboutInfoLines(t, false), plain);
  t.releaseTo = "Line 3";
  const std::vector<std::string> god = {"P",           "Version: V1", "Build Date: D", "Build Time: T",
                                        "----------------------------------------", "GDP Version: 1.23.456",
                                        "Flash INI Version: F7", "Release to Line 3"};
  EXPECT_EQ(AboutInfoLines(t, true), god);
}

class FakeKeyboard final : public KeyboardState {
 public:
  FakeKeyboard() { SetKeyboardState(this); }
  ~FakeKeyboard() override { SetKeyboardState(nullptr); }
  bool CtrlDown() const override { return ctrl; }
  bool ctrl = false;
};

// A press delivered where the window's hit test sends it, with a mouse of
// the test's own (a shared default device would outlive the application).
void PressAt(QWidget& window, QPoint at) {
  const QPointingDevice mouse("about test mouse", 2, QInputDevice::DeviceType::Mouse,
                                     QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 3);
  QWidget* target = window.childAt(at);
  if (!target) target = &window;
  const QPointF local = target->mapFrom(&window, QPointF(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, local, window.mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier, &mouse);
  QApplication::sendEvent(target, &press);
}

// Shows the window modally and runs `inside` once it is up; a window that
// does not close fails instead of holding the test.
bool ExecAbout(TAboutForm& about, const std::function<void()>& inside) {
  QTimer::singleShot(0, inside);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &about, &QDialog::reject);
  guard.start(5000);
  AboutClick();
  return guard.isActive();
}

TEST(AboutWindowTest, CommandFillsTheTextsAndAClickCloses) {
  App();
  g_bGodMode = 0;
  TAboutForm about;
  const std::string savedGdp = gFwVersion.gdpVersion, savedFlash = sFlashIniVer;
  gFwVersion.gdpVersion = "ABCDEF";
  sFlashIniVer = "2.1";
  QString shown;
  bool pictures = false;
  EXPECT_TRUE(ExecAbout(about, [&] {
    shown = about.InfoMemo->toPlainText();
    pictures = !about.LogoImage->pixmap().isNull() && about.BottomImage->pixmap().size() == QSize(457, 25);
    PressAt(about, about.InfoMemo->geometry().center());  // on the text: the window takes it
  })) << "closed by the click, not by the guard";
  EXPECT_EQ(shown.split('\n').size(), 5);
  EXPECT_TRUE(shown.contains("GDP Version: A.BC.DEF"));
  EXPECT_TRUE(shown.contains("Flash INI Version: 2.1"));
  EXPECT_TRUE(shown.startsWith("Quarn RQ47V02/RQ47V01 MP/Sorting Tool\nVersion: "));
  EXPECT_EQ(about.windowTitle(), "About Quarn MP/Sorting Tool");
  EXPECT_TRUE(pictures);
  EXPECT_EQ(about.LogoImage->geometry(), QRect(22, 48, 110, 70));
  gFwVersion.gdpVersion = savedGdp;
  sFlashIniVer = savedFlash;
}

TEST_F(MainFormTest, HelpMenuHoldsAbout) {
  TMainForm form;
  auto* help = form.menuBar()->findChild<QMenu*>("Help");
  ASSERT_NE(help, nullptr);
  EXPECT_NE(help->findChild<QAction*>("About"), nullptr);
}

bool ToolButtonShown(TMainForm& form, const char* name) {
  auto* button = form.findChild<QToolButton*>(name);
  return button && !button->isHidden();
}

TEST_F(MainFormTest, CtrlPressOnTheSquareSwitchesGodModeOnOnce) {
  WriteSettings();
  g_bGodMode = 0;
  TMainForm form;
  TAboutForm about;
  FakeKeyboard keyboard;
  const QString caption = form.windowTitle();
  const QPoint square = about.GodModeShape->geometry().center();
  ASSERT_EQ(square, QPoint(8, 202));

  // Without Ctrl the press only closes the window.
  EXPECT_TRUE(ExecAbout(about, [&] { PressAt(about, square); }));
  EXPECT_EQ(g_bGodMode.load(), 0);
  EXPECT_EQ(form.windowTitle(), caption);

  keyboard.ctrl = true;
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Welcome To God Mode\n");
    EXPECT_TRUE(ExecAbout(about, [&] { PressAt(about, square); }));
  }
  EXPECT_EQ(g_bGodMode.load(), 1);
  EXPECT_EQ(form.windowTitle(), caption + " - God Mode");
  for (const char* item : {"N4", "JumptoLoader", "LoadGDP"}) {
    auto* action = form.findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    EXPECT_TRUE(action->isVisible()) << item;
  }
  for (const char* button : {"Test1SpeedButton", "Test2SpeedButton", "Test3SpeedButton", "Test4SpeedButton"})
    EXPECT_TRUE(ToolButtonShown(form, button)) << button;

  // The build lines show now; a second gesture only closes (no box scripted).
  QString shown;
  EXPECT_TRUE(ExecAbout(about, [&] {
    shown = about.InfoMemo->toPlainText();
    PressAt(about, square);
  }));
  EXPECT_TRUE(shown.contains("Build Date: "));
  EXPECT_EQ(form.windowTitle(), caption + " - God Mode");

  // The next show of the main window hides the speed buttons again; the
  // menu items stay.
  FormShow(form);
  EXPECT_FALSE(ToolButtonShown(form, "Test1SpeedButton"));
  EXPECT_TRUE(form.findChild<QAction*>("JumptoLoader")->isVisible());
  g_bGodMode = 0;
}

}  // namespace
