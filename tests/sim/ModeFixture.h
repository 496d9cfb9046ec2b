#pragma once
// A port with a simulated controller that has modes, the clock sped up and
// the settings the jumps read at their defaults.
#include <cstring>

#include "../TempFolder.h"
#include "QVLib/channel/PortWait.h"
#include "platform/ProgramFolder.h"
#include "SimFixture.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "sim/ModeGate.h"

class ModePortTest : public SimPortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  void SetUp() override {
    SimPortTest::SetUp();
    platform::SetClockSpeedup(100);  // a 10 s command time-out stays 100 ms of real time
    AP_INIState.wDelay = 100;
    AP_INIState.wdelaySec = 5000;
    AP_INIState.bdelayDieCondition = 12;
    AP_INIState.bLunNumCount = 0;
    AP_INIState.bEnSM4 = AP_INIState.bEnAES = 0;
    AP_INIState.EnAutoTestMode = 0;
    std::snprintf(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum, "%s", "Quarn RQ47V0x SSD");
    AP_Flash.bPageSectors = 16;
  }
  void TearDown() override {
    SetPortStop(kPort, {});
    AP_Flash.bPageSectors = 0;
    SimPortTest::TearDown();
  }

  std::shared_ptr<sim::ControllerModes> PlugModes(sim::ControllerModesConfig config = {},
                                                  sim::Personality personality = sim::Personality::Bridge) {
    DetachPortDevice(kPort);  // a handle kept open for the same path would reach the earlier drive
    auto modes = std::make_shared<sim::ControllerModes>(config);
    sim::SimDriveConfig drive;
    drive.personality = personality;
    drive_ = sim::AddModeDrive("sim:modes", drive, modes);
    AttachPortDevice(kPort, "sim:modes");
    AP_Instance[kPort].bUSBCmdPath = personality == sim::Personality::UsbController ? 1 : 0;
    AP_Instance[kPort].bSATACmdMode = 2;
    return modes;
  }

  // A controller already in `mode` with its vendor channel open.
  std::shared_ptr<sim::ControllerModes> PlugIn(sim::Mode mode, sim::ControllerModesConfig config = {},
                                               sim::Personality personality = sim::Personality::Bridge) {
    config.initial = mode;
    auto modes = PlugModes(config, personality);
    modes->SetChannelOpen(true);
    return modes;
  }

  // Vendor opcodes the controller received, in order.
  std::vector<uint8_t> Opcodes() {
    std::vector<uint8_t> ops;
    for (const auto& call : drive_->VendorCalls()) ops.push_back(call.opcode);
    return ops;
  }
  // ATA commands the drive received (the byte of the pass-through CDB).
  int CountAta(uint8_t ataCommand, uint8_t feature = 0) {
    int n = 0;
    for (const auto& c : drive_->Commands()) {
      if (c.cdb.size() < 12 || c.cdb[0] != 0xA1 || c.cdb[9] != ataCommand) continue;
      if (feature && c.cdb[3] != feature) continue;
      ++n;
    }
    return n;
  }

  std::shared_ptr<sim::SimDrive> drive_;
};

// The same with the program folder in a scratch folder (for DAT\ and log\).
class ModePortInFolderTest : public ModePortTest {
 protected:
  void SetUp() override {
    ModePortTest::SetUp();
    platform::SetProgramFolder(folder_.path());
  }
  void TearDown() override {
    platform::SetProgramFolder({});
    ModePortTest::TearDown();
  }
  TempFolder folder_;
};
