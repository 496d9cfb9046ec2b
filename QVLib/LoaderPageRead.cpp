/*
 * Reads loader pages of one die and turns the two-step answer, page read then status, into one
 * LoaderRead value. The page lands in its channel's slot, which MoveSlotToStart can then bring to
 * the front.
 */
#include "QVLib/LoaderPageRead.h"

#include <cstring>

#include "QVLib/FlashAccess.h"
#include "QVLib/GdpExec.h"
#include "QVLib/base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

LoaderRead ReadLoaderPage(uint8_t port, const DiePosition& pos, uint16_t block, uint16_t logical, uint8_t ecc,
                          uint8_t* buffer, size_t bufferSize) {
  // Rejected before any command is sent, so PageNoOf sees only pages below kPageRoles.
  if (pos.ch == 0xFF || logical >= kPageRoles) return LoaderRead::CommandFailed;
  const uint8_t sectors = static_cast<uint8_t>(PageSectors());
  if (!VA_ReadPage(port, pos.ch, pos.ce, block, PageNoOf(AP_Flash, logical), ecc, kLoaderScramble, buffer, bufferSize,
                   0, sectors, 0)) {
    MptDbgPrint("Page read: fail.");
    return LoaderRead::CommandFailed;
  }
  // Must follow the read directly, since it asks for that read's status; a non-zero status counts
  // as Good.
  const GdpReturn ret = VA_GDP_GetReturn(port);
  if (ret.result != GDP_RETURN_OK) return LoaderRead::StatusCommandFailed;
  return ret.status == 0 ? LoaderRead::StatusZero : LoaderRead::Good;
}

bool MoveSlotToStart(uint8_t* buffer, size_t bufferSize, uint8_t ch, size_t pageBytes) {
  const size_t from = size_t{ch} * pageBytes;
  if (from + pageBytes > bufferSize) return false;
  if (from) std::memmove(buffer, buffer + from, pageBytes);
  return true;
}

DiePosition LogDieReadPosition(int ch, int bank) {
  const uint8_t entry = AP_INIState.bBank_Ch_Remap[ch][bank];
  // Swaps the nibbles for the log only: entry 0x21 gives 1 * 4 | 2 = 6. The position comes from
  // the raw entry.
  const uint8_t phChCe = static_cast<uint8_t>((entry & 0x0F) * 4 | (entry >> 4));
  MptDbgPrint("********************************************************* AP_INIState.bBank_Ch_Remap[%d][%d] %d  "
              "PhCHCE = %x \n",
              ch, bank, entry, phChCe);
  const DiePosition pos = DieReadPosition(entry, AP_INIState.b_die_2_cech_GDP);
  MptDbgPrint("*********************************************************\t WriteCH = %d,WriteCE = %d \n", pos.ch, pos.ce);
  return pos;
}
