// The port panel of an idle GDP drive with bin classing on: the redraw reads
// no drive for the die summaries; their refresh runs on a worker and its end
// redraws the panel with the drive's socket bins.
#include <QLabel>
#include <fstream>

#include "EventWait.h"
#include "MainFormFixture.h"
#include "SortedPart.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "forms/main/PanelBinding.h"
#include "platform/Clock.h"
#include "results/DieSummaryRefresh.h"
#include "settings/RDTParam.h"
#include "sim/ModeGate.h"
#include "sim/PreformatPrograms.h"
#include "sim/SimRegistry.h"
#include "sim/SortResultBlocks.h"
#include "tables/FileChecks.h"

namespace {

// One simulated drive with a sorted die on each of four channels is attached as port 0, and the
// panel text is followed from the first redraw to the one after the worker's refresh. The helpers
// set up the global settings, the GDP image on disk and the drive, all of which must be in place
// before UpdateDrawPanel asks for the refresh. The die on channel 2 has more bad blocks than the
// others, so a mix-up of sockets or bins would show in the text.
class DieSummaryPanelTest : public MainFormTest {
 protected:
  void TearDown() override {
    // The worker may still be reading the drive, so it has to end before the ports are detached
    // and the simulated drives removed.
    PanelDieSummaryRefresher().WaitAll();
    for (int p = 0; p < MAX_PORT_NUM; ++p) DetachPortDevice(p);
    sim::RemoveAllSimDrives();
    platform::SetClockSpeedup(1);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = 0;
    MainFormTest::TearDown();
  }

  void UseSortedPart() {
    UseSortedProductionPart();
    for (uint8_t& socket : AP_INIState.FwChannelSet) socket = 0;
    // Channel n goes to socket n, which is why the panel's Socket3 stands for channel 2.
    for (uint8_t ch = 0; ch < 4; ++ch) AP_INIState.FwChannelSet[ch] = ch;
    AP_RDT_Param.RDT_Bin = 1;
    AP_RDT_Param.BinClassBy = 0;
    // The two levels are the bad-block limits of Bin1 and Bin2. The counts written in
    // PlugSortedDrive lie well to either side of 5: 1 on a plane stays within Bin1, 7 goes past it
    // but is far below 50, so Bin2.
    AP_RDT_Param.Bin1ClassType = 1, AP_RDT_Param.Level1_Value = 5;
    AP_RDT_Param.Bin2ClassType = 1, AP_RDT_Param.Level2_Value = 50;
    AP_INIState.bToolMode = 0;
  }

  // A checked GDP image for the summary's fresh load.
  void CheckGdpImage() {
    std::vector<uint8_t> image(0x1000, 0x11);
    std::memcpy(&image[768], "GDP_", 4);
    std::memcpy(&image[772], "123456", 6);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when CheckGDPBin reads it.
    std::ofstream(folder_.path() / "GDP.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    uint8_t noBlocks[kLoaderBlockMapSize] = {};
    CheckGDPBin(true, noBlocks);
  }

  std::shared_ptr<sim::PreformatController> PlugSortedDrive() {
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Gdp;
    config.nand.channels = 4, config.nand.banks = 1, config.nand.blocks = 64, config.nand.pagesPerBlock = 128;
    auto controller = std::make_shared<sim::PreformatController>(config);
    sim::AddModeDrive("sim:binpanel", {}, controller);
    // The name must be the one the drive was registered under just above.
    AttachPortDevice(0, "sim:binpanel");
    AP_Instance[0].bUSBCmdPath = 0;
    AP_Instance[0].bSATACmdMode = 2;
    controller->SetChannelOpen(true);
    for (uint8_t ch = 0; ch < 4; ++ch) {
      sim::SortDieDescription d;
      d.ch = ch, d.block = 40, d.tagCh = ch, d.tagDie = 0;
      sim::SortDieInfoRecord r;
      // Channel 2 alone gets 7 bad blocks on its first plane; the other channels get 1.
      r.planeBad = {ch == 2 ? uint16_t{7} : uint16_t{1}, 1, 0, 0};
      d.dieInfo = {r};
      EXPECT_TRUE(sim::WriteSortDie(controller->Nand(), d));
    }
    return controller;
  }
};

TEST_F(DieSummaryPanelTest, IdleGdpPortShowsItsBinsAfterTheWorkersRefresh) {
  WriteSettings();
  TMainForm form;
  UseSortedPart();
  platform::SetClockSpeedup(1000);
  CheckGdpImage();
  auto controller = PlugSortedDrive();
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  g_TotalPortCount = 1;
  PortDevInfo[0].bActive = 1;
  PortDevInfo[0].nExecuteStatus = STATUS_NONE;
  // Taken before the redraw, so that a later rise proves the refresh loaded the GDP image into the
  // drive.
  const unsigned initsBefore = controller->GdpInits();

  UpdateDrawPanel(form, false);
  // The redraw only asked; the worker reads the drive and its end redraws.
  const std::string expected = "Socket1's [Bin1] , Socket2's [Bin2] , Socket3's is [Bin1] , Socket4's [Bin1] ,";
  // The end of the refresh and the redraw it causes are separate events, so the test waits for the
  // first and then for the text.
  ASSERT_TRUE(event_wait::WaitFor([&] { return !PanelDieSummaryRefresher().Running(0); }, std::chrono::seconds(20)))
      << "the worker's refresh of port 1's die summary did not end";
  ASSERT_TRUE(event_wait::WaitFor([&] { return form.PortPanel[0]->text().toStdString().find(expected) != std::string::npos; }))
      << "the redraw at the refresh's end did not show the bins; the panel shows "
      << form.PortPanel[0]->text().toStdString();
  EXPECT_NE(form.PortPanel[0]->text().toStdString().find("(GDP) - " + expected), std::string::npos)
      << form.PortPanel[0]->text().toStdString();
  EXPECT_GT(controller->GdpInits(), initsBefore) << "the summary's GDP load ran";
  // The stored class agrees with the panel: port 0, channel 2, die 0 is in bin 2.
  EXPECT_EQ(GetDieBinClass(0, 2, 0), 2);
}

}  // namespace
