/*
 * Turns four bytes of a port's INQUIRY reply into a chip code. QV_GetChipID sends the command,
 * dumps the reply and passes it to ChipTypeFromInquiry, which searches a fixed table.
 * IsSupportedBridgeChip then sorts the codes, and 10, which the table can yield, is not one it
 * accepts.
 */
#include "QVLib/ports/ChipId.h"

#include <cstring>

#include "base/Logger.h"
#include "QVLib/channel/StdCommands.h"
#include "settings/Switches.h"

namespace {

constexpr size_t kIdOffset = 36;
constexpr size_t kIdLength = 4;

struct ChipRow {
  const char* id;
  size_t compared;  // 4: reply bytes 36-39; 3: reply bytes 37-39
  ChipType code;
};

// Compared in this order; the first match wins.
constexpr ChipRow kChipTable[] = {
    {"p417", 4, 1},  {"p418", 4, 9},  {"p421", 4, 4},  {"p411", 4, 7},  {"p434", 4, 8},  {"p601", 4, 11},
    {"p633", 4, 12}, {"p621", 4, 12}, {"p651", 4, 13}, {"\x0B\x5D\x12\x3A", 4, 14}, {"648", 3, 13},
    {"649", 3, 13},  {"650", 3, 13},  {"651", 3, 13},  {"p643", 4, 13}, {"p644", 4, 13}, {"660", 3, 13},
    {"p686", 4, 10}, {"R24X", 4, 10}, {"ice ", 4, 10}, {"p69x", 4, 10}, {"R25X", 4, 10}, {"R9Q2", 4, 7},
};

}  // namespace

ChipType ChipTypeFromInquiry(const uint8_t* reply, size_t length) {
  if (!reply || length < kIdOffset + kIdLength) return CHIP_NONE;
  // The ID as text: a zero byte ends it, as the rows are compared as text.
  char id[kIdLength + 1] = {};
  std::memcpy(id, reply + kIdOffset, kIdLength);
  for (const ChipRow& row : kChipTable) {
    // A three-character row skips the first ID byte: a reply of "p648" is compared as "648" and
    // gives 13.
    const char* compared = id + (kIdLength - row.compared);
    if (std::strncmp(compared, row.id, row.compared) == 0) return row.code;
  }
  return CHIP_NONE;
}

ChipType QV_GetChipID(uint8_t port) {
  if (bNoCheckBridge.load()) return CHIP_BRIDGE_DEFAULT;
  uint8_t reply[512] = {};
  // A failed command gives the same answer as an unknown ID, so the caller can't tell them apart.
  if (VC_STD_Inquiry(port, reply) != 1) return CHIP_NONE;
  DumpRawFile("QV_GetChipID.raw", reply, sizeof reply);
  return ChipTypeFromInquiry(reply, sizeof reply);
}

int32_t IsSupportedBridgeChip(ChipType code) {
  switch (code) {
    case 1: case 4: case 7: case 8: case 9: case 11: case 12: case 13: case 14: return 1;
    default: return 0;
  }
}
