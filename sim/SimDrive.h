#pragma once
// A simulated drive: answers the exact CDBs the tool sends, either as a
// USB-to-SATA bridge in front of a SATA controller (INQUIRY with the bridge's
// chip id, SAT ATA PASS-THROUGH translated into ATA commands) or as the
// controller itself acting as the USB device (the vendor block is the CDB).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/PassThrough.h"
#include "sim/ControllerModel.h"
#include "sim/SatCommand.h"

namespace sim {

enum class Personality { Bridge, UsbController };

struct SimDriveConfig {
  Personality personality = Personality::Bridge;
  std::string chipId = "p421";  // INQUIRY bytes 36-39
  uint64_t capacitySectors = 262144;  // 128 MiB: small enough for fast erase waits
  // Refuse vendor commands on the sector carrier until SET FEATURES DA/41h.
  bool strictVendorChannel = false;
  std::string serialNumber = "SIM0000000000000001";
  // The host's queue limit for this disk: a longer data phase fails in the
  // kernel (EINVAL) and never reaches the drive. 0: no limit.
  uint32_t maxTransferBytes = 0;
};

enum class Fault {
  TransportError,  // the command does not reach the drive: host error
  TimeOut,         // the drive does not answer until the command's time-out
  NoData,          // the command ends well but moves no data
  Delay,           // the drive answers normally after a delay
  Busy,            // SCSI status BUSY: the drive takes no command now
  CheckCondition,  // CHECK CONDITION with the sense given to InjectCheckCondition
  GarbageDataIn,   // the command runs, but the bytes it returns are noise
  HostError = TransportError,
};

// The sense of an injected CHECK CONDITION (fixed format).
struct InjectedSense {
  uint8_t key = 0x04;  // HARDWARE ERROR
  uint8_t asc = 0x44;  // internal target failure
  uint8_t ascq = 0x00;
};

struct ReceivedCommand {
  std::vector<uint8_t> cdb;
  platform::Direction dir = platform::Direction::None;
  uint32_t length = 0;
  uint32_t timeoutSec = 0;
};

class SimDrive {
 public:
  explicit SimDrive(SimDriveConfig config = {}, std::shared_ptr<ControllerModel> controller = nullptr);

  platform::PassThroughResult Execute(const platform::ScsiCommand& command, std::stop_token stop);

  // The next `count` commands meet `fault`; a Delay lasts `delayMs` of the
  // platform clock.
  void InjectFault(Fault fault, unsigned count = 1, uint32_t delayMs = 0);
  // The next `count` commands end in CHECK CONDITION with `sense`.
  void InjectCheckCondition(InjectedSense sense, unsigned count = 1);
  // Drops the faults still queued (a modelled latency among them), so a
  // fault injected next meets the next command.
  void ClearFaults();
  // Called with every command as it arrives, on the sender's thread, before
  // its fault is taken: a fault the hook injects meets this very command.
  // Lets a test make the drive hang at a chosen moment of a run.
  using CommandHook = std::function<void(const platform::ScsiCommand&, std::stop_token)>;
  void SetCommandHook(CommandHook hook);
  // The drive leaves: commands in flight end with an error, new ones and
  // opens fail until Replug.
  void Unplug();
  void Replug();
  bool Present() const;

  // The drive and its controller keep the commands they receive only when
  // asked: the last `last` of each (ControllerModel::kWholeHistory: all).
  // A drive made while a KeepHistoryOfNewDrives lives is asked at once.
  void KeepHistory(size_t last = ControllerModel::kWholeHistory);
  // The CDBs kept, in order; the count of all received, kept or not.
  std::vector<ReceivedCommand> Commands() const;
  uint64_t CommandCount() const;
  void ClearCommands();
  // The vendor commands the controller kept. A sector-carrier command
  // without a data phase is handed to the controller when the next command
  // arrives (the drive cannot know earlier that no data phase follows); this
  // hands over one still waiting.
  std::vector<VendorCall> VendorCalls();
  // Hands over a command still waiting, without copying the history.
  void HandOverPendingVendor();

  ControllerModel& Controller() { return *controller_; }
  bool VendorChannelOpen() const;
  uint64_t MaxAddress() const;  // the last LBA after SET MAX, else capacity - 1
  std::vector<uint8_t> ReadStore(uint64_t lba, uint32_t sectors) const;
  void WriteStore(uint64_t lba, const std::vector<uint8_t>& data);

 private:
  struct PendingFault {
    Fault fault;
    uint32_t delayMs;
    InjectedSense sense{};
  };
  using Result = platform::PassThroughResult;

  std::optional<PendingFault> TakeFault();
  bool Wait(uint32_t ms, std::stop_token stop);
  void Record(const platform::ScsiCommand& command);
  Result Dispatch(const platform::ScsiCommand& command);
  Result Refuse(const platform::ScsiCommand& command, uint8_t senseKey, uint8_t asc);
  Result AtaAbort(uint8_t error, uint8_t status);
  void FlushPendingVendor();

  // The controller as the USB device.
  Result UsbCommand(const platform::ScsiCommand& command);
  Result UsbVendor(const platform::ScsiCommand& command);
  // The bridge and its SATA drive.
  Result BridgeCommand(const platform::ScsiCommand& command);
  Result AtaCommandFor(const platform::ScsiCommand& command, const AtaCommand& ata);
  Result SectorCarrier(const platform::ScsiCommand& command, const AtaCommand& ata);
  Result StoreTransfer(const platform::ScsiCommand& command, uint64_t lba, uint32_t bytes, bool read, bool ata);

  void FillInquiry(uint8_t* reply, size_t length) const;
  void FillIdentify(uint8_t* sector) const;
  Result CopyIn(const platform::ScsiCommand& command, const uint8_t* reply, uint32_t length);

  SimDriveConfig config_;
  std::shared_ptr<ControllerModel> controller_;
  mutable std::mutex mutex_;
  std::deque<PendingFault> faults_;
  CommandHook hook_;
  bool present_ = true;
  std::stop_source unplugged_;
  bool vendorChannelOpen_ = false;
  uint64_t maxAddress_;
  std::optional<VendorCall> pendingVendor_;
  std::map<uint64_t, std::vector<uint8_t>> store_;  // sparse: sectors never written read as zeros
  size_t keepCommands_ = 0;
  std::deque<ReceivedCommand> commands_;
  uint64_t commandCount_ = 0;
};

// While one lives, every simulated drive made (on any thread) keeps its
// whole history, as if KeepHistory() was called on it: for tests that read
// what the drives received.
class KeepHistoryOfNewDrives {
 public:
  KeepHistoryOfNewDrives();
  ~KeepHistoryOfNewDrives();
  KeepHistoryOfNewDrives(const KeepHistoryOfNewDrives&) = delete;
  KeepHistoryOfNewDrives& operator=(const KeepHistoryOfNewDrives&) = delete;
};

}  // namespace sim
