/*
 * Lays ATA registers out as 12-byte or 16-byte pass-through blocks; bytes not assigned stay zero.
 */
#include "QVLib/channel/SatCdb.h"

std::array<uint8_t, 12> AtaPassThrough12(const AtaRegisters& r) {
  std::array<uint8_t, 12> cdb{};
  cdb[0] = 0xA1;
  cdb[1] = r.protocol;
  cdb[2] = r.flags;
  cdb[3] = r.features;
  cdb[4] = static_cast<uint8_t>(r.count);  // the count register holds the low 8 bits only
  cdb[5] = static_cast<uint8_t>(r.lba);
  cdb[6] = static_cast<uint8_t>(r.lba >> 8);
  // LBA bits 24 to 27 have no byte here; the caller puts them into the device register.
  cdb[7] = static_cast<uint8_t>(r.lba >> 16);
  cdb[8] = r.device;
  cdb[9] = r.command;
  return cdb;
}

std::array<uint8_t, 16> AtaPassThrough16(const AtaRegisters& r) {
  std::array<uint8_t, 16> cdb{};
  cdb[0] = 0x85;
  cdb[1] = r.protocol;
  cdb[2] = r.flags;
  cdb[5] = static_cast<uint8_t>(r.count >> 8);
  cdb[6] = static_cast<uint8_t>(r.count);
  // LBA 0x123456 puts 0x56 in byte 8, 0x34 in byte 10 and 0x12 in byte 12.
  const int shifts[6] = {24, 0, 32, 8, 40, 16};
  for (int i = 0; i < 6; ++i) cdb[7 + i] = static_cast<uint8_t>(r.lba >> shifts[i]);
  cdb[13] = r.device;
  cdb[14] = r.command;
  return cdb;
}
