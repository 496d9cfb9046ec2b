#pragma once
// Checks of the remap pairs: the remap hash that every remap step asks
// before it records a pair, and the read-back of the generated remap and
// virtual remap pages (no replacement serves two pairs, every replacement
// lies inside its die).
#include <array>
#include <cstdint>

#include "tables/TableGenerators.h"

namespace tables {

// 2,048 bucket counters of four entries each, zeroed per remap run.
using RemapHash = std::array<uint8_t, 2048>;

// The hash key of a pair (channel, chip enable, LUN bit, block).
uint32_t RemapHashKey(const TableSettings& s, int channel, int die, int plane, uint16_t keyBlockUnit);
uint16_t RemapHashBucket(uint32_t key);

// True when the pair fits its first or second bucket; a key block unit of
// 0xFFFF fits without being counted.
bool VerifyRemapEntries(const TableSettings& s, int channel, int die, int plane, uint16_t keyBlockUnit,
                        RemapHash& hash, const TableLog& log);

bool VerifyRemapTable(const RemapContext& ctx, int channel, const TablePageSet& pages);
bool VerifyVirtRemapTable(const RemapContext& ctx, int channel, const TablePageSet& pages);

}  // namespace tables
