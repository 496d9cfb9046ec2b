/*
 * Turns the result pages of a sorting run into bad-block records for one die. A scanner checks the
 * page tag, converts entries or error levels into plane masks, and writes records through a writer
 * that keeps the list zero-ended. Both scanners then share a finishing step that marks the result
 * block's own plane bad and, for channel 0, die 0, may also add the drive's result record. In a
 * record's mask a set plane bit means good, the reverse of the bad-plane bits read from the page.
 */
#include "tables/ResultBlockRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tables/PlaneMasks.h"
#include "tables/TablePages.h"

namespace tables {
namespace {

constexpr char kBadBlockTag[] = "BB";
constexpr char kEccTag[] = "SORT_ECC";

// The tag arrives as a string view, so its closing zero is not compared; the length test keeps the
// comparison inside a short page.
bool HasTag(std::span<const uint8_t> page, std::string_view tag) {
  return page.size() >= tag.size() && std::memcmp(page.data(), tag.data(), tag.size()) == 0;
}

// A plane outside 0-7 leaves the mask unchanged, which also avoids an invalid shift.
uint8_t ClearPlane(uint8_t gid, int plane) { return plane >= 0 && plane < 8 ? uint8_t(gid & ~(1u << plane)) : gid; }

// Writes records one after the other and keeps a zero word after them.
class RecordWriter {
 public:
  explicit RecordWriter(RecordList out) : out_(out) {
    if (!out_.empty()) out_[0] = 0;
  }
  bool put(uint32_t record) {
    // The last slot is reserved for the zero word, so an output of 4 words takes 3 records. The
    // refusal is remembered and later becomes OutputFull.
    if (n_ + 1 >= out_.size()) {
      full_ = true;
      return false;
    }
    out_[n_++] = record;
    out_[n_] = 0;
    return true;
  }
  size_t size() const { return n_; }
  bool full() const { return full_; }
  uint32_t& operator[](size_t i) { return out_[i]; }
  RecordList list() const { return out_; }

 private:
  RecordList out_;
  size_t n_ = 0;
  bool full_ = false;
};

// The record of a block unit with bad-plane bits `bad`, or 0 when the unit
// counts as good (block unit 0 whose only bad planes hold the loader blocks).
uint32_t RdtRecord(const TableSettings& s, const RdtPortFacts& port, int channel, int die, uint16_t unit,
                   uint8_t bad) {
  // With two planes and a mask of 0x03, bad bits 0x02 leave 0x01, and the inherited flag makes it
  // 0x21.
  uint8_t gid = uint8_t(s.allPlaneMask() & ~bad);
  if (unit == 0) {
    // Loader planes of unit 0 are turned back to good before the test, so damage reported only
    // there yields no record.
    gid |= LoaderBlockPlaneBits(port.loaderBlock[0], port.loaderBlock[1]);
    if (gid == s.allPlaneMask()) return 0;
  }
  gid |= GdpDefectRec::kInherited;
  return GdpDefectRec::Make(channel, die, unit, gid).raw;
}

void PutRecord(const RemapContext& ctx, RecordWriter& out, const RdtDieOrigin& o, uint32_t record) {
  if (record == 0 || !out.put(record)) return;
  const GdpDefectRec r{record};
  ctx.log.port("C:%d B:%d BU:%04X GID:%02X wPos=%zu\n", o.channel, o.die, r.blockUnit(), r.gid(), out.size() - 1);
}

// Steps shared by both scanners once the die's records are written: the
// result block, then the drive's result record on channel 0, die 0.
uint32_t FinishScan(const RemapContext& ctx, const RdtPortFacts& port, const RdtDieOrigin& o, RecordWriter& out) {
  const TableSettings& s = ctx.settings;
  // Block 2001 on a two-plane flash is unit 1000, plane 1.
  const uint16_t r = uint16_t(o.resultBlock / s.planes);
  const int q = o.resultBlock % s.planes;
  bool matched = false;
  for (size_t i = 0; i < out.size(); ++i) {
    GdpDefectRec rec{out[i]};
    // The unit alone is enough to match, since the writer holds records of this one die.
    if (rec.blockUnit() != r) continue;
    // The plane mask sits in bits 16-23; the other bits of the record stay as they were.
    out[i] = (rec.raw & ~0x00FF0000u) | uint32_t(ClearPlane(rec.gid(), q)) << 16;
    matched = true;
  }
  if (!matched) {
    const uint8_t gid = uint8_t(ClearPlane(s.allPlaneMask(), q) | GdpDefectRec::kInherited);
    const uint32_t record = GdpDefectRec::Make(o.channel, o.die, r, gid).raw;
    if (out.put(record))
      ctx.log.port("RDT BB BLK C:%d B:%d BU:%04X GID:%02X REC:%08X wPos:%zu\n", o.channel, o.die, r, gid, record,
                   out.size() - 1);
  }
  uint32_t count = uint32_t(out.size());
  if (o.channel == 0 && o.die == 0 && port.inheritRdtBB && !port.rdtBBLoaded) {
    // The writer keeps a zero word after the records: the output is a whole list.
    if (UpdateResultRecord(ctx, port.rdtResultBlock, out.list())) ++count;
  }
  return count;
}

}  // namespace

void MergeRDTBlockStatus(const RemapContext& ctx, std::span<uint8_t> page) {
  if (page.size() < 4) return;
  const size_t room = (page.size() - 4) / 4;
  const size_t n = std::min<size_t>(GetWord(&page[2]), room);
  // Built in a separate buffer because one entry can become two; writing in place could overwrite
  // entries not yet read.
  std::vector<uint8_t> merged(page.size(), 0);
  std::memcpy(merged.data(), page.data(), 2);
  size_t out = 0;
  auto append = [&](uint16_t unit, uint16_t status) {
    // Entries beyond the page's capacity are dropped, and the stored count covers only those
    // written.
    if (out >= room) return;
    PutWordPair(&merged[4 + 4 * out], unit, status);
    ++out;
    ctx.log.debug("  =>#BU:%04X STS:%02X\n", unit, status);
  };
  for (size_t i = 0; i < n; ++i) {
    const uint16_t unit = GetWord(&page[4 + 4 * i]), status = GetWord(&page[6 + 4 * i]);
    ctx.log.debug("(%zu) #BU:%04X STS:%02X\n", i, unit, status & 0xF);
    // Bits 0-1 go to unit 2u and bits 2-3 to 2u + 1: unit 0x10 with status 6 becomes 0x20 with 2
    // and 0x21 with 1. The first half is skipped when 2u would be 0 in 16 bits.
    if ((status & 3) != 0 && (unit & 0x7FFF) != 0) append(uint16_t(2 * unit), status & 3);
    if ((status >> 2 & 3) != 0) append(uint16_t(2 * unit + 1), status >> 2 & 3);
  }
  PutWord(&merged[2], uint16_t(out));
  ctx.log.debug("Ori Count=%zu New Count=%zu", n, out);
  std::memcpy(page.data(), merged.data(), page.size());
}

ScanOutcome ScanRDTBadBlockRecords(const RemapContext& ctx, const RdtPortFacts& port, const RdtDieOrigin& o,
                                   std::span<uint8_t> page, RecordList output, uint32_t& count, int rdtPlanes) {
  const TableSettings& s = ctx.settings;
  // Must come before the entries are read, since it rewrites both the entries and their count. The
  // tag bytes are kept.
  if (rdtPlanes == 4 && s.planes == 2) MergeRDTBlockStatus(ctx, page);
  if (!HasTag(page, kBadBlockTag) || page.size() < 4 || s.planes == 0) {
    ctx.log.port("C:%d B:%d RDT Count:%u\n", o.channel, o.die, count);
    return ScanOutcome::NotThisPage;
  }
  const size_t listed = GetWord(&page[2]);
  // The count comes from the page, so it is limited to the entries that fit after the 4-byte head.
  const size_t n = std::min(listed, (page.size() - 4) / 4);
  ctx.log.port("Found RDT BB at C:%d B:%d BLK:%d Page:0, CNT:%02zx\n", o.channel, o.die, o.resultBlock, listed);
  ctx.log.debug("Found RDT BB at C:%d B:%d BLK:%d Page:0, CNT:0x%02zx\n", o.channel, o.die, o.resultBlock, listed);
  if (n < listed) ctx.log.fail("RDT bad-block page counts %zu entries, the page holds %zu\n", listed, n);
  RecordWriter out(output);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t unit = GetWord(&page[4 + 4 * i]);
    const uint8_t bad = uint8_t(GetWord(&page[6 + 4 * i]));
    PutRecord(ctx, out, o, RdtRecord(s, port, o.channel, o.die, unit, bad));
  }
  // Replaces the caller's count, which stays untouched when the page is refused above.
  count = FinishScan(ctx, port, o, out);
  ctx.log.port("C:%d B:%d RDT Count:%u\n", o.channel, o.die, count);
  return out.full() ? ScanOutcome::OutputFull : ScanOutcome::Scanned;
}

ScanOutcome ScanRDTEccInfoPage(const RemapContext& ctx, const RdtPortFacts& port, const RdtDieOrigin& o,
                               std::span<const uint8_t> page, RecordList output, uint32_t& count,
                               uint8_t refineThreshold) {
  const TableSettings& s = ctx.settings;
  if (!HasTag(page, kEccTag) || page.size() < 16 || s.planes == 0) {
    ctx.log.port("C:%d B:%d RDT Count:%u\n", o.channel, o.die, count);
    ctx.log.debug("C:%d B:%d RDT Count:%u\n", o.channel, o.die, count);
    return ScanOutcome::NotThisPage;
  }
  ctx.log.port("Found ECC info page at C:%d B:%d BLK:%d\n", page[8], page[9], o.resultBlock);
  ctx.log.debug("==================================== Found ECC info page at C:%d B:%d ResultBLK:%d\n", page[8],
                page[9], o.resultBlock);
  const uint32_t total = s.blocksPerDie();
  ctx.log.debug("wRDTTotalBlock:%u \n", total);
  if (16 + size_t(total) > page.size())
    ctx.log.fail("ECC information page holds levels of %zu blocks, the die has %u\n", page.size() - 16, total);
  RecordWriter out(output);
  uint32_t badBlocks = 0;
  for (uint32_t u = 0; u * s.planes < total; ++u) {
    uint8_t bad = 0;
    for (int p = 0; p < s.planes; ++p) {
      // Levels start at byte 16, one per block: unit 3, plane 1 of 2 is block 7 at byte 23. A
      // level equal to the threshold passes, and blocks past the page end are not marked bad.
      const size_t at = 16 + size_t(u) * s.planes + size_t(p);
      if (at < page.size() && page[at] > refineThreshold) bad |= uint8_t(1u << p), ++badBlocks;
    }
    // Units without a bad plane are left out here, whereas the bad-block page scanner passes on
    // every listed entry.
    if (bad != 0) PutRecord(ctx, out, o, RdtRecord(s, port, o.channel, o.die, uint16_t(u), bad));
  }
  ctx.log.debug("wPos:0x%zX    ,           TotalBBCount = %u \n", out.size(), badBlocks);
  count = FinishScan(ctx, port, o, out);
  ctx.log.port("C:%d B:%d RDT Count:%u\n", o.channel, o.die, count);
  ctx.log.debug("C:%d B:%d RDT Count:%u\n", o.channel, o.die, count);
  return out.full() ? ScanOutcome::OutputFull : ScanOutcome::Scanned;
}

bool UpdateResultRecord(const RemapContext& ctx, uint16_t rdtResultBlock, RecordList list) {
  const TableSettings& s = ctx.settings;
  if (s.planes == 0) return false;
  const uint16_t r = uint16_t(rdtResultBlock / s.planes);
  const int q = rdtResultBlock % s.planes;
  // Stops at the first record of the unit or at the zero word, whichever comes first. Channel and
  // die are not compared, so the list has to start with the records of channel 0, die 0.
  for (size_t i = 0; i < list.size(); ++i) {
    GdpDefectRec rec{list[i]};
    if (rec.raw == 0) {
      // Appending needs two slots, the record and the new zero word; with one left the list stays
      // unchanged.
      if (i + 1 >= list.size()) {
        ctx.log.fail("Result block record not added: the record list is full\n");
        return false;
      }
      const uint8_t gid = uint8_t(ClearPlane(s.allPlaneMask(), q) | GdpDefectRec::kInherited);
      list[i] = GdpDefectRec::Make(0, 0, r, gid).raw;
      list[i + 1] = 0;
      ctx.log.debug("RSLT C:%d B:%d BU:%04X GID:%02X\n", 0, 0, r, gid);
      return true;
    }
    if (rec.blockUnit() == r) {
      list[i] = (rec.raw & ~0x00FF0000u) | uint32_t(ClearPlane(rec.gid(), q)) << 16;
      ctx.log.debug("RSLT Update C:%d B:%d REC:%08X\n", 0, 0, list[i]);
      return false;
    }
  }
  ctx.log.fail("Result block record not added: the record list has no end\n");
  return false;
}

}  // namespace tables
