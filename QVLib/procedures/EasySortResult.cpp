/*
 * Turns what a sorting run left on the flash into one answer code. A scan command fills a
 * channel-by-bank table of block numbers; a first walk over the die map counts the dies with a
 * block, and a second walk reads and judges those dies through DieJudge. The counting walk has to
 * finish first, because the reading walk places its dies with the highest bank found there.
 * Failures, warnings and missing blocks gather in one Tallies, from which Answer picks the code.
 * The limits come from the dies' own pages and are committed after the last die.
 */
#include "QVLib/procedures/EasySortResult.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/SortDieWalk.h"
#include "QVLib/procedures/SortPageRead.h"
#include "base/Logger.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "settings/SettingsRecordLock.h"
#include "tables/SortResultPages.h"

namespace {

using namespace tables;

constexpr uint32_t kAfterScanMs = 150, kBeforeBBReadMs = 50;

using ResultTable = uint16_t[kResultTableChannels][kResultTableBanks];

// The advance thresholds as the call starts (0 = off).
struct AdvanceThresholds {
  bool on = false;
  uint16_t pf = 0, es = 0, ecc = 0, bbp = 0, bbd = 0, bbdr = 0, thermal = 0;
  // Takes a copy, so a settings change during the walk cannot judge two dies of one drive by
  // different thresholds.
  static AdvanceThresholds FromSettings() {
    const AP_RDT_Param_t& r = AP_RDT_Param;
    return {r.Advance_TH != 0, r.Advance_PF, r.Advance_ES, r.Advance_ECC, r.Advance_BBP,
            r.Advance_BBD,     r.Advance_BBDr, r.Advance_Thremal};
  }
};

// fails and warnings count checks, not dies: one die can add several. resultless grows in both
// walks, so a die without a block can be counted twice; Answer tests these tallies for zero or
// non-zero, nothing finer.
struct Tallies {
  int fails = 0, warnings = 0, resultless = 0, withBlock = 0;
};

// Meeting the threshold is enough: 5 against 5 is reached, 4 against 5 is not.
bool Reached(uint32_t value, uint16_t threshold) { return threshold != 0 && value >= threshold; }

// Fills `table` from the scan reply and mirrors it into the port's row of AP_RDT_Param. A failed
// scan gives an all-zero table, which the walks read as no die having a block.
void ScanIntoRow(uint8_t port, ResultTable& table) {
  uint8_t reply[512] = {};
  uint8_t status = 0;
  if (!VA_GDP_ScanRsltBlk(port, reply, &status)) std::memset(reply, 0, sizeof reply);
  for (int c = 0; c < kResultTableChannels; ++c)
    for (int b = 0; b < kResultTableBanks; ++b) {
      // The reply holds 16-bit little-endian entries, all banks of channel 0 first. With 16 banks
      // a channel, channel 1 bank 2 lies at byte 2 * (16 + 2) = 36.
      const size_t at = 2 * (size_t{kResultTableBanks} * static_cast<size_t>(c) + static_cast<size_t>(b));
      table[c][b] = static_cast<uint16_t>(reply[at] | reply[at + 1] << 8);
    }
  PortSleepMs(port, kAfterScanMs);
  MptDbgPrint(" Delay 150\n");
  // The whole row is cleared before the copy, so cells beyond the table's size cannot keep block
  // numbers of an earlier scan.
  std::memset(AP_RDT_Param.wRsltBlk[port], 0, sizeof AP_RDT_Param.wRsltBlk[port]);
  std::memcpy(AP_RDT_Param.wRsltBlk[port], table, sizeof table);
  for (int b = 0; b < kResultTableBanks; ++b) {
    const auto& row = AP_RDT_Param.wRsltBlk[port];
    MptDbgPrint(
        "[%d] wRsltBlk[%02d][%02d]=%04x (%04x)\t ,[%02d][%02d]=%04x (%04x)\t ,[%02d][%02d]=%04x (%04x)\t "
        ",[%02d][%02d]=%04x (%04x) \n",
        port + 1, 0, b, table[0][b], row[0][b], 1, b, table[1][b], row[1][b], 2, b, table[2][b], row[2][b], 3, b,
        table[3][b], row[3][b]);
  }
}

// The counting walk: how many dies have a result block; the result-less
// ones are tallied and logged. Leaves the highest map bank for the reading walk.
int CountDiesWithBlocks(uint8_t port, DriveRuns runs, const ResultTable& table, Tallies& t, int& highestBank) {
  auto positions = CountingPosition(runs);
  // The cast gives null for a position kind that tracks no highest bank, and 0 is then handed on.
  // The pointer is borrowed: `positions` owns the object.
  auto* running = dynamic_cast<RunningHighestBankPosition*>(positions.get());
  int counted = 0;
  for (const MapDie& die : ChannelOuterWalk(SettingsDieMap(), PartChannels(), PartDieSlots())) {
    // With DriveRuns::Neither the walk ends before a die is looked up, so the count stays 0 and
    // GetEasySortResult answers EASY_SORT_NO_RESULT.
    if (runs == DriveRuns::Neither) break;
    if (runs == DriveRuns::Sorting)
      MptDbgPrint(
          "[%d] =======================================================================Set ucUICH %d,ucUIBK %d ,ucUIDie "
          "%d\n",
          port + 1, die.uiChannel(), die.uiBank(), die.uiLun());
    const auto pos = positions->Of(die);
    // A die without a position is treated like one whose entry is 0: no result block.
    const uint16_t block = pos ? table[pos->channel][pos->bank] : 0;
    if (block != 0) {
      ++counted;
      continue;
    }
    ++t.resultless;
    // Without a position the log shows the die's own channel and bank -1.
    const int ch = pos ? pos->channel : die.uiChannel(), slot = pos ? pos->bank : -1;
    if (runs == DriveRuns::Sorting)
      MptDbgPrint("[%d] bCh %d bBank %d Resultless   wRsltBlk[%d][%d]=%x \n", port + 1, die.channel, die.slot, ch, slot,
                  block);
    else
      MptDbgPrint("[%d] Resultless   wRsltBlk[%d][%d]=%x \n", port + 1, ch, slot, block);
  }
  highestBank = running ? running->HighestBank() : 0;
  return counted;
}

// One status-polled page read with the quick verdict's log lines; false
// when the page cannot be used.
bool ReadPage(uint8_t port, SortPageBuffer& buffer, const ResultBlockPos& pos, uint16_t block, uint16_t role,
              const char* commandFailLine, const char* pageName) {
  // Cleared first, so that bytes of the page read before cannot be decoded as this one.
  buffer.Clear();
  const auto ch = static_cast<uint8_t>(pos.channel), bank = static_cast<uint8_t>(pos.bank);
  // The page number serves the log lines; the read itself is given the role.
  const int page = PageNoOf(AP_Flash, role);
  switch (buffer.Read(port, ch, bank, block, role)) {
    case SortPageRead::Good:
      MptDbgPrint("Read C:%d B:%d Page:%d Success\n", ch, bank, page);
      return true;
    // commandFailLine is used as the format string with `block` as its one argument, so it must
    // hold exactly one integer conversion, such as %u.
    case SortPageRead::ReadCommandFailed: MptDbgPrint(commandFailLine, block); return false;
    case SortPageRead::StatusCommandFailed:
      MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail(%s) SN\n", ch, bank, page, pageName);
      return false;
    case SortPageRead::StatusZero:
      MptDbgPrint("Read C:%d B:%d Page:%d Status Fail(%s) SN\n", ch, bank, page, pageName);
      return false;
  }
  // Reached just for a value outside the four cases above; the page then counts as unusable.
  return false;
}

// The values are placed by position, so their order has to follow the fields of SortDriveLimits;
// two swapped limits would still compile.
SortDriveLimits LimitsOf(const RdtWholeInfo& w) {
  return {w.maxBadPerPlane, w.maxBadPerDie, w.maxReadFailPerPlane, w.maxProgramFailPerPlane, w.maxEraseFailPerPlane,
          w.maxBadPerDrive, w.maxProgramFailPerDrive, w.maxEraseFailPerDrive};
}

// Advance reads these slots back by index, so the order here and the indices there must change
// together. Each die overwrites them; at the end they hold the counters of the last die whose mark
// page decoded.
void StoreCounters(AP_Instance_t& in, const RdtMarkPage& m) {
  in.dwRdtSummary[0] = m.totalBad;
  in.dwRdtSummary[1] = m.eccFailed;
  in.dwRdtSummary[2] = m.programFailed;
  in.dwRdtSummary[3] = m.eraseFailed;
  in.dwRdtSummary[4] = m.factoryBad;
}

// Index 0 takes the SLC value and index 1 the non-SLC one. As with the counters, the last decoded
// die stays.
void StoreWholeInfo(AP_Instance_t& in, const RdtWholeInfo& w) {
  in.bErrBitTh[0] = w.slcErrBitTh;
  in.bErrBitTh[1] = w.nonSlcErrBitTh;
  in.wTestLoop[0] = w.SlcTestLoops();
  in.wTestLoop[1] = w.NonSlcTestLoops();
  in.wRdtMaxTemp = w.thermal;
}

// Reads and judges one die with a result block.
class DieJudge {
 public:
  // Keeps references to the buffer, thresholds and tallies, so they must outlive the judge.
  DieJudge(uint8_t port, SortPageBuffer& buffer, const AdvanceThresholds& adv, Tallies& t)
      : port_(port), buffer_(buffer), adv_(adv), t_(t) {}

  // Reads the bad-block, mark and whole-info pages in that order; the first unusable one adds a
  // failure and ends the die. The mark page must come before the whole-info page, because its
  // tagDie picks this die's entry in dieResult.
  void Judge(const ResultBlockPos& pos, uint16_t block) {
    std::array<uint16_t, 4> planes{};
    uint16_t sum = 0;
    // ReadBadBlocks has already counted the failure; a Fail() here would count it twice.
    if (!ReadBadBlocks(pos, block, planes, sum)) return;
    const auto ch = static_cast<uint8_t>(pos.channel);
    if (!ReadPage(port_, buffer_, pos, block, SORTING_MARK_PAGE_NO, "RDT Mark Page read command: fail. Block:%u\n",
                  "SORTING_MARK_PAGE_NO"))
      return Fail();
    const auto mark = DecodeMarkPage(buffer_.Slice(ch));
    if (!mark) return Fail();
    StoreCounters(AP_Instance[port_], *mark);
    const uint16_t driveBad = static_cast<uint16_t>(mark->totalBad);
    MptDbgPrint("Mark page wRDTBadperDrive = %d \n", driveBad);
    if (!ReadPage(port_, buffer_, pos, block, SORTING_WHOLE_INFO_PAGE_NO,
                  "RDT WHOLE info Page read command: fail. Block:%u\n", "SORTING_WHOLE_INFO_PAGE_NO"))
      return Fail();
    const auto whole = DecodeWholeInfo(buffer_.Slice(ch));
    // tagDie comes from the flash and indexes dieResult below, so a tag past its end fails the die
    // instead of reading outside the list.
    if (!whole || mark->tagDie >= whole->dieResult.size()) return Fail();
    StoreWholeInfo(AP_Instance[port_], *whole);
    MptDbgPrint("FlashTestResult %d \n", whole->flashTestResult);
    // Replaced by every die that gets this far, so the last one supplies the limits that are
    // committed.
    limits_ = LimitsOf(*whole);
    haveLimits_ = true;
    // A non-zero per-drive limit selects JudgeDrive; 0 selects the per-plane and per-die limits of
    // JudgeDie.
    const bool driveLevel = limits_.badPerDrive != 0;
    MptDbgPrint(driveLevel ? "This disk (Port %d) is BBB \n" : "This disk (Port %d) is 1.x \n", port_ + 1);
    const uint8_t result = whole->dieResult[mark->tagDie];
    if (result != 0) {
      ++t_.fails;
      MptDbgPrint("This die RDT Test Fail(0x%X) \n", result);
    } else {
      MptDbgPrint("========== >ucTagDie = %d   RDT test Pass\n ", mark->tagDie);
    }
    // Runs even when the die's own result already failed, so one die can add several failures.
    if (driveLevel) JudgeDrive(driveBad);
    else JudgeDie(planes, sum);
    Advance(planes, sum, driveLevel, whole->thermal);
  }

  bool HaveLimits() const { return haveLimits_; }
  const SortDriveLimits& Limits() const { return limits_; }

 private:
  void Fail() { ++t_.fails; }

  // Either fills `planes` and `sum` and returns true, or adds exactly one failure and returns
  // false.
  bool ReadBadBlocks(const ResultBlockPos& pos, uint16_t block, std::array<uint16_t, 4>& planes, uint16_t& sum) {
    const auto ch = static_cast<uint8_t>(pos.channel);
    buffer_.Clear();
    PortSleepMs(port_, kBeforeBBReadMs);
    const SortPageRead read = buffer_.Read(port_, ch, static_cast<uint8_t>(pos.bank), block, SORTING_BBTABLE_PAGE_NO);
    if (read == SortPageRead::ReadCommandFailed) {
      MptDbgPrint("RDT BB Page read Command: fail. Block:%u\n", block);
      Fail();
      return false;
    }
    // These two cases log and go on: `table` stays empty, and the die is failed by the check for a
    // missing table further down.
    if (read == SortPageRead::StatusCommandFailed)
      MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail(SORTING BBTABLE_PAGE_NO) SN\n", ch, pos.bank, 0);
    else if (read == SortPageRead::StatusZero)
      MptDbgPrint("Read C:%d B:%d Page:%d Status Fail(SORTING BBTABLE_PAGE_NO) SN\n", ch, pos.bank, 0);
    else
      MptDbgPrint("Read C:%d B:%d Page:%d Success\n", ch, pos.bank, 0);
    const auto table = read == SortPageRead::Good ? DecodeBBTable(buffer_.Slice(ch)) : std::nullopt;
    const auto count = BBTableCount(buffer_.Slice(ch));
    // Blocks per die less one: 4096 blocks with 2 dies per chip enable give 2047, so a count of
    // 2047 passes and 2048 fails. A die count of 0 is taken as 1 to avoid dividing by zero.
    const uint16_t bound = static_cast<uint16_t>(AP_Flash.wICBlock / std::max<int>(AP_Flash.ucDiePerCE, 1) - 1);
    // Tested ahead of the missing table, so an oversized count gets its own log line even when the
    // table did not decode.
    if (read == SortPageRead::Good && count && *count > bound) {
      // Over its bound the table cannot be this die's: the die fails.
      MptDbgPrint("====== > BB num overflow Block\n");
      Fail();
      return false;
    }
    if (!table) {
      MptDbgPrint("Get BB table Fail !!\n");
      Fail();
      MptDbgPrint("This die Fail \n");
      return false;
    }
    planes = PlaneBadCounts(*table, AP_Flash.ucPlanes);
    sum = static_cast<uint16_t>(planes[0] + planes[1] + planes[2] + planes[3]);
    MptDbgPrint("Read All BB, C:%d B:%d BLK:%d BaddieCount:%d, P0:%d P1:%d P2:%d P3:%d\n", ch, pos.bank, block, sum,
                planes[0], planes[1], planes[2], planes[3]);
    return true;
  }

  // Each plane at its limit adds a failure and the die total can add one more. Planes of 10 and 12
  // against a plane limit of 10, with their sum 22 against a die limit of 20, add three. Unlike in
  // Reached, a limit of 0 does not switch the check off: any count meets it.
  void JudgeDie(const std::array<uint16_t, 4>& planes, uint16_t sum) {
    for (int p = 0; p < AP_Flash.ucPlanes && p < 4; ++p)
      if (planes[static_cast<size_t>(p)] >= limits_.maxBadPerPlane) {
        MptDbgPrint("FailCount 1\n");
        ++t_.fails;
      }
    if (sum >= limits_.maxBadPerDie) {
      MptDbgPrint("FailCount 2\n");
      ++t_.fails;
    }
  }

  // Called just when badPerDrive is non-zero, so a drive without bad blocks cannot meet the limit.
  void JudgeDrive(uint16_t driveBad) {
    if (driveBad >= limits_.badPerDrive) {
      MptDbgPrint("FailCount 3(AP_RDT_Param.wRDTBadperDrive = %d)\n", limits_.badPerDrive);
      ++t_.fails;
    }
  }

  void Warn(const char* line) {
    MptDbgPrint("%s", line);
    ++t_.warnings;
  }

  // Adds warnings, which decide the answer only if nothing failed and no die lacked a block. It
  // reads the counters from AP_Instance, so StoreCounters must have run for this die first.
  void Advance(const std::array<uint16_t, 4>& planes, uint16_t sum, bool driveLevel, uint16_t maxTemp) {
    if (!adv_.on) return;
    const AP_Instance_t& in = AP_Instance[port_];
    if (Reached(in.dwRdtSummary[2], adv_.pf)) Warn("Advance_TH 1\n");
    if (Reached(in.dwRdtSummary[3], adv_.es)) Warn("Advance_TH 2\n");
    if (!driveLevel) {
      for (int p = 0; p < AP_Flash.ucPlanes && p < 4; ++p)
        if (Reached(planes[static_cast<size_t>(p)], adv_.bbp)) Warn("Advance_TH 3\n");
      if (Reached(sum, adv_.bbd)) Warn("Advance_TH 4\n");
    } else if (Reached(in.dwRdtSummary[0], adv_.bbdr)) {
      Warn("Advance_TH 5\n");
    }
    // This check runs the other way round: it warns when the recorded temperature stayed below the
    // threshold. With a threshold of 70, 60 warns and 70 does not.
    if (adv_.thermal != 0 && maxTemp < adv_.thermal) Warn("Advance_TH 6\n");
    if (Reached(in.dwRdtSummary[1], adv_.ecc)) Warn("Advance_TH 7\n");
  }

  uint8_t port_;
  SortPageBuffer& buffer_;
  const AdvanceThresholds& adv_;
  Tallies& t_;
  SortDriveLimits limits_;
  // Set once a whole-info page has decoded; until then limits_ holds nothing read from the drive
  // and must not be committed.
  bool haveLimits_ = false;
};

// Order matters: a failure outranks a missing block, and a missing block outranks a warning. One
// failure among three dies without blocks still answers EASY_SORT_FAIL.
int Answer(const Tallies& t, bool advanceOn) {
  int code = EASY_SORT_PASS;
  if (t.fails) code = EASY_SORT_FAIL;
  else if (t.resultless) code = EASY_SORT_RESULTLESS;
  else if (advanceOn && t.warnings) code = EASY_SORT_WARNING;
  MptDbgPrint("return %d\n", code);
  return code;
}

}  // namespace

int GetEasySortResult(uint8_t port) {
  MptDbgPrint("[%d] fn GetEasySortResult\n", port + 1);
  if (port >= MAX_PORT_NUM) return EASY_SORT_NO_RESULT;
  const AdvanceThresholds adv = AdvanceThresholds::FromSettings();
  Tallies t;
  const DriveRuns runs = AskWhatDriveRuns(port);
  ResultTable table{};
  ScanIntoRow(port, table);
  int highestBank = 0;
  t.withBlock = CountDiesWithBlocks(port, runs, table, t, highestBank);
  MptDbgPrint("[%d] =======================================================================Result blockCount  %d\n",
              port + 1, t.withBlock);
  // No buffer is asked for when no die has a block. That case and a missing buffer both answer 3,
  // before any result page is read or limit committed.
  auto buffer = t.withBlock ? SortPageBuffer::ForPart(port) : std::nullopt;
  if (!buffer) {
    MptDbgPrint("return 3\n");
    return EASY_SORT_NO_RESULT;
  }
  DieJudge judge(port, *buffer, adv, t);
  auto positions = ReadingPosition(runs, highestBank);
  for (const MapDie& die : ChannelOuterWalk(SettingsDieMap(), PartChannels(), PartDieSlots())) {
    const auto pos = positions->Of(die);
    const uint16_t block = pos ? table[pos->channel][pos->bank] : 0;
    // A die without a block is tallied and passed over, so the remaining dies are still judged.
    if (block == 0) {
      ++t.resultless;
      continue;
    }
    judge.Judge(*pos, block);
  }
  // If no die got as far as its whole-info page, the settings keep the limits they had.
  if (judge.HaveLimits()) CommitSortDriveLimits(judge.Limits());
  return Answer(t, adv.on);
}
