/*
 * Turns the raw list of bad-block words into the defect vectors and super-block summaries of a
 * remap context. Functions on the raw list merge records, remove those of unmapped dies and add
 * bad records towards a per-plane minimum. BuildDefectVectors then splits the list into normal and
 * extended block units, and BuildSuperBlockBadInfo and InitExtSBUInfo derive slot states from
 * those vectors, so they must come after it. These build steps append to the context without
 * clearing it first.
 */
#include "tables/DefectRecords.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace tables {
namespace {

// Keeps the non-zero words of the first n in order, zeros after them.
void Compact(RecordList list, size_t n) {
  // Only the first n words move: {A, 0, B} becomes {A, B, 0}. The tail must be zeroed, or
  // CountRecords would run on into stale words.
  auto end = std::remove(list.begin(), list.begin() + ptrdiff_t(n), 0u);
  std::fill(end, list.begin() + ptrdiff_t(n), 0u);
}

bool SameUnit(uint32_t a, uint32_t b) {
  return (a & GdpDefectRec::kSameUnitMask) == (b & GdpDefectRec::kSameUnitMask);
}

uint32_t UnitKey(int channel, int die, uint16_t blockUnit) {
  return uint32_t(GdpDefectRec::ChBank(channel, die)) << 16 | blockUnit;
}

}  // namespace

size_t CountRecords(std::span<const uint32_t> list) {
  size_t n = 0;
  while (n < list.size() && list[n] != 0) ++n;
  return n;
}

void MergeDuplicateRecords(RecordList list) {
  // The count is 16-bit, as the list of one page never holds more.
  size_t n = std::min<size_t>(CountRecords(list), 0xFFFF);
  for (size_t j = 0; j + 1 < n; ++j) {
    for (size_t k = j + 1; k < n; ++k) {
      if (list[j] == list[k]) {
        list[k] = 0;
      } else if (list[j] != 0 && list[k] != 0 && SameUnit(list[j], list[k])) {
        // A set bit means a good plane, so the AND keeps a plane bad if either record says so.
        // 0x420E0010 and 0x420D0010 become 0x420C0010, with planes 0 and 1 bad. The flag bits of
        // bGid likewise survive only when both records carry them.
        list[j] &= list[k];
        list[k] = 0;
      }
    }
  }
  Compact(list, n);
}

void RemoveRecordsOfDie(RecordList list, uint8_t chBank) {
  size_t n = CountRecords(list);
  for (size_t i = 0; i < n; ++i)
    if (GdpDefectRec{list[i]}.chBank() == chBank) list[i] = 0;
  Compact(list, n);
}

void RemoveUnmappedDieRecords(RecordList list, std::span<const uint8_t, 32> dieList,
                              std::span<const uint8_t, 32> bankChRemap, int luns, int lun1BankOffset,
                              TableLog& log) {
  for (int i = 0; i < 32; ++i) {
    uint8_t die = dieList[size_t(i)];
    if (die == 0xFF) continue;
    // The index gives the channel and bank whose records go, while the value is only what is
    // looked up in bankChRemap. Index 11 is channel 1, bank 3, so records with top byte 0x43 are
    // removed.
    if (std::find(bankChRemap.begin(), bankChRemap.end(), die) != bankChRemap.end()) continue;
    int ch = i / 8, bank = i % 8;
    log.debug("REM C:%d B:%d Bad List\n", ch, bank);
    RemoveRecordsOfDie(list, uint8_t(ch << 6 | bank));
    if (luns > 1) {
      log.debug("REM LUN1 C:%d B:%d  Bad List\n", ch, lun1BankOffset + bank);
      RemoveRecordsOfDie(list, uint8_t(ch << 6 | ((lun1BankOffset + bank) & 0x3F)));
    }
  }
}

bool InsertPlaneBadRecord(const TableSettings& s, RecordList list, TableLog& log) {
  if (s.perPlaneBad == 0) return true;
  // Merging first leaves one record per die and block unit, so the loop below counts no bad plane
  // twice.
  MergeDuplicateRecords(list);
  size_t n = CountRecords(list);

  // Bad planes per (channel, die, block unit) and bad units per plane.
  std::unordered_map<uint32_t, uint8_t> badPlanes;
  PerPlane<int> count{};
  const uint8_t all = s.allPlaneMask();
  for (size_t i = 0; i < n; ++i) {
    GdpDefectRec r{list[i]};
    uint8_t bad = uint8_t(~r.gid() & all);
    badPlanes[UnitKey(r.channel(), r.die(), r.blockUnit())] |= bad;
    if (r.die() >= kMaxDies) continue;
    for (int p = 0; p < s.planes; ++p)
      if (bad >> p & 1) ++count[size_t(r.channel())][size_t(r.die())][size_t(p)];
  }
  ForEachMappedDie(s, [&](int ch, int die) {
    for (int p = 0; p < s.planes; ++p)
      log.debug("C:%d B:%d P:%d BB_CNT= %d\n", ch, die, p, count[size_t(ch)][size_t(die)][size_t(p)]);
  });

  bool fits = true;
  // Units are taken from the top down and never below 4, with at most one new bad block per plane
  // in each unit, until the counts reach perPlaneBad or the units run out.
  for (int bu = int(s.totalBlockUnits()) - 1; bu >= 4 && fits; --bu) {
    ForEachMappedDie(s, [&](int ch, int die) {
      for (int p = 0; p < s.planes && fits; ++p) {
        int& planeCount = count[size_t(ch)][size_t(die)][size_t(p)];
        if (planeCount >= s.perPlaneBad) continue;
        uint8_t& bad = badPlanes[UnitKey(ch, die, uint16_t(bu))];
        if (bad >> p & 1) continue;
        if (n + 1 >= list.size()) {  // the grown list and its zero word
          log.fail("Per-plane bad records do not fit the record buffer (%zu words)\n", list.size());
          fits = false;
          return;
        }
        // Clears just this plane's bit and sets the inserted flag: with a plane mask of 0x0F,
        // plane 1 gives 0x8D.
        uint8_t gid = uint8_t((all & ~(1u << p)) | GdpDefectRec::kInserted);
        GdpDefectRec rec = GdpDefectRec::Make(ch, die, uint16_t(bu), gid);
        list[n++] = rec.raw;
        list[n] = 0;
        bad |= uint8_t(1u << p);
        ++planeCount;
        log.debug("INS CHBK=%X, BU=%04X, PL:%X\n", rec.chBank(), bu, gid);
      }
    });
  }
  // A unit may now have a separate record for each inserted plane; merging folds them into one, so
  // bGid 0x8E and 0x8D become 0x8C.
  MergeDuplicateRecords(list);
  return fits;
}

void BuildDefectVectors(RemapContext& ctx, std::span<const uint32_t> list) {
  const TableSettings& s = ctx.settings;
  const uint16_t perDie = s.blockUnitsPerDie(), total = s.totalBlockUnits();
  size_t n = CountRecords(list);
  // Ascending by block unit, records of one block unit in list order.
  std::vector<uint32_t> ordered(list.begin(), list.begin() + ptrdiff_t(n));
  std::stable_sort(ordered.begin(), ordered.end(), [](uint32_t a, uint32_t b) {
    return GdpDefectRec{a}.blockUnit() < GdpDefectRec{b}.blockUnit();
  });
  for (uint32_t word : ordered) {
    GdpDefectRec r{word};
    // Units past the last one and dies beyond the arrays are skipped, as the die indexes the
    // vectors just below.
    if (r.blockUnit() >= total || r.die() >= kMaxDies) continue;
    MptDefRecord rec{r.blockUnit(), r.gid(), r.chBank(), 0, 0};
    auto& vectors = r.blockUnit() < perDie ? ctx.defects : ctx.extDefects;
    vectors[size_t(r.channel())][size_t(r.die())].push_back(rec);
  }
}

namespace {

// One super block per block unit in [first, last) of the chosen vectors;
// every = false keeps only units that have an entry on some mapped die.
void BuildSuperBlocks(RemapContext& ctx, const PerDie<std::vector<MptDefRecord>>& vectors, uint16_t first,
                      uint16_t last, bool every, std::vector<SuperBlockBadInfo>& out) {
  const TableSettings& s = ctx.settings;
  if (last <= first) return;
  std::vector<SuperBlockBadInfo> blocks(last - first);
  std::vector<bool> seen(last - first, every);
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].wBlockUnit = uint16_t(first + i);
    // Each state is one byte, so this marks every slot good, unmapped dies included; the defects
    // below then overwrite theirs.
    std::memset(blocks[i].bState, 1, sizeof blocks[i].bState);
  }
  ForEachMappedDie(s, [&](int ch, int die) {
    for (const MptDefRecord& d : vectors[size_t(ch)][size_t(die)]) {
      if (d.wBlockUnit < first || d.wBlockUnit >= last) continue;
      SuperBlockBadInfo& sb = blocks[d.wBlockUnit - first];
      seen[d.wBlockUnit - first] = true;
      for (int p = 0; p < s.planes; ++p) {
        if (d.bGid >> p & 1) continue;
        sb.bState[ch][die][p] = 0;
        // The count goes up per entry, so two entries for one unit and die would count a shared
        // bad plane twice. The raw list has to be merged before the vectors are built.
        ++sb.wBadCnt;
        if (s.superDieMode()) ++(s.isLun1(die) ? sb.wLun1BadCnt : sb.wLun0BadCnt);
      }
    }
  });
  for (size_t i = 0; i < blocks.size(); ++i)
    if (seen[i]) out.push_back(blocks[i]);
}

}  // namespace

void BuildSuperBlockBadInfo(RemapContext& ctx) {
  BuildSuperBlocks(ctx, ctx.defects, 0, ctx.settings.blockUnitsPerDie(), false, ctx.badSuperBlocks);
}

void InitExtSBUInfo(RemapContext& ctx) {
  ctx.log.port("Init Ext SBU Info\n");
  BuildSuperBlocks(ctx, ctx.extDefects, ctx.settings.blockUnitsPerDie(), ctx.settings.totalBlockUnits(), true,
                   ctx.extSuperBlocks);
}

void SortSuperBlocksByBadCount(std::vector<SuperBlockBadInfo>& blocks) {
  // Units with equal counts keep their former order. The sort reads the stored wBadCnt, so recount
  // after changing any slot state.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.wBadCnt < b.wBadCnt; });
}

void SortSuperBlocksByBlockUnit(std::vector<SuperBlockBadInfo>& blocks) {
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.wBlockUnit < b.wBlockUnit; });
}

namespace {
void SortByDefect(std::vector<RmpRecord>& list) {
  // The stable sort keeps records with the same wDefect in order, so the lookups that return the
  // first match still find the same one.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.wDefect < b.wDefect; });
}
}  // namespace

void SortRemapListsByDefect(RemapContext& ctx) {
  for (auto& ch : ctx.remaps)
    for (auto& die : ch)
      for (auto& list : die) SortByDefect(list);
}

void SortVirtualRemapListsByDefect(RemapContext& ctx) {
  for (auto& ch : ctx.virtRemaps)
    for (auto& list : ch) SortByDefect(list);
}

uint8_t LoaderBlockPlaneBits(uint16_t loaderBlock0, uint16_t loaderBlock1) {
  uint8_t bits = 0;
  // Loader blocks 1 and 2 give 0x06; two equal numbers set a single bit.
  for (uint16_t block : {loaderBlock0, loaderBlock1})
    if (block < 8) bits |= uint8_t(1u << block);
  return bits;
}

}  // namespace tables
