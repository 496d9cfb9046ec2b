#pragma once
// The part of the sorting readers' drive tests: `channels` channels of one
// CE with `luns` LUNs, two planes, 64 blocks a die, the die map walking
// LUN 0 in slot 0 and LUN 1 in slot 1 of every channel.
#include <cstdint>
#include <cstring>

#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

inline void UseTwoLunSortedPart(uint8_t channels, uint8_t luns, uint16_t pageBytes) {
  AP_Flash.bMPChannel = channels;
  AP_Flash.bMPBank = 1;
  AP_Flash.ucDiePerCE = luns;
  AP_Flash.ucPlanes = 2;
  AP_Flash.wICBlock = 128;
  AP_Flash.wBlocks = 64;
  AP_Flash.wExtendBlock = 0;
  AP_Flash.wPageSize = pageBytes;
  AP_Flash.bNandType = 2;
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  for (uint8_t c = 0; c < channels; ++c) {
    AP_INIState.b_die_2_cech_GDP[c] = c;                                   // slot 0: CH c, bank 0, LUN 0
    AP_INIState.b_die_2_cech_GDP[4 + c] = static_cast<uint8_t>(0x20 | c);  // slot 1: CH c, bank 0, LUN 1
  }
  std::memcpy(AP_INIState.FlashUniName, "TEST0000\0", 10);
}
