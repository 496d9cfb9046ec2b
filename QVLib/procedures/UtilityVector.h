#pragma once
// The working record of the system-firmware table checks: the bad-block
// picture rebuilt from the tables a drive's system firmware keeps (defects
// per die, one super-block summary per block unit, and the early-bad block
// units), with the few operations the checks need. One check builds it,
// uses it and lets it go.
#include <array>
#include <cstdint>
#include <vector>

#include "tables/DefectRecords.h"

// Super-block slot states the checks use.
enum UtilitySlotState : uint8_t {
  SLOT_BAD = 0,
  SLOT_GOOD = 1,
  SLOT_REMAPPED_DEFECT = 2,   // remapped, and found among the defects
  SLOT_REPLACEMENT = 5,       // used as a replacement
  SLOT_DDDD = 9,
  SLOT_REMAPPED_UNKNOWN = 10, // remapped without a defect entry
};

struct UtilityEarlyBadInfo {
  uint16_t wBlockUnit = 0;
};

// The geometry the record counts over, fixed when it is made.
struct UtilityGeometry {
  int channels = 1;     // at most tables::kMaxChannels
  int banks = 1;        // banks x dies per CE, at most tables::kMaxDies
  int planes = 1;       // at most tables::kMaxPlanes
  uint32_t blockUnits = 0;
};
// From the selected part, every count cut to the record's room.
UtilityGeometry UtilityGeometryOfSelectedPart();

struct _UtilityVectorInfo {
  explicit _UtilityVectorInfo(UtilityGeometry g = UtilityGeometryOfSelectedPart()) : geometry(g) {}

  UtilityGeometry geometry;
  std::array<std::array<std::vector<tables::MptDefRecord>, tables::kMaxDies>, tables::kMaxChannels> defects;
  std::vector<tables::SuperBlockBadInfo> superBlocks;
  std::vector<UtilityEarlyBadInfo> early;
};

// Positions outside the record (channel, bank or plane past its room) are
// passed over: they come from a drive's tables.
void Utility_AddDefect(_UtilityVectorInfo& info, int channel, int bank, uint16_t blockUnit, uint8_t planeGoodBits);
// True when [channel][bank] holds an entry of the block unit whose plane bit is clear.
bool Utility_FindDefect(int channel, int bank, int plane, uint16_t blockUnit, const _UtilityVectorInfo& info);
void Utility_AddEarlyBad(_UtilityVectorInfo& info, uint16_t blockUnit);
bool Utility_HasEarlyBad(const _UtilityVectorInfo& info, uint16_t blockUnit);
// One super-block entry per block unit (below the unit count) that has a defect entry.
void Utility_BuildSuperBlockBad(_UtilityVectorInfo& info);
// Sets the slot in the first entry of the block unit; nothing when there is none.
void Utility_SetSuperBlockByte(_UtilityVectorInfo& info, int channel, int bank, int plane, uint16_t blockUnit,
                               uint8_t value);
// Ascending by block unit; entries of one unit keep their order.
void Utility_SortSuperBlocks(_UtilityVectorInfo& info);
// Recounts every entry's bad slots (states 0, 5, 6, 7 and 9).
void Utility_CheckSuperBlocks(_UtilityVectorInfo& info);
// Empties the defects and the super blocks; the early vector stays.
void Utility_Clear(_UtilityVectorInfo& info);
