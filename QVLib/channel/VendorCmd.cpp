/*
 * Carries a vendor block to the drive through ExecDeviceCommand. On the USB carrier that is one
 * call holding both command and data; on the sector carrier the command sector goes first and the
 * data phase follows only if it succeeded. The ATA protocol and command come from the port's
 * channel, so a change of its command set affects the next CDB built here.
 */
#include "QVLib/channel/VendorCmd.h"

#include <cstring>

#include "base/Logger.h"
#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/SatCdb.h"
#include "QVLib/channel/Transport.h"
#include "settings/ApIniState.h"


void UseSataCmdMode1ForBridge(uint8_t port) { ChannelOf(port).UseCommandSet1ForBridge(); }

void PrepareSataCmdModeForTransfer(uint8_t port) { ChannelOf(port).PrepareForTransfer(); }

void BuildSectorCarrierCdb(uint8_t port, bool read, uint32_t sectors, uint8_t lbaLow, uint8_t cdb[12]) {
  const SataCmdSet set = ChannelOf(port).CommandSet();
  AtaRegisters r;
  r.protocol = read ? set.readProtocol : set.writeProtocol;
  r.flags = read ? kSatFlagsIn : kSatFlagsOut;
  // Keeps the low 8 bits only: 256 sectors would become 0. VC_ExecCmd refuses more than 255 before
  // it gets here.
  r.count = static_cast<uint8_t>(sectors);
  // The low byte is all that varies: 0xFF gives LBA 0x1234FF, the command sector, and an opcode of
  // 0x20 would give 0x123420.
  r.lba = lbaLow | uint32_t{VENDOR_LBA_MID} << 8 | uint32_t{VENDOR_LBA_HIGH} << 16;
  r.device = kAtaDeviceLba;
  r.command = read ? set.readCommand : set.writeCommand;
  const auto bytes = AtaPassThrough12(r);
  std::memcpy(cdb, bytes.data(), bytes.size());
}

int VC_SATA_WriteCmd(uint8_t port, const void* buffer, uint32_t sectors, uint8_t lbaLow) {
  uint8_t cdb[12];
  BuildSectorCarrierCdb(port, false, sectors, lbaLow, cdb);
  // The transport's -1 (no device) and -2 (failed) both become 2 here.
  if (ExecDeviceCommand(port, 0, cdb, 12, const_cast<void*>(buffer), sectors * SECTOR_SIZE) == DEVCMD_OK) return 1;
  MptDbgPrint("FAILED(VC SATA_WriteCmd)\r\n");
  return 2;
}

int VC_SATA_ReadCmd(uint8_t port, void* buffer, uint32_t sectors, uint8_t lbaLow) {
  uint8_t cdb[12];
  BuildSectorCarrierCdb(port, true, sectors, lbaLow, cdb);
  if (ExecDeviceCommand(port, 1, cdb, 12, buffer, sectors * SECTOR_SIZE) == DEVCMD_OK) return 1;
  MptDbgPrint("FAILED(VC SATA_ReadCmd)\r\n");
  return 2;
}

bool VC_ExecCmd(uint8_t port, int direction, const VendorCmdBlock& block, void* buffer, uint32_t sectors) {
  if (port >= MAX_PORT_NUM) return false;
  if (!(AP_INIState.wDisableMptLog & MptLogGroup::VendorEcho)) MptDbgPrint("Exec Cmd 0x%02x\n", block.opcode());
  if (OnUsbCarrier(port))
    return ExecDeviceCommand(port, direction, block.bytes, 12, buffer, sectors * SECTOR_SIZE) == DEVCMD_OK;

  // The count register carries 8 bits: a longer data phase would move only
  // part of the data and still report success.
  if (sectors > 0xFF) {
    MptDbgPrint("VC_ExecCmd: %u sectors do not fit one sector-carrier data phase\n", sectors);
    return false;
  }
  // A vendor data phase cannot be split: refused before the command sector
  // goes, so the controller never waits for data that will not come.
  const uint32_t limit = PortTransferLimit(port);
  // With a limit of 65536 bytes, 128 sectors pass and 129 are refused. The product cannot
  // overflow, as sectors is at most 255 here.
  if (limit != 0 && sectors * SECTOR_SIZE > limit) {
    MptDbgPrint("VC_ExecCmd: a data phase of %u bytes exceeds the transfer limit of %u bytes (%u KiB) of %s; nothing sent\n",
                static_cast<unsigned>(sectors * SECTOR_SIZE), limit, limit / 1024, AP_Instance[port].pDevicePath);
    return false;
  }
  // The rest of the sector after block.size stays zero, so the controller sees no leftover bytes.
  uint8_t commandSector[SECTOR_SIZE] = {};
  std::memcpy(commandSector, block.bytes, block.size);
  int result = VC_SATA_WriteCmd(port, commandSector, 1, VENDOR_CMD_SECTOR_LBA_LOW);
  // The opcode goes out twice, inside the command sector and as the low LBA byte of the data
  // phase. Without data the command sector's result is the whole result.
  if (result == 1 && sectors > 0)
    result = direction ? VC_SATA_ReadCmd(port, buffer, sectors, block.opcode())
                       : VC_SATA_WriteCmd(port, buffer, sectors, block.opcode());
  return result == 1;
}
