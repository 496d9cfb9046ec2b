#pragma once
// A port with a simulated drive behind it and the log captured. Tests that
// wait on the drive speed the clock up; the fixture sets it back.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "../QVLib/DriveSettingsReset.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "sim/SimRegistry.h"

// Remembers what the tool wrote to controller RAM and reads it back, so a
// vendor command can make a round trip.
class EchoController : public sim::ControllerModel {
 protected:
  bool Execute(sim::VendorCall& call) override {
    if (call.opcode == 0x87 && call.dir == sim::DataDir::Out) ram_[call.Param32BE(4)] = call.data;
    if (call.opcode == 0x86 && call.dir == sim::DataDir::In) {
      const auto& stored = ram_[call.Param32BE(4)];
      std::copy_n(stored.begin(), std::min(stored.size(), call.data.size()), call.data.begin());
    }
    return ControllerModel::Execute(call);
  }

 private:
  std::map<uint32_t, std::vector<uint8_t>> ram_;
};

class SimPortTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kPort = 7;

  void SetUp() override {
    ResetDriveSettings();
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_ += line;
    });
  }
  void TearDown() override {
    for (int port = 0; port < MAX_PORT_NUM; ++port) DetachPortDevice(port);
    SetPortStopToken(kPort, {});
    sim::RemoveAllSimDrives();
    platform::SetDebugOutputSink({});
    platform::SetClockSpeedup(1);
    ResetDriveSettings();
  }

  // A drive at "sim:<name>" on kPort, as the port manager leaves it after
  // identification: the sector carrier for a bridge, the USB one otherwise.
  std::shared_ptr<sim::SimDrive> Plug(const std::string& name, sim::SimDriveConfig config = {},
                                      std::shared_ptr<sim::ControllerModel> controller = nullptr,
                                      uint8_t sataCmdMode = 2) {
    auto drive = sim::AddSimDrive("sim:" + name, config, std::move(controller));
    AttachPortDevice(kPort, ("sim:" + name).c_str());
    AP_Instance[kPort].bUSBCmdPath = config.personality == sim::Personality::UsbController ? 1 : 0;
    AP_Instance[kPort].bSATACmdMode = sataCmdMode;
    return drive;
  }

  std::string Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  void ClearLog() {
    std::lock_guard lock(logMutex_);
    log_.clear();
  }

 private:
  std::mutex logMutex_;
  std::string log_;
};
