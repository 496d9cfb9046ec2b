/*
 * Turns the block findings in a RemapContext into byte pages held by a TablePageSet, one page per
 * table and channel plus a four-page partial-good area. Most generators pass a lambda to a shared
 * page walker, and the lambda emits its entries through a PageWriter. The remap generators receive
 * a RemapAmounts, and the per-channel counters take their reserve figures from it, so they belong
 * after those generators. The two copy functions come last and move finished pages into the work
 * buffer.
 */
#include "tables/TableGenerators.h"

#include <algorithm>
#include <cstring>

#include "tables/BlockStateMap.h"
#include "tables/PlaneMasks.h"
#include "tables/TableWalk.h"

namespace tables {

// The slot value is the base index and the channel is added to it, so Remap (4) with channel 2 is
// pages[6]. The span points into that vector and is valid only until the vector is assigned again.
std::span<uint8_t> TablePageSet::newPage(Slot slot, int channel) {
  if (!ValidChannel(channel)) return {};
  auto& page = pages[size_t(slot + channel)];
  page.assign(pageSize, 0);
  return page;
}

// For each mapped die this writes a head item, then the entries of defects followed by those of
// extDefects, in stored order.
bool GenDefectTable(const RemapContext& ctx, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("\n===[%d] Gen Defect Table===\n", ctx.port);
  return ForEachChannelPage(ctx, pages, TablePageSet::Defect, PageKind::Defect, "Defect", [&](int ch, PageWriter& w) {
    ForEachMappedDieOfChannel(s, ch, [&](int die) {
      ctx.log.entry("\nC:%X B:%X\n", ch, die);
      w.item(kDefectDieHead, uint8_t(die), uint8_t(ch));
      for (const auto* vec : {&ctx.defects[size_t(ch)][size_t(die)], &ctx.extDefects[size_t(ch)][size_t(die)]})
        for (const MptDefRecord& d : *vec) {
          // The log line prints the converted code rather than d.bGid, so that it matches the byte
          // in the page.
          uint8_t code = ConvertGidPlaneBits(s, d.bGid);
          w.item(d.wBlockUnit, code, uint8_t(ch));
          ctx.log.entry("U#%04X GID:%02X\n", d.wBlockUnit, code);
        }
    });
    // The end item carries s.dieCount(), not the number of dies visited on this channel.
    w.item(kDefectEnd, uint8_t(s.dieCount()), uint8_t(ch));
  });
}

// Spreads what is left of a budget of 8064 pairs evenly over the planes. With 2 channels, 2 banks,
// 1 LUN and 4 planes there are 16 units; 64 remaps in use leave (8064 - 64) / 16 = 500 per plane.
uint16_t CountRemapEntries(const RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  int valid = 0, virt = 0;
  ForEachMappedDie(s, [&](int ch, int die) {
    for (int p = 0; p < s.planes; ++p) valid += int(ctx.remaps[size_t(ch)][size_t(die)][size_t(p)].size());
    virt += int(ctx.virtRemaps[size_t(ch)][size_t(die)].size());
  });
  // In super-die mode the LUNs are not multiplied in. The lower bound of 1 prevents a division by
  // zero when a setting is 0.
  const int units = std::max(1, s.channels * s.banks * (s.superDieMode() ? 1 : s.luns) * s.planes);
  // Signed, truncated toward zero, kept as 16 bits: a negative quotient
  // compares as a large unsigned quota.
  uint16_t q = uint16_t((8064 - valid - virt) / units);
  ctx.log.port("Remap Cnt = %d, VirtRemap Cnt = %d\n", valid, virt);
  ctx.log.port("Max Reserved Remap Per Plane = %d\n", q);
  return q;
}

// Supplies GenRemapPages with three callbacks: the die walk, the remaps of one plane and the
// reserves of one plane. The last two return the number of pairs handed to the writer; whether
// they fitted is tracked by the writer's own overflow flag.
bool GenRemapTable(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("\n===[%d] Gen Remap Table===\n", ctx.port);
  const auto dies = [&](int ch, auto&& fn) { ForEachMappedDieOfChannel(s, ch, fn); };
  const auto remaps = [&](int ch, int die, int p, PageWriter& w) {
    int n = 0;
    for (const RmpRecord& r : ctx.remaps[size_t(ch)][size_t(die)][size_t(p)]) {
      w.pair(r.wDefect, r.wGood);
      ctx.log.entry("DB#%04X GB#%04X\n", r.wDefect, r.wGood);
      ++n;
    }
    return n;
  };
  // Takes reserves from the front of the plane's list until the quota is used up. A quota of 0
  // writes none, and one larger than the list writes the whole list.
  const auto reserves = [&](int ch, int die, int p, PageWriter& w, uint16_t quota) {
    uint16_t used = 0;
    for (const RmpRecord& r : ctx.reserves[size_t(ch)][size_t(die)][size_t(p)]) {
      if (used >= quota) break;
      w.pair(r.wDefect, r.wGood);
      ctx.log.entry("DB#%04X GB#%04X\n", r.wDefect, r.wGood);
      ++used;
    }
    return int(used);
  };
  return GenRemapPages(ctx, amounts, pages, uint16_t(s.dieCount()), dies, remaps, reserves);
}

namespace {

void WriteUnits(const RemapContext& ctx, PageWriter& w, const std::vector<uint16_t>& units) {
  for (uint16_t u : units) {
    ctx.log.entry("U#%04X\n", u);
    w.word(u);
  }
  ctx.log.debug("CNT=%d\n", int(units.size()));
}

// A zero entry is skipped, so unit 0 cannot be added this way. Duplicates are not removed, and
// units are appended at the end, so callers sort afterwards.
void AddExtraEarlyUnits(const RemapContext& ctx, std::vector<uint16_t>& units) {
  for (uint16_t u : ctx.extraEarlyUnits)
    if (u != 0) units.push_back(u);
}

}  // namespace

// One bad plane is enough. The indexes are not checked here; channel and die must lie within
// bState.
bool HasUnusablePlane(const TableSettings& s, const SuperBlockBadInfo& sb, int ch, int die) {
  for (int p = 0; p < s.planes; ++p)
    if (CountsAsBad(sb.bState[ch][die][p])) return true;
  return false;
}

// Each die gets its own list, holding just the units that are bad on that die, whereas
// GenEarlyTableV2 lists the same units for every die. The extra units are added to each die's list
// before sorting.
bool GenEarlyTable(const RemapContext& ctx, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  return GenEarlyPagesByDie(ctx, pages, [&](int ch, int die, PageWriter& w) {
    std::vector<uint16_t> units;
    for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks)
      if (sb.wBadCnt > 0 && HasUnusablePlane(s, sb, ch, die)) units.push_back(sb.wBlockUnit);
    AddExtraEarlyUnits(ctx, units);
    SortWordsAscending(units);
    WriteUnits(ctx, w, units);
  });
}

bool GenEarlyTableV2(const RemapContext& ctx, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("\n===[%d] Gen Early Table V2===\n", ctx.port);
  // Units with at most this many bad slots are left out. With enPartialGood at 1 and a threshold
  // of 8, a count of 8 is skipped and 9 is listed; with any other enPartialGood value a single bad
  // slot is enough.
  const uint16_t threshold = s.enPartialGood == 1 ? s.rmpPartialThr : 0;
  return ForEachChannelPage(ctx, pages, TablePageSet::Early, PageKind::Early, "Early", [&](int ch, PageWriter& w) {
    std::vector<int> dies;
    ForEachMappedDieOfChannel(s, ch, [&](int die) { dies.push_back(die); });
    // Every mapped die lists the same units; only the last die's list takes
    // the extra units and is sorted. A channel without a mapped die has no
    // list to take them, so they are left out of its page.
    std::vector<uint16_t> last;
    for (size_t i = 0; i < dies.size(); ++i) {
      ctx.log.entry("\nC:%X B:%X\n", ch, dies[i]);
      // The die number is ORed into the head word, so it must fit in the bits that kEarlyDieHead
      // leaves clear.
      w.word(uint16_t(kEarlyDieHead | dies[i]));
      bool isLast = i + 1 == dies.size();
      for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks) {
        if (sb.wBadCnt <= threshold) continue;
        ctx.log.entry("U#%04X(%2d)\n", sb.wBlockUnit, sb.wBadCnt);
        if (isLast)
          last.push_back(sb.wBlockUnit);
        else
          w.word(sb.wBlockUnit);
      }
    }
    if (!dies.empty()) {
      AddExtraEarlyUnits(ctx, last);
      SortWordsAscending(last);
      // The last die's units reach the log a second time here, now sorted and with the extra
      // units.
      WriteUnits(ctx, w, last);
    }
    w.word(uint16_t(kEarlyEnd | s.dieCount()));
  });
}

// Writes per die a head pair, the virtual remaps, and then up to q reserves for each plane. The
// tally collects the pair count and the reserves per channel for the caller.
bool GenVirtualRemapTable(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  const int planes = s.planes;
  return GenVirtualRemapPages(
      ctx, amounts, pages, uint16_t(s.dieCount()), [&](int ch, PageWriter& w, uint16_t q, ReserveTally& tally) {
        ForEachMappedDieOfChannel(s, ch, [&](int die) {
          ctx.log.entry("\nC:%X B:%X\n", ch, die);
          w.pair(kVirtDieHead, uint16_t(die));
          for (const RmpRecord& r : ctx.virtRemaps[size_t(ch)][size_t(die)]) {
            w.pair(r.wDefect, r.wGood);
            // Virtual remap values already combine unit and plane as unit x planes + plane, which
            // the log takes apart again: with 4 planes, 1027 is unit 256, plane 3.
            ctx.log.entry("DB#%04X(%d) GB#%04X(%d)\n", r.wDefect / planes, r.wDefect % planes, r.wGood / planes,
                          r.wGood % planes);
            ++tally.pairs;
          }
          for (int p = 0; p < planes; ++p) {
            uint16_t used = 0;
            for (const RmpRecord& r : ctx.reserves[size_t(ch)][size_t(die)][size_t(p)]) {
              if (used >= q) break;
              // A reserve stores its good unit and plane separately, so they are combined here to
              // match the virtual remaps: unit 100 on plane 2 of 4 becomes 402. The defect word is
              // written as stored.
              w.pair(r.wDefect, uint16_t(r.wGood * planes + r.bPlane));
              ++used;
              ctx.log.entry("DB#%04X GB#%04X(%d)\n", r.wDefect, r.wGood, r.bPlane);
            }
            tally.addReserve(ch, used);
          }
        });
      });
}

namespace {

// Bad super blocks (wBadCnt > 0) per normal block unit.
std::vector<uint16_t> BadBlocksPerUnit(const RemapContext& ctx) {
  // Units at or beyond the per-die count are ignored. Several records for the same unit add up, so
  // a value may exceed 1.
  std::vector<uint16_t> perUnit(ctx.settings.blockUnitsPerDie(), 0);
  for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks)
    if (sb.wBadCnt > 0 && sb.wBlockUnit < perUnit.size()) ++perUnit[sb.wBlockUnit];
  return perUnit;
}

}  // namespace

// Lists the units that have no bad super block, between a head and an end word, then adds the
// block count to each finished page.
bool GenSystemTable(const RemapContext& ctx, uint16_t hspdBlockCount, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("\n===[%d] Gen System Table===\n", ctx.port);
  const std::vector<uint16_t> bad = BadBlocksPerUnit(ctx);
  bool ok = ForEachChannelPage(
      ctx, pages, TablePageSet::System, PageKind::System, "System",
      [&](int, PageWriter& w) {
        w.word(kSystemHead);
        // Starts at unit 1 with 4 planes, 2 with 2 planes and 4 with 1 plane; lower units are left
        // out whatever their state.
        for (uint16_t u = uint16_t(4 / s.planes); u < bad.size(); ++u)
          if (bad[u] == 0) w.word(u);
        w.word(kSystemEnd);
      },
      32);
  if (!ok) return false;
  // This must wait for success: page() gives an empty span for a page that was never generated,
  // and index 28 would then be out of range.
  for (int ch = 0; ch < s.channels; ++ch) PutWord(&pages.page(TablePageSet::System, ch)[28], hspdBlockCount);
  return true;
}

// The bad count must lie strictly between none and all slots. With 8 LUNs and 4 planes, 1 to 31
// qualify and 32 does not. Units below the first usable one never qualify.
bool IsPartlyGood(const TableSettings& s, const SuperBlockBadInfo& sb) {
  const uint16_t first = s.planes == 4 ? 1 : s.planes == 2 ? 2 : 4;
  return sb.wBlockUnit >= first && sb.wBadCnt > 0 && sb.wBadCnt < s.lunNumCount * s.planes;
}

// A total of 500 gives 2 pages with 60 records on the last. An exact multiple such as 440 also
// gives 2 pages, the last one empty, and a total of 0 gives one empty page.
PartialGoodCount CountPartialGoodPages(const RemapContext& ctx) {
  PartialGoodCount c;
  c.total = uint16_t(std::count_if(ctx.badSuperBlocks.begin(), ctx.badSuperBlocks.end(),
                                   [&](const auto& sb) { return IsPartlyGood(ctx.settings, sb); }));
  c.pages = uint16_t(c.total / kPartialGoodPerPage + 1);
  c.lastPage = uint16_t(c.total % kPartialGoodPerPage);
  if (ctx.settings.earlierEdition)
    ctx.log.debug("Total Need Partial Page Count = %d, Left Record Count=%d\n", c.pages, c.lastPage);
  else
    ctx.log.debug("Total Need Partial Page Count = %d, Left Record Count=%d Total Count=%d\n", c.pages, c.lastPage,
                  c.total);
  return c;
}

// Page layout: signature, record count at byte 16, unit and bad-count pairs from byte 32, then one
// 32-byte bitmap per record from a 64-byte boundary. The range is inclusive at both ends, and
// remaining is reduced even when the page turns out too small.
bool FillPartialGoodPage(const RemapContext& ctx, std::span<uint8_t> page, int first, int lastIndex,
                         int& remaining) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("====================Partial Good Tbl =====================\n");
  // An unused page arrives with equal indexes and nothing remaining and gets 0 records, while a
  // page with a single record also has equal indexes but still has 1 remaining. An empty last page
  // has lastIndex one below first, which also gives 0.
  int n = first == lastIndex && remaining == 0 ? 0 : std::max(0, lastIndex - first + 1);
  remaining -= n;
  const size_t bitmap = PartialGoodBitmapOffset(size_t(n));
  // For 440 records the bitmaps start at 1792 and end at 15872. Even without records the offset is
  // 64, so this check also covers the header writes below.
  if (bitmap + 32 * size_t(n) > page.size()) {
    ctx.log.fail("Partial-good page of records %d-%d does not fit in one page (%zu bytes)\n", first, lastIndex,
                 page.size());
    return false;
  }
  SetTablePageSignature(page, int(PageKind::Parameter));
  PutWord(&page[16], uint16_t(n));
  ctx.log.debug("Total Partial Good Record = %d, wBitmapOffset=%d wStartIdx=%d wEndIdx=%d\n", n, int(bitmap), first,
                lastIndex);
  // k numbers the partly good super blocks across all pages, and j numbers the records on this
  // page. The filter must stay the same as in CountPartialGoodPages, or the page ranges would no
  // longer match.
  int k = 0, j = 0;
  for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks) {
    if (!IsPartlyGood(s, sb)) continue;
    if (k >= first && k <= lastIndex && j < n) {
      PutWordPair(&page[32 + 4 * size_t(j)], sb.wBlockUnit, sb.wBadCnt);
      uint64_t map[4] = {};
      ForEachMappedDie(s, [&](int ch, int die) {
        // The die map has a stride of 4 channels per die, so channel 1, die 2 is entry 9.
        const uint8_t phys = s.dieMap[size_t(ch + 4 * die)];
        // Bits 5-6 of the physical die choose a group of 128, bits 0-1 a group of 32 and bits 2-4
        // a group of 4, one bit per plane. For 0x25 this gives 128 + 32 + 4 = 164, so plane 2 is
        // bit 166: word 2, bit 38.
        const int bit0 = (phys >> 5 & 3) * 128 + (phys & 3) * 32 + (phys >> 2 & 7) * 4;
        for (int p = 0; p < s.planes; ++p) {
          int bit = bit0 + p;
          // The map has 256 bits; a value of 2 or 3 in bits 5-6 lands beyond it and must not index
          // map.
          if (bit < 256 && CountsAsBad(sb.bState[ch][die][p])) map[bit / 64] |= uint64_t(1) << (bit % 64);
        }
      });
      uint8_t* at = &page[bitmap + 32 * size_t(j)];
      // Storing byte by byte, lowest first, keeps the page layout independent of the host's byte
      // order.
      for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 8; ++b) at[w * 8 + b] = uint8_t(map[w] >> (8 * b));
      ctx.log.port("[%03d] U#%04X(%3d) = 0x%016llX 0x%016llX 0x%016llX 0x%016llX\n", j, sb.wBlockUnit, sb.wBadCnt,
                   (unsigned long long)map[0], (unsigned long long)map[1], (unsigned long long)map[2],
                   (unsigned long long)map[3]);
      ++j;
    }
    ++k;
  }
  return true;
}

// The area is zeroed first, so with partial good switched off the result is four zero pages and
// success.
bool GenPartialGoodTable(const RemapContext& ctx, TablePageSet& pages) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("\n===[%d] Gen Partial Good Table===\n", ctx.port);
  pages.partialGood.assign(kPartialGoodPages * pages.pageSize, 0);
  if (s.enPartialGood != 0) {
    // The divisor is one bit per slot rounded up to bytes, plus 1. With 8 LUNs and 4 planes it is
    // 4 + 1 = 5, so the limit is 1433 and at most 1432 units pass.
    const int limit = 7168 / ((s.lunNumCount * s.planes + 7) / 8 + 1);
    const PartialGoodCount c = CountPartialGoodPages(ctx);
    // The earlier edition's firmware takes any count the four pages hold.
    if (!s.earlierEdition && c.total > limit - 1) {
      ctx.log.fail("Partial-good table: %d partly good block units, at most %d allowed\n", c.total, limit - 1);
      return false;
    }
    // Exactly four full pages pass: c.pages is then 5, so the loop never reaches the short-page
    // case and fills each page completely.
    if (c.total > kPartialGoodPages * kPartialGoodPerPage) {
      ctx.log.fail("Partial-good table: %d partly good block units, the four pages hold %zu\n", c.total,
                   kPartialGoodPages * kPartialGoodPerPage);
      return false;
    }
    int remaining = c.total;
    for (size_t i = 0; i < kPartialGoodPages; ++i) {
      // Pages past the needed ones keep this equal pair, which FillPartialGoodPage turns into a
      // signed page with a count of 0, as remaining is 0 by then.
      int first = 4096, lastIndex = 4096;
      if (i < c.pages) {
        first = int(kPartialGoodPerPage * i);
        // With 500 records the second page covers 440 to 499. With 440 it covers 440 to 439, which
        // is empty.
        lastIndex = i + 1 == c.pages ? first + c.lastPage - 1 : first + int(kPartialGoodPerPage) - 1;
      }
      std::span<uint8_t> page(pages.partialGood.data() + i * pages.pageSize, pages.pageSize);
      if (!FillPartialGoodPage(ctx, page, first, lastIndex, remaining)) {
        // A failure also clears the pages already filled, so no partial table is left behind.
        pages.partialGood.assign(pages.partialGood.size(), 0);
        return false;
      }
    }
  }
  ctx.log.port("\n===[%d] END Gen Partial Good Table===\n", ctx.port);
  return true;
}

namespace {

// Sums listOf over the channel's mapped dies, logs that sum, then adds the reserve and logs again.
// A channel out of range has no dies to sum, and the result is cut to 16 bits.
template <typename ListOf>
uint16_t CountChannelEntries(const RemapContext& ctx, int channel, uint16_t reserve, const char* validFmt,
                             const char* sumFmt, ListOf listOf) {
  int n = 0;
  if (channel >= 0 && channel < kMaxChannels)
    ForEachMappedDieOfChannel(ctx.settings, channel, [&](int die) { n += listOf(die); });
  ctx.log.port(validFmt, channel, n);
  n += reserve;
  ctx.log.port(sumFmt, channel, n);
  return uint16_t(n);
}

// The range check keeps a bad channel from reading a neighbouring counter or running past the
// array.
uint16_t AmountOfChannel(const RemapAmounts& amounts, size_t base, int channel) {
  return channel >= 0 && channel < kMaxChannels ? amounts[base + size_t(channel)] : 0;
}

}  // namespace

uint16_t CountChannelRemapEntries(const RemapContext& ctx, int channel, const RemapAmounts& amounts) {
  return CountChannelEntries(ctx, channel, AmountOfChannel(amounts, Amount::ChannelReserve, channel),
                             "CH:%d Valid Remap = %d\n", "CH:%d Valid + Rsvd Remap = %d\n", [&](int die) {
                               int n = 0;
                               for (int p = 0; p < ctx.settings.planes; ++p)
                                 n += int(ctx.remaps[size_t(channel)][size_t(die)][size_t(p)].size());
                               return n;
                             });
}

uint16_t CountChannelVirtRemapEntries(const RemapContext& ctx, int channel, const RemapAmounts& amounts) {
  return CountChannelEntries(ctx, channel, AmountOfChannel(amounts, Amount::ChannelVirtualReserve, channel),
                             "CH:%d Valid V-Remap = %d\n", "CH:%d Valid + Rsvd V-Remap = %d\n", [&](int die) {
                               return int(ctx.virtRemaps[size_t(channel)][size_t(die)].size());
                             });
}

// Derives the figures from the bad count per unit in separate walks. Invalid settings end it
// before anything is divided or indexed, and the figures then keep their earlier values.
void ScanFixSLCRegion(const RemapContext& ctx, PortTableFigures& f) {
  const TableSettings& s = ctx.settings;
  if (const std::string invalid = ValidateTableSettings(s); !invalid.empty()) {
    ctx.log.fail("SLC region not scanned: %s\n", invalid.c_str());
    return;
  }
  const std::vector<uint16_t> bad = BadBlocksPerUnit(ctx);
  const uint16_t perDie = s.blockUnitsPerDie();

  uint8_t good = 0;  // an 8-bit count: it wraps at 256
  for (uint16_t u = uint16_t(4 / s.planes); u < perDie; ++u) {
    if (bad[u] != 0) continue;
    ++good;
    // Records the unit at which the good count reaches fwLogBlkUnitQnty; a quantity of 0 leaves
    // wLogBlkUnit untouched.
    if (s.fwLogBlkUnitQnty != 0 && good == s.fwLogBlkUnitQnty) f.wLogBlkUnit = u;
    // Stops at the first good unit past both quantities: with 2 and 3, at the sixth. If there are
    // too few good units, wScanBlockUnit keeps the value the caller passed in.
    if (good > s.qbtQnty + s.fwLogBlkUnitQnty) {
      f.wScanBlockUnit = u;
      break;
    }
  }

  int badCount = 0;
  // This sums records rather than units, so a unit with two bad records counts twice and also
  // lowers the good total by two.
  for (uint16_t b : bad) badCount += b;
  f.wBadCount = uint16_t(badCount);
  f.wTotalGoodBU = uint16_t(perDie - f.wBadCount);

  const int need = s.hspdcFixRation + s.fwBlkQnty;
  uint16_t hspd = 0;
  int h = 0;
  for (uint16_t u = 1; u < perDie; ++u) {
    // A clean unit adds 1, a unit with one bad record adds nothing, and one with more takes some
    // away. With a need of 10 and one bad record in unit 4, the target is reached at unit 11. If
    // it is never reached, the figure is 0.
    h += 1 - bad[u];
    if (h == need) {
      hspd = u;
      break;
    }
  }

  ctx.log.debug("Scan fix bad from 0x%x to 0x%x\n", f.wScanBlockUnit, need);
  int fixed = 0;
  // Here need serves as an exclusive upper unit number. A scan unit at or beyond it gives a count
  // of 0.
  for (int u = f.wScanBlockUnit; u < need && u < perDie; ++u)
    for (int i = 0; i < bad[size_t(u)]; ++i) {
      ++fixed;
      ctx.log.debug("wCurBU=%d wFixSLCRegion_BadCount=%d\n", u, fixed);
    }

  f.wHSPD_BLK_Qnty_Count = hspd;
  f.FixHSPD_BadBlkNum = uint16_t(fixed);
  ctx.log.port("ScanBlockUnit %d\n", f.wScanBlockUnit);
  ctx.log.port("BadCount is %d\n", f.wBadCount);
  ctx.log.port("TotalGoodBU is %d\n", f.wTotalGoodBU);
  ctx.log.port("wHSPD_BLK_Qnty_Count is %d\n", f.wHSPD_BLK_Qnty_Count);
  ctx.log.port("FixHSPD_BadBlkNum is %d\n", f.FixHSPD_BadBlkNum);
  ctx.log.port("wHSPDCFixRation %d\n", s.hspdcFixRation);
  ctx.log.port("wFW_BLKQnty %d\n", s.fwBlkQnty);
}

void SortWordsAscending(std::span<uint16_t> words) { std::stable_sort(words.begin(), words.end()); }

namespace {

// A page of any size other than pageSize counts as never generated, and its target is zeroed
// instead.
bool CopyPage(std::span<const uint8_t> page, uint32_t pageSize, size_t offset, std::span<uint8_t> workBuf) {
  if (offset + pageSize > workBuf.size()) return false;
  uint8_t* to = workBuf.data() + offset;
  if (page.size() == pageSize)
    std::memcpy(to, page.data(), pageSize);
  else
    std::memset(to, 0, pageSize);
  return true;
}

}  // namespace

// Each table has its own area, with channels kWorkAreaSize apart, so a larger page would run into
// the next channel. When a later table does not fit, the earlier ones have already been copied.
bool CopyChannelPagesToWorkBuffer(const TablePageSet& pages, int channel, std::span<uint8_t> workBuf) {
  if (channel < 0 || channel >= kMaxChannels || pages.pageSize > kWorkAreaSize) return false;
  const struct {
    TablePageSet::Slot slot;
    size_t area;
  } places[] = {{TablePageSet::Defect, kWorkDefect},
                {TablePageSet::Early, kWorkEarly},
                {TablePageSet::Remap, kWorkRemap},
                {TablePageSet::VirtualRemap, kWorkVirtualRemap},
                {TablePageSet::System, kWorkSystem}};
  for (const auto& place : places)
    if (!CopyPage(pages.page(place.slot, channel), pages.pageSize, place.area + size_t(channel) * kWorkAreaSize,
                  workBuf))
      return false;
  return true;
}

// Source pages lie pageSize apart, but their targets lie kWorkAreaSize apart. Without a complete
// four-page set, all four targets are zeroed.
bool CopyPartialGoodToWorkBuffer(const TablePageSet& pages, std::span<uint8_t> workBuf) {
  if (pages.pageSize > kWorkAreaSize) return false;
  for (size_t i = 0; i < kPartialGoodPages; ++i) {
    std::span<const uint8_t> page;
    if (pages.partialGood.size() == kPartialGoodPages * pages.pageSize)
      page = std::span<const uint8_t>(pages.partialGood).subspan(i * pages.pageSize, pages.pageSize);
    if (!CopyPage(page, pages.pageSize, kWorkPartialGood + i * kWorkAreaSize, workBuf)) return false;
  }
  return true;
}

}  // namespace tables
