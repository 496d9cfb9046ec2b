#pragma once
// How commands reach the drive on one port: the carrier of the vendor blocks
// (as the CDB itself when the controller is the USB device, or as sectors
// through ATA PASS-THROUGH behind a bridge) and the ATA command set of that
// sector carrier. Chosen when the port is given a drive (Attach) and when
// its chip is identified (UseCarrier, UseCommandSet1ForBridge); after that
// only the download and upload switch it (PrepareForTransfer). Every command
// the port sends reads it here; the port's context holds it.
#include <atomic>
#include <cstdint>

// The ATA commands of the sector carrier for one command-set value.
struct SataCmdSet {
  uint8_t writeCommand;
  uint8_t readCommand;
  uint8_t writeProtocol;  // byte 1 of the CDB
  uint8_t readProtocol;
};
// 0: 30h/20h PIO; 1: 8Fh/8Ah PIO; 2: 88h/86h UDMA; any other value as 0.
SataCmdSet SataCmdSetFor(uint8_t mode);

enum class CommandCarrier : uint8_t {
  Sectors = 0,  // vendor blocks travel as sectors through ATA pass-through
  UsbCdb = 1,   // the controller is the USB device and takes vendor blocks as CDBs
};

class PortChannel {
 public:
  // A new drive: the USB carrier until its chip is known, the process-wide
  // command set, no bridge rule.
  void Attach(uint8_t defaultCommandSet);
  // What chip identification found behind the port.
  void UseCarrier(CommandCarrier carrier);
  // A bridge that needs command set 1 (chip types 1 and 14): set 1 from now
  // on, kept through downloads and uploads.
  void UseCommandSet1ForBridge();
  // Before a download or upload moves code: set 1 becomes 2, unless the
  // bridge needs set 1.
  void PrepareForTransfer();

  // Direct settings, for the port record's fields (a test or bench sets a
  // port up through them as the identification would).
  void SetCommandSet(uint8_t mode) { commandSet_.store(mode, std::memory_order_relaxed); }
  void SetBridgeNeedsSet1(bool needs) { bridgeNeedsSet1_.store(needs ? 1 : 0, std::memory_order_relaxed); }

  CommandCarrier Carrier() const { return static_cast<CommandCarrier>(carrier_.load(std::memory_order_relaxed)); }
  bool OnUsbCarrier() const { return Carrier() == CommandCarrier::UsbCdb; }
  uint8_t CommandSetMode() const { return commandSet_.load(std::memory_order_relaxed); }
  bool BridgeNeedsSet1() const { return bridgeNeedsSet1_.load(std::memory_order_relaxed) != 0; }
  SataCmdSet CommandSet() const { return SataCmdSetFor(CommandSetMode()); }
  // The time-out of a command with a data-in phase: the USB carrier waits
  // longer, since its vendor reads include the controller's own work.
  uint32_t ReadTimeoutSec() const { return OnUsbCarrier() ? 300 : 10; }

 private:
  // Written on the UI thread while the port has no worker, and by the
  // port's own worker in a download; read by every command.
  std::atomic<uint8_t> carrier_{0};
  std::atomic<uint8_t> commandSet_{0};
  std::atomic<uint8_t> bridgeNeedsSet1_{0};
};

// The channel of `port` (held by its device context, QVLib/channel/DeviceContext).
PortChannel& ChannelOf(int port);
// True when `port` is a port and its vendor blocks go as CDBs.
bool OnUsbCarrier(int port);
