// The main job end to end: START through the main window over four
// simulated production drives with the real worker, the settings from the
// job's fixture folder, and the run's files and the drives afterwards.
#include <QPushButton>
#include <QTimer>

#include "RunWindowFixture.h"
#include "run/TestItems.h"

namespace {

class ProductionJobTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    platform::SetClockSpeedup(20);  // a 10 s command time-out stays 500 ms of real time
    SetRunWorker(nullptr);          // the production worker
    std::filesystem::copy_file(PELTRIX_TEST_DATA "/job/ZARODU.ini", folder_ / "ZARODU.ini",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Four production drives whose flash IDs are the job's part.
  void FourProductionDrives(TMainForm& form, std::initializer_list<const char*> items) {
    std::string world = "roothub 1 0000:00:14.0 2.00 4\n";
    for (int p = 1; p <= 4; ++p) world += "drive 1-" + std::to_string(p) + " production flashid=2CC30832E600\n";
    UseWorld(form, world, 4);
    CheckItems(form, items);
  }
  // A synthetic GDP image beside the program, checked as the shown window
  // checks it.
  void GdpImage() {
    std::string image(0x1000, '\x11');
    image.replace(768, 10, "GDP_123456");
    WriteFile("GDP.bin", image);
    static const std::array<uint8_t, kLoaderBlockMapSize> noLoaderBlocks{};
    ASSERT_TRUE(CheckGDPBin(true, noLoaderBlocks).ok);
  }
  void Start(TMainForm& form) {
    GdpImage();
    ImageFiles();
    QTimer pump;  // the window's timer service, as the port manager pumps it
    QObject::connect(&pump, &QTimer::timeout, &form, [&form] {
      for (int id : form.Timers.TakeDue()) form.WMTimer(id);
    });
    pump.start(5);
    ScriptedDialogs dialogs;
    form.ExecuteButtonClick();
  }
};

}  // namespace

TEST_F(ProductionJobTest, FourDrivesPassTheFlashModuleTest) {
  TMainForm form;
  FourProductionDrives(form, {"Flash Module Test"});
  Start(form);
  EXPECT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled());
  EXPECT_EQ(form.bRunning, 0);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p << " " << PanelSnapshot(p).stateText;
    EXPECT_EQ(PortDevInfo[p].anItemStatus[ROW_FLASH_MODULE], 1) << p;
    EXPECT_EQ(form.RunControl.ExitCode(p), THREAD_EXIT_FINISHED) << p;
  }
  const std::string log = ReadFile("log/20261213_000.txt");
  for (const char* line : {"000001\t000001\t", "000002\t000002\t", "000003\t000003\t", "000004\t000004\t"})
    EXPECT_NE(log.find(std::string(line) + "2026/12/13 09:30:15\t2026/12/13 09:30:15\tYJ0001\t"), std::string::npos)
        << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_EQ(ReadFile("result.ini"), "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  // One PASS marker a drive, none overwriting another.
  for (const char* marker : {"PASS.log", "PASS(1).log", "PASS(2).log", "PASS(3).log"})
    EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / ("MP_YJ0001_20261213_093015_" + std::string(marker))))
        << marker;
  EXPECT_EQ(AP_INIState.totalCount, 4u);
  EXPECT_EQ(AP_INIState.passCount, 4u);
}

// A drive that stops answering during the run fails alone: its line, its
// FAIL marker and its result.ini entry; the others pass.
TEST_F(ProductionJobTest, ADriveThatStopsAnsweringFailsAlone) {
  TMainForm form;
  FourProductionDrives(form, {"Flash Module Test"});
  sim::FindSimDrive("sim:sdc")->InjectFault(sim::Fault::TransportError, 100000);
  Start(form);
  EXPECT_EQ(form.bRunning, 0);
  for (int p : {0, 2, 3}) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_PASS) << p;
  EXPECT_NE(PortDevInfo[1].nExecuteStatus, STATUS_PASS);
  const std::string log = ReadFile("log/20261213_000.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_NE(log.find("000002\t000002\t2026/12/13 09:30:15\t2026/12/13 09:30:15\tYJ0001\t"), std::string::npos) << log;
  const std::string ini = ReadFile("result.ini");
  EXPECT_NE(ini.find("sim:sdb=Pass\t\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("sim:sdc=SATA Timeout\t\r\n"), std::string::npos) << ini;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "log" / "MP_YJ0001_20261213_093015_FAIL.log"));
  EXPECT_EQ(AP_INIState.totalCount, 4u);
  EXPECT_EQ(AP_INIState.passCount, 3u);
}
