/*
 * Builds four kinds of table page from per-die records of defects, remaps, reserves and bad
 * superblocks. Each generator hands callbacks to a shared page frame, which opens a page per
 * channel, lets them write it and fails when the entries do not fit. Three of the tables merge the
 * mapped dies of a bank under one bank head and shift LUN 1 units by an offset, so that both LUNs
 * fit one numbering; the early table keeps a head per die. The two remap generators also count
 * their pairs, and the amounts are stored only after all pages fit.
 */
#include "tables/TwoLunGenerators.h"

#include "tables/PlaneMasks.h"
#include "tables/TableWalk.h"

namespace tables {
namespace {

// The mapped dies of bank b: b, b + banks, ... below banks x LUNs.
template <typename Fn>
void ForEachMappedDieOfBank(const TableSettings& s, int ch, int bank, Fn&& fn) {
  // Stepping by the bank count stays in one bank: with 4 banks and 8 dies, bank 1 visits dies 1
  // and 5. The second bound keeps the index inside the per-die arrays.
  for (int die = bank; die < s.dieCount() && die < kMaxDies; die += s.banks)
    if (s.isMapped(ch, die)) fn(die);
}

const char* LunTag(const TableSettings& s, int die) { return s.isLun1(die) ? "(L1)" : "(L0)"; }

}  // namespace

// With 4 banks and 2 LUNs this is 3 + 8 = 11.
int SuperDieEndCount(const TableSettings& s) { return (s.banks - 1) + s.luns * s.banks; }

bool GenDefectTableSuperDie(const RemapContext& ctx, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("\n===[%d] Gen Defect Table Super Die===\n", ctx.port);
  return ForEachChannelPage(ctx, pages, TablePageSet::Defect, PageKind::Defect, "Defect", [&](int ch, PageWriter& w) {
    for (int bank = 0; bank < s.banks; ++bank) {
      ctx.log.entry("\nC:%X B:%X\n", ch, bank);
      w.item(kDefectDieHead, uint8_t(bank), uint8_t(ch));
      ForEachMappedDieOfBank(s, ch, bank, [&](int die) {
        const uint16_t offset = s.isLun1(die) ? s.lun1Offset : 0;
        for (const MptDefRecord& d : ctx.defects[size_t(ch)][size_t(die)]) {
          uint16_t unit = uint16_t(d.wBlockUnit + offset);
          uint8_t code = ConvertGidPlaneBits(s, d.bGid);
          w.item(unit, code, uint8_t(ch));
          ctx.log.entry("%sU#%04X GID:%02X\n", LunTag(s, die), unit, code);
        }
        // The extended defects follow the die's own list in the same item format and with the same
        // offset.
        for (const MptDefRecord& d : ctx.extDefects[size_t(ch)][size_t(die)]) {
          uint16_t unit = uint16_t(d.wBlockUnit + offset);
          uint8_t code = ConvertGidPlaneBits(s, d.bGid);
          w.item(unit, code, uint8_t(ch));
          ctx.log.entry("U#%04X GID:%02X\n", unit, code);
        }
      });
    }
    w.item(kDefectEnd, uint8_t(SuperDieEndCount(s)), uint8_t(ch));
  });
}

bool GenRemapTableSuperDie(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("\n===[%d] Gen Remap Table Super Die===\n", ctx.port);
  // The channel is ignored: a bank with no mapped die on it still gets its head pairs.
  const auto banks = [&](int, auto&& fn) {
    for (int bank = 0; bank < s.banks; ++bank) fn(bank);
  };
  // The returned count goes into the tally of valid pairs, so it must match the pairs written.
  const auto remaps = [&](int ch, int bank, int p, PageWriter& w) {
    int n = 0;
    ForEachMappedDieOfBank(s, ch, bank, [&](int die) {
      const uint16_t offset = s.isLun1(die) ? s.lun1Offset : 0;
      for (const RmpRecord& r : ctx.remaps[size_t(ch)][size_t(die)][size_t(p)]) {
        uint16_t bad = uint16_t(r.wDefect + offset), good = uint16_t(r.wGood + offset);
        w.pair(bad, good);
        ctx.log.entry("%sDB#%04X GB#%04X\n", LunTag(s, die), bad, good);
        ++n;
      }
    });
    return n;
  };
  // The quota of a plane is shared by the LUNs of the bank.
  const auto reserves = [&](int ch, int bank, int p, PageWriter& w, uint16_t quota) {
    uint16_t used = 0;
    ForEachMappedDieOfBank(s, ch, bank, [&](int die) {
      const uint16_t offset = s.isLun1(die) ? s.lun1Offset : 0;
      for (const RmpRecord& r : ctx.reserves[size_t(ch)][size_t(die)][size_t(p)]) {
        // Leaves only this die's list, but the count carries over to the next die. With a quota of
        // 10, a first die that fills 7 leaves 3 for the second.
        if (used >= quota) break;
        uint16_t good = uint16_t(r.wGood + offset);
        w.pair(r.wDefect, good);
        ctx.log.entry("%sDB#%04X GB#%04X\n", LunTag(s, die), r.wDefect, good);
        ++used;
      }
    });
    return int(used);
  };
  return GenRemapPages(ctx, amounts, pages, uint16_t(SuperDieEndCount(s)), banks, remaps, reserves);
}

bool GenEarlyTableSuperDie(const RemapContext& ctx, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  return GenEarlyPagesByDie(ctx, pages, [&](int ch, int die, PageWriter& w) {
    const bool lun1 = s.isLun1(die);
    // Unlike the other tables, the shift here is the block units of a die, not the LUN 1 offset.
    const uint16_t offset = lun1 ? s.blockUnitsPerDie() : 0;
    for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks) {
      // The LUN's own bad count is tested first, so a superblock bad only in the other LUN is
      // skipped before the planes of this die are looked at.
      if ((lun1 ? sb.wLun1BadCnt : sb.wLun0BadCnt) == 0) continue;
      if (!HasUnusablePlane(s, sb, ch, die)) continue;
      uint16_t unit = uint16_t(sb.wBlockUnit + offset);
      w.word(unit);
      ctx.log.entry("%sU#%04X\n", LunTag(s, die), unit);
    }
  });
}

bool GenVirtualRemapTableSuperDie(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  const int planes = s.planes;
  return GenVirtualRemapPages(
      ctx, amounts, pages, uint16_t(SuperDieEndCount(s)), [&](int ch, PageWriter& w, uint16_t q, ReserveTally& tally) {
        for (int bank = 0; bank < s.banks; ++bank) {
          ctx.log.entry("\nC:%X B:%X\n", ch, bank);
          w.pair(kVirtDieHead, uint16_t(bank));
          ForEachMappedDieOfBank(s, ch, bank, [&](int die) {
            // Virtual units count planes within blocks, block x planes + plane, so the offset is
            // scaled too. With 4 planes and an offset of 2048, unit 43 (block 10, plane 3) becomes
            // 8235, which is block 2058, still plane 3.
            const uint16_t offset = s.isLun1(die) ? uint16_t(s.lun1Offset * planes) : 0;
            for (const RmpRecord& r : ctx.virtRemaps[size_t(ch)][size_t(die)]) {
              uint16_t bad = uint16_t(r.wDefect + offset), good = uint16_t(r.wGood + offset);
              w.pair(bad, good);
              ctx.log.entry("%sDB#%04X(%d) GB#%04X(%d)\n", LunTag(s, die), bad / planes, bad % planes,
                            good / planes, good % planes);
              ++tally.pairs;
            }
          });
          // Reserves come after all remap pairs of the bank, grouped by plane, and each plane
          // starts a new quota that the bank's dies share.
          for (int p = 0; p < planes; ++p) {
            uint16_t used = 0;
            ForEachMappedDieOfBank(s, ch, bank, [&](int die) {
              const uint16_t offset = s.isLun1(die) ? s.lun1Offset : 0;
              for (const RmpRecord& r : ctx.reserves[size_t(ch)][size_t(die)][size_t(p)]) {
                if (used >= q) break;
                // Reserve records hold a plain block unit, so the offset is added before the
                // scaling: block 10 on plane 3 of 4 gives 43 in LUN 0.
                w.pair(r.wDefect, uint16_t((offset + r.wGood) * planes + r.bPlane));
                ctx.log.entry("%sDB#%04X GB#%04X(%d)\n", LunTag(s, die), r.wDefect, uint16_t(r.wGood + offset),
                              r.bPlane);
                ++used;
              }
            });
            tally.addReserve(ch, used);
          }
        }
      });
}

}  // namespace tables
