#pragma once
// Small helpers that the generators, the parsers and the remap steps share:
// plane masks and plane codes, the two-LUN test, the worst plane and die,
// removal of single remap pairs and the clearing of a remap context.
#include <cstdint>

#include "tables/DefectRecords.h"

namespace tables {

uint8_t GetAllPlaneMask(const TableSettings& s);
// bGid -> the byte of a defect item: unchanged for 4 planes, else the low
// nibble becomes a plane code (0 -> 2, 2 -> 1, anything else -> 0).
uint8_t ConvertGidPlaneBits(const TableSettings& s, uint8_t gid);
// Plane code -> plane-mask nibble (0 -> 1, 1 -> 2, else 0); unchanged for 4 planes.
uint8_t ConvertPlaneType(const TableSettings& s, uint8_t code);
bool IsSuperDieMode(const TableSettings& s);

uint16_t GetMaxBadPerPlane(const RemapContext& ctx);
uint16_t GetMaxBadPerDie(const RemapContext& ctx);

bool RemoveRemapPair(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit);
bool RemoveVirtualRemapPair(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit);
void ClearRemapLists(RemapContext& ctx);

}  // namespace tables
