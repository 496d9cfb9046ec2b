// Discovery over sysfs trees built from the input: root hubs, hubs and
// devices at chosen ports and speeds, peer links, disks behind USB devices or
// SATA hosts, USB identities, and then some attribute files overwritten with input bytes
// (a device half enumerated, a kernel that prints something new). The walk
// must number ports inside the port table and list only whole disks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QVLib/ports/Discovery.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/ports/Volumes.h"
#include "fuzz/support/Scratch.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/UsbDisks.h"
#include "platform/UsbSysfsTree.h"
#include "settings/ApIniState.h"

namespace {

using fuzzsupport::Check;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    platform::SetClockSpeedup(1e6);
    platform::SetDebugOutputSink([](std::string_view) {});
    return fuzzsupport::ScratchFolder("usb-sysfs");
  }();
  return folder;
}

std::string Version(FuzzedDataProvider& in) {
  static const char* const kVersions[] = {"1.10", "2.00", "2.10", "3.00", "3.10", "3.20", ""};
  return kVersions[in.ConsumeIntegralInRange<size_t>(0, 6)];
}

// A device name below one of the root hubs, up to three hubs deep.
std::string DeviceName(FuzzedDataProvider& in) {
  std::string name = std::to_string(in.ConsumeIntegralInRange<int>(1, 3)) + "-" +
                     std::to_string(in.ConsumeIntegralInRange<int>(1, 8));
  for (int depth = in.ConsumeIntegralInRange<int>(0, 2); depth > 0; --depth)
    name += "." + std::to_string(in.ConsumeIntegralInRange<int>(1, 8));
  return name;
}

void BuildTree(platform::UsbSysfsTreeWriter& tree, std::vector<std::filesystem::path>& identities,
               FuzzedDataProvider& in) {
  for (int bus = 1; bus <= 3; ++bus)
    tree.AddRootHub(bus, "0000:00:1" + std::to_string(bus) + ".0", Version(in), in.ConsumeIntegralInRange<int>(0, 8));
  unsigned minor = 0;
  for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        const std::string name = DeviceName(in);
        tree.AddDevice(name, Version(in), in.ConsumeBool() ? 9 : 0, in.ConsumeIntegralInRange<int>(0, 8),
                       in.ConsumeBool() ? "usb-storage" : "uas");
        // The USB identity the power board is found by, as the input gives it.
        if (in.ConsumeBool()) {
          const auto dir = tree.Root() / "bus" / "usb" / "devices" / name;
          for (const char* attribute : {"idVendor", "idProduct"}) {
            identities.push_back(dir / attribute);
            fuzzsupport::WriteBytes(identities.back(), in.ConsumeRandomLengthString(6));
          }
        }
        break;
      }
      case 1:
        tree.LinkPeers({DeviceName(in), in.ConsumeIntegralInRange<int>(1, 8)},
                       {DeviceName(in), in.ConsumeIntegralInRange<int>(1, 8)});
        break;
      case 2: {
        const std::string block = "sd" + std::string(1, static_cast<char>('a' + step));
        tree.AddDisk(in.ConsumeBool() ? DeviceName(in) : "", block, 8, minor, in.ConsumeIntegralInRange<int>(0, 2));
        minor += 16;
        break;
      }
      default:
        break;
    }
  }
}

// Overwrites a few of the tree's attribute files with input bytes: those
// the writer made and the identities written above, so the tree is never
// walked for them.
void Scribble(std::vector<std::filesystem::path> files, const std::vector<std::filesystem::path>& identities,
              FuzzedDataProvider& in) {
  files.insert(files.end(), identities.begin(), identities.end());
  for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0 && !files.empty(); --n) {
    const auto& file = files[in.ConsumeIntegralInRange<size_t>(0, files.size() - 1)];
    fuzzsupport::WriteBytes(file, in.ConsumeRandomLengthString(16));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto root = Folder() / "sys";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  FuzzedDataProvider in(data, size);
  {
    platform::UsbSysfsTreeWriter tree(root);
    std::vector<std::filesystem::path> identities;
    BuildTree(tree, identities, in);
    Scribble(tree.Attributes(), identities, in);
  }

  platform::DiscoverySource source;
  source.sysfsRoot = root;
  source.probeSystemDisks = false;
  source.systemDisks = {"sda"};
  platform::SetDiscoverySource(source);
  std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
  const int32_t ports = SetupDi_DisplayUSB();
  // A tree of more ports than the program takes counts them all: the scan
  // pass refuses it with its box; the walk records the first ones only.
  Check(ports >= 0);

  DevInfo records[8] = {};
  int count = 8;
  GetUSBDiskDevInfo(records, &count);
  Check(count >= 0 && count <= 8);
  for (const auto& disk : platform::ListBlockDisks(source)) {
    Check(disk.name != "sda");
    (void)platform::UsbDeviceAbove(root, disk.name);
    (void)platform::WholeDisksOf(root, disk.name);
    // The disk's number and partition come from the same fuzzed attributes.
    STORAGE_DEVICE_NUMBER number{};
    const std::string path = source.devicePrefix + disk.name;
    if (GetStorageDeviceNumber(path.c_str(), &number)) Check(number.DeviceType == FILE_DEVICE_DISK);
  }
  for (const auto& disk : platform::ListUsbDisks(source)) Check(disk.devicePath != source.devicePrefix + "sda");
  return 0;
}
