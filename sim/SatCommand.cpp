/*
 * Decodes 12-byte (A1h) and 16-byte (85h) ATA pass-through CDBs into one AtaCommand, and works out
 * the transfer size from its count.
 */
#include "sim/SatCommand.h"

namespace sim {

uint32_t AtaCommand::DataBytes() const {
  if (!countInBlocks) return 0;
  // A zero count stands for the largest transfer: 256 sectors, or 65536 in the extended form.
  const uint32_t blocks = count != 0 ? count : extend ? 65536 : 256;
  return blocks * 512;
}

std::optional<AtaCommand> DecodeAtaPassThrough(const uint8_t* cdb, size_t length) {
  if (!cdb || length < 12) return std::nullopt;
  AtaCommand ata;
  const uint8_t flags = cdb[2];
  ata.fromDevice = (flags & 0x08) != 0;
  // True only when the length is in the count field and in blocks: flags 0x0E pass, 0x0D do not.
  ata.countInBlocks = (flags & 0x03) == 2 && (flags & 0x04) != 0;
  if (cdb[0] == 0xA1) {
    ata.protocol = (cdb[1] >> 1) & 0x0F;
    ata.features = cdb[3];
    ata.count = cdb[4];
    ata.device = cdb[8];
    ata.lba = uint64_t{cdb[5]} | uint64_t{cdb[6]} << 8 | uint64_t{cdb[7]} << 16 | uint64_t{ata.device & 0x0Fu} << 24;
    ata.command = cdb[9];
    return ata;
  }
  if (cdb[0] == 0x85 && length >= 16) {
    ata.protocol = (cdb[1] >> 1) & 0x0F;
    ata.extend = (cdb[1] & 0x01) != 0;
    ata.device = cdb[13];
    ata.command = cdb[14];
    if (ata.extend) {
      ata.features = static_cast<uint16_t>(cdb[3] << 8 | cdb[4]);
      ata.count = static_cast<uint32_t>(cdb[5] << 8 | cdb[6]);
      // The LBA halves interleave: bytes 8, 10 and 12 hold bits 0 to 23, and 7, 9 and 11 bits 24
      // to 47.
      ata.lba = uint64_t{cdb[8]} | uint64_t{cdb[10]} << 8 | uint64_t{cdb[12]} << 16 | uint64_t{cdb[7]} << 24 |
                uint64_t{cdb[9]} << 32 | uint64_t{cdb[11]} << 40;
    } else {
      ata.features = cdb[4];
      ata.count = cdb[6];
      ata.lba = uint64_t{cdb[8]} | uint64_t{cdb[10]} << 8 | uint64_t{cdb[12]} << 16 |
                uint64_t{ata.device & 0x0Fu} << 24;
    }
    return ata;
  }
  return std::nullopt;
}

}  // namespace sim
