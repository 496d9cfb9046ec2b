/*
 * Judges a remap run from the bad counts and slot states of its super blocks. CheckDefectRatio
 * fills a count pair, and CheckEarlyRatio compares the pair stored as afterRemap with a criterion,
 * so that pair must be filled first. CheckCapacity and CheckRemapAmount work from the context and
 * figures handed in. The failing checks share one failure log: the early ratio check empties it at
 * the start, the capacity check empties it just before writing its own record, and the remap
 * amount check appends to what is there.
 */
#include "tables/RatioChecks.h"

#include <cstring>

#include "tables/BlockStateMap.h"
#include "tables/PlaneMasks.h"

namespace tables {
namespace {

constexpr uint16_t kMaxRemapEntries = 8192;
constexpr uint16_t kMuteEarlyRatioLines = 0x40;

// With a threshold of 0 a single bad slot is enough to make a super block count as bad, since
// callers compare with greater-than.
uint16_t BadCountThreshold(const TableSettings& s) { return s.enPartialGood == 1 ? s.rmpPartialThr : 0; }

void PutLe16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

// Bytes not set here stay zero, including byte 3 and everything from byte 8 on. The two words are
// stored low byte first.
std::array<uint8_t, FailureLog::kRecordSize> FailureRecord(uint8_t code, uint8_t b1, uint8_t b2, uint16_t w4,
                                                           uint16_t w6) {
  std::array<uint8_t, FailureLog::kRecordSize> r{};
  r[0] = code;
  r[1] = b1;
  r[2] = b2;
  PutLe16(&r[4], w4);
  PutLe16(&r[6], w6);
  return r;
}

// States that leave a slot in use: good, repaired in one of the remap ways, or held as a reserve.
// A slot that was lent to another super block is not among them.
bool IsUsableState(uint8_t st) {
  return st == kStateGood || st == kStateRemapped || st == kStateRemappedExt || st == kStateVirtual ||
         st == kStateGivenThenVirtual || st == kStateReserve;
}

}  // namespace

// Resets the count byte alone; old record bytes stay in the buffer until they are overwritten.
void FailureLog::clear() {
  if (!bytes_.empty()) bytes_[0] = 0;
}

bool FailureLog::append(const std::array<uint8_t, kRecordSize>& record) {
  const size_t k = count();
  const size_t at = 1 + kRecordSize * k;
  // The count is one byte, so 255 records is the ceiling whatever the buffer size. A 512-byte
  // buffer takes 15 records: the sixteenth would start at 481 and end at 513.
  if (bytes_.empty() || k == 0xFF || at + kRecordSize > bytes_.size()) return false;
  std::memcpy(bytes_.data() + at, record.data(), kRecordSize);
  bytes_[0] = uint8_t(k + 1);
  return true;
}

std::span<const uint8_t> FailureLog::record(size_t i) const {
  // The index is checked against the buffer and not against count(), so callers should stay below
  // count() to avoid reading leftovers.
  const size_t at = 1 + kRecordSize * i;
  if (at + kRecordSize > bytes_.size()) return {};
  return bytes_.subspan(at, kRecordSize);
}

void CheckDefectRatio(const RemapContext& ctx, DefectCountPair& pair, RatioResults& results) {
  const TableSettings& s = ctx.settings;
  const uint16_t threshold = BadCountThreshold(s);
  uint32_t n = 0, total = 0, ext = 0;
  // Counts super blocks in n and their bad slots in total. With threshold 0, bad counts of 3, 1
  // and 0 give n = 2 and total = 4. Extended units add to the slot figure but not to the super
  // block figure or the ratio.
  for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks)
    if (sb.wBadCnt > threshold) ++n, total += sb.wBadCnt;
  for (const SuperBlockBadInfo& sb : ctx.extSuperBlocks)
    if (sb.wBadCnt > threshold) ext += sb.wBadCnt;
  const uint16_t perDie = s.blockUnitsPerDie();
  const double ratio = perDie ? double(n) / perDie : 0.0;
  ctx.log.port("[INFO] Total Bad : %u\n", total);
  ctx.log.port("[INFO] Total Ext Bad : %u\n", ext);
  ctx.log.port("[INFO] SBU Bad Count : %u\n", n);
  ctx.log.port("[INFO] AP_INIState.RmpPartialTHR : %d, wBadCountTHRD : %d\n", s.rmpPartialThr, threshold);
  results.defectBBCount = uint16_t(n);
  results.moduleBad = total + ext;
  ctx.log.port("[INFO] Defect Ratio : %.2f%%\n", ratio * 100);
  pair.superBlocks = uint16_t(n);
  pair.slots = total + ext;
}

void PrintDefectPerDie(const RemapContext& ctx, DefRatioRec& ratio) {
  const TableSettings& s = ctx.settings;
  ctx.log.port("=== [%d] Defect Per Die ===\n", ctx.port);
  ForEachMappedDie(s, [&](int ch, int die) {
    uint16_t count = 0;
    for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks) {
      bool bad = false;
      // One unusable plane is enough, so a super block with several bad planes on this die still
      // adds just one.
      for (int p = 0; p < s.planes; ++p) bad = bad || !IsUsableState(sb.bState[ch][die][p]);
      if (bad) ++count;
    }
    ratio.wDefRatio[ch][die] = count;
    ctx.log.port("C:%d B:%d Bad:%d\n", ch, die, count);
  });
}

// With PerPlaneBad 40 and four planes the criterion is 10 when the filter is 0, or when it is 2
// with no virtual threshold. For other filter settings it stays 40. A plane count of 0 skips the
// division.
uint16_t EarlyRatioCriterion(const TableSettings& s, const RatioCheckSettings& checks) {
  const bool perPlane = checks.remapFilter == 0 || (checks.remapFilter == 2 && checks.virtRemapThreshold == 0);
  return perPlane && s.planes ? uint16_t(checks.perPlaneBad / s.planes) : checks.perPlaneBad;
}

bool CheckEarlyRatio(const RemapContext& ctx, const RatioCheckSettings& checks, DefRatioRec& ratio,
                     FailureLog& failures, RatioResults& results) {
  const TableSettings& s = ctx.settings;
  const uint16_t criterion = EarlyRatioCriterion(s, checks);
  results.criterion = criterion;
  // Fills wDefRatio, which the per-die loop below reads.
  PrintDefectPerDie(ctx, ratio);
  // The log still holds the record list it was made from: start it empty.
  failures.clear();
  bool pass = true;
  const uint16_t drive = ratio.afterRemap.superBlocks;
  const uint8_t dies = uint8_t(s.banks * s.luns);
  // A count equal to the criterion still passes. This drive-wide figure decides the return value;
  // the dies checked below add their own records without changing it.
  if (drive > criterion) {
    failures.append(FailureRecord(3, s.channels, dies, drive, criterion));
    pass = false;
  }
  ForEachMappedDie(s, [&](int ch, int die) {
    const uint16_t count = ratio.wDefRatio[ch][die];
    // Muting hides the debug line but not the failure record.
    if (!ctx.log.mutedBy(kMuteEarlyRatioLines))
      ctx.log.debug("pDefRatio->wDefRatio[%d][%d] =%d,u16Criteria =%d\n", ch, die, count, criterion);
    if (count > criterion) failures.append(FailureRecord(3, uint8_t(ch), uint8_t(die), count, criterion));
  });
  if (pass) {
    ctx.log.port("[INFO] EARLY RATIO IS PASS.\n");
    ctx.log.debug("[INFO] EARLY RATIO IS PASS!!\n");
  } else {
    ctx.log.port("[INFO] EARLY RATIO IS OVER!!\n");
    ctx.log.debug("[INFO] EARLY RATIO IS OVER!!\n");
  }
  return pass;
}

bool CheckCapacity(const RemapContext& ctx, const RatioCheckSettings& checks, const PortTableFigures& figures,
                   FailureLog& failures, RatioResults& results) {
  const TableSettings& s = ctx.settings;
  // Both values are divisors below. This early return leaves the failure log and the results as
  // they were.
  if (s.planes == 0 || s.luns == 0) {
    ctx.log.fail("Capacity not checked: the flash part has no planes or LUNs\n");
    return false;
  }
  const uint16_t threshold = BadCountThreshold(s);
  const int planes = s.planes;
  int64_t physBad = 0, badSuperBlocks = 0, partialBad = 0;
  for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks) {
    physBad += sb.wBadCnt;
    // The lowest units enter the physical total above but not the capacity sum: units 0 and 1 with
    // four planes, units 0 to 2 with two.
    if (sb.wBlockUnit <= 4 / planes) continue;
    if (sb.wBadCnt > threshold) {
      ++badSuperBlocks;
    } else if (sb.wBadCnt != 0) {
      // Super blocks at or below the threshold stay usable, so they cost their bad slots and not a
      // whole unit.
      partialBad += sb.wBadCnt;
      ctx.log.debug("BU:%04X Count:%d, Total:%lld\n", sb.wBlockUnit, sb.wBadCnt, (long long)partialBad);
    }
  }
  const int64_t lunPlanes = int64_t(s.lunNumCount) * planes;
  // Both sums are in blocks and add up to all blocks of the drive. With 32 LUN planes, 1000 units
  // per die, 20 bad super blocks, 30 firmware units and 50 partial bad slots, 1650 blocks are
  // unavailable and 30350 usable.
  const int64_t unavailable = (checks.fwNeedBU + badSuperBlocks) * lunPlanes + partialBad;
  results.userUnAvaiBlk = uint32_t(unavailable);
  const int64_t unitsPerDie = s.blocksPerBank / s.luns / planes;
  const int64_t usable = (unitsPerDie - badSuperBlocks - checks.fwNeedBU) * lunPlanes - partialBad;
  const int64_t required = lunPlanes * int64_t(checks.totalNeedDataBU);
  // Exactly the required number is not enough; at least one block must be left over.
  const bool capacity = usable > required;
  if (capacity)
    ctx.log.port("[INFO] MEET CAPACITY!! (USABLE BLOCK:%lld OVER %lld BLOCK)\n", (long long)usable,
                 (long long)(usable - required));
  else
    ctx.log.port("[INFO] NOT MEET CAPACITY!! (USABLE BLOCK:%lld LACK %lld BLOCK)\n", (long long)usable,
                 (long long)(usable - required));

  // Counted in units of a single plane, so the worst plane of the drive sets the limit. The call
  // also logs where that plane is.
  const int64_t usableSlc = unitsPerDie - GetMaxBadPerPlane(ctx);
  const int64_t needSlc = 4 / planes + s.qbtQnty + checks.fwNeedBU + 45;
  const bool slc = usableSlc > needSlc;
  ctx.log.port(slc ? "[INFO] MEET SLC REQUIRE(USABLE:%lld NEED:%lld)\n"
                   : "[INFO] NOT MEET SLC REQUIRE(USABLE:%lld NEED:%lld)\n",
               (long long)usableSlc, (long long)needSlc);

  ctx.log.port("[INFO] wBadCountTHRD : %d\n", threshold);
  ctx.log.port("[INFO] wHSPD_BLK_Qnty_Count : 0x%X\n", figures.wHSPD_BLK_Qnty_Count);
  ctx.log.port("[INFO] wScanBlockUnit : 0x%X\n", figures.wScanBlockUnit);
  ctx.log.port("[INFO] Total PhyBad : %lld\n", (long long)physBad);
  ctx.log.port("[INFO] Bad SBU Count : %lld\n", (long long)badSuperBlocks);
  ctx.log.port("[INFO] FW Need BU (FIX SLC + SYS BU) : %d\n", checks.fwNeedBU);
  ctx.log.port("[INFO] dwPartialBadCnt : %lld\n", (long long)partialBad);
  ctx.log.port("[INFO] dwUserUnAvaiBlk : %u\n", results.userUnAvaiBlk);
  ctx.log.port("[INFO] Total Need Data BU : %u\n", checks.totalNeedDataBU);

  const uint8_t dies = uint8_t(s.banks * s.luns);
  if (!capacity) {
    failures.clear();
    // The usable count is split into two words, high half first: 100000 is stored as 0x0001 and
    // 0x86A0. The required count follows at bytes 8 to 11, highest byte first.
    auto r = FailureRecord(3, s.channels, dies, uint16_t(uint64_t(usable) >> 16), uint16_t(usable));
    const uint32_t req = uint32_t(required);
    r[8] = uint8_t(req >> 24), r[9] = uint8_t(req >> 16), r[10] = uint8_t(req >> 8), r[11] = uint8_t(req);
    // A capacity failure takes precedence: when both tests fail, the SLC shortfall shows in the
    // port log but gets no record.
    failures.append(r);
  } else if (!slc) {
    failures.clear();
    failures.append(FailureRecord(4, s.channels, dies, uint16_t(usableSlc), uint16_t(needSlc)));
  }
  return capacity && slc;
}

bool CheckRemapAmount(const RemapContext& ctx, const RemapAmounts& amounts, FailureLog& failures) {
  const TableSettings& s = ctx.settings;
  bool ok = true;
  for (int ch = 0; ch < s.channels && ch < kMaxChannels; ++ch)
    if (4u * CountChannelRemapEntries(ctx, ch, amounts) > s.pageSize) {
      ctx.log.port("[ERROR] CH:%d Remap Table Over Page Size!!\n", ch);
      ok = false;
    }
  for (int ch = 0; ch < s.channels && ch < kMaxChannels; ++ch)
    if (4u * CountChannelVirtRemapEntries(ctx, ch, amounts) > s.pageSize) {
      ctx.log.port("[ERROR] CH:%d Virtual Remap Table Over Page Size!!\n", ch);
      ok = false;
    }
  const uint32_t total = uint32_t(amounts[Amount::Remap]) + amounts[Amount::Virtual];
  ctx.log.port("[INFO] Total Valid Remap = %u\n", total);
  // Normal and virtual entries share the limit; exactly 8192 still passes. The reserve entries are
  // added afterwards, so the log shows which of the two sums went over.
  if (total > kMaxRemapEntries) {
    ctx.log.port("[ERROR] Over 8192 Entry\n");
    ok = false;
  }
  const uint32_t withReserve = total + amounts[Amount::Reserve];
  ctx.log.port("[INFO] Total Valid + Rsvd Remap = %u\n", withReserve);
  if (withReserve > kMaxRemapEntries) {
    ctx.log.port("[ERROR] Too many Reserve Remap %u\n", withReserve);
    ok = false;
  }
  // All tests run before this point, so each problem is logged, yet the whole check leaves one
  // record with code 9. Earlier records in the log are kept.
  if (!ok && !failures.append(FailureRecord(9, 0, 0, 0, 0)))
    ctx.log.debug("Remap amount failure not recorded: the failure log is full\n");
  return ok;
}

}  // namespace tables
