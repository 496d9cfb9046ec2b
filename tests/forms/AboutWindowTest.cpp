// The About window: its information lines, filled anew by the command, and
// a click that closes it.
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include "MainFormFixture.h"
#include "forms/AboutWindow.h"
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

TEST(AboutWindowTest, CommandFillsTheTextsAndAClickCloses) {
  App();
  TAboutForm about;
  const std::string savedGdp = gFwVersion.gdpVersion, savedFlash = sFlashIniVer;
  gFwVersion.gdpVersion = "ABCDEF";
  sFlashIniVer = "2.1";
  QString shown;
  QTimer::singleShot(0, [&] {
    shown = about.InfoMemo->toPlainText();
    // The press as the text's filter sees it (a synthesised mouse event
    // would leave Qt a pointing device it cannot free at exit).
    QEvent click(QEvent::MouseButtonPress);
    about.eventFilter(about.InfoMemo->viewport(), &click);
  });
  QTimer guard;  // a window that does not close would hold the test
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &about, &QDialog::reject);
  guard.start(5000);
  AboutClick();
  EXPECT_TRUE(guard.isActive()) << "closed by the click, not by the guard";
  EXPECT_TRUE(shown.contains("GDP Version: A.BC.DEF"));
  EXPECT_TRUE(shown.contains("Flash INI Version: 2.1"));
  EXPECT_TRUE(shown.startsWith("Quarn RQ47V02/RQ47V01 MP/Sorting Tool\nVersion: "));
  EXPECT_FALSE(shown.contains("Release to"));
  gFwVersion.gdpVersion = savedGdp;
  sFlashIniVer = savedFlash;
}

TEST_F(MainFormTest, HelpMenuHoldsAbout) {
  TMainForm form;
  auto* help = form.menuBar()->findChild<QMenu*>("Help");
  ASSERT_NE(help, nullptr);
  EXPECT_NE(help->findChild<QAction*>("About"), nullptr);
}

}  // namespace
