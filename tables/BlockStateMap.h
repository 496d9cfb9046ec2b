#pragma once
// The block-state code of every (channel, die, plane) slot of a super block,
// the operations that set, count and look them up, and the text maps that
// the remap run prints into its per-port log.
#include <cstdint>
#include <string>

#include "tables/DefectRecords.h"

namespace tables {

enum BlockState : uint8_t {
  kStateBad = 0,            // bad, not repaired
  kStateGood = 1,           // good and unused
  kStateRemapped = 2,       // remapped to another normal block unit
  kStateRemappedExt = 3,    // remapped to an extended block unit
  kStateVirtual = 4,        // virtually remapped
  kStateGivenRemap = 5,     // good, given away as a remap replacement
  kStateGivenVirtual = 6,   // good, given away as a virtual replacement
  kStateCollided = 7,       // its remap collided in the remap hash
  kStateGivenThenVirtual = 8,
  kStateReserve = 12,       // good, in the available-reserve lists
};

// Codes that wBadCnt counts as not usable.
bool CountsAsBad(uint8_t state);

void SetBlockState(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit, uint8_t code);
void SetExtBlockState(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit, uint8_t code);
void RecountBadSlots(RemapContext& ctx);
// The counts of one super block (a step that changed only its slots).
void RecountSuperBlock(const TableSettings& s, SuperBlockBadInfo& sb);

// wGood of the first matching remap record; 0 when none.
uint16_t FindRemapRecord(const RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit);
uint16_t FindVirtRemapRecord(const RemapContext& ctx, int channel, int die, uint16_t block);

// Text of the maps (each line ends with "\n"); the Print functions send it
// to the per-port log of the run.
std::string StateMapHeaderText(const RemapContext& ctx);
std::string BlockStateMapText(const RemapContext& ctx);
std::string ExtStateMapText(const RemapContext& ctx);
std::string FullStateMapText(const RemapContext& ctx);
std::string StateMapDetailText(const RemapContext& ctx);

void PrintStateMapHeader(const RemapContext& ctx);
void PrintBlockStateMap(const RemapContext& ctx);
void PrintExtStateMap(const RemapContext& ctx);
void PrintFullStateMap(const RemapContext& ctx);
void PrintStateMapDetail(const RemapContext& ctx);

}  // namespace tables
