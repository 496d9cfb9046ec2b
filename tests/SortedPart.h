#pragma once
// The part of the simulator's production drives (four channels of one die,
// 64 blocks of 128 pages of 8 KB, two planes) with the identity page map,
// and a die map naming each channel's die, as the sorting-result readers
// need them; and one die's result block of a passing sorting run.
#include <cstring>
#include <memory>
#include <string>

#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "sim/ProductionPrograms.h"
#include "sim/SimRegistry.h"
#include "sim/SortResultBlocks.h"

inline void UseSortedProductionPart() {
  AP_Flash.bMPChannel = 4;
  AP_Flash.bMPBank = 1;
  AP_Flash.ucDiePerCE = 1;
  AP_Flash.ucPlanes = 2;
  AP_Flash.wBlocks = AP_Flash.wICBlock = 64;
  AP_Flash.wPlaneBlocks = 32;
  AP_Flash.wBlockPages = 128;
  AP_Flash.bPageSectors = 16;
  uint16_t pages[kPageRoles];
  for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
  SetPageNoTable(AP_Flash, pages);
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  for (uint8_t ch = 0; ch < 4; ++ch) AP_INIState.b_die_2_cech_GDP[ch] = ch;
}

// Channel `ch`'s die in block 50, within the limits its whole-info page carries.
inline sim::SortDieDescription PassingSortDie(uint8_t ch) {
  sim::SortDieDescription d;
  d.ch = ch, d.block = 50;
  d.badUnits = {{4, 0x01}};
  d.totals = {20, 1, 2, 3, 10};
  d.tagCh = ch, d.tagDie = ch;
  d.whole.maxBadPerPlane = 10, d.whole.maxBadPerDie = 20, d.whole.maxReadFailPerPlane = 3;
  d.whole.maxProgramFailPerPlane = 4, d.whole.maxEraseFailPerPlane = 5;
  d.whole.thermal = 65;
  return d;
}

// The production controller of the simulated drive on port `port` (0-based:
// sim:sdb, sim:sdc, ...), sharing the drive's lifetime.
inline std::shared_ptr<sim::ProductionController> ProductionControllerOn(int port) {
  const std::string path = "sim:sd" + std::string(1, static_cast<char>('b' + port));
  return std::static_pointer_cast<sim::ProductionController>(
      std::shared_ptr<sim::ControllerModel>(sim::FindSimDrive(path), &sim::FindSimDrive(path)->Controller()));
}
