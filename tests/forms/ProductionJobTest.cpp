// The main job end to end: the job's fixture folder as the program folder,
// START through the main window over four simulated production drives with
// the real worker, then the run's files and what each drive's flash holds.
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QCoreApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <regex>

#include "../SyntheticImages.h"
#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "TypedKeys.h"
#include "forms/main/MainFormShow.h"
#include "QVLib/ports/PortScan.h"
#include "platform/FreeSpace.h"
#include "platform/Process.h"
#include "platform/WriteFaults.h"
#include "run/production/RunExitStatus.h"
#include "run/production/TestItems.h"
#include "run/settings/ControlChange.h"
#include "run/settings/SettingPageIndex.h"
#include "settings/CounterNote.h"
#include "settings/LoadPath.h"
#include "settings/SerialCounters.h"
#include "settings/RDTParam.h"
#include "sim/ControllerModes.h"
#include "sim/SimRegistry.h"

namespace {

const char* const kDrives[4] = {"sim:sdb", "sim:sdc", "sim:sdd", "sim:sde"};
const std::initializer_list<const char*> kJobItems = {
    "Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Dram Test",
    "Preformat",         "Download",           "R/W Test",             "Check Tables"};
const std::initializer_list<int> kJobRows = {ROW_FLASH_MODULE, ROW_BUS_INTERFACE, ROW_FLASH_INTERFACE, ROW_DRAM,
                                             ROW_PREFORMAT,    ROW_DOWNLOAD,      ROW_RW_TEST,         ROW_CHECK_TABLES};
constexpr const char* kDailyLog = "log/20261213_000.txt";
constexpr const char* kHeader =
    "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tModule\tSATA\tFlash\tDram\tP_F\tDown\tR/W\tCheck "
    "Table\tResult\tError code\t\r\n";
constexpr const char* kTimes = "2026/12/13 09:30:15\t2026/12/13 09:30:15\t";
constexpr uint16_t kMarkPage = 54, kMpSettingPage = 23;

sim::ControllerModes& ControllerOf(const char* path) {
  return dynamic_cast<sim::ControllerModes&>(sim::FindSimDrive(path)->Controller());
}

std::string TextAt(std::span<const uint8_t> page, size_t at, size_t length) {
  if (page.size() < at + length) return {};
  return std::string(page.begin() + static_cast<std::ptrdiff_t>(at), page.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// An ATA string as the drive stores it: the bytes of each pair swapped.
std::string AtaText(const std::string& text) {
  std::string swapped = text;
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return swapped;
}

class ProductionJobTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    platform::SetClockSpeedup(20);  // a 10 s command time-out stays 500 ms of real time
    SetRunWorker(nullptr);          // the production worker
    UseJobFolder();
  }

  // The shown window over four production drives with a few factory-bad
  // blocks each, and the job's test list: the window's own, as the job's
  // settings fill it, unless `items` replaces it.
  void FourProductionDrives(TMainForm& form, std::initializer_list<const char*> items = {}) {
    FormShow(form);
    std::string world = "roothub 1 0000:00:14.0 2.00 4\n";
    for (int p = 1; p <= 4; ++p) world += "drive 1-" + std::to_string(p) + " production\n";
    UseWorld(form, world, 4);
    for (int p = 0; p < 4; ++p) {
      sim::NandStore& nand = ControllerOf(kDrives[p]).Nand();
      nand.MarkFactoryBad(static_cast<uint8_t>(p), 0, static_cast<uint16_t>(20 + p));
      nand.MarkFactoryBad(static_cast<uint8_t>((p + 1) % 4), 0, 41);
    }
    if (items.size()) CheckItems(form, items);
    else ASSERT_EQ(ListedItems(form), std::vector<std::string>(kJobItems.begin(), kJobItems.end()));
  }
  static std::vector<std::string> ListedItems(TMainForm& form) {
    std::vector<std::string> items;
    auto* list = form.findChild<QListWidget*>("FunCheckListBox");
    for (int i = 0; list && i < list->count(); ++i)
      if (list->item(i)->checkState() == Qt::Checked) items.push_back(list->item(i)->text().toStdString());
    return items;
  }

  // The job with only the Flash Module Test, as the list and the settings say.
  void FlashModuleOnly(TMainForm& form) {
    FourProductionDrives(form, {"Flash Module Test"});
    OnlyFlashModuleEnabled();
  }

  void Start(TMainForm& form) {
    QTimer pump;  // the window's timer service, as the port manager pumps it
    QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
      for (int id : form.Timers.TakeDue()) form.WMTimer(id);
    });
    pump.start(5);
    ScriptedDialogs dialogs;
    form.ExecuteButtonClick();
  }

  // START with the window's timers pumped: the boxes the run showed.
  static std::vector<std::string> StartRecordingBoxes(TMainForm& form) {
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
      for (int id : form.Timers.TakeDue()) form.WMTimer(id);
    });
    pump.start(5);
    RecordingDialogs boxes;
    form.ExecuteButtonClick();
    return boxes.messages;
  }

  // A line of the daily log: the eight item columns, then the result.
  static std::string LogLine(int port, const std::string& sn, const std::string& wwn, const std::string& items,
                             const std::string& result, int line = 0) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d\t%06d\t", line ? line : port, port);
    return number + std::string(kTimes) + sn + "\t" + wwn + "\t" + items + result + "\r\n";
  }
  static std::string AllPass() { return Items(kJobRows.size(), ""); }
  // `passed` item columns, then `rest` for the failed item and those after it.
  static std::string Items(size_t passed, const char* rest) {
    std::string items;
    for (size_t i = 0; i < kJobRows.size(); ++i) items += i < passed ? "Pass\t" : std::string(rest) + "\t";
    return items;
  }
  static std::string Serial(int drive) { return "YJ000000000" + std::to_string(drive); }
  static std::string Uid(int drive) { return "00000000" + std::to_string(drive); }

  // The drive's loader blocks 0 and 1 on every channel: the code with the
  // drive's identity in its system page, and the MP setting page of the
  // tables with the serial number and (when given) the UID the run gave it.
  static void ExpectProduced(const char* path, const std::string& sn, const std::string& uid) {
    sim::ControllerModes& drive = ControllerOf(path);
    EXPECT_EQ(drive.CurrentMode(), sim::Mode::System) << path << ": boots the downloaded firmware";
    const std::vector<uint8_t> firmware = synthetic::SystemFirmware(true);
    for (uint8_t ch = 0; ch < 4; ++ch)
      for (uint16_t block : {0, 1}) {
        const auto* mark = drive.Nand().Page(ch, 0, block, kMarkPage);
        const auto* settings = drive.Nand().Page(ch, 0, block, kMpSettingPage);
        const auto* code = drive.Nand().Page(ch, 0, block, kMarkPage + 1);
        ASSERT_TRUE(mark && settings && code) << path << " ch " << int(ch) << " block " << block;
        EXPECT_EQ(TextAt(mark->data, 720, 5), "TZSSD");
        EXPECT_EQ(TextAt(mark->data, 96 + 20, 20), AtaText(sn + std::string(20 - sn.size(), ' '))) << path;
        EXPECT_EQ(TextAt(settings->data, 664, sn.size()), sn) << path;
        if (!uid.empty()) {
          EXPECT_EQ(TextAt(settings->data, 698, uid.size()), uid) << path;
        }
        EXPECT_TRUE(std::equal(code->data.begin(), code->data.end(),
                               firmware.begin() + kFirstCodeOffset + synthetic::kImagePageBytes))
            << path << ": the second code page is the firmware's";
      }
  }
  // The shown window over the four drives, its timers pumped by `pump` as
  // the port manager pumps them.
  void ShowJob(TMainForm& form, QTimer& pump) {
    FourProductionDrives(form);
    form.show();
    QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
      for (int id : form.Timers.TakeDue()) form.WMTimer(id);
    });
    pump.start(5);
  }
  // Another station's save of the settings file `name`: a new file renamed
  // over it, with the counters it reached.
  void AnotherStationSaves(const std::string& serial, const std::string& uid, const std::string& name = "ZARODU.ini") {
    std::string text = ReadFile(name);
    text = std::regex_replace(text, std::regex("\r\nSerialNum=[^\r]*\r\n"), "\r\nSerialNum=" + serial + "\r\n");
    text = std::regex_replace(text, std::regex("\r\nUID=[^\r]*\r\n"), "\r\nUID=" + uid + "\r\n");
    WriteFile(name + ".other", text);
    std::filesystem::rename(folder_ / (name + ".other"), folder_ / name);
  }
  std::string CounterIn(const std::string& name, const char* key) {
    const std::string text = ReadFile(name);
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(std::string("\r\n") + key + "=([^\r]*)\r\n"))) return "(none)";
    return found[1];
  }
  // The job's serial numbers count in decimal, its UIDs in hexadecimal.
  static std::string Numbered(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "YJ%010d", n);
    return text;
  }
  static std::string UidNumbered(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%09X", n);
    return text;
  }
  static void ShowPage(TMainForm& form, int page) {
    auto* pages = form.findChild<QTabWidget*>(kSettingPages);
    ASSERT_TRUE(pages);
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(page).center());
    ASSERT_EQ(pages->currentIndex(), page);
  }
  // The operator's text in a counter's edit, over what it shows.
  static void TypeCounter(QLineEdit* counter, const char* text) {
    QTest::mouseClick(counter, Qt::LeftButton);
    QTest::keyClick(counter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(counter, text);
  }
  // The job shown and run once (YJ...01-04), then another program sets the
  // counters of the settings file `name` to `serial` and `uid`.
  void RunOnceAndSetTheFile(TMainForm& form, QTimer& pump, const char* serial, const char* uid,
                            const std::string& name = "ZARODU.ini") {
    ShowJob(form, pump);
    ClickStart(form);
    for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
    AnotherStationSaves(serial, uid, name);
    for (const char* drive : kDrives) sim::FindSimDrive(drive)->KeepHistory();
  }
  // Save INI to `file`, answering its question, which holds `told`.
  static void SaveIniAnswering(QAction* saveIni, const std::string& file, const std::string& told, bool answer) {
    ScriptedDialogs dialogs;
    dialogs.ExpectSaveFile(file).ExpectQuestion(told, answer);
    saveIni->trigger();
  }
  // START clicked, no box expected.
  static void ClickStart(TMainForm& form) {
    auto* start = form.findChild<QPushButton*>("ExecuteButton");
    ASSERT_TRUE(start && start->isEnabled());
    ScriptedDialogs dialogs;
    QTest::mouseClick(start, Qt::LeftButton);
  }
  static void ExpectNothingSentToADrive() {
    for (const char* drive : kDrives)
      for (const sim::ReceivedCommand& command : sim::FindSimDrive(drive)->Commands())
        EXPECT_NE(command.dir, platform::Direction::ToDevice) << drive;
  }

  // The WWN of the drive's identity, as its system page holds it.
  static std::string IdentityWwn(const char* path) {
    const auto* mark = ControllerOf(path).Nand().Page(0, 0, 0, kMarkPage);
    return mark ? TextAt(mark->data, 96 + 216, 8) : std::string();
  }
};

// The fixture's images are the generator's bytes (written again first with
// PELTRIX_WRITE_JOB_IMAGES set).
TEST(JobFolderTest, ImagesAreTheSyntheticOnes) {
  const std::filesystem::path folder = PELTRIX_TEST_DATA "/job";
  for (const auto& [name, bytes] : synthetic::JobImageFiles()) {
    if (std::getenv("PELTRIX_WRITE_JOB_IMAGES")) synthetic::WriteBytes(folder / name, bytes);
    std::ifstream in(folder / name, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes) << name;
  }
}

TEST_F(ProductionJobTest, FourDrivesProduced) {
  TMainForm form;
  FourProductionDrives(form);
  Start(form);
  EXPECT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled());
  EXPECT_EQ(form.bRunning, 0);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p << " " << PanelSnapshot(p).stateText;
    for (int row : kJobRows) EXPECT_EQ(PortDevInfo[p].anItemStatus[row], 1) << p << " " << tbl_TestItem[row].szItemName;
    EXPECT_EQ(form.RunControl.ExitCode(p), THREAD_EXIT_FINISHED) << p;
  }
  std::string expected = kHeader;
  for (int p = 1; p <= 4; ++p) expected += LogLine(p, Serial(p), Uid(p), AllPass(), "Pass\t");
  EXPECT_EQ(ReadFile(kDailyLog), expected);
  EXPECT_EQ(ReadFile("result.ini"), "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  for (int p = 1; p <= 4; ++p)
    EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / ("MP_" + Serial(p) + "_20261213_093015_PASS.log"))) << p;
  const std::string saved = ReadFile("ZARODU.ini");
  EXPECT_NE(saved.find("SerialNum=0000000005\r\n"), std::string::npos);
  EXPECT_NE(saved.find("UID=000000005\r\n"), std::string::npos);
  EXPECT_EQ(AP_INIState.totalCount, 4u);
  EXPECT_EQ(AP_INIState.passCount, 4u);
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
}

// START checks the download's system firmware file and shows what that
// finds: a file without the firmware's tag gets its box, and no run starts
// without a firmware to write.
TEST_F(ProductionJobTest, AWrongSystemFirmwareFileIsToldAtStart) {
  const std::filesystem::path sysBin = folder_ / "SYS" / "AO#BB#2C.bin";
  ASSERT_TRUE(std::filesystem::is_regular_file(sysBin));
  std::ofstream(sysBin, std::ios::binary | std::ios::in | std::ios::out) << "NOT";  // the tag's first bytes
  TMainForm form;
  FourProductionDrives(form);
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start && start->isEnabled());
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError("The " + sysBin.string() + " is not the SYS FW BIN file, please check it.");
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / kDailyLog));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "result.ini"));
  EXPECT_TRUE(form.GeneralErrorList.join("\n").contains("is not the SYS FW BIN file"))
      << form.GeneralErrorList.join("\n").toStdString();
  EXPECT_TRUE(start->isEnabled());
}

// Drive 3 cannot write its loader blocks: its Download fails (D00) and the
// items after it are marked failed unrun; the others are produced.
TEST_F(ProductionJobTest, ADriveThatFailsDownloadFailsAlone) {
  TMainForm form;
  FourProductionDrives(form);
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1}) ControllerOf(kDrives[2]).Nand().FailProgram(ch, 0, block);
  Start(form);
  EXPECT_EQ(PortDevInfo[2].nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(PortDevInfo[2].nErrorCode, ROW_DOWNLOAD);
  const std::string log = ReadFile(kDailyLog);
  EXPECT_NE(log.find(LogLine(3, Serial(3), Uid(3), Items(5, "Fail"), "Fail\tD00\t")), std::string::npos) << log;
  for (int p : {1, 2, 4}) EXPECT_NE(log.find(LogLine(p, Serial(p), Uid(p), AllPass(), "Pass\t")), std::string::npos) << log;
  EXPECT_EQ(ReadFile("result.ini"),
            "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=(D00) Download Fail\r\nsim:sde=Pass\t\r\n");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / ("MP_" + Serial(3) + "_20261213_093015_FAIL.log")));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / ("Error_202612130930_03_" + Serial(3) + ".txt")));
  EXPECT_EQ(AP_INIState.passCount, 3u);
  for (int p : {0, 1, 3}) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  EXPECT_NE(ControllerOf(kDrives[2]).CurrentMode(), sim::Mode::System);
}

// The station's disk fills during the run: no drive's table pages can be
// kept before the erase. Every drive stops there unjudged, told in one box
// naming the file and why; none is counted or marked failed, and nothing
// was erased or downloaded.
TEST_F(ProductionJobTest, ADiskThatFillsDuringTheRunStopsTheDrivesAsTheStationsFault) {
  TMainForm form;
  FourProductionDrives(form);
  std::vector<std::string> boxes;
  {
    platform::ScopedWriteFault full(ENOSPC, "TablePages_");
    boxes = StartRecordingBoxes(form);
  }
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& told = boxes[0];
  EXPECT_EQ(told.rfind("The station could not write its own files, so it stopped these drives before judging them. "
                       "They are not counted as failed",
                       0),
            0u)
      << told;
  for (int p = 1; p <= 4; ++p) {
    const std::string file = (folder_ / "log" / ("TablePages_P" + std::to_string(p) + "_" + Serial(p) + ".raw")).string();
    EXPECT_NE(told.find("\nPort " + std::to_string(p) + " (" + Serial(p) + "): its table pages could not be kept "
                        "before the erase, so nothing was erased or downloaded (Cannot write \"" + file + "\""),
              std::string::npos)
        << told;
  }
  EXPECT_NE(told.find("No space left on device"), std::string::npos) << told;
  std::string expected = kHeader;
  for (int p = 1; p <= 4; ++p) {
    EXPECT_EQ(PortDevInfo[p - 1].nExecuteStatus, STATUS_STATION_FAULT) << p;
    expected += LogLine(p, Serial(p), Uid(p), Items(5, "----"), "Station Fault\t");
  }
  EXPECT_EQ(ReadFile(kDailyLog), expected);
  EXPECT_EQ(ReadFile("result.ini"), "[Result]\r\nsim:sdb=Station Fault\t\r\nsim:sdc=Station Fault\t\r\n"
                                    "sim:sdd=Station Fault\t\r\nsim:sde=Station Fault\t\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "log")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("MP_") || name.starts_with("Error_")) << name;
  }
  EXPECT_EQ(AP_INIState.totalCount, 0u);
  EXPECT_EQ(AP_INIState.passCount, 0u);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
  for (const char* drive : kDrives) EXPECT_NE(ControllerOf(drive).CurrentMode(), sim::Mode::System) << drive;

  // With room again, the same drives are produced.
  Start(form);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p;
}

// A log folder its group may write: the station refuses to write there
// (another user could choose what the names lead to), and each command
// the boxes print to mend it runs as pasted, alone on its line, whatever
// text the box wraps round it.
TEST_F(ProductionJobTest, TheMendTheRunsBoxesPrintRunsAsPasted) {
  // The daily logs elsewhere: the program folder's log/ takes the table pages.
  std::string settings = ReadFile("ZARODU.ini");
  const size_t at = settings.find("\r\nLogPath=log\r\n");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, std::strlen("\r\nLogPath=log\r\n"), "\r\nLogPath=" + (folder_ / "daily" / "").string() + "\r\n");
  WriteFile("ZARODU.ini", settings);
  TMainForm form;
  FourProductionDrives(form);
  const std::filesystem::path log = folder_ / "log";
  std::filesystem::create_directories(log);
  ASSERT_EQ(::chmod(log.c_str(), 0775), 0);
  const std::vector<std::string> boxes = StartRecordingBoxes(form);
  int commands = 0;
  for (const std::string& told : boxes) {
    for (size_t at = told.find("run:\n"); at != std::string::npos; at = told.find("run:\n", at + 1)) {
      const size_t from = at + 5, end = told.find('\n', from);
      const std::string command = told.substr(from, end == std::string::npos ? std::string::npos : end - from);
      SCOPED_TRACE(command);
      ASSERT_EQ(::chmod(log.c_str(), 0775), 0);
      const platform::CapturedRun run =
          platform::RunProgramCapture({"/bin/bash", "-c", command}, std::chrono::seconds(20));
      EXPECT_EQ(run.exitStatus, 0) << told;
      struct stat st {};
      ASSERT_EQ(::stat(log.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u) << told;
      ++commands;
    }
  }
  EXPECT_GT(commands, 0) << "no box printed the mend";
  ASSERT_EQ(::chmod(log.c_str(), 0755), 0);
}

// A log of the station's own that cannot be made: with DumpPftFile=1 and a
// folder where drive 1's preformat log goes, that drive stops at its
// preformat as the station's fault, told in one box naming the file; it is
// not failed, marked or counted, and the other drives pass.
TEST_F(ProductionJobTest, APreformatLogThatCannotBeMadeStopsItsDriveAsTheStationsFault) {
  std::string settings = ReadFile("ZARODU.ini");
  const size_t section = settings.find("[RDSetting]\r\n");
  ASSERT_NE(section, std::string::npos);
  settings.insert(section + std::strlen("[RDSetting]\r\n"), "DumpPftFile=1\r\n");
  WriteFile("ZARODU.ini", settings);
  const std::filesystem::path pftLog = folder_ / "log" / ("PFT_0_" + Serial(1) + "_12130930.log");
  std::filesystem::create_directories(pftLog);
  TMainForm form;
  FourProductionDrives(form);
  const std::vector<std::string> boxes = StartRecordingBoxes(form);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& told = boxes[0];
  EXPECT_NE(told.find("\nPort 1 (" + Serial(1) + "): its preformat log could not be made, so its preformat was "
                      "stopped (Cannot write \"" + pftLog.string() + "\": " + std::strerror(EISDIR) + ")"),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("\nPort 2"), std::string::npos) << told;
  EXPECT_NE(told.find("move away what stands at a file's name"), std::string::npos) << told;
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, STATUS_STATION_FAULT);
  std::string expected = kHeader + LogLine(1, Serial(1), Uid(1), Items(4, "----"), "Station Fault\t");
  for (int p = 2; p <= 4; ++p) expected += LogLine(p, Serial(p), Uid(p), AllPass(), "Pass\t");
  EXPECT_EQ(ReadFile(kDailyLog), expected);
  EXPECT_EQ(ReadFile("result.ini"), "[Result]\r\nsim:sdb=Station Fault\t\r\nsim:sdc=Pass\t\r\n"
                                    "sim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "log")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.find(Serial(1)) != std::string::npos && (name.starts_with("MP_") || name.starts_with("Error_")))
        << name;
  }
  EXPECT_EQ(AP_INIState.totalCount, 3u);
  EXPECT_EQ(AP_INIState.passCount, 3u);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
  for (int p = 1; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
}

// START looks ahead: a disk without room for what a run of the four drives
// writes refuses it, naming the folders and the space, before any drive
// is touched or any number used.
TEST_F(ProductionJobTest, StartIsRefusedWhenTheDiskCannotHoldWhatTheRunWrites) {
  TMainForm form;
  FourProductionDrives(form);
  for (const char* drive : kDrives) sim::FindSimDrive(drive)->KeepHistory();
  std::string told;
  {
    platform::ScopedFreeSpace full(2 * 1024 * 1024);
    RecordingDialogs boxes;
    form.ExecuteButtonClick();
    ASSERT_EQ(boxes.messages.size(), 1u);
    told = boxes.messages[0];
  }
  const std::string log = (folder_ / "log").string();
  EXPECT_EQ(told.rfind("START refused: the disk of \"" + log + "\"", 0), 0u) << told;
  EXPECT_NE(told.find(" has 2.0 MB free, and a run of 4 drives may write "), std::string::npos) << told;
  EXPECT_NE(told.find("(0.4 MB of table pages a drive). No drive was started and no number was used."),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("TablePages_*.raw"), std::string::npos) << told;
  ExpectNothingSentToADrive();
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000001");
  EXPECT_EQ(CounterIn("ZARODU.ini", "UID"), "000000001");
  EXPECT_FALSE(std::filesystem::exists(folder_ / kDailyLog));
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
}

// A second run over the produced drives with the serial number, identity
// and erase counts kept: each drive keeps its own serial number and WWN,
// whatever the counters say, and the serial counter stays.
TEST_F(ProductionJobTest, SecondRunKeepsEachDrivesSerialNumberAndWwn) {
  TMainForm form;
  FourProductionDrives(form);
  Start(form);
  ASSERT_EQ(AP_INIState.passCount, 4u);
  std::string identity[4];
  for (int p = 0; p < 4; ++p) identity[p] = IdentityWwn(kDrives[p]);
  // The serial number input's "inherit" item (it excludes auto-increase).
  AP_INIState.bSNAutoInc = 0;
  AP_INIState.bSNInherit = 1;
  AP_INIState.bInheritIdentify = 1;
  AP_INIState.enKeepEraseCount = 1;
  // START copies the setting controls into the record: they show the
  // changed record first, as after any change of the settings.
  emit form.SettingsRecordChanged();
  Start(form);
  const std::string log = ReadFile(kDailyLog);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p << " " << PanelSnapshot(p).stateText;
    const std::string sn = Serial(p + 1) + std::string(8, ' '), wwn = "500A0B100000000" + std::to_string(p + 1);
    EXPECT_EQ(std::string(FieldText(PortDevInfo[p].sSN)), sn);
    EXPECT_EQ(std::string(FieldText(PortDevInfo[p].sWWN)), wwn);
    EXPECT_EQ(AP_Instance[p].bEraseCountKept, 1) << p;
    // The first run is booked: the second one's lines go on from 5.
    EXPECT_NE(log.find(LogLine(p + 1, sn, wwn, AllPass(), "Pass\t", p + 5)), std::string::npos) << log;
    ExpectProduced(kDrives[p], sn, "");
    EXPECT_EQ(IdentityWwn(kDrives[p]), identity[p]) << p;
  }
  const std::string saved = ReadFile("ZARODU.ini");
  EXPECT_NE(saved.find("SerialNum=0000000005\r\n"), std::string::npos);
  EXPECT_EQ(AP_INIState.passCount, 8u);
}

// Only the Flash Module Test: the counters stay (no download), so every
// drive gets the first serial number and its own marker.
TEST_F(ProductionJobTest, FourDrivesPassTheFlashModuleTest) {
  TMainForm form;
  FlashModuleOnly(form);
  Start(form);
  EXPECT_EQ(form.bRunning, 0);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p << " " << PanelSnapshot(p).stateText;
    EXPECT_EQ(PortDevInfo[p].anItemStatus[ROW_FLASH_MODULE], 1) << p;
    EXPECT_EQ(form.RunControl.ExitCode(p), THREAD_EXIT_FINISHED) << p;
  }
  const std::string log = ReadFile(kDailyLog);
  for (int p = 1; p <= 4; ++p) EXPECT_NE(log.find(LogLine(p, Serial(1), Uid(1), "Pass\t", "Pass\t")), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_EQ(ReadFile("result.ini"), "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  // One PASS marker a drive, none overwriting another.
  for (const char* marker : {"PASS.log", "PASS(1).log", "PASS(2).log", "PASS(3).log"})
    EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / ("MP_" + Serial(1) + "_20261213_093015_" + marker))) << marker;
  EXPECT_EQ(AP_INIState.totalCount, 4u);
  EXPECT_EQ(AP_INIState.passCount, 4u);
}

// A drive that stops answering during the run fails alone: its line, its
// FAIL marker and its result.ini entry; the others pass.
TEST_F(ProductionJobTest, ADriveThatStopsAnsweringFailsAlone) {
  TMainForm form;
  FlashModuleOnly(form);
  sim::FindSimDrive("sim:sdc")->InjectFault(sim::Fault::TransportError, 100000);
  Start(form);
  EXPECT_EQ(form.bRunning, 0);
  for (int p : {0, 2, 3}) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p;
  EXPECT_NE(PortDevInfo[1].nExecuteStatus, STATUS_PASS);
  const std::string log = ReadFile(kDailyLog);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_NE(log.find("000002\t000002\t" + std::string(kTimes) + Serial(1) + "\t"), std::string::npos) << log;
  const std::string ini = ReadFile("result.ini");
  EXPECT_NE(ini.find("sim:sdb=Pass\t\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("sim:sdc=SATA Timeout\t\r\n"), std::string::npos) << ini;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / ("MP_" + Serial(1) + "_20261213_093015_FAIL.log")));
  EXPECT_EQ(AP_INIState.totalCount, 4u);
  EXPECT_EQ(AP_INIState.passCount, 3u);
}

// The fault matrix: one run per fault kind, the fault starting on drive 2
// when a chosen item begins there and lasting from then on. That drive ends
// failed with a result code of its own; the others are produced; the run's
// files are whole.
struct FaultCase {
  const char* name;
  sim::Fault fault;  // Unplug is told by `unplug`
  bool unplug;
  int row;  // the item at whose start the fault begins
};

class FaultMatrixTest : public ProductionJobTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultMatrixTest, OnlyTheFaultedDriveFailsAndTheFilesAreWhole) {
  const FaultCase c = GetParam();
  TMainForm form;
  FourProductionDrives(form);
  // A drive that hangs for good is ended by its watchdog (ten minutes of the
  // scaled clock), as on the line.
  AP_INIState.TimeOut = 10 * 60 * 1000;
  sim::SimDrive& drive = *sim::FindSimDrive(kDrives[1]);
  std::atomic<bool> started{false};
  drive.SetCommandHook([&, c](const platform::ScsiCommand&, std::stop_token) {
    if (started || PortDevInfo[1].anItemStatus[c.row] != STATUS_RUNNING) return;
    started = true;
    if (c.unplug)
      drive.Unplug();
    else if (c.fault == sim::Fault::CheckCondition)
      drive.InjectCheckCondition({0x03, 0x11, 0x00}, 1000000);
    else
      drive.InjectFault(c.fault, 1000000);
  });
  Start(form);
  drive.SetCommandHook({});
  ASSERT_TRUE(started) << "the item never ran";

  const int32_t state = PortDevInfo[1].nExecuteStatus;
  EXPECT_TRUE(state == STATUS_FAIL || state == STATUS_SATA_TIMEOUT) << "state " << state;
  for (int p : {0, 2, 3}) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p;
  const std::string log = ReadFile(kDailyLog);
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_EQ(log.rfind(kHeader, 0), 0u);
  for (int p : {1, 3, 4}) EXPECT_NE(log.find(LogLine(p, Serial(p), Uid(p), AllPass(), "Pass\t")), std::string::npos) << log;
  // The faulted drive's line ends in a result with its code.
  const size_t at = log.find("000002\t000002\t");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find("\r\n", at) - at);
  EXPECT_TRUE(line.ends_with("\tSATA Timeout\t") || std::regex_search(line, std::regex("\tFail\t[A-Z][0-9]{2}\t$")))
      << line;
  const std::string ini = ReadFile("result.ini");
  EXPECT_TRUE(std::regex_match(ini, std::regex("\\[Result\\]\r\nsim:sdb=Pass\t\r\nsim:sdc=(SATA Timeout\t|\\([A-Z][0-9]{2}\\) "
                                               "[^\r\n]* Fail)\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n")))
      << ini;
  for (int p = 1; p <= 4; ++p)
    EXPECT_TRUE(std::filesystem::exists(folder_ / "log" /
                                        ("MP_" + Serial(p) + "_20261213_093015_" + (p == 2 ? "FAIL" : "PASS") + ".log")))
        << p;
  EXPECT_EQ(AP_INIState.passCount, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultMatrixTest,
    ::testing::Values(FaultCase{"UnplugInModuleTest", sim::Fault::TransportError, true, ROW_FLASH_MODULE},
                      FaultCase{"BusyInPreformat", sim::Fault::Busy, false, ROW_PREFORMAT},
                      FaultCase{"CheckConditionInDownload", sim::Fault::CheckCondition, false, ROW_DOWNLOAD},
                      FaultCase{"HostErrorInFlashInterface", sim::Fault::HostError, false, ROW_FLASH_INTERFACE},
                      FaultCase{"GarbageInCheckTables", sim::Fault::GarbageDataIn, false, ROW_CHECK_TABLES},
                      FaultCase{"TimeOutInRwTest", sim::Fault::TimeOut, false, ROW_RW_TEST},
                      FaultCase{"GarbageInDownload", sim::Fault::GarbageDataIn, false, ROW_DOWNLOAD},
                      FaultCase{"BusyInDramTest", sim::Fault::Busy, false, ROW_DRAM}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A serial counter the load made up (SerialNum=00012A4567 under the decimal
// rule became 0000000000): START hands out none of its numbers and touches
// no drive; once the operator types the counter on the Device Setting page,
// START numbers the drives from it.
TEST_F(ProductionJobTest, AMadeUpCounterIsRefusedUntilTheOperatorSetsIt) {
  std::string settings = ReadFile("ZARODU.ini");
  const size_t at = settings.find("\r\nSerialNum=0000000001\r\n");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, 24, "\r\nSerialNum=00012A4567\r\n");
  WriteFile("ZARODU.ini", settings);
  TMainForm form;
  FourProductionDrives(form);
  form.show();
  EXPECT_TRUE(settings::OriginOf(settings::CounterId::Serial).madeUp);
  for (const char* drive : kDrives) sim::FindSimDrive(drive)->KeepHistory();
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start && start->isEnabled());
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError(
        "START refused: the counter \"Start SN\" ([DeviceSetting] SerialNum) holds 0000000000, made from "
        "\"00012A4567\", so no drive was started and no number was used.\nSet it on the Device Setting page or load "
        "a settings file that holds a good one.");
    QTest::mouseClick(start, Qt::LeftButton);
  }
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(form.RunControl.ExitCode(p), 0) << p << ": no worker ran";
    for (const sim::ReceivedCommand& command : sim::FindSimDrive(kDrives[p])->Commands())
      EXPECT_NE(command.dir, platform::Direction::ToDevice) << p;
  }
  EXPECT_NE(ReadFile("ZARODU.ini").find("\r\nSerialNum=00012A4567\r\n"), std::string::npos) << "kept as the file held it";

  auto* pages = form.findChild<QTabWidget*>(kSettingPages);
  ASSERT_TRUE(pages);
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(kDevicePage).center());
  ASSERT_EQ(pages->currentIndex(), kDevicePage);
  auto* counter = form.findChild<QLineEdit*>("SerialNumLabeledEdit");
  ASSERT_TRUE(counter && counter->isVisible());
  QTest::mouseClick(counter, Qt::LeftButton);
  QTest::keyClick(counter, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(counter, "0000000001");
  EXPECT_FALSE(settings::OriginOf(settings::CounterId::Serial).madeUp);

  QTimer pump;  // the window's timer service, as the port manager pumps it
  QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
    for (int id : form.Timers.TakeDue()) form.WMTimer(id);
  });
  pump.start(5);
  {
    ScriptedDialogs dialogs;
    QTest::mouseClick(start, Qt::LeftButton);
  }
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  EXPECT_NE(ReadFile("ZARODU.ini").find("\r\nSerialNum=0000000005\r\n"), std::string::npos);
}

// START numbered 1-4 and another program set the file back to 2, below
// what START saved there: START asks, naming the file, both values and the
// numbers that may be on drives, and touches no drive on No (the default).
// So does a counter typed above the file but below that record. Yes numbers
// from the file's counter and makes it the record; typing the number
// handed out numbers on from it without a question.
TEST_F(ProductionJobTest, ACounterBelowWhatWasHandedOutIsNumberedFromOnlyOnTheOperatorsYes) {
  TMainForm form;
  QTimer pump;
  RunOnceAndSetTheFile(form, pump, "0000000002", "000000005");
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  auto* counter = form.findChild<QLineEdit*>("SerialNumLabeledEdit");
  ASSERT_TRUE(start && counter);
  const std::string file = "\"" + (folder_ / "ZARODU.ini").string() + "\"";
  const std::string told = "\"Start SN\" ([DeviceSetting] SerialNum) in " + file + " is 0000000002, below 0000000005, "
                           "the next number a START saved to " + file + " (its record in \"" +
                           (folder_ / "ZARODU.ini.lock").string() + "\"); something set the file's counter back: the "
                           "numbers 0000000002 to 0000000004 may already be on drives.\nNumbered from the lower value, "
                           "those numbers would go on a second drive.\nNumber the drives from the lower value all the "
                           "same?";
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion(told, false);
    QTest::mouseClick(start, Qt::LeftButton);
  }
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
  ShowPage(form, kDevicePage);
  ASSERT_EQ(counter->text(), "0000000002");
  TypeCounter(counter, "0000000003");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("\"Start SN\" ([DeviceSetting] SerialNum) typed on the Device Setting page is 0000000003, "
                           "below 0000000005, the next number a START saved to " + file + " (its record in \"" +
                           (folder_ / "ZARODU.ini.lock").string() + "\"); the file holds 0000000002: the numbers "
                           "0000000003 to 0000000004 may already be on drives.\n",
                           false);
    QTest::mouseClick(start, Qt::LeftButton);
  }
  ExpectNothingSentToADrive();
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000002");

  TypeCounter(counter, "0000000002");  // back as shown: the file's again
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion(told, true);
    QTest::mouseClick(start, Qt::LeftButton);
  }
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Numbered(2 + p), UidNumbered(5 + p));
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000006");
  EXPECT_NE(ReadFile("ZARODU.ini.lock").find("\nSerialNum=0000000006\n"), std::string::npos) << "the record too";

  // The refusal's other remedy: the number handed out, typed.
  AnotherStationSaves("0000000003", "000000009");
  ShowPage(form, kTestItemsPage);
  ShowPage(form, kDevicePage);
  ASSERT_EQ(counter->text(), "0000000003");
  TypeCounter(counter, "0000000006");
  ClickStart(form);
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Numbered(6 + p), UidNumbered(9 + p));
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000010");
}

// START numbered 1-4 and another program set the file back to 1 (a backup
// restored): Yes numbers 1-4 again, as the operator said. The same backup
// restored once more is asked about again, though the values are the same:
// a Yes covers the START it was asked for, no later one.
TEST_F(ProductionJobTest, AYesCoversOnlyTheStartItWasAskedFor) {
  TMainForm form;
  QTimer pump;
  RunOnceAndSetTheFile(form, pump, "0000000001", "000000001");
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start);
  const std::string asked = "\"Start SN\" ([DeviceSetting] SerialNum) in \"" + (folder_ / "ZARODU.ini").string() +
                            "\" is 0000000001, below 0000000005, the next number a START saved to";
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion(asked, true);
    QTest::mouseClick(start, Qt::LeftButton);
  }
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000005");

  AnotherStationSaves("0000000001", "000000001");
  for (const char* drive : kDrives) sim::FindSimDrive(drive)->ClearCommands();
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion(asked, false);
    QTest::mouseClick(start, Qt::LeftButton);
  }
  ExpectNothingSentToADrive();
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000001");
}

// The set-back question at the real window with the program's own boxes,
// keys typed as the window system brings them. A barcode scan typed while
// it waits answers nothing (its "Y" once pressed Yes and numbered the
// drives 1-4 a second time), its Return on time or 50 ms late (that one
// once answered No), nor does a Return typed before the box could be read
// (though a busy window gets to it later) or a plain "y"; the operator's Return answers No, and nothing is
// numbered. At the next START Alt+Y, the operator's deliberate Yes, numbers
// from the file's counter.
TEST_F(ProductionJobTest, ABarcodeScanNeverAnswersTheSetBackQuestion) {
  TMainForm form;
  QTimer pump;
  RunOnceAndSetTheFile(form, pump, "0000000001", "000000001");
  QApplication::setActiveWindow(&form);
  QApplication::processEvents();
  using namespace typed_keys;
  ProgramBoxes boxes(&form);
  WindowShows shows;
  struct Asked {
    std::string text;
    bool openAfterEarlyReturn = false, openAfterScan = false, openAfterY = false;
  };
  std::vector<Asked> asked;
  bool keysTyped = false;  // the first question's keys, its early Return in time
  AtEachDialog operatorKeys([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box) {
      dialog->close();
      return;
    }
    asked.push_back({PlainBoxText(box->text()).toStdString()});
    Asked& now = asked.back();
    if (!keysTyped) {
      // Typed as the box came up, once it has the keyboard; the window
      // busy meanwhile gets to it after the box's first half second.
      if (!WaitFor([box] { return QGuiApplication::focusWindow() == box->windowHandle(); }))
        return ADD_FAILURE() << "the box never had the keyboard";
      QTest::keyPress(box->windowHandle(), Qt::Key_Return);
      // A loaded machine may type it after the box could be read: no test of
      // an early Return then. The box answered No (the operator's Return
      // where it still waits), and START again.
      keysTyped = shows.Unread(box);
      WindowBusy(600);
      QTest::keyRelease(box->windowHandle(), Qt::Key_Return);
      if (!keysTyped) {
        QTest::qWait(100);
        if (box->isVisible()) PersonPresses(Qt::Key_Return);
        if (!WaitFor([box] { return !box->isVisible(); })) ADD_FAILURE() << "the box took no Return";
        return;
      }
      QTest::qWait(100);
      now.openAfterEarlyReturn = box->isVisible();
      QTest::qWait(500);
      ScannerTypes("YJ12345678");
      ScannerTypes("YJ12345678", {.returnMs = 50});
      now.openAfterScan = box->isVisible();
      PersonPresses('y');
      now.openAfterY = box->isVisible();
      PersonPresses(Qt::Key_Return);
      return;
    }
    QTest::qWait(600);
    PersonPresses('y', Qt::AltModifier);
  });
  // F9 and Return: START; true once it asked (the box answered).
  const auto startAsks = [&] {
    const size_t before = asked.size();
    PersonPresses(Qt::Key_F9);
    PersonPresses(Qt::Key_Return);
    return WaitFor([&] { return asked.size() > before; });
  };
  for (machine_time::Deadline tries(std::chrono::seconds(30)); !keysTyped && !tries.Passed();)
    ASSERT_TRUE(startAsks());
  ASSERT_TRUE(keysTyped) << "no Return reached the box within its first half second";
  const Asked& first = asked.back();
  EXPECT_NE(first.text.find("Number the drives from the lower value all the same?"), std::string::npos) << first.text;
  EXPECT_TRUE(first.openAfterEarlyReturn) << "a Return typed before the box could be read answered it";
  EXPECT_TRUE(first.openAfterScan) << "the scan answered the question";
  EXPECT_TRUE(first.openAfterY) << "a plain y answered the question";
  EXPECT_TRUE(form.statusBar()->currentMessage().contains("SN or WWN edit"));
  ExpectNothingSentToADrive();
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000001");

  ASSERT_TRUE(startAsks());
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000005");
}

// What an operator reads on the main window: the page shown, the tool
// bar's run summary, Pass/Total and each port panel's state, serial
// number, WWN and gauge.
std::string Screen(TMainForm& form) {
  std::string screen = "page " + std::to_string(form.findChild<QTabWidget*>(kSettingPages)->currentIndex()) + "\n" +
                       form.findChild<QLabel*>("ToolBarPanel")->text().toStdString() + "\n" +
                       form.findChild<QLineEdit*>("YieldLabeledEdit")->text().toStdString() + "\n";
  for (int p = 0; p < 4; ++p)
    screen += form.PortPanel[p]->text().toStdString() + " | " + form.PortLEdit[p]->text().toStdString() + " | " +
              form.PortLEditWWN[p]->text().toStdString() + " | " + std::to_string(form.PortCGuage[p]->value()) + "\n";
  return screen;
}

// Answers as `script` does; reads the screen when a question is asked.
class ReadAtQuestion final : public platform::DialogService {
 public:
  ReadAtQuestion(ScriptedDialogs& script, std::function<void()> read) : script_(script), read_(std::move(read)) {
    platform::SetDialogService(this);
  }
  ~ReadAtQuestion() override { platform::SetDialogService(&script_); }
  void ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) override {
    script_.ShowMessage(kind, title, text);
  }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    read_();
    return script_.AskYesNo(title, text);
  }
  std::optional<std::string> AskText(const std::string& title, const std::string& prompt, const std::string& initial,
                                     bool secret) override {
    return script_.AskText(title, prompt, initial, secret);
  }
  std::optional<std::string> AskOpenFile(const std::string& t, const std::string& f, const std::string& k) override {
    return script_.AskOpenFile(t, f, k);
  }
  std::optional<std::string> AskSaveFile(const std::string& t, const std::string& f, const std::string& k) override {
    return script_.AskSaveFile(t, f, k);
  }
  std::optional<unsigned> AskColour(const std::string& title, unsigned initial) override {
    return script_.AskColour(title, initial);
  }

 private:
  ScriptedDialogs& script_;
  std::function<void()> read_;
};

// START refused after a run, by the operator's No to its question or by a
// check: neither while the question waits nor after it has the window
// changed anything the operator reads of the run before.
TEST_F(ProductionJobTest, ARefusedStartLeavesTheLastRunOnTheScreen) {
  TMainForm form;
  QTimer pump;
  RunOnceAndSetTheFile(form, pump, "0000000002", "000000005");
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  ASSERT_TRUE(start);
  QApplication::processEvents();
  const std::string before = Screen(form);
  ASSERT_NE(before.find("Pass(4/4)"), std::string::npos) << before;
  ASSERT_NE(before.find("500A0B1000000001"), std::string::npos) << before;
  std::string asked;
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("Number the drives from the lower value all the same?", false);
    ReadAtQuestion reading(dialogs, [&] { asked = Screen(form); });
    QTest::mouseClick(start, Qt::LeftButton);
  }
  EXPECT_EQ(asked, before) << "while the question waits";
  EXPECT_EQ(Screen(form), before) << "after the No";

  // A check's refusal: the firmware file gone.
  const std::filesystem::path sysBin = folder_ / "SYS" / "AO#BB#2C.bin";
  std::filesystem::rename(sysBin, folder_ / "away.bin");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Can't open: \"" + sysBin.string() + "\"");
    QTest::mouseClick(start, Qt::LeftButton);
  }
  EXPECT_EQ(Screen(form), before) << "after a check's refusal";
}

// The Device Setting page shows the counters as the file holds them each
// time it is shown. While it stays shown another station numbers on: a
// keystroke and its undo leave the counter the file's, so START numbers
// from the file, not from the older text in the window.
TEST_F(ProductionJobTest, TheCountersShownAreTheFilesAndAKeystrokeUndoneChangesNothing) {
  TMainForm form;
  QTimer pump;
  ShowJob(form, pump);
  auto* counter = form.findChild<QLineEdit*>("SerialNumLabeledEdit");
  auto* uid = form.findChild<QLineEdit*>("UIDLabeledEdit");
  ASSERT_TRUE(counter && uid);
  ClickStart(form);
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  EXPECT_EQ(counter->text(), "0000000005");

  AnotherStationSaves("0000000007", "000000007");
  ShowPage(form, kDevicePage);
  EXPECT_EQ(counter->text(), "0000000007");
  EXPECT_EQ(uid->text(), "000000007");

  AnotherStationSaves("0000000013", "000000013");
  QTest::mouseClick(counter, Qt::LeftButton);
  QTest::keyClick(counter, Qt::Key_End);
  QTest::keyClick(counter, Qt::Key_1);
  QTest::keyClick(counter, Qt::Key_Backspace);
  QTest::keyClick(counter, Qt::Key_2);
  QTest::keyClick(counter, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(counter->text(), "0000000007");
  ClickStart(form);
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Numbered(13 + p), UidNumbered(0x13 + p));
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000017");
  EXPECT_EQ(counter->text(), "0000000017");
}

// A counter typed while the file held 1, then another station numbered the
// drives up to 8: START names both values and the numbers that may be on
// drives, and numbers from the typed value only on the operator's yes. Run
// unattended (AutoExecuteQuit) it is refused.
TEST_F(ProductionJobTest, ATypedCounterBelowTheFilesIsNumberedFromOnlyWhenConfirmed) {
  TMainForm form;
  QTimer pump;
  ShowJob(form, pump);
  auto* start = form.findChild<QPushButton*>("ExecuteButton");
  auto* counter = form.findChild<QLineEdit*>("SerialNumLabeledEdit");
  ASSERT_TRUE(start && counter);
  ShowPage(form, kDevicePage);
  QTest::mouseClick(counter, Qt::LeftButton);
  QTest::keyClick(counter, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(counter, "0000000003");
  AnotherStationSaves("0000000009", "000000009");
  for (const char* drive : kDrives) sim::FindSimDrive(drive)->KeepHistory();

  const std::string told = "\"Start SN\" ([DeviceSetting] SerialNum) typed on the Device Setting page is 0000000003, "
                           "below 0000000009, which \"" + (folder_ / "ZARODU.ini").string() +
                           "\" holds now: the numbers 0000000003 to 0000000008 may already be on drives.\n";
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion(told + "Numbered from the lower value, those numbers would go on a second drive.", false);
    QTest::mouseClick(start, Qt::LeftButton);
  }
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
  ExpectNothingSentToADrive();
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000009");
  {
    struct Unattended {
      Unattended() { gQVGlobal.bAutoExecuteQuit = 1; }
      ~Unattended() { gQVGlobal.bAutoExecuteQuit = 0; }
    } unattended;
    ScriptedDialogs dialogs;
    dialogs.ExpectError("START refused, so no drive was started and no number was used:\n" + told +
                        "A counter below what was handed out is numbered from only on the operator's Yes: START asks "
                        "at the window (without AutoExecuteQuit). To number on from what was handed out instead, type "
                        "0000000009 into \"Start SN\" ([DeviceSetting] SerialNum) on the Device Setting page; START "
                        "then numbers from it.");
    QTest::mouseClick(start, Qt::LeftButton);
  }
  {
    // The unattended program ends, with START's refusal status.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), kExitRunNotDone);
  }
  ExpectNothingSentToADrive();
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000009");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion(told, true);
    QTest::mouseClick(start, Qt::LeftButton);
  }
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Numbered(3 + p), UidNumbered(9 + p));
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000007");
  EXPECT_EQ(CounterIn("ZARODU.ini", "UID"), "00000000D");
}

// Save INI writes the window's counters to the file it chooses, over an
// older copy's. The saved file is a copy of the line's, whose file numbers
// on: START from it is refused with nothing numbered (a line of its own
// from the same counters would hand out the line's numbers again), and the
// box ends with the relink.
TEST_F(ProductionJobTest, SaveIniWritesTheWindowsCountersOverAnOlderCopy) {
  TMainForm form;
  QTimer pump;
  ShowJob(form, pump);
  auto* saveIni = form.findChild<QAction*>("SaveINI");
  ASSERT_TRUE(saveIni);
  ClickStart(form);
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  WriteFile("product.ini", ReadFile("ZARODU.ini"));
  AnotherStationSaves("0000000001", "000000001", "product.ini");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectSaveFile((folder_ / "product.ini").string());
    saveIni->trigger();
  }
  EXPECT_EQ(IniFilePath, folder_ / "product.ini");
  EXPECT_EQ(CounterIn("product.ini", "SerialNum"), "0000000005");
  EXPECT_EQ(CounterIn("product.ini", "UID"), "000000005");
  const std::string copy = (folder_ / "product.ini").string(), line = (folder_ / "ZARODU.ini").string();
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError(
        "START refused, so no drive was started and no number was used:\n\"" + copy +
        "\" carries the identity of line " + CounterIn("product.ini", "LineId") +
        " (LineId= in its [DeviceSetting]), but its lock file \"" + copy +
        ".lock\" holds no record of the line: it is a copy of the line's settings file \"" + line +
        "\" (a link that became a file: sed -i and cp -rL replace a symbolic link with a copy; a file copied, or "
        "saved with Save INI). Numbered from, it hands out the numbers the line's stations hand out.\n"
        "No answer makes it a line of its own while the line's file numbers on: its numbers would meet the line's. "
        "To start another line from it, remove its LineId= and LineFile= lines and give it a serial mask of its own "
        "(SerialString, Serial No. on the Device Setting page) first.\n"
        "Link this station to the line's file while the program does not run:\n"
        "mv '" + copy + "' '" + copy + ".copy' && ln -s '" + line + "' '" + copy + "'\n");
    QTest::mouseClick(form.findChild<QPushButton*>("ExecuteButton"), Qt::LeftButton);
  }
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  EXPECT_EQ(CounterIn("product.ini", "SerialNum"), "0000000005");
  EXPECT_EQ(CounterIn("ZARODU.ini", "SerialNum"), "0000000005");
}

// Save INI over a file that holds higher counters than the window's asks
// first, naming both values; no (the default) leaves the file as it was.
TEST_F(ProductionJobTest, SaveIniAsksBeforeSettingAFilesCountersBack) {
  TMainForm form;
  FormShow(form);
  auto* saveIni = form.findChild<QAction*>("SaveINI");
  ASSERT_TRUE(saveIni);
  WriteFile("product.ini", ReadFile("ZARODU.ini"));
  AnotherStationSaves("0000000009", "00000000B", "product.ini");
  const std::string before = ReadFile("product.ini");
  const std::string product = (folder_ / "product.ini").string();
  const std::string quoted = "\"" + product + "\"";
  const std::string told =
      "\"Start SN\" ([DeviceSetting] SerialNum) in this window is 0000000001, below 0000000009, which " + quoted +
      " holds now: the numbers 0000000001 to 0000000008 may already be on drives.\n\"UID (9)\" ([DeviceSetting] UID) "
      "in this window is 000000001, below 00000000B, which " + quoted + " holds now: the numbers 000000001 to 00000000A may "
      "already be on drives.\nSaved, the file's counter goes back and START would hand those numbers out again.\n"
      "Save all the same?";
  SaveIniAnswering(saveIni, product, told, false);
  EXPECT_EQ(ReadFile("product.ini"), before);
  EXPECT_EQ(IniFilePath, folder_ / "ZARODU.ini");
  SaveIniAnswering(saveIni, product, told, true);
  EXPECT_EQ(CounterIn("product.ini", "SerialNum"), "0000000001");
  EXPECT_EQ(CounterIn("product.ini", "UID"), "000000001");
  EXPECT_EQ(IniFilePath, folder_ / "product.ini");
}

// Another station numbered up to 99 from product.ini (its record says
// 100) and an editor set its counter back to 2. Save INI from this window
// (at 5) over it asks first, though 5 is above the file's 2, saying that
// the record goes back: No leaves the file and its record as they were;
// Yes writes 5 and the record with it.
TEST_F(ProductionJobTest, SaveIniAsksBeforeSettingAFilesRecordBack) {
  TMainForm form;
  QTimer pump;
  WriteFile("product.ini", ReadFile("ZARODU.ini"));
  RunOnceAndSetTheFile(form, pump, "0000000002", "000000002", "product.ini");
  auto* saveIni = form.findChild<QAction*>("SaveINI");
  ASSERT_TRUE(saveIni);
  settings::CounterNote record;  // as another station's START left it
  record.serial = "0000000100";
  record.uid = "000000003";
  WriteFile("product.ini.lock", settings::CounterNoteText(record));
  const std::string before = ReadFile("product.ini");
  const std::string product = (folder_ / "product.ini").string();
  const std::string told = "\"Start SN\" ([DeviceSetting] SerialNum) in this window is 0000000005, below 0000000100, "
                           "the next number a START saved to \"" + product + "\" (its record in \"" + product +
                           ".lock\"); the file holds 0000000002: the numbers 0000000005 to 0000000099 may already be "
                           "on drives.\nSaved, the file's record in \"" + product + ".lock\" goes back (the file's "
                           "own counter does not) and START would hand those numbers out again.\nSave all the same?";
  SaveIniAnswering(saveIni, product, told, false);
  EXPECT_EQ(ReadFile("product.ini"), before);
  EXPECT_EQ(ReadFile("product.ini.lock"), settings::CounterNoteText(record));
  SaveIniAnswering(saveIni, product, told, true);
  EXPECT_EQ(CounterIn("product.ini", "SerialNum"), "0000000005");
  EXPECT_NE(ReadFile("product.ini.lock").find("\nSerialNum=0000000005\n"), std::string::npos);

  // The same file and record put back, and the same counter typed: that
  // Yes covered the save it was asked for, so this save asks again.
  AnotherStationSaves("0000000002", "000000002", "product.ini");
  WriteFile("product.ini.lock", settings::CounterNoteText(record));
  auto* counter = form.findChild<QLineEdit*>("SerialNumLabeledEdit");
  ASSERT_TRUE(counter);
  ShowPage(form, kTestItemsPage);
  ShowPage(form, kDevicePage);
  ASSERT_EQ(counter->text(), "0000000002");
  TypeCounter(counter, "0000000005");
  SaveIniAnswering(saveIni, product,
                   "\"Start SN\" ([DeviceSetting] SerialNum) typed on the Device Setting page is 0000000005, below "
                   "0000000100",
                   false);
  EXPECT_EQ(CounterIn("product.ini", "SerialNum"), "0000000002");
  EXPECT_EQ(ReadFile("product.ini.lock"), settings::CounterNoteText(record));
}

// START with a settings file that cannot take the serial counters (a full
// disk, a read-only folder, a folder where its backup goes) is refused with a
// box naming the file and why, before any drive gets a number; the counters
// stay at the first number, so once the file can be written the next START
// hands YJ0000000001-04 out, once.
struct UnsavedCase {
  const char* name;
  int fault;  // 0: a folder named ZARODU.ini.bak
  const char* why;  // after the file's name; {folder} stands for the program folder
};

class UnsavedCountersTest : public ProductionJobTest, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedCountersTest, StartIsRefusedAndNoDriveIsTouched) {
  const UnsavedCase c = GetParam();
  TMainForm form;
  FourProductionDrives(form);
  form.show();
  const std::string before = ReadFile("ZARODU.ini");
  for (const char* drive : kDrives) sim::FindSimDrive(drive)->KeepHistory();
  const std::string folder = folder_.path().string();
  {
    std::optional<platform::ScopedWriteFault> fault;
    if (c.fault) fault.emplace(c.fault, "ZARODU.ini");
    else std::filesystem::create_directory(folder_ / "ZARODU.ini.bak");
    ScriptedDialogs dialogs;
    dialogs.ExpectError(
        "START refused: the serial numbers could not be saved, so no drive was started and no number was used.\n"
        "Save Ini failed: Cannot write \"" + folder + "/ZARODU.ini\"" +
        std::regex_replace(c.why, std::regex("\\{folder\\}"), folder));
    auto* start = form.findChild<QPushButton*>("ExecuteButton");
    ASSERT_TRUE(start && start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
  }
  EXPECT_EQ(form.bRunning, 0);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(form.RunControl.ExitCode(p), 0) << p << ": no worker ran";
    // START's checks may ask who a drive is; nothing is sent to one.
    for (const sim::ReceivedCommand& command : sim::FindSimDrive(kDrives[p])->Commands())
      EXPECT_NE(command.dir, platform::Direction::ToDevice) << p;
    EXPECT_EQ(ControllerOf(kDrives[p]).Nand().Page(0, 0, 0, kMarkPage), nullptr) << p;
    EXPECT_EQ(FieldText(PortDevInfo[p].sSN), "") << p;
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), before);
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0000000001");
  EXPECT_FALSE(std::filesystem::exists(folder_ / kDailyLog));

  std::filesystem::remove_all(folder_ / "ZARODU.ini.bak");
  Start(form);
  for (int p = 0; p < 4; ++p) ExpectProduced(kDrives[p], Serial(p + 1), Uid(p + 1));
  EXPECT_NE(ReadFile("ZARODU.ini").find("SerialNum=0000000005\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnsavedCountersTest,
    ::testing::Values(UnsavedCase{"FullDisk", ENOSPC, " (write: No space left on device)"},
                      UnsavedCase{"ReadOnlyFolder", EROFS, " (create temporary file: Read-only file system)"},
                      UnsavedCase{"FolderInTheBackupsPlace", 0,
                                  ": its backup failed (\"{folder}/ZARODU.ini.bak\" is a folder, no backup: remove it, and the "
                                  "next save keeps the backup anew:\nrm -rf '{folder}/ZARODU.ini.bak'\n)"}),
    [](const ::testing::TestParamInfo<UnsavedCase>& info) { return std::string(info.param.name); });

}  // namespace
