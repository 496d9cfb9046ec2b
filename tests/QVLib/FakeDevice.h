#pragma once
// A pass-through device for "sim:" paths that records every command and
// answers as told, for tests of the bytes the drive layer sends. It also
// captures the log lines.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DriveSettingsReset.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "platform/DebugOutput.h"
#include "platform/PassThrough.h"
#include "platform/UsbSysfs.h"
#include "TempFolder.h"

struct SentCommand {
  std::vector<uint8_t> cdb;
  platform::Direction dir;
  uint32_t len;
  uint32_t timeoutSec;
  std::vector<uint8_t> data;  // what went to the device
};

class FakeDevice {
 public:
  static constexpr const char* kPath = "sim:fake";

  FakeDevice() {
    platform::SetSimulatedDeviceOpener([this](std::string_view path) { return Open(path); });
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex);
      log += line;
    });
    ResetDriveSettings();
  }
  ~FakeDevice() {
    for (int port = 0; port < MAX_PORT_NUM; ++port) DetachPortDevice(port);
    platform::SetSimulatedDeviceOpener({});
    platform::SetDebugOutputSink({});
    ResetDriveSettings();
  }

  // Gives `port` the fake drive on the chosen carrier and command set.
  void Attach(uint8_t port, bool usbCarrier, uint8_t sataCmdMode = 2) {
    AttachPortDevice(port, kPath);
    AP_Instance[port].bUSBCmdPath = usbCarrier ? 1 : 0;
    AP_Instance[port].bSATACmdMode = sataCmdMode;
  }

  std::mutex mutex;
  std::vector<SentCommand> sent;
  std::string log;
  int opens = 0;
  bool refuseOpen = false;
  platform::PassThroughResult answer;  // every command ends with this
  std::function<void(const platform::ScsiCommand&)> fillReply;  // data-in content

 private:
  class Handle final : public platform::PassThrough {
   public:
    explicit Handle(FakeDevice& owner) : owner_(owner) {}
    platform::PassThroughResult execute(const platform::ScsiCommand& c, std::stop_token) override {
      std::lock_guard lock(owner_.mutex);
      SentCommand s{{c.cdb, c.cdb + c.cdbLen}, c.dir, c.len, c.timeoutSec, {}};
      if (c.dir == platform::Direction::ToDevice) s.data.assign(c.data, c.data + c.len);
      owner_.sent.push_back(std::move(s));
      if (c.dir == platform::Direction::FromDevice && owner_.fillReply) owner_.fillReply(c);
      return owner_.answer;
    }

   private:
    FakeDevice& owner_;
  };

  platform::OpenResult Open(std::string_view) {
    std::lock_guard lock(mutex);
    ++opens;
    if (refuseOpen) return {nullptr, 2, "fake device refused"};
    return {std::make_unique<Handle>(*this), 0, {}};
  }
};

// A sysfs tree that gives the fake drive ("sim:fake", or another "sim:"
// name) a queue limit, read
// when a port is attached; the machine's discovery source comes back after.
class FakeQueueLimit {
 public:
  explicit FakeQueueLimit(uint32_t kib, const std::string& name = "fake") : saved_(platform::CurrentDiscoverySource()) {
    const auto queue = sys_ / ("class/block/" + name + "/queue");
    std::filesystem::create_directories(queue);
    std::ofstream(queue / "max_hw_sectors_kb") << kib << "\n";
    platform::DiscoverySource source = saved_;
    source.sysfsRoot = sys_.path();
    platform::SetDiscoverySource(source);
  }
  ~FakeQueueLimit() { platform::SetDiscoverySource(saved_); }

 private:
  TempFolder sys_;
  platform::DiscoverySource saved_;
};
