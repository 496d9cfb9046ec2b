#pragma once
// The vendor command block and its two carriers. The block names an opcode
// and its parameters; on the USB carrier (the controller is the USB device)
// it is the SCSI CDB itself, on the sector carrier it is the content of one
// sector written to LBA 0x1234FF, followed by the data phase at 0x1234<op>,
// both as ATA PASS-THROUGH(12) commands.
#include <cstddef>
#include <cstdint>

#include "QVLib/channel/PortChannel.h"

inline constexpr uint8_t VENDOR_BLOCK_MARK = 0xFF;
inline constexpr uint8_t VENDOR_CARRIER_USB = 0x04;
inline constexpr uint8_t VENDOR_CARRIER_SECTOR = 0xE5;
inline constexpr uint8_t VENDOR_CMD_SECTOR_LBA_LOW = 0xFF;
inline constexpr uint8_t VENDOR_LBA_MID = 0x34;
inline constexpr uint8_t VENDOR_LBA_HIGH = 0x12;
inline constexpr size_t SECTOR_SIZE = 512;

struct VendorCmdBlock {
  static constexpr size_t kMaxSize = 80;
  uint8_t bytes[kMaxSize] = {};
  size_t size = 12;  // bytes the encoder built; the USB carrier sends 0-11 only

  uint8_t opcode() const { return bytes[2]; }
  void Put8(size_t at, uint8_t value) { bytes[at] = value; }
  void Put16BE(size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
  }
  void Put32BE(size_t at, uint32_t value) {
    Put16BE(at, static_cast<uint16_t>(value >> 16));
    Put16BE(at + 2, static_cast<uint16_t>(value));
  }
};

// A bridge that needs command set 1 (chip types 1 and 14): the port uses
// set 1 and keeps it through downloads and uploads (its channel's
// UseCommandSet1ForBridge).
void UseSataCmdMode1ForBridge(uint8_t port);

// The command set a download or upload on `port` uses: 1 becomes 2, then a
// bridge that needs set 1 keeps it. Changes only that port's channel.
void PrepareSataCmdModeForTransfer(uint8_t port);

// The ATA PASS-THROUGH(12) CDB of the sector carrier for the port's command set.
void BuildSectorCarrierCdb(uint8_t port, bool read, uint32_t sectors, uint8_t lbaLow, uint8_t cdb[12]);

// Sends a block and its data phase (`sectors` of 512 bytes; read from the
// drive when `direction` is non-zero). True when every step taken succeeded.
bool VC_ExecCmd(uint8_t port, int direction, const VendorCmdBlock& block, void* buffer, uint32_t sectors);

// One sector-carrier step: `sectors` written to or read from LBA 0x1234<lbaLow>.
// 1 on success, 2 on failure.
int VC_SATA_WriteCmd(uint8_t port, const void* buffer, uint32_t sectors, uint8_t lbaLow);
int VC_SATA_ReadCmd(uint8_t port, void* buffer, uint32_t sectors, uint8_t lbaLow);
