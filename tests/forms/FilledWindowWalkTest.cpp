// The windows a sorting operator reads once the bench has sorted, walked
// filled: the sorting bench's drives (sim/worlds/sort.world) as their
// sorting firmware leaves them, Scan Sort Result on the main window, and the
// RDT detail window after a read-out of a drive. At the default size
// 1000 x 700 every control lies where it can be seen, covers nothing, shows
// its whole text, and its text stands out from what is behind it.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <fstream>
#include <sstream>

#include "EventWait.h"
#include "RunWindowFixture.h"
#include "SortedPart.h"
#include "SyntheticImages.h"
#include "WindowWalk.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/widgets/LabeledEdit.h"
#include "results/SortingResultReader.h"
#include "run/settings/SettingPageIndex.h"
#include "settings/RDTParam.h"

namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string FileText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FilledWindowWalkTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    savedRdt_ = std::make_unique<AP_RDT_Param_t>(AP_RDT_Param);
    WriteSettings("TimeOut=1\r\n");
    InstallSortingResultReader();
  }
  void TearDown() override {
    SetRdtResultReader({});
    AP_RDT_Param = *savedRdt_;
    RunWindowTest::TearDown();
  }

  // The sorting bench after its SORT run: every drive that sorted holds the
  // result blocks its sorting firmware wrote, and runs that firmware.
  void SortedBench(TMainForm& form) {
    const std::string text = FileText(PELTRIX_SORT_WORLD);
    UseWorld(form, text, 4);
    UseSortedProductionPart();
    AP_RDT_Param.Advance_TH = 0;
    AP_RDT_Param.RunSortingMode = AP_RDT_Param.GDPGetResult = 0;
    synthetic::WriteBytes(folder_.path() / "GDP.bin", synthetic::GdpImage());
    const auto world = sim::ParseWorld(text).world;
    int port = 0;
    for (const sim::WorldItem& item : world->items) {
      if (item.kind != sim::WorldItem::Kind::Drive) continue;
      auto controller = ProductionControllerOn(port++);
      controller->SetMode(sim::Mode::Rdt);
      if (!item.sortingRun || item.sortingRun->patternFails) continue;
      sim::SortingRun run = *item.sortingRun;
      run.serial = item.drive.serialNumber;
      for (uint8_t ch = 0; ch < 4; ++ch) ASSERT_TRUE(sim::WriteSortDie(controller->Nand(), sim::SortingRunDie(run, ch)));
    }
  }

  // Scan Sort Result, clicked as the operator clicks it.
  static void Scan(TMainForm& form) {
    auto* scan = form.findChild<QPushButton*>("Get_EasySR_Btn");
    ASSERT_TRUE(scan && scan->isEnabled());
    QTest::mouseClick(scan, Qt::LeftButton, Qt::NoModifier, scan->rect().center());
    QApplication::processEvents();
  }

  // Shows the window and waits for its reader's end: whether it read the
  // drive. A reader that never ends fails the test.
  static bool ShowAndRead(TRDTDetailForm& form) {
    QSignalSpy done(&form, &TRDTDetailForm::ReadFinished);
    form.show();
    if (!event_wait::WaitFor([&done] { return !done.isEmpty(); }, std::chrono::seconds(30))) {
      ADD_FAILURE() << "the window's reader did not end";
      return false;
    }
    return done.front().front().toBool();
  }

  std::unique_ptr<AP_RDT_Param_t> savedRdt_;
};

TEST_F(FilledWindowWalkTest, PortSortResultAfterScanShowsReadableGroups) {
  TMainForm form;
  form.show();
  form.resize(1000, 700);
  SortedBench(form);
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  ASSERT_TRUE(pages);
  pages->setCurrentIndex(kSortResultPage);
  Scan(form);
  // The groups of the three drives that sorted are filled.
  auto* memo = form.findChild<QPlainTextEdit*>("Main_SR_Memo_000");
  ASSERT_TRUE(memo && memo->isVisible());
  EXPECT_EQ(memo->toPlainText().section('\n', 0, 0).toStdString(), "TBB: 20, FBB: 10");
  const std::vector<std::string> findings = window_walk::CheckFilled(&form, "page \"Port SortResult \" after the scan");
  EXPECT_TRUE(findings.empty()) << Lines(findings);
}

// Port 2 of the bench: one of its four dies failed.
TEST_F(FilledWindowWalkTest, RdtDetailAfterAReadOutShowsEveryTabWhole) {
  TMainForm form;
  form.show();
  SortedBench(form);
  Scan(form);
  AP_RDT_Param.EnECCInfo = 1;
  TRDTDetailForm detail;
  detail.SetCurrentPort(2);
  detail.resize(1000, 700);
  ASSERT_TRUE(ShowAndRead(detail));
  detail.resize(1000, 700);
  QApplication::processEvents();
  // A byte of the drive's text that is no ASCII is a Latin-1 character.
  const QString version = detail.findChild<TLabeledEdit*>("RDTFW_Version_View")->text();
  EXPECT_EQ(version, QString::fromLatin1(" R DT_123\xAA")) << version.toStdString();

  auto* tabs = detail.findChild<QTabWidget*>("RDTResultPCtrl");
  ASSERT_TRUE(tabs);
  std::vector<std::string> findings;
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabVisible(i)) continue;
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    const std::string where = "RDT detail \"" + tabs->tabText(i).toStdString() + "\"";
    // The page's tab stays in view while its page scrolls.
    const QRect tab = tabs->tabBar()->tabRect(i);
    const QPoint tabCentre = tabs->tabBar()->mapTo(&detail, tab.center());
    if (!detail.rect().contains(tabCentre) || detail.childAt(tabCentre) != tabs->tabBar())
      findings.push_back(where + ": its tab is out of view");
    for (std::string& f : window_walk::CheckFilled(&detail, where)) findings.push_back(std::move(f));
    // Every ECC tab the read-out filled.
    if (auto* ecc = tabs->widget(i)->findChild<QTabWidget*>("PageControl1"))
      for (int t = 0; t < ecc->count(); ++t) {
        if (!ecc->isTabVisible(t)) continue;
        ecc->setCurrentIndex(t);
        QApplication::processEvents();
        for (std::string& f : window_walk::CheckFilled(&detail, where + " \"" + ecc->tabText(t).toStdString() + "\""))
          findings.push_back(std::move(f));
      }
  }
  EXPECT_TRUE(findings.empty()) << Lines(findings);
  detail.close();
}

}  // namespace
