#pragma once
// The code blocks a production run leaves for the one-click restarts, as
// the download lays them out, each page written to one die's block:
// - sorting firmware: the loader page (page 0), the tool settings text at
//   page 10, at page 11 the image size (big-endian), first page and page
//   count, and the image from page 12;
// - system firmware: the loader page, the settings text at page 52, at 880
//   of page 23 the image size (big-endian) and the count of pages from 54,
//   the image's first 4 KB at page 53 and the rest from page 54.
// Pages are written in the data ECC mode, scrambled; the loader page in the
// code ECC mode with an identity page-number table.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/NandStore.h"

namespace sim {

struct PresetCodeBlock {
  uint8_t ch = 0, bank = 0;
  uint16_t block = 0;
  std::string settings;        // the tool settings text
  std::vector<uint8_t> image;  // the firmware image
};

// False when a page cannot be programmed.
bool WriteSortingPresetBlock(NandStore& nand, const PresetCodeBlock& b);
bool WriteSystemPresetBlock(NandStore& nand, const PresetCodeBlock& b);

}  // namespace sim
