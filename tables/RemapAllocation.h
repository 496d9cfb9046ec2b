#pragma once
// Remap allocation: which bad planes of a super block are repaired and which
// good planes pay for it, within the capacity of the remap hash; then the
// take-back of repairs that leave their super block bad, the available
// reserves and the later-reserve block units. The steps run in the order of
// the remap run and rely on the state codes the earlier ones left.
#include <cstdint>

#include "tables/DefectRecords.h"
#include "tables/RemapVerify.h"

namespace tables {

// The remap policy of the settings.
struct RemapPolicy {
  uint16_t remapThreshold = 0;      // RemapThreshold
  uint16_t virtRemapThreshold = 0;  // VirtRemapThreshold
  uint16_t remapFilter = 0;         // RemapFilter: 0-3
  uint8_t partialRemapPolicy = 0;   // effective PartialRemapPolicy
  uint16_t mptFunBitMap = 0;        // bit 0: donors on the repaired unit's side of the HSPD bound
  uint8_t rmpPoolRatio = 50;        // RmpPoolRatio
  uint8_t lastBadRation = 10;       // LastBadRation
};

// The policy the run works with: 2 in partial-good mode, else 0.
uint8_t EffectivePartialRemapPolicy(uint8_t enPartialGood);

bool CheckPartialRemapPolicy(const RemapContext& ctx, const RemapPolicy& policy, uint16_t badCount);
bool IsRemapCandidate(uint8_t state, uint16_t blockUnit, uint16_t badCount, uint16_t threshold,
                      const RemapContext& ctx, const RemapPolicy& policy, int plane);
bool IsVirtRemapCandidate(uint8_t state, uint16_t blockUnit, uint16_t badCount, uint16_t threshold,
                          const RemapContext& ctx, const RemapPolicy& policy, int plane);

// The block unit the remap hash keys a slot by: LUN 1 dies of a two-LUN
// drive count after the LUN 1 offset.
uint16_t KeyBlockUnit(const TableSettings& s, int die, uint16_t blockUnit);

void RemapNormal(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash);
void RemapAcrossBoundary(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash);
void RemapToExtended(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash);
void VirtRemapToExtended(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash);
void VirtualRemap(RemapContext& ctx, const RemapPolicy& policy, RemapHash& hash, uint16_t hspdBlockCount);
void RevertUnusedRemap(RemapContext& ctx);
void CollectAvailableReserve(RemapContext& ctx);

// The share of block units kept as later reserves, in single precision as
// the drive's firmware computes it, and the number of units that asks for.
float LaterReservePoolRatio(const RemapPolicy& policy);
uint16_t LaterReserveTarget(const RemapPolicy& policy, uint16_t blockUnitsPerDie);
// Picks at most as many units as the context's extra early list holds: a
// later reserve that is not also listed early would be handed out as data.
void PickLaterReserveBlocks(RemapContext& ctx, const RemapPolicy& policy);

void PrintVirtualInfo(RemapContext& ctx);

}  // namespace tables
