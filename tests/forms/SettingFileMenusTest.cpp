// The main window's commands on its setting files (open in the viewer,
// Load Flash.ini), the port area's background at its corner and the
// pass/total display, reached through the real window's controls.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "MainFormFixture.h"
#include "forms/settings/SettingFileMenus.h"
#include "forms/main/YieldDisplay.h"
#include "forms/widgets/DesktopOpen.h"
#include "platform/DesktopViewer.h"
#include "settings/FlashList.h"

namespace {

// Drives the main window through its menu actions and child widgets, then compares paths, globals,
// message boxes and files with expected values. A recording starter stands in for the process
// starter, so the viewer commands leave their argument lists in the test instead of launching a
// program. The fixture's tests write their ini and log files first and then build the form, whose
// starting state comes from them. Answers to dialogs are scripted before the command that raises
// them. The other tests check the display text and the opener without the main window.
class RecordingStarter final : public platform::DetachedStarter {
 public:
  RecordingStarter() { platform::SetStarter(this); }
  // Puts back the default starter, not whichever was set before, so two recorders must not
  // overlap.
  ~RecordingStarter() override { platform::SetStarter(nullptr); }
  bool Start(const std::vector<std::string>& argv, std::string& error) override {
    // Recorded before the flag is looked at, so a refused start also adds an entry.
    started.push_back(argv);
    if (fail) error = "refused";
    return !fail;
  }
  std::vector<std::vector<std::string>> started;
  bool fail = false;
};

TEST(YieldTextTest, PassBeforeTotal) {
  const struct {
    uint32_t pass, total;
    // The last pair lies above 2147483647, so formatting the counts as signed 32-bit numbers would
    // print negatives.
    const char* text;
  } cases[] = {{0, 0, "0 / 0"}, {3, 5, "3 / 5"}, {2147483650u, 4294967295u, "2147483650 / 4294967295"}};
  for (const auto& c : cases) EXPECT_EQ(YieldText(c.pass, c.total), c.text);
}

TEST(DesktopViewerTest, OpenerByAbsolutePathWithTheFileAsItsArgument) {
  // A shell would split this path at the space and semicolon and expand the $(x); it has to arrive
  // as one unchanged argument.
  const std::vector<std::string> argv = platform::DesktopViewerArgv("/tmp/a b;$(x).ini");
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_TRUE(std::filesystem::path(argv[0]).is_absolute());
  EXPECT_EQ(std::filesystem::path(argv[0]).filename(), "xdg-open");
  EXPECT_EQ(argv[1], "/tmp/a b;$(x).ini");
  std::string error;
  // No starter is set here, so this runs the default one, whose error has to name the program it
  // could not start.
  EXPECT_FALSE(platform::Starter().Start({"/no/such/opener", "x"}, error));
  EXPECT_NE(error.find("/no/such/opener"), std::string::npos);
}

// Where no opener is installed, the box says so in words, then why.
TEST(DesktopViewerTest, NoViewerInstalledIsToldInWords) {
  App();
  struct AbsentOpener final : platform::DetachedStarter {
    bool Start(const std::vector<std::string>& argv, std::string& error) override {
      // Unsets itself first; otherwise Starter() below would give this same object and Start would
      // call itself without end.
      platform::SetStarter(nullptr);
      std::vector<std::string> absent = argv;
      absent[0] = "/no/such/bin/xdg-open";
      return platform::Starter().Start(absent, error);
    }
  } absent;
  platform::SetStarter(&absent);
  ScriptedDialogs dialogs;
  dialogs.ExpectError("\"/tmp/DailyLog.txt\" could not be opened: no desktop viewer is installed "
                      "(/no/such/bin/xdg-open: No such file or directory)");
  OpenInViewerOrTell("/tmp/DailyLog.txt", "Open Log");
  // Needed even though Start unsets itself: had Start not been called, the pointer to this local
  // would outlive the test.
  platform::SetStarter(nullptr);
}

class SettingFileMenusTest : public MainFormTest {
 protected:
  // Opens the File menu and clicks the item, each at its place.
  void ClickFileItem(TMainForm& form, const char* item) {
    QMenuBar* bar = form.menuBar();
    auto* file = bar->findChild<QMenu*>("File");
    auto* action = form.findChild<QAction*>(item);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(file && action) << item;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(file->isVisible()) << "the File menu did not open";
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(action).center());
    QApplication::processEvents();
  }
  // Fires the action without opening a menu, so the form need not be shown.
  void Trigger(TMainForm& form, const char* item) {
    auto* action = form.findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  }
};

// File > Open QVZARODU.ini and Open Flash.ini, clicked in the menu: the
// viewer on the current files, and an Error box where it does not start
// (no desktop opener on the machine), as Open Log Folder gives.
TEST_F(SettingFileMenusTest, OpenCommandsStartTheViewerOrTellWhyNot) {
  WriteSettings();
  TMainForm form;
  form.show();
  RecordingStarter starter;
  ClickFileItem(form, "OpenQVZARODUini");
  ClickFileItem(form, "OpenFlashini");
  ASSERT_EQ(starter.started.size(), 2u);
  // Element 0 is the opener, element 1 the file.
  EXPECT_EQ(starter.started[0][1], (folder_.path() / "ZARODU.ini").string());
  EXPECT_EQ(starter.started[1][1], (folder_.path() / "Flash.ini").string());
  starter.fail = true;
  ScriptedDialogs dialogs;
  dialogs.ExpectError("\"" + (folder_.path() / "ZARODU.ini").string() + "\" could not be opened: refused")
      .ExpectError("\"" + (folder_.path() / "Flash.ini").string() + "\" could not be opened: refused");
  ClickFileItem(form, "OpenQVZARODUini");
  ClickFileItem(form, "OpenFlashini");
}

TEST_F(SettingFileMenusTest, LoadFlashIniAcceptedRefusedOrCancelled) {
  // A part both lists hold, so the part change after a load has nothing to tell.
  WriteSettings("", "[FlashSetting]\r\nFlashUniName=B27A8T\r\n");
  std::string two = ReadFile("Flash.ini");
  // 19 is the length of "FlashIniVer=FL-2.07". If that text is missing, find gives npos and
  // replace throws. Only the version differs between the two files, so it tells which one is
  // loaded.
  two.replace(two.find("FlashIniVer=FL-2.07"), 19, "FlashIniVer=two");
  WriteFile("other/Two.ini", two);
  // Name000 has too few fields, which brings the box about field 3.
  WriteFile("other/Broken.ini", "[Vendor]\r\nName00=Alpha\r\n[Alpha]\r\nName000=short line\r\n");
  TMainForm form;
  const std::filesystem::path original = form.sFlashIniPath;
  ASSERT_EQ(original, folder_.path() / "Flash.ini");
  const std::string version = sFlashIniVer;
  const std::string extFlash = AP_INIState.ExtFlashFile;
  const struct {
    const char* chosen;  // nullptr: cancelled
    std::string error;   // the box, when the file is refused
    bool becomesCurrent;
  } cases[] = {
      {nullptr, "", false},
      {"other/Broken.ini",
       "Please make sure the flash file Broken.ini format correct!\n\"" + (folder_.path() / "other/Broken.ini").string() +
           "\": [Alpha] Name000: field 3 is missing or not a number.\n",
       false},
      {"other/Two.ini", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen ? c.chosen : "cancelled");
    form.sFlashIniPath = original;
    // The list and its version are globals, so each case reloads the original file; otherwise a
    // load in one case would show in the next.
    ASSERT_EQ(ReadFlashListIni(original, FlashVendorCount, FlashPartCount), 1);
    {
      ScriptedDialogs dialogs;
      dialogs.ExpectOpenFile(c.chosen ? std::optional<std::string>((folder_.path() / c.chosen).string()) : std::nullopt);
      if (!c.error.empty()) dialogs.ExpectError(c.error);
      Trigger(form, "LoadFlashini");
    }
    // The path is joined only when the file becomes current, so the cancelled case's null name is
    // never used.
    EXPECT_EQ(form.sFlashIniPath, c.becomesCurrent ? folder_.path() / c.chosen : original);
    EXPECT_EQ(sFlashIniVer, c.becomesCurrent ? "two" : version);
    EXPECT_EQ(std::string(AP_INIState.ExtFlashFile), extFlash) << "the setting stays";
  }
}

TEST_F(SettingFileMenusTest, BackgroundPanelReturnsToTheCornerOnResize) {
  WriteSettings();
  TMainForm form;
  form.show();  // a hidden area gets its resize only when shown
  auto* background = form.findChild<QWidget*>("BackGroundPanel");
  // Moved off the corner first, or the check would pass without the resize doing anything.
  background->move(7, 9);
  form.findChild<QScrollArea*>("StyleScrollBox")->resize(300, 200);
  EXPECT_EQ(background->pos(), QPoint(0, 0));
}

TEST_F(SettingFileMenusTest, YieldBesideStartAndItsReset) {
  WriteSettings();
  // Written before the form is built, since the display is checked straight after construction.
  // The file puts the total first, the display the passes: 9 and 7 show as "7 / 9".
  WriteFile("log/ORVSSD.log", "[TestRecord]\r\nTotalTestCount=9\r\nNumberOfPass=7\r\n");
  TMainForm form;
  auto* yield = form.findChild<QLineEdit*>("YieldLabeledEdit");
  ASSERT_NE(yield, nullptr);
  EXPECT_TRUE(yield->isReadOnly());
  EXPECT_EQ(yield->text(), "7 / 9");
  QWidget* start = form.findChild<QWidget*>("ExecuteButton");
  EXPECT_EQ(yield->parentWidget(), start->parentWidget());
  form.findChild<QPushButton*>("ResetYieldButton")->click();
  EXPECT_EQ(yield->text(), "0 / 0");
  // The reset must reach the log file as well as the display.
  EXPECT_NE(ReadFile("log/ORVSSD.log").find("TotalTestCount=0\r\nNumberOfPass=0\r\n"), std::string::npos);
}

}  // namespace
