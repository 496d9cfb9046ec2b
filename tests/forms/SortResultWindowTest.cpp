// Scan Sort Result, the result buttons and the SORT status poll through the
// main window over four simulated drives: one in GDP that passes, one
// running the sorting firmware with a failed die, a system drive with an
// NTFS partition (refused, with its box) and one that hangs until its
// watchdog ends its reader.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <mutex>

#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "ScopedEdition.h"
#include "SortedPart.h"
#include "SyntheticImages.h"
#include "base/Logger.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/main/SortingBusy.h"
#include "forms/sorting/SortResultButtons.h"
#include "platform/DebugOutput.h"
#include "settings/RDTParam.h"
#include "sim/ProductionPrograms.h"
#include "sim/SortResultBlocks.h"

namespace {

constexpr int kHungPort = 3;
constexpr uint32_t kWatchdogMs = 60000;  // TimeOut=1

class SortResultWindowTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    platform::SetClockSpeedup(20);  // the one-minute watchdog is three seconds of real time
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_ += line;
    });
    WriteSettings("TimeOut=1\r\n");
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    std::memset(AP_RDT_Param.SortScanStatus, 0xFF, sizeof AP_RDT_Param.SortScanStatus);
    AP_RDT_Param.EnNandIndex = 0;
    AP_INIState.EnOutputAutoSORTResult = 0;
    RunWindowTest::TearDown();
  }
  std::string Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }

  static void UseProductionPart() {
    UseSortedProductionPart();
    AP_RDT_Param.Advance_TH = 0;
    AP_RDT_Param.RunSortingMode = AP_RDT_Param.GDPGetResult = 0;
  }
  void CheckGdpImage() { synthetic::WriteBytes(folder_.path() / "GDP.bin", synthetic::GdpImage()); }
  static sim::SortDieDescription Die(uint8_t ch, bool failed) {
    sim::SortDieDescription d = PassingSortDie(ch);
    if (failed && ch == 2) d.whole.dieResult[2] = 0x08;
    return d;
  }
  static std::shared_ptr<sim::ProductionController> Controller(int port) { return ProductionControllerOn(port); }
  // Four drives as the class comment describes.
  void FourDrives(TMainForm& form) {
    std::string world = "roothub 1 0000:00:14.0 2.00 4\n";
    for (int p = 1; p <= 4; ++p) world += "drive 1-" + std::to_string(p) + " production\n";
    UseWorld(form, world, 4);
    UseProductionPart();
    CheckGdpImage();
    for (int p = 0; p < 2; ++p) {
      auto c = Controller(p);
      for (uint8_t ch = 0; ch < 4; ++ch) ASSERT_TRUE(sim::WriteSortDie(c->Nand(), Die(ch, p == 1)));
    }
    Controller(1)->SetMode(sim::Mode::Rdt);
    Controller(2)->SetMode(sim::Mode::System);
    std::vector<uint8_t> mbr(512, 0);
    mbr[450] = 7;
    mbr[510] = 0x55, mbr[511] = 0xAA;
    sim::FindSimDrive("sim:sdd")->WriteStore(0, mbr);
    // Once its reader has armed the watchdog, the fourth drive answers
    // nothing for far longer than the watchdog allows.
    hung_ = sim::FindSimDrive("sim:sde");
    const int watchdogId = form.RunControl.WatchdogId(kHungPort);
    hung_->SetCommandHook([this, &timers = form.Timers, watchdogId](const platform::ScsiCommand&, std::stop_token) {
      if (hanging_ || !timers.Pending(watchdogId)) return;
      hanging_ = true;
      hung_->InjectFault(sim::Fault::Delay, 1, 5 * kWatchdogMs);
    });
  }
  // The window's timer service, as the port manager pumps it.
  void PumpTimers(TMainForm& form, QTimer& pump) {
    QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
      for (int id : form.Timers.TakeDue()) form.WMTimer(id);
    });
    pump.start(5);
  }

  std::shared_ptr<sim::SimDrive> hung_;
  std::atomic<bool> hanging_{false};
  std::mutex logMutex_;
  std::string log_;
};

TEST_F(SortResultWindowTest, ScanJudgesEachDriveAndFillsGroupsInPortOrder) {
  TMainForm form;
  FourDrives(form);
  QTimer pump;
  PumpTimers(form, pump);
  auto* scan = form.findChild<QPushButton*>("Get_EasySR_Btn");
  ASSERT_TRUE(scan && scan->isEnabled()) << "a scan that found drives enables it";
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          "Please remove the #3 SSD's disk partition (NTFS) before auto detect the SSD.");
    scan->click();
  }
  ASSERT_TRUE(hanging_);
  EXPECT_EQ(AP_RDT_Param.SortScanStatus[0], 0);
  EXPECT_EQ(AP_RDT_Param.SortScanStatus[1], 1);
  EXPECT_EQ(AP_RDT_Param.SortScanStatus[2], 0xFF) << "refused";
  EXPECT_EQ(AP_RDT_Param.SortScanStatus[kHungPort], 0xFF) << "ended by its watchdog";
  EXPECT_EQ(form.RunControl.ExitCode(kHungPort), THREAD_EXIT_KILLED);
  EXPECT_TRUE(Logged("######### - [Port 3]Stop Thread\n"));
  EXPECT_TRUE(Logged("######### - [Port 4]Stop Thread\n"));
  EXPECT_TRUE(Logged("######### - nExitThread is 2\n"));
  EXPECT_TRUE(Logged("######### - nStopThread is 2\n"));

  struct Group {
    const char* caption;
    int tag;
  };
  const Group groups[] = {{"Port:1 - Pass!", 0}, {"Port:2 - Fail!", 1}};
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    auto* box = form.findChild<QGroupBox*>(QString::asprintf("Main_SR_GB_%03d", g));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(box->title().toStdString(), groups[g].caption);
    EXPECT_EQ(box->property("Tag").toInt(), groups[g].tag);
    auto* result = form.findChild<QPushButton*>(QString::asprintf("Main_SR_Btn_%03d", g));
    EXPECT_TRUE(result->isEnabled());
    EXPECT_EQ(result->property("Tag").toInt(), groups[g].tag);
  }
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("Main_SR_Memo_000")->toPlainText().section('\n', 0, 0).toStdString(),
            "TBB: 20, FBB: 10");
  EXPECT_TRUE(form.findChild<QGroupBox*>("Main_SR_GB_002")->isHidden());
  EXPECT_EQ(form.findChild<QGroupBox*>("Main_SR_GB_002")->property("Tag").toInt(), 255);
  EXPECT_TRUE(form.findChild<QPushButton*>("Get_SaveAllSR_Btn")->isEnabled());
  EXPECT_TRUE(scan->isEnabled());
  EXPECT_EQ(form.findChild<QProgressBar*>("Get_easySR_CGauge")->value(), 100);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_NONE) << p;
  EXPECT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled()) << "START back after the scan";

  // The group's button opens the result window of its port, the NAND
  // index window first when asked for. The detail window is modal: it is
  // closed as soon as it shows (no read-out is prepared, so it reads none).
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* detail = qobject_cast<TRDTDetailForm*>(QApplication::activeModalWidget())) detail->close();
  });
  closer.start(10);
  AP_RDT_Param.EnNandIndex = 1;
  form.findChild<QPushButton*>("Main_SR_Btn_001")->click();
  EXPECT_EQ(g_nCurrentPort, 2);
  const std::string log = Log();
  const size_t nand = log.find("NAND index window (Port: 2)");
  const size_t detail = log.find("A.0.09.028_V2 Sorting Result (Port: 2)");
  EXPECT_NE(nand, std::string::npos);
  EXPECT_LT(nand, detail);

  // The port panel's button reads the drive first: the partitioned one is
  // refused with its box.
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          "Please remove the #3 SSD's disk partition (NTFS) before auto detect the SSD.");
    form.PortSortResultBtn[2]->click();
  }
  EXPECT_EQ(g_nCurrentPort, 3);
  form.PortSortResultBtn[0]->click();
  EXPECT_TRUE(Logged("A.0.09.028_V2 Sorting Result (Port: 1)"));
  hung_->SetCommandHook({});
}

TEST_F(SortResultWindowTest, AThresholdThatIsNoNumberStopsTheScan) {
  TMainForm form;
  FourDrives(form);
  hung_->SetCommandHook({});
  form.findChild<QLineEdit*>("Advance_ES_TH")->setText("12a");
  auto* scan = form.findChild<QPushButton*>("Get_EasySR_Btn");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError("Advance_ES_TH: '12a' is not a valid integer value");
    scan->click();
  }
  EXPECT_TRUE(scan->isEnabled());
  EXPECT_EQ(form.RunControl.ExitCode(0), 0) << "no reader started";
}

// On the sorting board with SPI boot (RunSortingMode 6) the current edition
// loads GDP afresh on every drive; the earlier one first asks whether the
// drive runs its sorting firmware and then reads it as it is.
TEST_F(SortResultWindowTest, SpiBoardScanOfEachEdition) {
  struct Case {
    settings::Edition edition;
    sim::Mode modeAfter;
  };
  for (const Case c : {Case{settings::Edition::Current, sim::Mode::Gdp}, Case{settings::Edition::Earlier, sim::Mode::Rdt}}) {
    const ScopedEdition edition(c.edition);
    std::filesystem::remove_all(folder_ / "sys");  // the bench of the row before
    TMainForm form;
    UseWorld(form, "roothub 1 0000:00:14.0 2.00 4\ndrive 1-1 production\n", 1);
    UseProductionPart();
    CheckGdpImage();
    auto controller = Controller(0);
    for (uint8_t ch = 0; ch < 4; ++ch) ASSERT_TRUE(sim::WriteSortDie(controller->Nand(), Die(ch, false)));
    controller->SetMode(sim::Mode::Rdt);
    AP_RDT_Param.RunSortingMode = 6;
    form.findChild<QPushButton*>("Get_EasySR_Btn")->click();
    EXPECT_EQ(controller->CurrentMode(), c.modeAfter) << EditionName(c.edition);
    EXPECT_EQ(AP_RDT_Param.SortScanStatus[0], 0) << EditionName(c.edition) << ": judged either way";
    AP_RDT_Param.RunSortingMode = 0;
  }
}

// Three polls: the timer runs while a drive still sorts; the poll that
// leaves it stopped writes sort_result.ini with every finished drive.
TEST_F(SortResultWindowTest, StatusPollsUntilEveryDriveFinished) {
  TMainForm form;
  FourDrives(form);
  hung_->SetCommandHook({});
  AP_INIState.EnOutputAutoSORTResult = 1;
  form.PortCheckBox[2]->setChecked(false);
  form.PortCheckBox[3]->setChecked(false);
  for (int p = 0; p < 2; ++p) Controller(p)->SetMode(sim::Mode::Rdt);
  Controller(0)->QueueSortStatus({1, 1, 5});
  Controller(1)->QueueSortStatus({8, 2});
  auto* timer = form.findChild<QTimer*>("SortStatusTimer");
  ASSERT_TRUE(timer);
  const auto ini = folder_.path() / "sort_result.ini";

  form.findChild<QAction*>("SORTStatus")->trigger();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(PortDevInfo[0].nSortState, STATUS_SORTING);
  EXPECT_EQ(PortDevInfo[1].nSortStatus, 8);
  EXPECT_FALSE(std::filesystem::exists(ini));

  form.SortStatusTimerTimer();
  EXPECT_TRUE(timer->isActive()) << "the first drive still sorts";
  EXPECT_EQ(PortDevInfo[1].nSortState, STATUS_SORTED);
  EXPECT_EQ(PortDevInfo[1].nSortStatus, 2);
  EXPECT_FALSE(std::filesystem::exists(ini));

  form.SortStatusTimerTimer();
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, STATUS_SORTED);
  EXPECT_EQ(PortDevInfo[0].nSortStatus, 5);
  EXPECT_EQ(ReadFile("sort_result.ini"), "[Result]\r\nsim:sdb=Pass\r\nsim:sdc=Fail\r\n");
  EXPECT_EQ(Controller(2)->SortStatusReads(), 0u) << "an unticked port is not polled";
  EXPECT_TRUE(Logged("[SORTING_SATA_LINK polling ]\t  SortStatusTimer Timer  work \n"));
}

// A close asked for while Scan Sort Result, the SORT status poll or a port's
// Sorting button works on the drives is carried out when that work ends.
TEST_F(SortResultWindowTest, ACloseDuringTheSortingCommandsWaitsForTheirEnd) {
  TMainForm form;
  form.show();  // its first show's refresh before the drives are set up
  FourDrives(form);
  hung_->SetCommandHook({});
  for (int p = 0; p < 2; ++p) Controller(p)->SetMode(sim::Mode::Rdt);
  QTimer closer;  // the result window the Sorting button opens
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* detail = qobject_cast<TRDTDetailForm*>(QApplication::activeModalWidget())) detail->close();
  });
  closer.start(10);
  auto click = [](QWidget* control) { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); };
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"Scan Sort Result", [&] { click(form.findChild<QPushButton*>("Get_EasySR_Btn")); }},
      {"SORT Status", [&] { form.findChild<QAction*>("SORTStatus")->trigger(); }},
      {"Sorting", [&] { click(form.PortSortResultBtn[0]); }}};
  for (const auto& [name, press] : commands) {
    SCOPED_TRACE(name);
    CloseDuringWork close(form, [&form] { return SortingBusy::Active(form); });
    {
      RecordingDialogs dialogs;  // the partitioned drive's box
      press();
    }
    close.ExpectHeldThenCarriedOut();
  }
}

}  // namespace

namespace {

// At the default size the sixteen groups keep their places inside a box
// that scrolls: the Result button of the last group in each row is reached
// by scrolling and takes the click; the group's texts fit their heights.
TEST_F(SortResultWindowTest, EveryGroupIsReachedAtTheDefaultSize) {
  TMainForm form;
  form.resize(1000, 700);
  form.show();
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  pages->setCurrentWidget(form.findChild<QWidget*>("TabSheet5"));
  auto* scroll = form.findChild<QScrollArea*>("SortResult_ScrollBox");
  ASSERT_TRUE(scroll);
  for (int g : {3, 7, 11, 15}) {
    SCOPED_TRACE(g);
    form.SortResultGB[g]->setVisible(true);
    QPushButton* result = form.SortResultBtn[g];
    result->setVisible(true);
    result->setEnabled(true);
    QApplication::processEvents();
    scroll->ensureWidgetVisible(result);
    QApplication::processEvents();
    const QPoint centre = result->mapTo(scroll->viewport(), result->rect().center());
    ASSERT_TRUE(scroll->viewport()->rect().contains(centre)) << "the button cannot be scrolled to";
    EXPECT_EQ(scroll->viewport()->childAt(centre), result);
    for (QLabel* label : {form.SortResultLab[g], form.SortResultPgoF[g]})
      EXPECT_LE(label->sizeHint().height(), label->height()) << label->text().toStdString() << " is cut";
  }
  form.hide();
}

}  // namespace
