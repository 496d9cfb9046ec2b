/*
 * Judges whether a candidate block holds the sorting firmware's result. The mark page is read
 * first and must carry its signature; the whole-info page then goes into the same slot, and its
 * result bits are turned into a test-item code. Only a block without a failure bit is recorded in
 * the port's instance. Page reads go through ReadSortingPage, which sends the command only, so the
 * status poll is added on top.
 */
#include "QVLib/procedures/SortResultCheck.h"

#include <cstdio>
#include <cstring>

#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/VendorCmd.h"
#include "base/Logger.h"
#include "settings/FlashPart.h"

namespace {

constexpr uint8_t kScrambleOn = 1;

struct BitCode {
  int bit;
  int code;
};
// The array order is the priority, since the first set bit wins: 0x50 has bits 6 and 4 set and
// gives the DRAM code, not the TPROG one.
constexpr BitCode kBitCodes[] = {
    {0, RDT_CODE_ECC},           {1, RDT_CODE_BB_PER_PLANE}, {2, RDT_CODE_PROGRAM_FAIL}, {3, RDT_CODE_ERASE_FAIL},
    {6, RDT_CODE_DRAM},          {4, RDT_CODE_TPROG},        {7, RDT_CODE_CHECK_FAIL},
};

// A page whose status the drive reports as bad (0) is not read either: its
// bytes would judge a block the drive could not read.
bool ReadRole(uint8_t port, uint8_t* buffer, size_t size, uint8_t ch, uint8_t bank, uint16_t block, uint16_t role) {
  if (!ReadSortingPage(port, buffer, size, ch, bank, block, role)) return false;
  const GdpReturn status = VA_GDP_GetReturn(port);
  // Only an answered status of 0 rejects the page; when the status command itself fails, the page
  // is still accepted.
  return !(status.result == GDP_RETURN_OK && status.status == 0);
}

}  // namespace

bool ReadSortingPage(uint8_t port, uint8_t* buffer, size_t size, uint8_t ch, uint8_t bank, uint16_t block,
                     uint16_t role) {
  // Clearing first keeps bytes of an earlier page from being taken for this one.
  std::memset(buffer, 0, size);
  return VA_ReadPage(port, ch, bank, block, PageNoOf(AP_Flash, role), ECC_FW_RATE, kScrambleOn, buffer, size, 0, 0,
                     0) == 1;
}

size_t SortingPageSlot() { return size_t{PageSectors()} * SECTOR_SIZE; }

int RdtResultCode(uint8_t resultBits) {
  for (const BitCode& bc : kBitCodes)
    if (resultBits >> bc.bit & 1) return bc.code;
  return RDT_RESULT_BLOCK;
}

bool VP_CheckSortingResult(uint8_t port, void* result) {
  MptDbgPrint("Port(%d)    CheckSortingResult\n", port);
  uint8_t status = 0;
  return VA_GDP_ScanRsltBlk(port, result, &status);
}

int VP_ReadRDTResultInfo(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t ch, uint8_t bank, uint16_t block) {
  if (port >= MAX_PORT_NUM || !buffer) return RDT_CODE_CHECK_FAIL;
  const size_t slotBytes = SortingPageSlot();
  // Limits the transfer to the part's channels even when the caller's buffer is larger; ch must be
  // below that channel count for the slot to lie inside it.
  const size_t used = std::min(bufferSize, size_t{AP_Flash.bMPChannel} * slotBytes);
  uint8_t* slot = buffer + size_t{ch} * slotBytes;
  if (!ReadRole(port, buffer, used, ch, bank, block, SORTING_MARK_PAGE_ROLE)) {
    MptDbgPrint("RDT Mark Page read: fail. Block:%u\n", block);
    return RDT_CODE_CHECK_FAIL;
  }
  // Must be tested before the next read, which overwrites the mark page in this slot.
  if (std::memcmp(slot, "SORT", 4) != 0) return RDT_CODE_CHECK_FAIL;
  if (!ReadRole(port, buffer, used, ch, bank, block, SORTING_WHOLE_INFO_PAGE_ROLE)) {
    MptDbgPrint("RDT WHOLE info Page read: fail. Block:%u\n", block);
    return RDT_CODE_CHECK_FAIL;
  }
  char name[64];
  std::snprintf(name, sizeof name, "Sorting_CH%02x_BK%02x_WHOLE_Page%d.raw", ch, bank, SORTING_WHOLE_INFO_PAGE_ROLE);
  DumpRawFile(name, slot, std::min<size_t>(SECTOR_SIZE, slotBytes));
  const uint8_t bits = slot[RDT_RESULT_BITS_OFFSET];
  MptDbgPrint("SORTING_WHOLE_INFO_PAGE_NO   wRsltBlk[%d][%d]=%x  bResult = %d\n", ch, bank, block, bits);
  const int code = RdtResultCode(bits);
  // On a failure code the port's recorded block and its inherit flag stay as they were.
  if (code == RDT_RESULT_BLOCK) {
    AP_Instance[port].wRdtRsltBlk = block;
    AP_Instance[port].bInheritRDTBB = 1;
    MptDbgPrint("[INFO] Found RDTM RSLT BLK : %d\n", block);
  }
  return code;
}
