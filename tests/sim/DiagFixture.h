#pragma once
// A port with a simulated drive whose GDP image runs the diagnostic
// programs: four channels, one CE each, the part's ID in the flash ID list,
// and every setting the tests change restored afterwards.
#include <memory>

#include "../SyntheticImages.h"
#include "ModeFixture.h"
#include "QVLib/channel/PortWait.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "sim/DiagPrograms.h"

class DiagPortTest : public ModePortTest {
 protected:
  void SetUp() override {
    savedState_ = std::make_unique<AP_INIState_t>(AP_INIState);
    savedFlash_ = std::make_unique<AP_Flash_t>(AP_Flash);
    savedFw_ = std::make_unique<AP_FwSet_t>(AP_FwSet);
    savedRdt_ = std::make_unique<AP_RDT_Param_t>(AP_RDT_Param);
    ModePortTest::SetUp();
    UseFourChannelPart();
  }
  void TearDown() override {
    ModePortTest::TearDown();
    AP_INIState = *savedState_;
    AP_Flash = *savedFlash_;
    AP_FwSet = *savedFw_;
    AP_RDT_Param = *savedRdt_;
  }

  static void UseFourChannelPart() {
    AP_Flash.bMPChannel = 4;
    AP_Flash.bMPBank = 1;
    AP_Flash.ucDiePerCE = 1;
    AP_Flash.ucPlanes = 2;
    AP_Flash.wBlocks = AP_Flash.wICBlock = 64;
    AP_Flash.bFlashVendor = 1;  // no UNIC or vendor-ID check unless a test picks family 0
    AP_Flash.bPageSectors = 16;
    const sim::DiagModuleConfig module;
    std::memcpy(AP_FwSet.FlashIDList[0], module.flashId.data(), 6);
    AP_FwSet.bFlashIDNum = 1;
    AP_INIState.CheckFlashMask = 0x3F;
    AP_INIState.bCheckFlashID = AP_INIState.bCheckCHCE = 1;
    AP_INIState.bCheckUNIC = AP_INIState.bCheckVID = AP_INIState.bCheckM26N28 = AP_INIState.bChecktProg = 0;
    AP_INIState.bCheckCH0CE0 = 0;
    AP_INIState.bToolMode = 0;
    std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
    // 0xFF: no flash on that CE; one CE per channel has flash (its entry
    // counts the channels that use a die on that CE).
    std::memset(AP_INIState.bBank_Ch_Power, 0xFF, sizeof AP_INIState.bBank_Ch_Power);
    std::memset(AP_INIState.bBank_Ch_Remap, 0, sizeof AP_INIState.bBank_Ch_Remap);
    for (uint8_t ch = 0; ch < 4; ++ch) {
      AP_INIState.b_die_2_cech_GDP[ch] = ch;
      AP_INIState.bBank_Ch_Power[ch][0] = 4;
    }
    synthetic::UseDiagnosticSettings(AP_INIState);
  }

  static sim::SimDriveConfig UsbDrive() {
    sim::SimDriveConfig drive;
    drive.personality = sim::Personality::UsbController;
    return drive;
  }

  std::shared_ptr<sim::DiagController> PlugDiag(sim::DiagModuleConfig module = {}, sim::NandGeometry nand = {},
                                                sim::SimDriveConfig drive = {}) {
    DetachPortDevice(kPort);
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Gdp;
    config.nand = nand;
    auto diag = std::make_shared<sim::DiagController>(config, module);
    drive_ = sim::AddModeDrive("sim:diag", drive, diag);
    AttachPortDevice(kPort, "sim:diag");
    AP_Instance[kPort].bUSBCmdPath = drive.personality == sim::Personality::UsbController ? 1 : 0;
    AP_Instance[kPort].bSATACmdMode = 2;
    diag->SetChannelOpen(true);
    return diag;
  }

 private:
  std::unique_ptr<AP_INIState_t> savedState_;
  std::unique_ptr<AP_Flash_t> savedFlash_;
  std::unique_ptr<AP_FwSet_t> savedFw_;
  std::unique_ptr<AP_RDT_Param_t> savedRdt_;
};
