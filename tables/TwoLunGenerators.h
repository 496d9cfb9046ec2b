#pragma once
// The two-LUN (super-die) variants: defect, remap and virtual remap tables
// organised by bank, LUN 1 block units numbered after LUN 0's; the early
// table per die with LUN 1 units after the block units of a die.
#include "tables/TableGenerators.h"

namespace tables {

bool GenDefectTableSuperDie(const RemapContext& ctx, TablePageSet& pages);
bool GenRemapTableSuperDie(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages);
bool GenEarlyTableSuperDie(const RemapContext& ctx, TablePageSet& pages);
bool GenVirtualRemapTableSuperDie(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages);

// The end-item count of the two-LUN pages: (banks - 1) + LUNs x banks.
int SuperDieEndCount(const TableSettings& s);

}  // namespace tables
