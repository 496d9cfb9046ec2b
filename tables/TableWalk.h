#pragma once
// Shared steps of the table generators: the per-channel page walk that
// stops a table that would run past its page, and the tally of remap and
// reserve pairs that ends in the remap amounts.
#include <array>
#include <string>

#include "tables/TableGenerators.h"

namespace tables {

// For each channel: a fresh zeroed page with the kind's signature and a
// writer from `start`; fn(channel, writer) writes the items. A table that
// does not fit fails with a message naming the table and the channel.
template <typename Fn>
bool ForEachChannelPage(const RemapContext& ctx, TablePageSet& pages, TablePageSet::Slot slot, PageKind kind,
                        const char* table, Fn&& fn, size_t start = kSignatureSize) {
  const std::string invalid = ValidateTableSettings(ctx.settings);
  if (!invalid.empty()) {
    ctx.log.fail("%s table not built: %s\n", table, invalid.c_str());
    return false;
  }
  if (pages.pageSize != ctx.settings.pageSize) {
    ctx.log.fail("%s table not built: pages of %u bytes for a page size of %u\n", table, pages.pageSize,
                 ctx.settings.pageSize);
    return false;
  }
  for (int ch = 0; ch < ctx.settings.channels; ++ch) {
    std::span<uint8_t> page = pages.newPage(slot, ch);
    SetTablePageSignature(page, int(kind));
    PageWriter writer(page, start);
    fn(ch, writer);
    if (writer.overflowed()) {
      ctx.log.fail("%s table of channel %d does not fit in one page (%u bytes)\n", table, ch, pages.pageSize);
      return false;
    }
  }
  return true;
}

struct ReserveTally {
  int pairs = 0;
  int reserve = 0;
  std::array<int, kMaxChannels> perChannel{};

  void addReserve(int channel, int n) {
    reserve += n;
    perChannel[size_t(channel)] += n;
  }
  void storeRemap(const RemapContext& ctx, RemapAmounts& amounts) const {
    ctx.log.port("[INFO] Total Valid Remap : %d\n", pairs);
    ctx.log.port("[INFO] Total Reserve Remap : %d\n", reserve);
    amounts[Amount::Remap] = uint16_t(pairs);
    amounts[Amount::Reserve] = uint16_t(reserve);
    for (int ch = 0; ch < ctx.settings.channels; ++ch)
      amounts[Amount::ChannelReserve + size_t(ch)] = uint16_t(perChannel[size_t(ch)]);
  }
  void storeVirtual(const RemapContext& ctx, RemapAmounts& amounts) const {
    ctx.log.port("[INFO] Total Valid Virtual Remap : %d\n", pairs);
    ctx.log.port("[INFO] Total Reserve Virtual Remap : %d\n", reserve);
    amounts[Amount::Virtual] = uint16_t(pairs);
    amounts[Amount::VirtualReserve] = uint16_t(amounts[Amount::VirtualReserve] + reserve);
    for (int ch = 0; ch < ctx.settings.channels; ++ch)
      amounts[Amount::ChannelVirtualReserve + size_t(ch)] = uint16_t(perChannel[size_t(ch)]);
  }
};

// The walk both remap generators share: the quota of reserve pairs per
// plane, one page per channel in which each group (a die, or a bank of
// super dies) opens with its head pairs and lists, plane by plane, its remap
// pairs (when remapping is on) and then its reserve pairs up to the quota;
// the end pair closes the page, and the tally is stored into the amounts
// when every page fit. groups(channel, fn) calls fn(group) for each group;
// remaps(channel, group, plane, writer) and reserves(channel, group, plane,
// writer, quota) write their pairs and return how many.
template <typename Groups, typename Remaps, typename Reserves>
bool GenRemapPages(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages, uint16_t endCount,
                   Groups&& groups, Remaps&& remaps, Reserves&& reserves) {
  const TableSettings& s = ctx.settings;
  const uint16_t quota = CountRemapEntries(ctx);
  ReserveTally tally;
  const bool ok = ForEachChannelPage(ctx, pages, TablePageSet::Remap, PageKind::Remap, "Remap", [&](int ch, PageWriter& w) {
    groups(ch, [&](int group) {
      w.pair(kRemapDieHead, uint16_t(group));
      w.pair(kRemapDPair, 0);
      for (int p = 0; p < s.planes; ++p) {
        ctx.log.entry("\nC:%X B:%X P:%X\n", ch, group, p);
        w.pair(kRemapPlaneHead, uint16_t(p));
        if (s.remapEnable) tally.pairs += remaps(ch, group, p, w);
        tally.addReserve(ch, reserves(ch, group, p, w, quota));
      }
    });
    w.pair(kRemapEnd, endCount);
  });
  if (!ok) return false;
  tally.storeRemap(ctx, amounts);
  return true;
}

// The frame both virtual remap generators share: the heading line, the
// quota of reserve pairs per plane, one page per channel closed by the end
// pair, and the tally stored into the amounts when every page fit.
// fill(channel, writer, quota, tally) writes a channel's dies.
template <typename Fill>
bool GenVirtualRemapPages(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages, uint16_t endCount,
                          Fill&& fill) {
  ctx.log.port("\n===[%d] Gen Virtual Remap Table===\n", ctx.port);
  const uint16_t quota = CountRemapEntries(ctx);
  ReserveTally tally;
  const bool ok = ForEachChannelPage(ctx, pages, TablePageSet::VirtualRemap, PageKind::VirtualRemap, "Virtual remap",
                                     [&](int ch, PageWriter& w) {
                                       fill(ch, w, quota, tally);
                                       w.pair(kVirtEnd, endCount);
                                     });
  if (!ok) return false;
  tally.storeVirtual(ctx, amounts);
  return true;
}

// The frame of the early tables: the heading line and one page per channel
// whose mapped dies each open with their head word; the page ends with the
// end word. fill(channel, die, writer) writes a die's block units.
template <typename FillDie>
bool GenEarlyPagesByDie(const RemapContext& ctx, TablePageSet& pages, FillDie&& fill) {
  ctx.log.port("\n===[%d] Gen Early Table===\n", ctx.port);
  return ForEachChannelPage(ctx, pages, TablePageSet::Early, PageKind::Early, "Early", [&](int ch, PageWriter& w) {
    ForEachMappedDieOfChannel(ctx.settings, ch, [&](int die) {
      ctx.log.entry("\nC:%X B:%X\n", ch, die);
      w.word(uint16_t(kEarlyDieHead | die));
      fill(ch, die, w);
    });
    w.word(uint16_t(kEarlyEnd | ctx.settings.dieCount()));
  });
}

}  // namespace tables
