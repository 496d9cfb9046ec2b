/*
 * Builds standard SCSI and ATA commands, sends them through ExecDeviceCommand and reports 1 for
 * success or 2 for failure. Reads and writes pass through TransferDma, which splits the range, and
 * SendDma, which encodes each part for the port's carrier: a SCSI block on the USB carrier, else a
 * 28-bit or 48-bit ATA pass-through. A function that checks the carrier and finds the wrong one
 * sends nothing; Identify and ReadCapacity then return 2, the others 1.
 */
#include "QVLib/channel/StdCommands.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/SatCdb.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/channel/VendorCmd.h"

namespace {

constexpr int kDeviceRead = 1;
constexpr int kDeviceWrite = 0;

// Every transport result other than DEVCMD_OK becomes 2, so callers cannot tell the failures
// apart.
int Sent(int transportResult) { return transportResult == DEVCMD_OK ? 1 : 2; }

struct Cdb12 {
  uint8_t b[12] = {};
};
struct Cdb16 {
  uint8_t b[16] = {};
};

// An ATA PASS-THROUGH(12) with a 28-bit LBA.
Cdb12 Ata12(uint8_t protocol, uint8_t flags, uint8_t features, uint8_t count, uint32_t lba, uint8_t device,
            uint8_t command) {
  Cdb12 cdb;
  const auto bytes = AtaPassThrough12({protocol, flags, features, count, lba, device, command});
  std::copy(bytes.begin(), bytes.end(), cdb.b);
  return cdb;
}

// Bits 24 to 27 of the LBA go into the low half of the device register: LBA 0x5123456 gives 0xE5,
// and the LBA registers carry the remaining 0x123456.
uint8_t Device28(uint64_t lba) { return static_cast<uint8_t>(kAtaDeviceLba + ((lba >> 24) & 0x0F)); }

// An ATA PASS-THROUGH(16) with a 48-bit LBA.
Cdb16 Ata16(uint8_t protocol, uint8_t flags, uint16_t count, uint64_t lba, uint8_t device, uint8_t command) {
  Cdb16 cdb;
  const auto bytes = AtaPassThrough16({protocol, flags, 0, count, lba, device, command});
  std::copy(bytes.begin(), bytes.end(), cdb.b);
  return cdb;
}

// LBA and count are big-endian, in bytes 2 to 5 and 7 to 8. The count has 16 bits, so a caller
// must not ask for more than 0xFFFF sectors.
Cdb12 ScsiReadWrite10(uint8_t opcode, uint32_t lba, uint32_t sectors) {
  Cdb12 cdb;
  cdb.b[0] = opcode;
  for (int i = 0; i < 4; ++i) cdb.b[2 + i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
  cdb.b[7] = static_cast<uint8_t>(sectors >> 8);
  cdb.b[8] = static_cast<uint8_t>(sectors);
  return cdb;
}

int SendNoData12(uint8_t port, const Cdb12& cdb) {
  return Sent(ExecDeviceCommand(port, kDeviceWrite, cdb.b, 12, nullptr, 0));
}
int SendNoData16(uint8_t port, const Cdb16& cdb) {
  return Sent(ExecDeviceCommand(port, kDeviceWrite, cdb.b, 16, nullptr, 0));
}

// The 28-bit command would address the LBA modulo 2^28, and its count
// register carries at most 256 sectors.
bool NeedsLba48(uint32_t sectors, uint32_t lba) {
  // Exactly 256 sectors still fit the 28-bit form, since the count byte becomes 0 and ATA reads
  // that as 256. The sum is made in 64 bits so that it cannot wrap near the top of the 32-bit
  // range. One sector at ATA_LBA28_LAST stays 28-bit; two need the 48-bit form.
  return sectors > 256 || uint64_t{lba} + (sectors ? sectors - 1 : 0) > ATA_LBA28_LAST;
}

struct DmaOp {
  bool read;
  uint8_t scsiOpcode, ataCommand, ataExtCommand, protocol, flags;
  uint32_t failureCode;
};
// The last value is the failure code, equal to LBA_FAIL_READ or LBA_FAIL_WRITE, that TransferDma
// writes into the caller's buffer.
constexpr DmaOp kReadDma{true, 0x28, 0xC8, 0x25, kSatUdmaIn, kSatFlagsIn, 2};
constexpr DmaOp kWriteDma{false, 0x2A, 0xCA, 0x35, kSatUdmaOut, kSatFlagsOut, 1};

// One READ/WRITE command of `sectors` starting at `lba`.
int SendDma(uint8_t port, const DmaOp& op, uint8_t* data, uint32_t sectors, uint32_t lba) {
  const int direction = op.read ? kDeviceRead : kDeviceWrite;
  const uint32_t length = sectors * SECTOR_SIZE;
  if (OnUsbCarrier(port)) {
    const Cdb12 cdb = ScsiReadWrite10(op.scsiOpcode, lba, sectors);
    return ExecDeviceCommand(port, direction, cdb.b, 12, data, length);
  }
  if (NeedsLba48(sectors, lba)) {
    const Cdb16 cdb = Ata16(op.protocol | kSatExtend, op.flags, static_cast<uint16_t>(sectors), lba, kAtaDeviceLba,
                            op.ataExtCommand);
    // A larger count was cut to 16 bits in the CDB and would no longer match the data length, so
    // it is refused unsent.
    return sectors > 0xFFFF ? DEVCMD_FAILED : ExecDeviceCommand(port, direction, cdb.b, 16, data, length);
  }
  const Cdb12 cdb = Ata12(op.protocol, op.flags, 0, static_cast<uint8_t>(sectors), lba, Device28(lba), op.ataCommand);
  return ExecDeviceCommand(port, direction, cdb.b, 12, data, length);
}

// The sectors one command may carry on the port: the system's transfer
// limit, and the 16-bit count of the 48-bit command.
uint32_t SectorsPerCommand(uint8_t port) {
  // A limit below one sector divides to 0 and is replaced by 0xFFFF: a step of 0 would keep the
  // loop in TransferDma from advancing.
  const uint32_t limit = PortTransferLimit(port) / SECTOR_SIZE;
  return limit == 0 || limit > 0xFFFF ? 0xFFFF : limit;
}

int TransferDma(uint8_t port, const DmaOp& op, void* buffer, uint32_t sectors, uint32_t lba) {
  // A range above the transfer limit goes as several commands, in order; the
  // first that fails ends the transfer.
  uint8_t* data = static_cast<uint8_t*>(buffer);
  const uint32_t step = SectorsPerCommand(port);
  int result = DEVCMD_OK;
  uint32_t done = 0;
  do {
    // With a step of 256, a range of 600 sectors goes as 256, 256 and 88.
    const uint32_t n = std::min(step, sectors - done);
    result = SendDma(port, op, data ? data + size_t{done} * SECTOR_SIZE : nullptr, n, lba + done);
    done += n;
  } while (result == DEVCMD_OK && done < sectors);
  if (result == DEVCMD_OK) return 1;
  if (buffer && sectors > 0) {
    // The record overwrites the first 8 bytes of the buffer, for a write too, so the data must be
    // filled again before a retry. Its LBA is the start of the whole range, not of the command
    // that failed.
    const uint32_t record[2] = {op.failureCode, lba};
    for (int w = 0; w < 2; ++w)
      for (int i = 0; i < 4; ++i) static_cast<uint8_t*>(buffer)[4 * w + i] = static_cast<uint8_t>(record[w] >> (8 * i));
  }
  return 2;
}

}  // namespace

int VC_STD_Identify(uint8_t port, void* buffer, uint32_t sectors) {
  if (OnUsbCarrier(port)) return 2;
  const Cdb12 cdb = Ata12(kSatPioIn, kSatFlagsIn, 0, static_cast<uint8_t>(sectors), 0, kAtaDeviceLba, 0xEC);
  return Sent(ExecDeviceCommand(port, kDeviceRead, cdb.b, 12, buffer, sectors * SECTOR_SIZE));
}

// The value 0x11223344 gives count 0x44 and CDB bytes 5 to 7 of 0x33, 0x22 and 0x11.
int VC_STD_SetFeatures(uint8_t port, uint8_t feature, uint32_t value) {
  if (OnUsbCarrier(port)) return 1;
  // The count carries the value's low byte, the three LBA registers its upper bytes.
  const Cdb12 cdb = Ata12(kSatNonData, 0, feature, static_cast<uint8_t>(value), value >> 8, kAtaDeviceLba, 0xEF);
  return SendNoData12(port, cdb);
}

int VC_STD_ReadDMA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba) {
  return TransferDma(port, kReadDma, buffer, sectors, lba);
}

int VC_STD_WriteDMA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba) {
  return TransferDma(port, kWriteDma, buffer, sectors, lba);
}

// Command 06h is DATA SET MANAGEMENT and feature bit 0 selects TRIM. The count is fixed at 1, so
// the caller supplies one full sector of ranges.
int VC_STD_Trim(uint8_t port, void* rangesSector) {
  const Cdb12 cdb = Ata12(kSatUdmaOut, kSatFlagsOut, 0x01, 1, 0, kAtaDeviceLba, 0x06);
  return Sent(ExecDeviceCommand(port, kDeviceWrite, cdb.b, 12, rangesSector, SECTOR_SIZE));
}

int VC_STD_ReadCapacity(uint8_t port, void* buffer, uint32_t sectors) {
  if (!OnUsbCarrier(port)) return 2;
  Cdb12 cdb;
  cdb.b[0] = 0x25;
  return Sent(ExecDeviceCommand(port, kDeviceRead, cdb.b, 12, buffer, sectors * SECTOR_SIZE));
}

int VC_STD_FlushCache(uint8_t port) {
  if (OnUsbCarrier(port)) return 1;
  return SendNoData12(port, Ata12(kSatNonData, 0, 0, 0, 0, kAtaDeviceLba, 0xE7));
}

// The protocol field asks for a hard reset and all registers are zero, so this resets the device
// link rather than sending an ATA NOP.
int VC_STD_Nop(uint8_t port) {
  if (OnUsbCarrier(port)) return 1;
  return SendNoData12(port, Ata12(kSatHardReset, 0, 0, 0, 0, 0, 0));
}

int VC_STD_Inquiry(uint8_t port, void* buffer) {
  if (!OnUsbCarrier(port)) return 1;
  Cdb12 cdb;
  cdb.b[0] = 0x12;
  // The allocation length in the CDB and the transfer length below must stay the same.
  cdb.b[4] = INQUIRY_REPLY_LENGTH;
  return Sent(ExecDeviceCommand(port, kDeviceRead, cdb.b, 12, buffer, INQUIRY_REPLY_LENGTH));
}

// No data phase and no output: the result tells only whether the command passed, not the address
// the drive reports.
int VC_STD_ReadNativeMax(uint8_t port) {
  if (OnUsbCarrier(port)) return 1;
  return SendNoData12(port, Ata12(kSatNonData, 0, 0, 0, 0, 0, 0xF8));
}

int VC_STD_ReadNativeMaxExt(uint8_t port) {
  if (OnUsbCarrier(port)) return 1;
  return SendNoData16(port, Ata16(kSatNonData, 0, 0, 0, 0, 0x27));
}

// Only the low 28 bits of maxLba are sent, the top four of them in the device register. Count 1
// asks the drive to keep the new limit over a power cycle. ATA expects a READ NATIVE MAX ADDRESS
// directly before this command.
int VC_STD_SetMax(uint8_t port, uint64_t maxLba) {
  if (OnUsbCarrier(port)) return 1;
  return SendNoData12(port, Ata12(kSatNonData, 0, 0, 1, static_cast<uint32_t>(maxLba), Device28(maxLba), 0xF9));
}

// All 48 address bits fit the LBA registers here, so the device register carries none of them.
int VC_STD_SetMaxExt(uint8_t port, uint64_t maxLba) {
  if (OnUsbCarrier(port)) return 1;
  return SendNoData16(port, Ata16(kSatNonData | kSatExtend, 0, 1, maxLba, kAtaDeviceLba, 0x37));
}
