#pragma once
// Turn a settled remap context into the table pages, one page per channel:
// defect, remap, early-bad (two versions), virtual remap, system and the
// four-page partial-good table. Every generator writes inside its page: a
// table that does not fit fails with a message naming table and channel.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tables/DefectRecords.h"
#include "tables/TablePages.h"

namespace tables {

// The pages one remap run generates. Pages of channels beyond the drive's
// channel count stay empty (never generated).
struct TablePageSet {
  explicit TablePageSet(uint32_t pageSize) : pageSize(pageSize) {}
  enum Slot { Defect = 0, Remap = 4, Early = 8, System = 12, VirtualRemap = 16 };

  uint32_t pageSize;
  std::array<std::vector<uint8_t>, 20> pages;
  std::vector<uint8_t> partialGood;  // 4 pages, page i at i x pageSize

  // Empty for a channel that has no page (never generated, or not 0-3).
  std::span<uint8_t> page(Slot slot, int channel) {
    return ValidChannel(channel) ? std::span<uint8_t>(pages[size_t(slot + channel)]) : std::span<uint8_t>();
  }
  std::span<const uint8_t> page(Slot slot, int channel) const {
    return ValidChannel(channel) ? std::span<const uint8_t>(pages[size_t(slot + channel)])
                                 : std::span<const uint8_t>();
  }
  // A fresh zeroed page of the slot (channel 0-3).
  std::span<uint8_t> newPage(Slot slot, int channel);
  static bool ValidChannel(int channel) { return channel >= 0 && channel < kMaxChannels; }
};

// Twelve counters: total remap pairs, total reserve pairs, reserve pairs of
// channels 0-3, virtual pairs, virtual reserve pairs, virtual reserve pairs
// of channels 0-3.
using RemapAmounts = std::array<uint16_t, 12>;
namespace Amount {
inline constexpr size_t Remap = 0, Reserve = 1, ChannelReserve = 2;
inline constexpr size_t Virtual = 6, VirtualReserve = 7, ChannelVirtualReserve = 8;
}  // namespace Amount

// Port record figures that ScanFixSLCRegion sets and the system table reads.
struct PortTableFigures {
  uint16_t wScanBlockUnit = 0;
  uint16_t wBadCount = 0;
  uint16_t wTotalGoodBU = 0;
  uint16_t wHSPD_BLK_Qnty_Count = 0;
  uint16_t FixHSPD_BadBlkNum = 0;
  uint16_t wLogBlkUnit = 0;
};

bool GenDefectTable(const RemapContext& ctx, TablePageSet& pages);
bool GenRemapTable(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages);
bool GenEarlyTable(const RemapContext& ctx, TablePageSet& pages);
bool GenEarlyTableV2(const RemapContext& ctx, TablePageSet& pages);
bool GenVirtualRemapTable(const RemapContext& ctx, RemapAmounts& amounts, TablePageSet& pages);
bool GenSystemTable(const RemapContext& ctx, uint16_t hspdBlockCount, TablePageSet& pages);
bool GenPartialGoodTable(const RemapContext& ctx, TablePageSet& pages);

struct PartialGoodCount {
  uint16_t pages = 0;      // total / 440 + 1
  uint16_t lastPage = 0;   // records on the last page
  uint16_t total = 0;      // partly good super blocks
};
PartialGoodCount CountPartialGoodPages(const RemapContext& ctx);
bool IsPartlyGood(const TableSettings& s, const SuperBlockBadInfo& sb);
// Fills one page of records first..lastIndex (counted over the partly good
// super blocks); remaining is decreased by the records written. False when
// the records do not fit the page.
bool FillPartialGoodPage(const RemapContext& ctx, std::span<uint8_t> page, int first, int lastIndex,
                         int& remaining);

uint16_t CountRemapEntries(const RemapContext& ctx);
uint16_t CountChannelRemapEntries(const RemapContext& ctx, int channel, const RemapAmounts& amounts);
uint16_t CountChannelVirtRemapEntries(const RemapContext& ctx, int channel, const RemapAmounts& amounts);

void ScanFixSLCRegion(const RemapContext& ctx, PortTableFigures& figures);
void SortWordsAscending(std::span<uint16_t> words);

// Does any plane of the die hold a slot that is bad, given away or collided.
bool HasUnusablePlane(const TableSettings& s, const SuperBlockBadInfo& sb, int channel, int die);

// Copies the generated pages of one channel into the port's work buffer;
// a channel beyond the drive's channel count gets zeroed areas, so that no
// earlier run's page survives there. False when the buffer is too small.
bool CopyChannelPagesToWorkBuffer(const TablePageSet& pages, int channel, std::span<uint8_t> workBuf);
bool CopyPartialGoodToWorkBuffer(const TablePageSet& pages, std::span<uint8_t> workBuf);

}  // namespace tables
