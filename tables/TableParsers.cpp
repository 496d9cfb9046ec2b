/*
 * Decodes the table pages of each channel into the remap, virtual remap and defect lists of a
 * RemapContext, and into a zero-terminated list of packed bad-block records. A page is cut out of
 * the buffer, checked for its signature and walked in word pairs; head items change the current
 * die, bank or plane, and other pairs go to a callback. The context lists are output for the first
 * parsers and input for the later-bad ones, which look units up in them, so remap and defect pages
 * must be parsed first. The two-LUN forms turn bank and unit numbers into die indexes and per-LUN
 * units before storing them.
 */
#include "tables/TableParsers.h"

#include <algorithm>

#include "tables/BlockStateMap.h"
#include "tables/PlaneMasks.h"
#include "tables/TablePages.h"

namespace tables {
namespace {

constexpr uint16_t kDefectUnitTag = 0xDD00;

// Page `index` of the buffer, or empty when the buffer does not hold it whole.
std::span<const uint8_t> PageAt(std::span<const uint8_t> pages, uint32_t pageSize, int index) {
  const size_t at = size_t(index) * pageSize;
  // Sizes below 16 are refused as well, so a page that comes back can hold a whole signature.
  if (pageSize < kSignatureSize || at + pageSize > pages.size()) return {};
  return pages.subspan(at, pageSize);
}

// Pairs of words from byte 16 up to the end mark; fn(first, second) gets
// every other pair. A page without its end mark ends at its last whole pair.
template <typename Fn>
void WalkPairs(const RemapContext& ctx, std::span<const uint8_t> page, uint16_t endMark, Fn&& fn) {
  // The bound covers a whole pair: a 64-byte page yields at most 12 pairs, at bytes 16 to 60.
  for (size_t at = kSignatureSize; at + 4 <= page.size(); at += 4) {
    const uint16_t first = GetWord(&page[at]), second = GetWord(&page[at + 2]);
    // Only the first word can end the walk; the same value in the second word is data.
    if (first == endMark) return;
    fn(first, second);
  }
  ctx.log.debug("Table page without its end mark %04X: read up to the page end\n", endMark);
}

// 0xDDDD is deliberately not in this test: such pairs must reach the lists, because
// ParseLaterBadInRemapTable looks for that mark in wDefect.
bool IsNoRemap(uint16_t first) { return first == kReserveMark || first == kNoRemapMark; }

// Die and plane come from page bytes and can be as high as 255, so they are checked here before
// they index the fixed-size lists.
bool HasLists(int channel, int die, int plane = 0) {
  return channel >= 0 && channel < kMaxChannels && die >= 0 && die < kMaxDies && plane >= 0 && plane < kMaxPlanes;
}

// Pairs outside the lists are dropped without a message. The record takes the good unit first, the
// reverse of the parameter order.
void AddRemap(RemapContext& ctx, int ch, int die, int plane, uint16_t defect, uint16_t good) {
  if (!HasLists(ch, die, plane)) return;
  ctx.remaps[size_t(ch)][size_t(die)][size_t(plane)].push_back(
      {good, defect, GdpDefectRec::ChBank(ch, die), uint8_t(plane)});
}

// Virtual numbers count blocks across the planes, so the plane is the remainder: with 4 planes,
// defect 0x0103 (259) lies on plane 3. The number itself is stored whole.
void AddVirtRemap(RemapContext& ctx, int ch, int die, uint16_t defect, uint16_t good) {
  if (!HasLists(ch, die)) return;
  const uint8_t plane = ctx.settings.planes ? uint8_t(defect % ctx.settings.planes) : 0;
  ctx.virtRemaps[size_t(ch)][size_t(die)].push_back({good, defect, GdpDefectRec::ChBank(ch, die), plane});
}

// A die without lists loses only its context entry; the callers put the packed record in the
// record list independently of this check.
void AddDefect(RemapContext& ctx, int ch, int die, const MptDefRecord& rec) {
  if (HasLists(ch, die)) ctx.defects[size_t(ch)][size_t(die)].push_back(rec);
}

// Appends records after those already in the list, keeping its zero word.
class ListAppender {
 public:
  ListAppender(RecordList list, ParseCount& count) : list_(list), n_(CountRecords(list)), count_(count) {}
  void put(uint32_t record) {
    // One word stays reserved for the terminator, so a list of 8 words takes 7 records. Once full,
    // later records are dropped and listFull stays set.
    if (n_ + 1 >= list_.size()) {
      count_.listFull = true;
      return;
    }
    list_[n_++] = record;
    list_[n_] = 0;
    ++count_.added;
  }

 private:
  RecordList list_;
  size_t n_;
  ParseCount& count_;
};

// A merge changes an existing record and adds none, so it leaves the count alone.
void Count(ParseCount& count, AddResult result) {
  if (result == AddResult::Appended) ++count.added;
  if (result == AddResult::ListFull) count.listFull = true;
}

void ReportFull(const RemapContext& ctx, const ParseCount& count, const char* table) {
  if (count.listFull)
    ctx.log.fail("%s: the record list is full, %u records added and the rest left out\n", table, count.added);
}

// The later-bad record of one plane of a block unit.
uint32_t LaterBadRecord(const TableSettings& s, uint8_t chBank, int plane, uint16_t unit) {
  // A set plane bit means good and a cleared one bad: from an all-plane mask of 0x0F, plane 2
  // leaves 0x0B before the later-bad flag is added. A plane outside 0 to 7 clears nothing, which
  // also keeps the shift in range.
  const uint8_t clear = plane >= 0 && plane < 8 ? uint8_t(1u << plane) : 0;
  const uint8_t gid = uint8_t((GetAllPlaneMask(s) & ~clear) | GdpDefectRec::kLaterBad);
  return uint32_t(chBank) << 24 | uint32_t(gid) << 16 | unit;
}

uint8_t DefectGid(const TableSettings& s, uint8_t code) {
  return uint8_t(ConvertPlaneType(s, code & 0x0F) | GdpDefectRec::kInherited);
}

}  // namespace

namespace {

// The remap walk of every channel page: heads set the die (or bank), D and
// plane, which carry over from page to page; fn(channel, die, plane, first,
// second) places every remap pair.
template <typename Fn>
void WalkRemapPages(std::span<const uint8_t> pages, RemapContext& ctx, Fn&& fn) {
  const TableSettings& s = ctx.settings;
  // Pairs that come before any head land on die 0, plane 0. The D value is used only in the log
  // line.
  int die = 0, d = 0, plane = 0;
  for (int ch = 0; ch < s.channels; ++ch) {
    auto page = PageAt(pages, s.pageSize, ch);
    // A channel whose page is missing or has another signature is skipped, and the next page
    // continues with the die and plane reached so far.
    if (page.empty() || !HasSignature(page, SignatureOf(PageKind::Remap))) continue;
    WalkPairs(ctx, page, kRemapEnd, [&](uint16_t first, uint16_t second) {
      if (first == kRemapPlaneHead) {
        plane = second & 0xFF;
        // Printed at the plane head, so it shows the die and D heads that came before it.
        ctx.log.port("\nC:%d B:%d D:%d P:%d\n", ch, die, d, plane);
      } else if (first == kRemapDieHead) {
        die = second & 0xFF;
      } else if (first == kRemapDPair) {
        d = second & 0xFF;
      } else if (!IsNoRemap(first)) {
        fn(ch, die, plane, first, second);
      }
    });
  }
}

}  // namespace

// The first word of a pair is the defect unit and the second the good unit that replaces it.
// Records are appended to what the context already holds.
void ParseExistRemapTable(std::span<const uint8_t> pages, RemapContext& ctx) {
  ctx.log.port("Parse Exist Remap Table\n");
  WalkRemapPages(pages, ctx, [&](int ch, int die, int plane, uint16_t first, uint16_t second) {
    ctx.log.port("DB#%04X GB#%04X\n", first, second);
    AddRemap(ctx, ch, die, plane, first, second);
  });
}

namespace {

// The virtual remap walk: "\nCH:%d\n" for every channel, 0xABCD sets the
// die (or bank); fn(channel, die, first, second) places every pair.
template <typename Fn>
void WalkVirtRemapPages(std::span<const uint8_t> pages, RemapContext& ctx, Fn&& fn) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("Parse Exist Virt Remap Table\n");
  int die = 0;
  for (int ch = 0; ch < s.channels; ++ch) {
    ctx.log.port("\nCH:%d\n", ch);
    auto page = PageAt(pages, s.pageSize, ch);
    if (page.empty() || !HasSignature(page, SignatureOf(PageKind::VirtualRemap))) continue;
    WalkPairs(ctx, page, kVirtEnd, [&](uint16_t first, uint16_t second) {
      if (first == kVirtDieHead)
        die = second & 0xFF;
      else if (!IsNoRemap(first))
        fn(ch, die, first, second);
    });
  }
}

}  // namespace

// The numbers stay undivided in the list; ParseLaterBadInRemapTable later splits them into unit
// and plane.
void ParseExistVirtRemapTable(std::span<const uint8_t> pages, RemapContext& ctx) {
  WalkVirtRemapPages(pages, ctx, [&](int ch, int die, uint16_t first, uint16_t second) {
    ctx.log.port("DB#%04X GB#%04X\n", first, second);
    AddVirtRemap(ctx, ch, die, first, second);
  });
}

// Each defect item gives both a packed record for the list and an entry in the context's defects,
// which IsDefectOnPlane reads later. badPlanes is added to, not reset, so the caller sets its
// starting value.
ParseCount ParseEarlyBadTable(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx,
                              uint16_t& badPlanes) {
  const TableSettings& s = ctx.settings;
  const int port = ctx.port + 1;
  ParseCount count;
  ListAppender out(list, count);
  ctx.log.port("[%d] Parse Early Bad Table\n", port);
  for (int ch = 0; ch < s.channels; ++ch) {
    auto page = PageAt(pages, s.pageSize, ch);
    if (page.empty() || !HasSignature(page, SignatureOf(PageKind::Defect))) continue;
    ctx.log.port("[%d] Process CH%d Def Tab\n", port, ch);
    // Unlike in the remap walks, the die starts again at 0 on each page.
    int die = 0;
    WalkPairs(ctx, page, kDefectEnd, [&](uint16_t value, uint16_t bytes) {
      const uint8_t b2 = uint8_t(bytes), b3 = uint8_t(bytes >> 8);
      if (value == kDefectDieHead) {
        die = b2;
        return;
      }
      const uint8_t gid = DefectGid(s, b2);
      // Counts the cleared plane bits, one for each bad plane. This happens before the record is
      // stored, so planes of records that no longer fit are counted too.
      for (int p = 0; p < s.planes; ++p)
        if (!(gid >> p & 1)) ++badPlanes;
      // The channel bits come from the item and not from the page index: b3 = 2 with die 5 gives
      // 0x85. The context entry below is still filed under the page's channel.
      const uint8_t chBank = uint8_t(b3 << 6 | die);
      const uint32_t record = uint32_t(chBank) << 24 | uint32_t(gid) << 16 | value;
      out.put(record);
      ctx.log.port("[%d] Early REC:%08X, bGid=0x%02X, wBlockUnit=0x%04X\n", port, record, gid, value);
      AddDefect(ctx, ch, die, {value, ConvertPlaneType(s, b2 & 0x0F), chBank, 0, 0});
    });
    // The count runs on over the channels; it is not the number for this channel alone.
    ctx.log.port("[%d] CH%d Toal Count=%u\n", port, ch, count.added);
  }
  ReportFull(ctx, count, "Early bad table");
  return count;
}

namespace {

// A two-LUN pair: a number above `bound` belongs to LUN 1, whose die is
// bank + banks and whose numbers carry the LUN 1 offset. A first word
// tagged 0xDDxx is no block unit, so the second decides.
struct SuperDiePair {
  uint16_t defect, good;
  int die;
  bool lun1;
};

SuperDiePair PlaceSuperDiePair(const TableSettings& s, uint16_t first, uint16_t second, uint32_t bound,
                               uint16_t offset, int bank) {
  // Tagged words are tested first because 0xDDDD would otherwise pass as a large block number and
  // lose the offset, and the later comparison with kBadSecondMark would fail.
  if ((first & 0xFF00) == kDefectUnitTag) {
    const bool lun1 = second > bound;
    return {first, lun1 ? uint16_t(second - offset) : second, lun1 ? bank + s.banks : bank, lun1};
  }
  // The first word decides for both numbers. With bound 500, offset 512, 4 banks and bank 1, the
  // pair 600, 700 becomes 88, 188 on die 5; a number equal to the bound stays in LUN 0.
  const bool lun1 = first > bound;
  if (!lun1) return {first, second, bank, false};
  return {uint16_t(first - offset), uint16_t(second - offset), bank + s.banks, true};
}

}  // namespace

// The die head names a bank here, and the die index follows from each pair, so pairs under one
// head can go to two different dies.
void ParseExistRemapTableSuperDie(std::span<const uint8_t> pages, RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("[%d] Parse Exist Remap Table\n", ctx.port);
  WalkRemapPages(pages, ctx, [&](int ch, int bank, int plane, uint16_t first, uint16_t second) {
    const SuperDiePair pair = PlaceSuperDiePair(s, first, second, s.totalBlockUnits(), s.lun1Offset, bank);
    ctx.log.port(pair.lun1 ? "(L1)DB#%04X GB#%04X\n" : "(L0)DB#%04X GB#%04X\n", pair.defect, pair.good);
    AddRemap(ctx, ch, pair.die, plane, pair.defect, pair.good);
  });
}

// Virtual numbers run over all planes, so the bound is in blocks rather than block units and the
// offset is scaled: a lun1Offset of 512 with 4 planes becomes 2048.
void ParseExistVirtRemapTableSuperDie(std::span<const uint8_t> pages, RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  const uint16_t offset = uint16_t(s.lun1Offset * s.planes);
  WalkVirtRemapPages(pages, ctx, [&](int ch, int bank, uint16_t first, uint16_t second) {
    const SuperDiePair pair = PlaceSuperDiePair(s, first, second, s.blocksPerDie(), offset, bank);
    ctx.log.port(pair.lun1 ? "(L1-B%d) DB#%04X GB#%04X\n" : "(L0-B%d) DB#%04X GB#%04X\n", pair.die, pair.defect,
                 pair.good);
    if (!HasLists(ch, pair.die)) return;
    // The plane is that of the number as read, before the offset comes off.
    const uint8_t plane = s.planes ? uint8_t(first % s.planes) : 0;
    ctx.virtRemaps[size_t(ch)][size_t(pair.die)].push_back(
        {pair.good, pair.defect, GdpDefectRec::ChBank(ch, pair.die), plane});
  });
}

// The two-LUN counterpart of ParseEarlyBadTable: heads give the bank, the unit's size gives the
// LUN, and bad planes are not counted.
ParseCount ParseDefectBadTable(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  const uint32_t bound = s.totalBlockUnits();
  ParseCount count;
  ListAppender out(list, count);
  ctx.log.port("Parse Defect Bad Table\n");
  for (int ch = 0; ch < s.channels; ++ch) {
    auto page = PageAt(pages, s.pageSize, ch);
    if (page.empty() || !HasSignature(page, SignatureOf(PageKind::Defect))) continue;
    ctx.log.port("Process CH%d Def Tab\n", ch);
    int bank = 0;
    WalkPairs(ctx, page, kDefectEnd, [&](uint16_t value, uint16_t bytes) {
      const uint8_t b2 = uint8_t(bytes), b3 = uint8_t(bytes >> 8);
      if (value == kDefectDieHead) {
        bank = b2;
        return;
      }
      const bool lun1 = value > bound;
      const uint16_t unit = lun1 ? uint16_t(value - s.lun1Offset) : value;
      const int die = lun1 ? bank + s.banks : bank;
      const uint8_t gid = DefectGid(s, b2);
      // The shift keeps the low two bits of b3 as the channel. With b3 = 1, bank 2 and 4 banks, a
      // LUN 1 unit gets die 6 and the top byte 0x46.
      const uint32_t record = uint32_t(b3) << 30 | uint32_t(die & 0x3F) << 24 | uint32_t(gid) << 16 | unit;
      ctx.log.port(lun1 ? "(L1)Early REC:%08X, bGid=0x%02X, wBlockUnit=0x%04X\n"
                        : "(L0)Early REC:%08X, bGid=0x%02X, wBlockUnit=0x%04X\n",
                   record, gid, unit);
      out.put(record);
      AddDefect(ctx, ch, die, {unit, ConvertPlaneType(s, b2 & 0x0F), uint8_t(record >> 24), 0, 0});
    });
    ctx.log.port("CH%d Toal Count=%u\n", ch, count.added);
  }
  ReportFull(ctx, count, "Defect table");
  return count;
}

// Finds later-bad blocks by comparison: a remapped unit that the defect list does not know as bad
// on that plane must have failed afterwards. The remap, virtual remap and defect lists must
// therefore be filled before this runs; with an empty defect list, each ordinary remap would count
// as later bad.
ParseCount ParseLaterBadInRemapTable(RemapContext& ctx, RecordList list) {
  const TableSettings& s = ctx.settings;
  const int port = ctx.port + 1;
  ParseCount count;
  ctx.log.port("[%d] Later Bad in remap table\n", port);
  // Going through the merge gathers several bad planes of one unit into a single record.
  auto add = [&](const char* fmt, int ch, int die, int plane, uint16_t unit) {
    const uint32_t record = LaterBadRecord(s, GdpDefectRec::ChBank(ch, die), plane, unit);
    Count(count, AddOrMergeBadRecord(record, list));
    ctx.log.port(fmt, port, ch, die, plane, unit, record);
  };
  ForEachMappedDie(s, [&](int ch, int die) {
    for (int p = 0; p < s.planes; ++p)
      for (const RmpRecord& r : ctx.remaps[size_t(ch)][size_t(die)][size_t(p)]) {
        // With this mark in place of a defect number, the good unit is the one to record as bad.
        if (r.wDefect == kBadSecondMark)
          add("[%d] 1.  RMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", ch, die, p, r.wGood);
        else if (!IsDefectOnPlane(ctx, ch, die, p, r.wDefect))
          add("[%d] 2.  RMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", ch, die, p, r.wDefect);
      }
  });
  // The plane test protects the divisions below; virtual remaps are left out altogether when
  // partial good is on.
  if (s.enPartialGood == 0 && s.planes != 0) {
    ForEachMappedDie(s, [&](int ch, int die) {
      for (const RmpRecord& r : ctx.virtRemaps[size_t(ch)][size_t(die)]) {
        if (r.wDefect == kBadSecondMark) {
          add("[%d] 1. VRMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", ch, die, r.wGood % s.planes,
              uint16_t(r.wGood / s.planes));
          continue;
        }
        // Splits the virtual number: with 4 planes, 1030 is unit 257, plane 2.
        const uint16_t unit = uint16_t(r.wDefect / s.planes);
        const int p = r.wDefect % s.planes;
        // A unit that is itself the replacement in a plain remap is left out, even when the defect
        // list does not name it.
        if (!IsDefectOnPlane(ctx, ch, die, p, unit) && FindRemapDefectBlock(ctx, ch, die, p, unit) == 0)
          add("[%d] 2. VRMP LB C:%d B:%d P:%d BU:0x%04X | Entry:0x%08X\n", ch, die, p, unit);
      }
    });
  }
  ReportFull(ctx, count, "Later bad in the remap tables");
  return count;
}

namespace {

// Decoded form of an 8-byte entry. The top two bits of chBank are the channel and the low six the
// die or bank, so 0x85 is channel 2, die 5.
struct LaterBadEntry {
  uint16_t unit, page;
  uint8_t plane, chBank;
};

// The entries of one later-bad page, as many as its count names and the
// page holds.
template <typename Fn>
void ForEachLaterBadEntry(const RemapContext& ctx, std::span<const uint8_t> page, Fn&& fn) {
  // The count comes from the page and is not relied on: entries start at byte 32, so a 16384-byte
  // page holds 2044, and a larger count is reported and cut to that.
  const size_t n = GetWord(&page[16]);
  const size_t room = page.size() > 32 ? (page.size() - 32) / 8 : 0;
  if (n > room) ctx.log.fail("Later-bad page counts %zu entries, the page holds %zu\n", n, room);
  for (size_t i = 0; i < std::min(n, room); ++i) {
    const uint8_t* e = &page[32 + 8 * i];
    fn(LaterBadEntry{GetWord(e), GetWord(e + 2), e[5], e[7]});
  }
}

}  // namespace

// Entries can name a unit that has been remapped, so each is looked up in the remap lists and the
// unit found there is recorded instead. The page index only selects the page; the channel comes
// from the entry.
ParseCount ParseLaterBadTable(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  const int port = ctx.port + 1;
  const bool virt = s.enPartialGood == 0 && s.planes != 0;
  ParseCount count;
  ctx.log.port("[%d] Parse Later Bad Table\n", port);
  for (int pg = 0; pg < s.channels; ++pg) {
    auto page = PageAt(pages, s.pageSize, pg);
    if (page.empty() || !HasSignature(page, LaterBadSignature())) continue;
    ctx.log.port("[%d] Page:%d CNT=%d\n", port, pg, GetWord(&page[16]));
    ForEachLaterBadEntry(ctx, page, [&](LaterBadEntry e) {
      const int ch = e.chBank >> 6, die = e.chBank & 0x3F;
      int plane = e.plane;
      uint16_t unit = e.unit;
      ctx.log.port("[%d] ORI LAT C:%d B:%d BU:%04X PG:%X PL:%X\n", port, ch, die, unit, e.page, plane);
      const uint16_t g = FindRemapRecord(ctx, ch, die, plane, unit);
      // The lookup needs the virtual number, built as unit x planes + plane. For unit 257, plane 2
      // of 4 it is 1030, and a result of 2051 is split back into unit 512, plane 3.
      const uint16_t v = virt ? FindVirtRemapRecord(ctx, ch, die, uint16_t(unit * s.planes + plane)) : 0;
      // Zero means no remap was found. A plain remap wins over a virtual one, and with neither the
      // entry keeps its own unit and plane.
      if (g != 0) {
        unit = g;
      } else if (v != 0) {
        unit = uint16_t(v / s.planes);
        plane = v % s.planes;
      }
      const uint32_t record = LaterBadRecord(s, e.chBank, plane, unit);
      Count(count, AddOrMergeBadRecord(record, list));
      ctx.log.port("[%d] FIN LAT C:%d B:%d BU:%04X PG:%X PL:%X REC:%08X\n", port, ch, die, unit, e.page, plane,
                   record);
    });
  }
  ReportFull(ctx, count, "Later bad table");
  return count;
}

// Works like ParseLaterBadTable after a LUN step, but consults the virtual remaps whatever
// enPartialGood says.
ParseCount ParseLaterBadTableSuperDie(std::span<const uint8_t> pages, RecordList list, RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  const uint32_t bound = s.totalBlockUnits();
  ParseCount count;
  ctx.log.port("Parse Later Bad Table\n");
  for (int pg = 0; pg < kMaxChannels; ++pg) {
    auto page = PageAt(pages, s.pageSize, pg);
    if (page.empty() || !HasSignature(page, LaterBadSignature())) continue;
    ctx.log.port("Page:%d CNT=%d\n", pg, GetWord(&page[16]));
    ForEachLaterBadEntry(ctx, page, [&](LaterBadEntry e) {
      const int ch = e.chBank >> 6;
      int die = e.chBank & 0x3F, plane = e.plane;
      uint16_t unit = e.unit;
      // Must come before the lookups, since the two-LUN remap parsers stored their units with the
      // offset removed and under the LUN 1 die index.
      if (unit > bound) {
        unit = uint16_t(unit - s.lun1Offset);
        die += s.banks;
      }
      ctx.log.port("ORI LAT C:%d B:%d BU:%04X PG:%X PL:%X\n", ch, die, unit, e.page, plane);
      const uint16_t g = FindRemapRecord(ctx, ch, die, plane, unit);
      const uint16_t h = s.planes ? FindVirtRemapRecord(ctx, ch, die, uint16_t(unit * s.planes + plane)) : 0;
      if (g != 0) {
        unit = g;
      } else if (h != 0) {
        unit = uint16_t(h / s.planes);
        plane = h % s.planes;
      }
      // Rebuilt because the die may have moved to LUN 1: 0x41 with 4 banks becomes 0x45, still on
      // channel 1.
      const uint8_t chBank = uint8_t((e.chBank & 0xC0) | (die & 0x3F));
      const uint32_t record = LaterBadRecord(s, chBank, plane, unit);
      Count(count, AddOrMergeBadRecord(record, list));
      ctx.log.port("FIN LAT C:%d B:%d BU:%04X PG:%X PL:%X REC:%08X\n", ch, die, unit, e.page, plane, record);
    });
  }
  ReportFull(ctx, count, "Later bad table");
  return count;
}

// Scans from the start, so the list must hold a zero word after its last record; a match found
// before that word is merged in place.
AddResult AddOrMergeBadRecord(uint32_t record, RecordList list) {
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t& word = list[i];
    if (word == 0) {
      if (i + 1 >= list.size()) return AddResult::ListFull;  // no zero word would follow
      word = record;
      list[i + 1] = 0;
      return AddResult::Appended;
    }
    if ((word & GdpDefectRec::kSameUnitMask) == (record & GdpDefectRec::kSameUnitMask)) {
      // The AND keeps a plane good only if both records have it good: plane bits 0xB and 0xD give
      // 0x9, so planes 1 and 2 are bad. Bits 20 to 23 are replaced, not combined.
      word = ((word & record) & ~0x00F00000u) | (record & 0x00F00000u);
      return AddResult::Merged;
    }
  }
  return AddResult::ListFull;
}

// Reverse lookup, from the good unit to the defect it replaces; 0 when there is no match.
uint16_t FindRemapDefectBlock(const RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit) {
  if (!HasLists(channel, die, plane)) return 0;
  for (const RmpRecord& r : ctx.remaps[size_t(channel)][size_t(die)][size_t(plane)])
    if (r.wGood == blockUnit && r.bPlane == plane) return r.wDefect;
  return 0;
}

// A cleared bit in bGid marks the bad plane, so 0x0B reports plane 2. Indexes outside the lists
// give false, which callers treat as not known to be bad.
bool IsDefectOnPlane(const RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit) {
  if (!HasLists(channel, die, plane)) return false;
  for (const MptDefRecord& d : ctx.defects[size_t(channel)][size_t(die)])
    if (d.wBlockUnit == blockUnit && !(d.bGid >> plane & 1)) return true;
  return false;
}

}  // namespace tables
