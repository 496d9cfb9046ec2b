#pragma once
// The simulated NAND sized from the selected flash part, as the tool sees
// it: channels and banks in use, dies per chip enable, blocks per die
// (blocks per plane and die x planes), pages per block, sectors per page.
#include <algorithm>

#include "settings/FlashPart.h"
#include "sim/NandStore.h"

inline sim::NandGeometry NandGeometryOf(const AP_Flash_t& flash) {
  sim::NandGeometry g;
  const uint8_t dies = std::max<uint8_t>(flash.ucDiePerCE, 1);
  const uint8_t planes = std::max<uint8_t>(flash.ucPlanes, 1);
  g.channels = std::max<uint8_t>(flash.bMPChannel, 1);
  g.banks = static_cast<uint8_t>(std::max<uint8_t>(flash.bMPBank, 1) * dies);
  g.planes = planes;
  g.blocks = static_cast<uint16_t>(std::max<uint32_t>(uint32_t{flash.wPlaneBlocks} * planes, 1));
  g.pagesPerBlock = std::max<uint16_t>(flash.wBlockPages, 1);
  g.pageSectors = std::max<uint8_t>(flash.bPageSectors, 1);
  return g;
}
