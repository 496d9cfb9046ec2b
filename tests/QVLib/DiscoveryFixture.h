#pragma once
// Discovery reads a fake sysfs tree; the clock runs fast so the scan pass's
// one-second pauses cost nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QVLib/ports/Discovery.h"
#include "QVLib/ports/PortScan.h"
#include "TempFolder.h"
#include "platform/Clock.h"
#include "platform/UsbSysfsTree.h"
#include "settings/ApIniState.h"

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockSpeedup(1000);
    std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    std::memset(&gQVGlobal, 0, sizeof gQVGlobal);
    std::memset(tbl_DiskLetter, 0, sizeof tbl_DiskLetter);
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    g_TotalPortCount = 0;
  }
  void TearDown() override {
    platform::SetDiscoverySource({});
    platform::SetClockSpeedup(1);
  }

  // Reads the tree under `root`; its system disks are the ones named.
  static void UseTree(const std::filesystem::path& root, std::set<std::string> systemDisks = {}) {
    platform::DiscoverySource source;
    source.sysfsRoot = root;
    source.probeSystemDisks = false;
    source.systemDisks = std::move(systemDisks);
    platform::SetDiscoverySource(source);
  }

  // The port numbers (1-based) the last walk recorded a device on, with the
  // device's sysfs name.
  static std::vector<std::pair<int, std::string>> RecordedPorts() {
    std::vector<std::pair<int, std::string>> out;
    for (int p = 0; p < MAX_PORT_NUM; ++p)
      if (ScanPortDevInfo[p].bPresent) out.emplace_back(p + 1, ScanPortDevInfo[p].sDeviceId);
    return out;
  }

  TempFolder folder_;
};
