// The earlier edition's controller count over a simulated bench whose
// first drive holds the system letter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../QVLib/SimBench.h"
#include "QVLib/ports/PortMerge.h"
#include "platform/DebugOutput.h"
#include "platform/UsbSysfs.h"
#include "settings/Edition.h"

namespace {

class SystemDiskScanTest : public SimBench {
 protected:
  void TearDown() override {
    platform::SetDebugOutputSink({});
    settings::SetEdition(settings::Edition::Current);
    SimBench::TearDown();
  }
};

// The controller count of each edition over two bridged drives, the first
// of them mounted at /: the earlier edition drops it, with its log line and
// without the capacity lines.
TEST_F(SystemDiskScanTest, EarlierCountDropsThePortHoldingTheSystemLetter) {
  const struct {
    settings::Edition edition;
    int32_t drives;
    bool dropLine, capacityLines;
  } kEditions[] = {{settings::Edition::Current, 2, false, true}, {settings::Edition::Earlier, 1, true, false}};
  for (const auto& e : kEditions) {
    settings::SetEdition(e.edition);
    std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    UseWorld("roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 bridge serial=A\ndrive 1-2 bridge serial=B\n");
    platform::DiscoverySource source = platform::CurrentDiscoverySource();
    source.mountsText = source.devicePrefix + "sdb / ext4 rw 0 0\n";  // the first drive's whole disk
    platform::SetDiscoverySource(source);
    std::string log;
    platform::SetDebugOutputSink([&](std::string_view line) { log += line; });
    MergeScanIntoLive(g_TotalPortCount);
    EXPECT_EQ(GetQVChipConnectedNum(), e.drives);
    platform::SetDebugOutputSink({});
    EXPECT_EQ(log.find("Remove System Disk:C from tool!\n") != std::string::npos, e.dropLine);
    EXPECT_EQ(log.find("Capacity is") != std::string::npos, e.capacityLines);
    if (e.dropLine) {
      EXPECT_EQ(PortDevInfo[0].bActive, 0);
      EXPECT_EQ(PortDevInfo[1].bActive, 1);
    }
    for (int p = 0; p < MAX_PORT_NUM; ++p) DetachPortDevice(p);
    sim::RemoveAllSimDrives();
  }
}

}  // namespace
