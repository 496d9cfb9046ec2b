#pragma once
// A simulated bench for tests of the port tables: empty tables on set-up, a
// fast clock, and each world built into its own folder of the test.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "DriveSettingsReset.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/channel/Transport.h"
#include "TempFolder.h"
#include "platform/Clock.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"

class SimBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDriveSettings();
    platform::SetClockSpeedup(1000);
    std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    std::memset(&gQVGlobal, 0, sizeof gQVGlobal);
    g_TotalPortCount = 0;
  }
  void TearDown() override {
    for (int p = 0; p < MAX_PORT_NUM; ++p) DetachPortDevice(p);
    sim::RemoveAllSimDrives();
    platform::SetDiscoverySource({});
    platform::SetClockSpeedup(1);
  }
  // Builds the world described by `text` and makes discovery read it.
  void UseWorld(const std::string& text) {
    auto parsed = sim::ParseWorld(text);
    ASSERT_TRUE(parsed.world) << parsed.error;
    auto built = sim::BuildWorld(*parsed.world, folder_ / ("sys" + std::to_string(++worlds_)));
    ASSERT_TRUE(built.ok) << built.error;
    platform::SetDiscoverySource(built.source);
  }

  TempFolder folder_;
  int worlds_ = 0;
};
