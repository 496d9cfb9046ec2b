/*
 * Guards remap pairs twice: while they are being chosen and again once the table pages are built.
 * For a proposed pair, a key is packed from channel, chip enable, LUN bit and block, and the pair
 * is admitted if one of its two buckets has room. The fill levels live in the caller's counter
 * array, so one run must pass the same array to successive calls. The later check walks a finished
 * page, tracks its die and plane markers, and counts the uses of each replacement block. One
 * walker serves both page kinds, steered by a rule set.
 */
#include "tables/RemapVerify.h"

#include <algorithm>
#include <vector>

namespace tables {

namespace {

struct HashInput {
  uint32_t ce;
  uint16_t blk;
  uint32_t lun;
  uint32_t key;
};

HashInput MakeHashInput(const TableSettings& s, int channel, int die, int plane, uint16_t keyBlockUnit) {
  HashInput in{};
  in.ce = s.fwBankSet[size_t(die % std::max<int>(1, s.banks)) % s.fwBankSet.size()];
  in.blk = uint16_t(keyBlockUnit * s.planes + plane);
  if (s.superDieMode()) {
    in.lun = keyBlockUnit > s.lun1Offset ? 1 : 0;
  } else if (s.lun1Offset != 0 && die >= s.banks) {
    // Die modulo banks gives both LUNs the same chip enable: with 4 banks, dies 1 and 5 share one.
    // The shifted block and the LUN bit keep their keys apart.
    in.blk = uint16_t(in.blk + s.lun1Offset * s.planes);
    in.lun = 1;
  }
  // Bits 0-13 hold the low block bits, 14-16 the channel, 17-20 the chip enable, 21 the LUN and
  // 24-25 the top two block bits.
  in.key = uint32_t((in.blk >> 14) & 3) << 24 | in.lun << 21 | (in.ce << 3 | uint32_t(channel)) << 14 |
           (in.blk & 0x3FFFu);
  // Leaves bit 23 clear, because VerifyRemapEntries sets that bit to derive the second bucket.
  in.key &= 0x37FFFFF;
  return in;
}

}  // namespace

uint32_t RemapHashKey(const TableSettings& s, int channel, int die, int plane, uint16_t keyBlockUnit) {
  return MakeHashInput(s, channel, die, plane, keyBlockUnit).key;
}

// Folds bits 13-25 onto the low bits. Key 0x4005 (channel 1, chip enable 0, block 5) gives 2 ^ 5 =
// bucket 7; with bit 23 set the same key gives 0x407, so a pair's two buckets always differ by
// 0x400.
uint16_t RemapHashBucket(uint32_t key) { return uint16_t((((key & 0x3FFE000) >> 13) ^ (key & 0x1FFF)) & 0x7FF); }

bool VerifyRemapEntries(const TableSettings& s, int channel, int die, int plane, uint16_t keyBlockUnit,
                        RemapHash& hash, const TableLog& log) {
  if (keyBlockUnit == 0xFFFF) return true;
  constexpr uint8_t kBucketEntries = 4;
  const HashInput in = MakeHashInput(s, channel, die, plane, keyBlockUnit);
  const uint16_t first = RemapHashBucket(in.key), second = RemapHashBucket(in.key | 0x800000);
  for (uint16_t bucket : {first, second})
    if (hash[bucket] < kBucketEntries) {
      ++hash[bucket];
      return true;
    }
  // The refused pair is counted too; the counter stops at 255 so that it
  // can never wrap round and admit pairs again.
  if (hash[second] < 0xFF) ++hash[second];
  log.debug("=====================================================\n");
  log.debug("Fail: CH=%x, CE=%x, DIE=%x, BLK=%2x, Entry=%4d (%d) \n", channel, in.ce, in.lun, in.blk, second,
            hash[second]);
  return false;
}

namespace {

// What differs between the two page kinds, so that VerifyPage can read both with one loop.
struct VerifyRules {
  PageKind kind;
  TablePageSet::Slot slot;
  uint16_t dieHead, end, planeHead, dPair;  // 0 when the page has no such marker
  bool blocks;                              // pairs are block numbers, not block units
  const char* header;
  const char* overRange;
  const char* collision;
};

const VerifyRules kRemapRules{PageKind::Remap,
                              TablePageSet::Remap,
                              kRemapDieHead,
                              kRemapEnd,
                              kRemapPlaneHead,
                              kRemapDPair,
                              false,
                              "\n===[%d] Verify RMP TBL C%d===\n",
                              "RemapBlock over block unit number!! 0x%04X > 0x%04X\n",
                              "ReMap Collison! Ch %d, Bank %d, , Block 0x%.4X\n"};
const VerifyRules kVirtRules{PageKind::VirtualRemap,
                             TablePageSet::VirtualRemap,
                             kVirtDieHead,
                             kVirtEnd,
                             0,
                             0,
                             true,
                             "\n===[%d] Verify V-RMP TBL C%d ===\n",
                             "######### - VRemapBlock over block number!!\n",
                             "######### - VReMap Collison! Ch %d, Bank %d, Block 0x%.4X\n"};

bool VerifyPage(const RemapContext& ctx, int channel, const TablePageSet& pages, const VerifyRules& rules) {
  const TableSettings& s = ctx.settings;
  ctx.log.port(rules.header, ctx.port, channel);
  if (channel < 0 || channel >= s.channels || channel >= kMaxChannels) {
    ctx.log.fail("Remap check: channel %d has no page\n", channel);
    return false;
  }
  std::span<const uint8_t> page = pages.page(rules.slot, channel);
  const uint32_t total = s.blocksPerDie();
  const uint32_t scale = rules.blocks ? s.planes : 1;
  const uint32_t lun1Limit = (uint32_t(s.blockUnitsPerDie()) + s.extendedBlocks) * scale;
  const uint32_t lun1Shift = uint32_t(s.lun1Offset) * scale;
  // One use counter per block for each possible die, laid out die after die.
  std::vector<uint16_t> counts(size_t(kMaxDies) * total, 0);

  bool ok = true, ended = false;
  int die = 0, plane = 0;
  for (size_t at = kSignatureSize; at + 4 <= page.size(); at += 4) {
    const uint16_t first = GetWord(&page[at]), second = GetWord(&page[at + 2]);
    if (first == rules.end) {
      ended = true;
      break;
    }
    if (first == rules.dieHead) {
      die = second;
      continue;
    }
    // The zero test matters: without it, a pair whose first word is 0 would be taken for a marker
    // on pages that have none.
    if (rules.planeHead && first == rules.planeHead) {
      plane = second;
      continue;
    }
    if (rules.dPair && first == rules.dPair) continue;
    if (first == kReserveMark) continue;
    int b = die;
    uint32_t good = second;
    // In super-die mode a number above the first LUN's range belongs to the second LUN, which is
    // counted as die + banks.
    if (s.superDieMode() && good > lun1Limit) {
      good -= lun1Shift;
      b += s.banks;
    }
    // Block units are spread over their planes: unit 100 on plane 1 of 2 becomes block 201.
    const uint32_t index = rules.blocks ? good : good * s.planes + uint32_t(plane);
    if (index >= total) {
      if (rules.blocks)
        ctx.log.port("%s", rules.overRange);
      else
        ctx.log.port(rules.overRange, unsigned(good), total);
      ok = false;
      continue;
    }
    if (b < 0 || b >= kMaxDies) {
      ctx.log.fail("Remap check: die index %d of channel %d out of range\n", b, channel);
      ok = false;
      continue;
    }
    uint16_t& c = counts[size_t(b) * total + index];
    // Stops at 0xFFFF so that a heavily repeated block cannot wrap to a count that looks unique.
    if (c < 0xFFFF) ++c;
  }
  if (!ended) {
    ctx.log.fail("Remap check: the page of channel %d has no end marker\n", channel);
    ok = false;
  }
  // Runs after the whole page is read, so a block shared by several pairs is reported once.
  for (int b = 0; b < kMaxDies; ++b)
    for (uint32_t i = 0; i < total; ++i)
      if (counts[size_t(b) * total + i] > 1) {
        ctx.log.port(rules.collision, channel, b, i);
        ok = false;
      }
  return ok;
}

}  // namespace

bool VerifyRemapTable(const RemapContext& ctx, int channel, const TablePageSet& pages) {
  return VerifyPage(ctx, channel, pages, kRemapRules);
}

bool VerifyVirtRemapTable(const RemapContext& ctx, int channel, const TablePageSet& pages) {
  return VerifyPage(ctx, channel, pages, kVirtRules);
}

}  // namespace tables
