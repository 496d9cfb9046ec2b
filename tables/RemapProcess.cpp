/*
 * Builds one port's defect and remap tables from its raw record list and copies them into the work
 * buffer. RemapProcess checks buffers and settings, turns the list into words and hands a fresh
 * RemapContext to BuildTables, which derives the defect state, optionally remaps, checks ratios
 * and capacity, generates the pages and copies them. The context carries the block states from
 * step to step, so the order of the calls matters. The record buffer changes its role midway, from
 * defect list to failure log. Helpers load the list from a file, dump it sorted, and gather the
 * run settings from global state.
 */
#include "tables/RemapProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Logger.h"
#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "tables/BlockStateMap.h"
#include "tables/PlaneMasks.h"
#include "tables/RemapVerify.h"
#include "tables/TableSettingsAdapter.h"
#include "tables/TwoLunGenerators.h"

namespace tables {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// A failed open gives an empty handle, for which unique_ptr does not call fclose; callers test it
// before use.
File OpenFile(const std::filesystem::path& path, const char* mode) {
  return File(std::fopen(path.string().c_str(), mode), &std::fclose);
}

// A port's log in the log folder: never written through a link there.
File OpenLog(const std::filesystem::path& path, platform::LogOpen how, std::string& error) {
  return File(platform::OpenLogFile(path, how, &error), &std::fclose);
}

// Bytes that do not fill a word are dropped: 10 bytes give 2 words. Copying with memcpy avoids any
// alignment demand on the byte buffer and keeps the host's byte order.
std::vector<uint32_t> WordsOf(std::span<const uint8_t> bytes) {
  std::vector<uint32_t> words(bytes.size() / 4, 0);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// Copies only what both sides hold: a longer list is cut at the buffer's end, a shorter one leaves
// the bytes behind it untouched.
void StoreWords(std::span<const uint32_t> words, std::span<uint8_t> bytes) {
  std::memcpy(bytes.data(), words.data(), std::min(bytes.size(), words.size() * 4));
}

// The remap steps in their fixed order; the port's HSPD figures come from
// the SLC scan between them.
void RunRemap(RemapContext& ctx, const RemapRunSettings& run, RemapPortState& port) {
  const TableSettings& s = ctx.settings;
  const RemapPolicy& policy = run.policy;
  const bool extended = s.extendedBlocks != 0;
  RemapHash hash{};
  platform::SleepMs(100);
  SortSuperBlocksByBadCount(ctx.badSuperBlocks);
  // Set before the first pass, because the policy can limit donors to the repaired unit's side of
  // this bound.
  ctx.hspdBound = port.hspdBound;
  if (extended) {
    RemapToExtended(ctx, policy, hash);
    // The pass above changes slot states, so the counts are refreshed before the list is sorted by
    // them again.
    RecountBadSlots(ctx);
    SortSuperBlocksByBadCount(ctx.badSuperBlocks);
    VirtRemapToExtended(ctx, policy, hash);
  } else {
    ctx.log.port("\n===[%d] Remap Begin State Map===\n", ctx.port);
    PrintFullStateMap(ctx);
    // All three conditions must hold for the boundary variant. Partial-good mode with policy 2 but
    // rmpPartialThr 0 still takes RemapNormal.
    const bool partial = s.enPartialGood == 1 &&
                         (policy.partialRemapPolicy == 1 || policy.partialRemapPolicy == 2) && s.rmpPartialThr != 0;
    if (partial)
      RemapAcrossBoundary(ctx, policy, hash);
    else
      RemapNormal(ctx, policy, hash);
    RecountBadSlots(ctx);
  }
  // Must precede VirtualRemap, which receives the HSPD count by value from these figures; the
  // system table uses the same count later.
  ScanFixSLCRegion(ctx, port.figures);
  SortSuperBlocksByBadCount(ctx.badSuperBlocks);
  if (s.enPartialGood == 1) {
    RevertUnusedRemap(ctx);
    ctx.log.port("\n===[%d] Remap Process State Map===\n", ctx.port);
    PrintFullStateMap(ctx);
  } else {
    VirtualRemap(ctx, policy, hash, port.figures.wHSPD_BLK_Qnty_Count);
    // The take-back waits for the virtual pass, since a super block still bad after the first pass
    // may yet be repaired by it.
    RevertUnusedRemap(ctx);
    SortVirtualRemapListsByDefect(ctx);
    PrintVirtualInfo(ctx);
  }
  SortRemapListsByDefect(ctx);
  CollectAvailableReserve(ctx);
  // The passes above worked in bad-count order; from here on the list is in block-unit order.
  SortSuperBlocksByBlockUnit(ctx.badSuperBlocks);
  PickLaterReserveBlocks(ctx, policy);
  ctx.log.port("\n===[%d] Final Block State Map===\n", ctx.port);
  PrintFullStateMap(ctx);
  if (extended) PrintExtStateMap(ctx);
}

// Generates every table; false when one does not fit its page or the
// partial-good table cannot be built.
bool GenerateTables(const RemapContext& ctx, const RemapPortState& port, RemapAmounts& amounts,
                    TablePageSet& pages, bool& partialGood) {
  const TableSettings& s = ctx.settings;
  // Becomes true only when the branch without super dies has built all its tables. It tells
  // CopyAndVerify that there are partial-good pages to copy, whatever enPartialGood says.
  partialGood = false;
  if (s.superDieMode()) {
    if (!GenDefectTableSuperDie(ctx, pages) || !GenRemapTableSuperDie(ctx, amounts, pages) ||
        !GenEarlyTableSuperDie(ctx, pages) || !GenVirtualRemapTableSuperDie(ctx, amounts, pages))
      return false;
  } else {
    // The result is kept and tested further down, so a failure here still lets the defect and
    // remap tables be generated before the function returns false.
    const bool early = s.enPartialGood == 1 ? GenEarlyTableV2(ctx, pages) : GenEarlyTable(ctx, pages);
    if (!GenDefectTable(ctx, pages) || !GenRemapTable(ctx, amounts, pages) || !early ||
        !GenVirtualRemapTable(ctx, amounts, pages) || !GenPartialGoodTable(ctx, pages))
      return false;
    partialGood = true;
  }
  return GenSystemTable(ctx, port.figures.wHSPD_BLK_Qnty_Count, pages);
}

// Copies the pages into the work buffer channel by channel, each channel's
// remap pages read back before the next channel is copied.
bool CopyAndVerify(const RemapContext& ctx, const TablePageSet& pages, bool partialGood, const RemapBuffers& buffers) {
  const TableSettings& s = ctx.settings;
  // Takes the smaller size, so neither side is overrun. Without remapping the map was zeroed by
  // BuildTables, and zeros are copied.
  const size_t mapBytes = std::min(buffers.workBuf2K.size(), ctx.virtualPlaneMap.size());
  std::memcpy(buffers.workBuf2K.data(), ctx.virtualPlaneMap.data(), mapBytes);
  if (partialGood && !CopyPartialGoodToWorkBuffer(pages, buffers.workBuf)) {
    ctx.log.fail("Partial-good pages do not fit the work buffer (%zu bytes)\n", buffers.workBuf.size());
    return false;
  }
  for (int ch = 0; ch < s.channels; ++ch) {
    if (!CopyChannelPagesToWorkBuffer(pages, ch, buffers.workBuf)) {
      ctx.log.fail("Table pages of channel %d do not fit the work buffer (%zu bytes)\n", ch, buffers.workBuf.size());
      return false;
    }
    // Without remapping the pages of each channel are still copied; only the read-back is skipped.
    if (!s.remapEnable) continue;
    if (!VerifyRemapTable(ctx, ch, pages)) {
      ctx.log.port("\n===[%d] Verify Normal Remap Table Fail CH[%d]===\n", ctx.port, ch);
      return false;
    }
    // RunRemap calls VirtualRemap only outside partial-good mode, and this check follows the same
    // split. A failure leaves the channels up to this one already in the work buffer, so its
    // content counts only when the function returns true.
    if (s.enPartialGood == 0 && !VerifyVirtRemapTable(ctx, ch, pages)) {
      ctx.log.port("\n===[%d] Verify Virt Remap Table Fail CH[%d]===\n", ctx.port, ch);
      return false;
    }
  }
  return true;
}

// Later code relies on these minimums: BuildTables copies a whole DefRatioRec into workSector
// without testing its size again.
bool BuffersUsable(const RemapBuffers& b, const TableLog& log) {
  if (b.recordList.size() < 4 || b.workBuf.size() < kWorkBufferSize || b.workSector.size() < sizeof(DefRatioRec) ||
      b.workBuf2K.size() < 2048) {
    log.fail("Remap run refused: the port's buffers are missing or too small\n");
    return false;
  }
  return true;
}

// Builds, checks and copies the tables; the context is set up.
bool BuildTables(RemapContext& ctx, const RemapRunSettings& run, RemapPortState& port, const RemapBuffers& buffers,
                 std::vector<uint32_t>& list) {
  const TableSettings& s = ctx.settings;
  if (s.perPlaneBad != 0 && !InsertPlaneBadRecord(s, list, ctx.log)) return false;
  // Writes the list back so that the buffer also holds a record inserted above.
  StoreWords(list, buffers.recordList);
  BuildDefectVectors(ctx, list);
  BuildSuperBlockBadInfo(ctx);
  InitExtSBUInfo(ctx);

  ctx.log.port("\n==[%d]Original Defect Block State Map==\n", ctx.port);
  PrintBlockStateMap(ctx);
  if (s.extendedBlocks != 0) PrintExtStateMap(ctx);

  DefRatioRec ratio;
  ctx.log.port("\n===[%d] Original Defect Ratio===\n", ctx.port);
  // The same measurement is repeated after the remap into afterRemap, and CheckEarlyRatio receives
  // both results in one record.
  CheckDefectRatio(ctx, ratio.firstPass, port.ratio);
  ctx.loaderBlock = {uint8_t(port.loaderBlock[0]), uint8_t(port.loaderBlock[1])};

  if (s.remapEnable)
    RunRemap(ctx, run, port);
  else
    ctx.virtualPlaneMap.fill(0);

  // From here on the record buffer is the port's failure log.
  FailureLog failures(buffers.recordList);
  ctx.log.port("\n===[%d] Early Defect Ratio===\n", ctx.port);
  CheckDefectRatio(ctx, ratio.afterRemap, port.ratio);
  bool ok = CheckEarlyRatio(ctx, run.checks, ratio, failures, port.ratio);
  if (s.enPartialGood == 1) {
    ctx.log.port("\n===[%d] Bad Info After Remap===\n", ctx.port);
    // In partial-good mode this result replaces that of the early ratio check, so capacity alone
    // decides whether the run goes on.
    ok = CheckCapacity(ctx, run.checks, port.figures, failures, port.ratio);
  }
  // The ratios and counts are stored before ok is tested, so a run rejected by the checks still
  // reports its figures.
  std::memcpy(buffers.workSector.data(), &ratio, sizeof ratio);
  StoreRemapCounts(ctx.port, port.ratio);
  if (!ok) return false;

  if (!ctx.log.mutedBy(kMuteRemapSummary)) PrintStateMapDetail(ctx);
  TablePageSet pages(s.pageSize);
  RemapAmounts amounts{};
  bool partialGood = false;
  if (!GenerateTables(ctx, port, amounts, pages, partialGood)) return false;
  if (s.remapEnable) {
    ctx.log.port("\n===[%d] Check Remap Amount===\n", ctx.port);
    // Has to follow GenerateTables, which is handed amounts to fill while it writes the remap
    // pages.
    if (!CheckRemapAmount(ctx, amounts, failures)) return false;
  }
  return CopyAndVerify(ctx, pages, partialGood, buffers);
}

}  // namespace

// Prefix PFT, port 3, serial AB12, month 3, day 5, 09:07 gives PFT_3_AB12_03050907.log. With
// neither year nor seconds in the name, two runs in the same minute share a file: RemapProcess
// appends to it, DumpOriginalGDPList replaces it.
std::filesystem::path PortLogPath(const std::filesystem::path& programFolder, const char* prefix, int port,
                                  std::string_view serial, const platform::LocalTime& at) {
  char name[160];
  std::snprintf(name, sizeof name, "%s_%d_%s_%02d%02d%02d%02d.log", prefix, port,
                platform::SafeFileNamePart(serial).c_str(), at.month, at.day, at.hour, at.minute);
  return programFolder / "log" / name;
}

bool RemapProcess(const RemapRunSettings& run, RemapPortState& port, const RemapBuffers& buffers,
                  TableLogSink* sink) {
  const uint16_t mask = run.table.disableMptLog;
  File file(nullptr, &std::fclose);
  if (run.dumpPftFile) {
    std::string error;
    file = OpenLog(PortLogPath(run.programFolder, "PFT", port.port, port.driveSN, platform::GetLocalTime()),
                   platform::LogOpen::Append, error);
    if (!file) {
      // The context and its log do not exist yet, so a temporary log without a file reports this.
      TableLog(mask, nullptr, sink).port("2. Create File Fail. errno=%d (%s)\n", errno, error.c_str());
      port.logFailure = error;
      return false;
    }
  }
  // The log borrows the raw file pointer. As the context is declared after file, it is destroyed
  // first and never outlives the open file.
  auto ctx = std::make_unique<RemapContext>(run.table, TableLog(mask, file.get(), sink), port.port);
  if (!BuffersUsable(buffers, ctx->log)) return false;
  if (const std::string invalid = ValidateTableSettings(run.table); !invalid.empty()) {
    ctx->log.fail("Remap run refused: %s\n", invalid.c_str());
    return false;
  }
  std::vector<uint32_t> list = WordsOf(buffers.recordList);
  const bool ok = BuildTables(*ctx, run, port, buffers, list);
  // Runs on success and failure alike, so nothing may return between BuildTables and this call.
  ClearRemapLists(*ctx);
  ctx->log.port("\n===[%d] REMAP PROCESS IS DONE===\n", port.port);
  return ok;
}

bool LoadDefListFromFile(const std::filesystem::path& programFolder, std::span<uint8_t> recordList,
                         uint32_t pageSize, const TableLog& log) {
  File file = OpenFile(programFolder / "TZ_DEF_LIST.log", "r");
  std::memset(recordList.data(), 0, std::min<size_t>(pageSize, recordList.size()));
  platform::SleepMs(10);
  if (!file) {
    log.port("Load File Fail\n");
    log.fail("The defect list file TZ_DEF_LIST.log cannot be read: the drive's own list is not replaced by it\n");
    return false;
  }
  log.port("Load From File\n");
  // Records from the start of the buffer, each followed by a zero word (the
  // buffer past its first page may hold an older list).
  const size_t words = recordList.size() / 4;
  const uint32_t zero = 0;
  size_t n = 0;
  unsigned int value = 0;
  // One word stays free for the closing zero: a 16-byte buffer has 4 words and takes at most 3
  // records. Reading also ends at the first text that is not a hex number.
  while (n + 1 < words && std::fscanf(file.get(), "%X", &value) == 1) {
    log.port("%08X\n", value);
    const uint32_t word = value;
    std::memcpy(recordList.data() + 4 * n, &word, 4);
    // The next record overwrites this zero, so the list is terminated after every step.
    std::memcpy(recordList.data() + 4 * (n + 1), &zero, 4);
    ++n;
  }
  return true;
}

void DumpOriginalGDPList(const RemapRunSettings& run, const RemapPortState& port,
                         std::span<const uint8_t> recordList, uint8_t flags, TableLogSink* sink) {
  if (!run.dumpPftFile) return;
  const TableSettings& s = run.table;
  TableLog debug(s.disableMptLog, nullptr, sink);
  debug.debug("PFT MODE=0x%X\n", flags);
  // The first match wins: flags 0x24 give RDT, because 0x20 is tested before 0x04, and FAC stands
  // for none of the three bits.
  const char* prefix = flags & 0x01 ? "ERA" : flags & 0x20 ? "RDT" : flags & 0x04 ? "L2E" : "FAC";
  std::string error;
  File file = OpenLog(PortLogPath(run.programFolder, prefix, port.port, port.driveSN, platform::GetLocalTime()),
                      platform::LogOpen::Replace, error);
  if (!file) {
    debug.port("1. Create File Fail. errno=%d (%s)\n", errno, error.c_str());
    return;
  }
  TableLog log(s.disableMptLog, file.get(), sink);
  log.debug("===[%d] Original GDP List===\n", port.port);
  const std::vector<uint32_t> words = WordsOf(recordList);
  const size_t n = CountRecords(words);
  // Records of each block unit and mapped die, in list order.
  std::vector<std::vector<uint32_t>> byUnit(s.totalBlockUnits());
  for (size_t i = 0; i < n; ++i)
    if (GdpDefectRec{words[i]}.blockUnit() < byUnit.size()) byUnit[GdpDefectRec{words[i]}.blockUnit()].push_back(words[i]);
  int count = 0;
  for (const auto& unit : byUnit)
    ForEachMappedDie(s, [&](int ch, int die) {
      for (uint32_t word : unit)
        if (GdpDefectRec{word}.channel() == ch && GdpDefectRec{word}.die() == die) {
          log.port("%08X\n", word);
          ++count;
        }
    });
  log.port("\nCOUNT=%d\n", count);
}

RemapRunSettings RemapRunSettingsOfSelectedPart() {
  const AP_INIState_t& st = AP_INIState;
  RemapRunSettings run;
  run.table = TableSettingsOfSelectedPart();
  run.policy.remapThreshold = st.RmpTHR;
  run.policy.virtRemapThreshold = st.VRmpTHR;
  run.policy.remapFilter = st.RmpFilter;
  run.policy.partialRemapPolicy = EffectivePartialRemapPolicy(st.bEnPartialGood);
  run.policy.mptFunBitMap = st.wMptFunBitMap;
  run.policy.rmpPoolRatio = st.bRmpPoolRatio;
  run.policy.lastBadRation = st.blastBadRation;
  run.checks.perPlaneBad = st.wPerPlaneBad;
  // The checks get the same filter and virtual threshold as the policy; changing one copy alone
  // would judge the remap by other limits than it ran with.
  run.checks.remapFilter = st.RmpFilter;
  run.checks.virtRemapThreshold = st.VRmpTHR;
  run.dumpPftFile = DumpPftFile.load() == 1;
  run.programFolder = platform::ProgramFolder();
  return run;
}

// One value for the whole process: with several ports, the last one to store its results sets it.
std::atomic<uint16_t> wEarlyBadLimit{0};

void StoreRemapCounts(int port, const RatioResults& results) {
  // Stored ahead of the range test, so even a port outside 0 to 127 updates the limit, while the
  // per-port arrays stay untouched.
  wEarlyBadLimit = results.criterion;
  if (port < 0 || port >= 128) return;
  AP_INIState.DefectBBCount[port] = results.defectBBCount;
  AP_INIState.dwModuleBad[port] = results.moduleBad;
}

}  // namespace tables
