#pragma once
// The geometry of the TLC part B27A8T of the test flash list (3916 blocks of
// 1152 pages of 16 KB a chip enable, one LUN each, four planes), as applying
// the part leaves AP_Flash; the rest of the record stays as it was.
#include <cstdint>

#include "settings/FlashPart.h"

inline void UseB27AGeometry(uint8_t channels, uint8_t banks) {
  AP_Flash.bCellType = 2;
  AP_Flash.wBlocks = AP_Flash.wICBlock = 3916;
  AP_Flash.wPagesNum = AP_Flash.wBlockPages = 1152;
  AP_Flash.wPageSize = 16;
  AP_Flash.bPageSectors = 32;
  AP_Flash.ucDiePerCE = 1;
  AP_Flash.ucPlanes = 4;
  AP_Flash.bMPChannel = channels;
  AP_Flash.bMPBank = banks;
}
