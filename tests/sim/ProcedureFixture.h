#pragma once
// A port with a simulated GDP image that runs the preformat's programs, on a
// part with four channels of one die each, 128 pages of 16 sectors per block,
// the identity page map and the standard loader-page signature; the die map
// names every channel's die. Helpers write loader pages as a download leaves
// them and read pages back as stored.
#include <cstring>
#include <memory>
#include <vector>

#include "../TempFolder.h"
#include "DiagFixture.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/channel/PortInstance.h"
#include "platform/ProgramFolder.h"
#include "sim/PreformatPrograms.h"

// The part of four channels with one CE each that the simulated preformat
// works with, remap on and no optional check.
inline void UseFourChannelPreformatSettings(uint16_t blocks) {
  AP_Flash.bMPChannel = 4;
  AP_Flash.bMPBank = 1;
  AP_Flash.wBlocks = AP_Flash.wICBlock = blocks;
  AP_Flash.wExtendBlock = 0;
  AP_INIState.RemapEnable = 1;
  AP_INIState.EnCheckRemap = AP_INIState.EnThermalLog = AP_INIState.EnCheckInherit = 0;
  AP_INIState.EnLoadDefectFromFile = AP_INIState.bFWLaterBBTh = AP_INIState.bEnCrossInherit = 0;
  AP_INIState.bSkipGdpEF = 0;
  AP_INIState.wPerPlaneBad = 40;
  AP_INIState.bMaxChNum = 4;
  AP_INIState.bMaxCENum = 1;
  AP_INIState.bEnPartialGood = 0;
}

class ProcedurePortTest : public DiagPortTest {
 protected:
  static constexpr uint32_t kPageBytes = 16 * 512;
  static constexpr uint16_t kBlocks = 64;

  void SetUp() override {
    DiagPortTest::SetUp();
    platform::SetProgramFolder(folder_.path());
    AP_Flash.wBlockPages = 128;
    AP_Flash.wPlaneBlocks = kBlocks / 2;
    uint16_t pages[kPageRoles];
    for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
    SetPageNoTable(AP_Flash, pages);
    std::memcpy(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00", 16);
    std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
    std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
    for (uint8_t ch = 0; ch < 4; ++ch) {
      AP_INIState.bBank_Ch_Remap[ch][0] = ch;  // channel ch, CE 0
      AP_INIState.b_die_2_cech_GDP[ch] = static_cast<uint8_t>(ch * 4);
    }
    AP_INIState.MPChannel = 4;
    AP_INIState.MPBank = 1;
    std::memset(AP_INIState.MPFwBankSet, 0xFF, sizeof AP_INIState.MPFwBankSet);
    AP_INIState.MPFwBankSet[0] = 0;
    AP_INIState.bCB_Threshold = 0;
    AP_INIState.bChiprevision = 0;
    AP_INIState.bQDP = AP_INIState.EnReGetLDK = AP_INIState.bUnbalance = 0;
    AP_INIState.Enassign_CB = 0;
    AP_INIState.enAutoInherit = AP_INIState.enLaterToEarly = AP_INIState.enEarlyBad = 0;
    AP_INIState.bForceInheritRDT = 0;
    AP_INIState.enKeepSmartInfo = AP_INIState.enKeepEraseCount = 0;
    std::memset(AP_INIState.enTestItemIndex, 0, sizeof AP_INIState.enTestItemIndex);
    AP_INIState.bFWInheritResult = 0x5A;  // a value no procedure may write any more
    std::memset(AP_Instance[kPort].LdrBlkStatus, 0, sizeof AP_Instance[kPort].LdrBlkStatus);
    // The inherit steps leave this set for the rest of the port's run.
    AP_Instance[kPort].bInheritRDTBB = 0;
    ResetPortLoaderFacts(kPort);
    buffer_.assign(128 * 1024, 0);
  }
  void TearDown() override {
    platform::SetProgramFolder({});
    DiagPortTest::TearDown();
  }

  template <typename Controller = sim::PreformatController>
  std::shared_ptr<Controller> PlugController(sim::NandGeometry nand = Geometry()) {
    DetachPortDevice(kPort);
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Gdp;
    config.nand = nand;
    auto controller = std::make_shared<Controller>(config);
    drive_ = sim::AddModeDrive("sim:preformat", {}, controller);
    AttachPortDevice(kPort, "sim:preformat");
    AP_Instance[kPort].bUSBCmdPath = 0;
    AP_Instance[kPort].bSATACmdMode = 2;
    controller->SetChannelOpen(true);
    return controller;
  }
  std::shared_ptr<sim::PreformatController> PlugPreformat(sim::NandGeometry nand = Geometry()) {
    return PlugController(nand);
  }

  // A preformat of tool mode RIR with remap, the Preformat item on and no
  // optional check, on the fixture's part.
  void UsePreformatSettings() {
    if (!AP_Instance[kPort].pWorkBuf) {
      ASSERT_TRUE(AllocPortBuffers());
    }
    UseFourChannelPreformatSettings(kBlocks);
    AP_INIState.enTestItemIndex[9] = 1;  // Preformat
    AP_INIState.bToolMode = 0;
    // What an earlier drive on the port left: no sorting result to inherit.
    AP_Instance[kPort].bInheritRDTBB = 0;
    AP_Instance[kPort].wRdtRsltBlk = 0;
    std::memset(AP_Instance[kPort].sDriveSN, 0, sizeof AP_Instance[kPort].sDriveSN);
  }

  static sim::NandGeometry Geometry() {
    sim::NandGeometry g;
    g.channels = 4;
    g.banks = 1;
    g.blocks = kBlocks;
    g.pagesPerBlock = 128;
    g.pageSectors = 16;
    g.planes = 2;
    return g;
  }

  // A page as the download leaves it: ECC and scramble of the loader pages.
  static void PutPage(sim::NandStore& nand, uint8_t ch, uint16_t block, uint16_t page, const std::vector<uint8_t>& data,
                      uint8_t ecc) {
    std::vector<uint8_t> full(kPageBytes, 0);
    std::memcpy(full.data(), data.data(), std::min<size_t>(data.size(), full.size()));
    nand.Program(ch, 0, block, page, ecc, 1, 0, full.data(), static_cast<uint32_t>(full.size()));
  }
  static void PutLoaderPage(sim::NandStore& nand, uint8_t ch, uint16_t block) {
    std::vector<uint8_t> page(kPageBytes, 0);
    std::memcpy(page.data(), "LDBK BLOCKS V00", 16);
    PutPage(nand, ch, block, 0, page, 0);
  }

  TempFolder folder_;
  std::vector<uint8_t> buffer_;
};
