/*
 * Reads a drive's first sectors and looks in them for the marks of GPT, MBR and NTFS. Sector 0
 * holds the MBR, sector 1 the GPT header and sector 2 the first GPT entries. A failed read counts
 * as the mark not being there, so callers cannot tell an unreadable drive from an empty one.
 */
#include "QVLib/ports/PartitionDetect.h"

#include <cstring>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/VendorCmd.h"
#include "base/Logger.h"

namespace {

// The type bytes of the four MBR entries: the table starts at byte 446, an entry has 16 bytes and
// its type is at byte 4, so 446 + 4 = 450, then 466 and so on.
constexpr size_t kMbrTypeOffsets[] = {450, 466, 482, 498};
constexpr uint8_t kMbrNtfsType = 7;
constexpr int kGptEntriesExamined = 3;
constexpr size_t kGptEntrySize = 128;
constexpr uint8_t kBasicDataGuid[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                        0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

bool ReadSector(uint8_t port, uint32_t lba, uint8_t* sector) {
  std::memset(sector, 0, SECTOR_SIZE);
  return VC_STD_ReadDMA(port, sector, 1, lba) == 1;
}

bool HasMbrSignature(const uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

bool ReadGptHeader(uint8_t port, uint8_t* sector) {
  if (!ReadSector(port, 1, sector) || std::memcmp(sector, "EFI PART", 8) != 0) return false;
  MptDbgPrint("######### - Find GUID Partition Table!\n");
  return true;
}

uint64_t GetLE64(const uint8_t* at) { return uint64_t{GetLE32(at)} | uint64_t{GetLE32(at + 4)} << 32; }

}  // namespace

int VP_HasPartitionTable(uint8_t port) {
  uint8_t sector[SECTOR_SIZE];
  // GPT has to be tried first: a GPT disk normally carries a protective MBR in sector 0 with the
  // same 55 AA signature, and would otherwise be reported as MBR.
  if (ReadGptHeader(port, sector)) return PARTITION_GPT;
  if (!ReadSector(port, 0, sector)) return PARTITION_NONE;
  if (!HasMbrSignature(sector)) return PARTITION_NONE;
  MptDbgPrint("######### - Find MBR Partition Table!\n");
  return PARTITION_MBR;
}

int VP_FindNTFSPartition(uint8_t port) {
  uint8_t sector[SECTOR_SIZE];
  if (ReadSector(port, 0, sector) && HasMbrSignature(sector)) {
    for (size_t at : kMbrTypeOffsets)
      if (sector[at] == kMbrNtfsType) return 1;
  }
  if (!ReadGptHeader(port, sector)) return 0;
  uint8_t entries[SECTOR_SIZE];
  if (!ReadSector(port, 2, entries)) return 0;
  for (int i = 0; i < kGptEntriesExamined; ++i) {
    const uint8_t* entry = entries + i * kGptEntrySize;
    if (std::memcmp(entry, kBasicDataGuid, sizeof kBasicDataGuid) != 0) continue;
    const uint64_t start = GetLE64(entry + 32);
    MptDbgPrint("######### - [%d] Find MicroSoft basic data partition!\n", i);
    MptDbgPrint("######### - [%d] Starting LBA is %llu\n", i, static_cast<unsigned long long>(start));
    if (start > UINT32_MAX) {
      MptDbgPrint("######### - [%d] Starting LBA lies beyond the reach of the read\n", i);
      continue;
    }
    // FAT volumes use the basic-data type too, so the file system name at byte 3 of the
    // partition's boot sector decides.
    if (ReadSector(port, static_cast<uint32_t>(start), sector) && std::memcmp(sector + 3, "NTFS", 4) == 0) {
      MptDbgPrint("######### - [%d] Find NTFS partition!\n", i);
      return 1;
    }
  }
  return 0;
}
