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

}  // namespace tables
