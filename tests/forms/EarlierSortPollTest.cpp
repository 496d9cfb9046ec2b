// The earlier edition's SORT status poll over two simulated drives: the
// window is locked while it polls and opened (as the settings lock allows)
// for each finished drive; [RDT] AutoSorting gates the result lines; the
// passed drive's page 0 is not logged.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <mutex>

#include "RunWindowFixture.h"
#include "SortedPart.h"
#include "platform/DebugOutput.h"
#include "run/sorting/SortStatusPoll.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"
#include "sim/ProductionPrograms.h"

namespace {

class EarlierSortPollTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    settings::SetEdition(settings::Edition::Earlier);
    bSettingsUnlocked = 1;
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_ += line;
    });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    AP_INIState.EnOutputAutoSORTResult = 0;
    AP_RDT_Param.AutoSorting = 0;
    bSettingsUnlocked = 1;
    settings::SetEdition(settings::Edition::Current);
    RunWindowTest::TearDown();
  }
  std::string Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  static std::shared_ptr<sim::ProductionController> Controller(int port) { return ProductionControllerOn(port); }
  void TwoSortingDrives(TMainForm& form) {
    UseWorld(form, "roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 production\ndrive 1-2 production\n", 2);
    UseSortedProductionPart();
    for (int p = 0; p < 2; ++p) Controller(p)->SetMode(sim::Mode::Rdt);
  }
  // The named controls the window has (the flash part's boxes and the
  // bottom panel come with their own pages).
  static std::vector<QWidget*> Present(TMainForm& form, std::initializer_list<const char*> names) {
    std::vector<QWidget*> found;
    for (const char* name : names)
      if (auto* w = form.findChild<QWidget*>(name)) found.push_back(w);
    return found;
  }
  // The later pages are locked: the second page, which carries the port
  // area, by its own rows (its tab stays, so the ports stay in reach).
  static void ExpectLaterPagesLocked(TMainForm& form, bool locked) {
    auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
    EXPECT_TRUE(pages->isTabEnabled(0)) << "the Main page is never touched";
    EXPECT_TRUE(pages->isTabEnabled(1));
    EXPECT_EQ(form.findChild<QWidget*>("FlashSettingRows")->isEnabled(), !locked);
    for (int i = 2; i < pages->count(); ++i) EXPECT_EQ(pages->isTabEnabled(i), !locked) << i;
  }
  // What the poll locks: the menus, the pages from the second on, the port
  // area, the bottom panel and START.
  static void ExpectLocked(TMainForm& form, bool locked) {
    for (QAction* a : form.menuBar()->actions()) EXPECT_EQ(a->isEnabled(), !locked) << a->text().toStdString();
    ExpectLaterPagesLocked(form, locked);
    for (QWidget* w : Present(form, {"StyleScrollBox", "BottomPanel", "ExecuteButton"}))
      EXPECT_EQ(w->isEnabled(), !locked) << w->objectName().toStdString();
    EXPECT_TRUE(form.findChild<QWidget*>("ExecuteButton"));
  }

  std::mutex logMutex_;
  std::string log_;
};

// One drive passes while the other still sorts: every poll locks at its
// start and opens the window again when it meets the passed drive.
TEST_F(EarlierSortPollTest, LockedWhileSortingAndOpenedForEachFinishedDrive) {
  TMainForm form;
  TwoSortingDrives(form);
  Controller(0)->QueueSortStatus({1, 5, 5});
  Controller(1)->QueueSortStatus({1, 1, 1});
  auto* timer = form.findChild<QTimer*>("SortStatusTimer");

  form.findChild<QAction*>("SORTStatus")->trigger();
  EXPECT_TRUE(timer->isActive());
  ExpectLocked(form, true);
  EXPECT_EQ(Log().find("SORTStatus Click"), std::string::npos) << "no banner line";

  form.SortStatusTimerTimer();
  EXPECT_TRUE(timer->isActive()) << "the second drive still sorts";
  ExpectLocked(form, false);

  form.SortStatusTimerTimer();
  EXPECT_TRUE(timer->isActive());
  ExpectLocked(form, false);
}

// A locked tool: the release keeps the menus, the later pages and the four
// part boxes disabled and opens START, the bottom panel and the ports.
TEST_F(EarlierSortPollTest, ReleaseFollowsTheSettingsLock) {
  TMainForm form;
  TwoSortingDrives(form);
  form.PortCheckBox[1]->setChecked(false);
  bSettingsUnlocked = 0;
  Controller(0)->QueueSortStatus({2});
  form.findChild<QAction*>("SORTStatus")->trigger();
  for (QAction* a : form.menuBar()->actions()) EXPECT_FALSE(a->isEnabled());
  ExpectLaterPagesLocked(form, true);
  for (QWidget* w : Present(form, {"FlashVendorComboBox", "FlashTypeComboBox", "PlaneComboBox", "SelectTMCType_CB"}))
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  for (QWidget* w : Present(form, {"StyleScrollBox", "BottomPanel", "ExecuteButton"}))
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

// A poll that meets no finished drive and leaves the timer off opens the
// window: no later poll would.
TEST_F(EarlierSortPollTest, PollWithNothingFinishedAndNothingSortingOpensTheWindow) {
  TMainForm form;
  TwoSortingDrives(form);
  Controller(0)->QueueSortStatus({1}, false);  // no "SORT" mark
  form.PortCheckBox[1]->setChecked(false);
  form.findChild<QAction*>("SORTStatus")->trigger();
  EXPECT_FALSE(form.findChild<QTimer*>("SortStatusTimer")->isActive());
  ExpectLocked(form, false);
}

// [RDT] AutoSorting makes the result lines; [Setting] EnOutputAutoSORTResult
// writes sort_result.ini.
TEST_F(EarlierSortPollTest, AutoSortingGatesTheResultLines) {
  const struct {
    uint8_t autoSorting, output;
    const char* memo;
    const char* ini;  // nullptr: no file
  } kGates[] = {
      {0, 1, "[Result]", "[Result]\r\n"},
      {1, 0, "[Result]\nsim:sdb=Pass", nullptr},
      {1, 1, "[Result]\nsim:sdb=Pass", "[Result]\r\nsim:sdb=Pass\r\n"},
  };
  TMainForm form;
  TwoSortingDrives(form);
  form.PortCheckBox[1]->setChecked(false);
  for (const auto& g : kGates) {
    SCOPED_TRACE(testing::Message() << int(g.autoSorting) << int(g.output));
    std::filesystem::remove(folder_.path() / "sort_result.ini");
    AP_RDT_Param.AutoSorting = g.autoSorting;
    AP_INIState.EnOutputAutoSORTResult = g.output;
    Controller(0)->QueueSortStatus({5});
    {
      std::lock_guard lock(logMutex_);
      log_.clear();
    }
    form.findChild<QAction*>("SORTStatus")->trigger();
    EXPECT_EQ(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().toStdString(), g.memo);
    EXPECT_EQ(std::filesystem::exists(folder_.path() / "sort_result.ini"), g.ini != nullptr);
    if (g.ini) {
      EXPECT_EQ(ReadFile("sort_result.ini"), g.ini);
    }
    if (g.autoSorting) {
      EXPECT_NE(Log().find("Page 1 \n"), std::string::npos);
      EXPECT_EQ(Log().find("Page 0 \n"), std::string::npos) << "the earlier edition does not log page 0";
    }
  }
}

TEST(EarlierSortPollGeometry, CellType3TakesTheLargerDieRegion) {
  const AP_Flash_t saved = AP_Flash;
  const struct {
    uint8_t cellType, nandType;
    bool earlier;
    uint32_t bytes;
  } kParts[] = {{3, 0, true, 1000}, {2, 3, true, 784}, {1, 0, true, 784}};
  for (const auto& p : kParts) {
    AP_Flash.bCellType = p.cellType;
    AP_Flash.bNandType = p.nandType;
    const SortPollGeometry g = SortPollGeometry::FromRecords(p.earlier);
    EXPECT_EQ(g.regionBytes, p.bytes) << int(p.cellType);
    EXPECT_FALSE(g.logPage0);
  }
  AP_Flash = saved;
}

}  // namespace
