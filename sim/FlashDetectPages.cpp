/*
 * Builds 512-byte sectors for a flash detect to read: a parameter page with signature and model,
 * and a minimal NTFS disk layout written to a drive's store. Each sector starts zeroed, and only
 * the fields set here differ from zero.
 */
#include "sim/FlashDetectPages.h"

#include <algorithm>
#include <cstring>

#include "sim/SimDrive.h"

namespace sim {

namespace {

constexpr uint8_t kGptBasicDataGuid[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                           0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr uint32_t kNtfsStartLba = 2048;

std::vector<uint8_t> BlankSector() { return std::vector<uint8_t>(512, 0); }

}  // namespace

std::vector<uint8_t> FlashParameterPage(ParamPageKind kind, const std::string& model) {
  std::vector<uint8_t> page = BlankSector();
  const char* tag = kind == ParamPageKind::Onfi ? "ONFI" : kind == ParamPageKind::Jesd ? "JESD" : "XXXX";
  std::memcpy(page.data(), tag, 4);
  // Blanks go in first so that a short model ends padded; a model of 20 characters or more fills
  // the field without a terminator.
  std::fill_n(page.begin() + 44, 20, uint8_t{' '});
  std::copy_n(model.begin(), std::min<size_t>(model.size(), 20), page.begin() + 44);
  return page;
}

void WriteNtfsLayout(SimDrive& drive, NtfsLayout layout) {
  std::vector<uint8_t> boot = BlankSector();
  std::memcpy(boot.data() + 3, "NTFS    ", 8);
  boot[510] = 0x55, boot[511] = 0xAA;
  if (layout == NtfsLayout::Mbr) {
    std::vector<uint8_t> mbr = BlankSector();
    // The partition table starts at byte 446, and the type is byte 4 of an entry.
    mbr[450] = 7;  // the first entry's type: NTFS
    mbr[510] = 0x55, mbr[511] = 0xAA;
    drive.WriteStore(0, mbr);
  } else {
    std::vector<uint8_t> protective = BlankSector();
    // Type 0xEE marks the disk as GPT, so the partition is described in LBA 1 and 2 instead.
    protective[450] = 0xEE;
    protective[510] = 0x55, protective[511] = 0xAA;
    drive.WriteStore(0, protective);
    std::vector<uint8_t> header = BlankSector();
    std::memcpy(header.data(), "EFI PART", 8);
    drive.WriteStore(1, header);
    std::vector<uint8_t> entries = BlankSector();
    std::memcpy(entries.data(), kGptBasicDataGuid, sizeof kGptBasicDataGuid);
    // The start LBA is little-endian: 2048 is stored as 00 08, and its upper bytes stay zero.
    entries[32] = kNtfsStartLba & 0xFF;
    entries[33] = kNtfsStartLba >> 8 & 0xFF;
    drive.WriteStore(2, entries);
  }
  drive.WriteStore(kNtfsStartLba, boot);
}

}  // namespace sim
