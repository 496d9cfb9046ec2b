/*
 * Collects the bad-block records a drive already carries and hands them to the controller as a
 * zero-terminated list of 32-bit words. VA_InheritPreviousTables takes them from the tables in the
 * loader blocks: remap, virtual remap, defect and later-bad, in that order, since each is read
 * only after the ones before it succeeded. VA_InheritRDTBadBlock takes them from the result block
 * of each mapped die. Both report through the port's inherit log and stop before any hand-over
 * when a requested log cannot be made. Each sends its own fresh list to the same controller
 * address, so the two sets of records are not merged here.
 */
#include "QVLib/procedures/Inherit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorEncoders.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/Logger.h"
#include "platform/LocalTime.h"
#include "platform/LogFile.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "tables/LoaderTableReads.h"
#include "tables/PlaneMasks.h"
#include "tables/RemapProcess.h"
#include "tables/ResultBlockRecords.h"
#include "tables/TablePages.h"
#include "tables/TableParsers.h"
#include "tables/TableSettingsAdapter.h"

namespace {

// Fifteen characters plus the terminating zero: the 16-byte compare includes that zero.
constexpr char kSystemPageSig[16] = "SYSPRQ47VA0V000";
constexpr char kMpPageVersion[] = "A.0.06";
constexpr size_t kMpPageVersionAt = 512;
constexpr size_t kMpPageDieMapAt = 560;

using namespace tables;

uint32_t PageBytes() { return PageSectors() * 512; }

using LogFile = std::unique_ptr<FILE, int (*)(FILE*)>;

// The port's inherit log, created only with DumpPftFile. It is appended to:
// both inherit steps and the remap run of one preformat use the same name
// within a minute, and none may wipe what the one before it wrote.
struct InheritLog {
  LogFile file{nullptr, &std::fclose};
  int error = 0;
  std::string why;  // the file and the reason it could not be made

  // True also when no log was asked for, with `file` left empty. False therefore means that a
  // requested log could not be made, and the callers stop on it.
  bool Open(uint8_t port) {
    if (DumpPftFile.load() != 1) return true;
    const AP_Instance_t& inst = AP_Instance[port];
    const std::string_view serial(inst.sDriveSN, strnlen(inst.sDriveSN, sizeof inst.sDriveSN));
    const auto path = PortLogPath(platform::ProgramFolder(), "PFT", port, serial, platform::GetLocalTime());
    file.reset(platform::OpenLogFile(path, platform::LogOpen::Append, &why));
    // Read straight after the open, before another call can change errno.
    error = file ? 0 : errno;
    if (!file) MptDbgPrint("######### - %s\n", why.c_str());
    return file != nullptr;
  }
  // Lines of the inherit steps: the port's file and the bare debug output,
  // muted by the table-dump bit of DisableMptLog.
  TableLog Lines() const { return TableLog(AP_INIState.wDisableMptLog, file.get(), nullptr); }
};

// Sends the whole fixed-size list, even when nothing was inherited. The last word is given up for
// the terminator, so a completely full list loses its last record.
void HandOver(uint8_t port, std::vector<uint32_t>& list) {
  list.back() = 0;  // the list always ends with a zero record
  VC_TST_WriteBuffer(port, 0, kInheritListAddress, list.data(), kInheritListBytes / 512);
}

// Reads a loader page of (channel, die) of the die map; the page lands in the channel's slot.
PageReadResult ReadTablePage(uint8_t port, uint16_t block, int channel, int die, int page, std::span<uint8_t> out) {
  // The die map is 4 channels by 8 dies; a larger index would read past it.
  if (channel >= 4 || die >= 8) return PageReadResult::ReadCommandFailed;
  const DiePosition pos = DieReadPosition(AP_INIState.bBank_Ch_Remap[channel][die], AP_INIState.b_die_2_cech_GDP);
  // 0xFF marks a map entry that leads to no die.
  if (pos.ch == 0xFF) return PageReadResult::ReadCommandFailed;
  const size_t pageBytes = PageBytes();
  // The read command fills one page slot per channel, so the buffer holds four pages although one
  // is wanted.
  std::vector<uint8_t> buf(4 * pageBytes);
  if (!VA_ReadPage(port, pos.ch, pos.ce, block, static_cast<uint16_t>(page), ECC_DATA_RATE, 1, buf.data(), buf.size(),
                   0, static_cast<uint8_t>(PageSectors()), 0))
    return PageReadResult::ReadCommandFailed;
  // The return values belong to the read just issued, so no other command may come in between.
  const GdpReturn ret = VA_GDP_GetReturn(port);
  if (ret.result != GDP_RETURN_OK) return PageReadResult::StatusCommandFailed;
  if (ret.status == 0) return PageReadResult::StatusFailed;
  const size_t to = size_t(channel) * pageBytes;
  // Source and target slots can differ: with 16 KB pages, table channel 1 mapped to physical
  // channel 2 is copied from byte 32768 to byte 16384. A slot that does not fit in `out` is not
  // copied, and the result is still Success.
  if (to + pageBytes <= out.size()) std::memcpy(out.data() + to, buf.data() + size_t{pos.ch} * pageBytes, pageBytes);
  return PageReadResult::Success;
}

// Holds what the table readers need for one port, plus one shared page buffer. Table and Page both
// overwrite that buffer, so a caller must finish parsing one result before asking for the next.
struct TableReads {
  uint8_t port;
  TableSettings settings;
  LoaderReadSetup setup;
  std::array<uint16_t, kPageRoles> pageOfRole{};
  LoaderPageReader reader;
  TableLog log;
  std::vector<uint8_t> pages;

  TableReads(uint8_t p, TableLog lines) : port(p), settings(TableSettingsOfSelectedPart()), log(lines) {
    for (size_t i = 0; i < kPageRoles; ++i) pageOfRole[i] = PageNoOf(AP_Flash, i);
    setup.port = port;
    setup.loaderBlock[0] = AP_Instance[port].aLoaderBlockNo[0];
    setup.loaderBlock[1] = AP_Instance[port].aLoaderBlockNo[1];
    setup.pageOfRole = pageOfRole;
    reader = [p](uint16_t block, int channel, int die, int page, std::span<uint8_t> out) {
      return ReadTablePage(p, block, channel, die, page, out);
    };
    // One page per channel, with lower bounds so that unset settings still give a buffer that is
    // not empty.
    pages.assign(size_t(std::max<int>(settings.channels, 1)) * std::max<uint32_t>(settings.pageSize, 512), 0);
  }
  // An erased loader block reads back without error: a table counts only
  // when its first page carries the table's signature.
  bool Table(int role, const TablePageSignature& signature) {
    // Cleared first, so that a signature left by the previous table cannot pass the check below.
    std::fill(pages.begin(), pages.end(), 0);
    return ReadLoaderTablePages(settings, setup, role, pages, reader, log) &&
           HasSignature(std::span<const uint8_t>(pages).first(settings.pageSize), signature);
  }
  // Makes no signature check; the callers compare the page's signature or version themselves.
  bool Page(int role) {
    std::fill(pages.begin(), pages.end(), 0);
    return ReadLoaderPage(settings, setup, role, std::span<uint8_t>(pages).first(settings.pageSize), reader, log);
  }
};

}  // namespace

// Rewrites the channel and bank in each record from the previous die layout to the current one.
// Both maps have 8 entries per channel, 0xFF for an unused one. A record's old position selects an
// entry of the previous map, and the place of that same entry in the current map is its new
// position.
bool VA_DieNumberTranslation(uint8_t, std::span<uint32_t> list, std::span<const uint8_t, 32> previousMap) {
  int dies = 0;
  std::set<uint8_t> channels;
  // The high four bits of an entry tell the channels apart; the set counts each once.
  for (uint8_t entry : previousMap)
    if (entry != 0xFF) ++dies, channels.insert(static_cast<uint8_t>(entry >> 4));
  const int channelCount = static_cast<int>(channels.size());
  if (channelCount == 0) {
    MptDbgPrint("Previous die map names no die: no die number translation\n");
    return false;
  }
  // Rounded up: 7 dies on 2 channels give 4. Record banks from this number on belong to the second
  // LUN.
  const int lun1Start = (dies + channelCount - 1) / channelCount;
  MptDbgPrint("Previous Ch Cnt:%d, Die Cnt:%d, Cur Die Cnt:%d, LUN1 StartBK:%d\n", channelCount, dies,
              AP_INIState.bLunNumCount, lun1Start);
  // Only the number of dies is compared; equal counts leave the list as it is.
  if (AP_INIState.bLunNumCount == dies) {
    MptDbgPrint("Skip Die Number Translation\n");
    return true;
  }
  uint8_t current[32];
  std::memcpy(current, AP_INIState.bBank_Ch_Remap, sizeof current);
  TableLog log;
  // Needs the records with their previous numbers, so it must run before the loop that changes
  // them.
  RemoveUnmappedDieRecords(list, previousMap, std::span<const uint8_t, 32>(current), AP_Flash.ucDiePerCE, lun1Start,
                           log);
  for (uint32_t& record : list) {
    // A zero record ends the list.
    if (!record) break;
    // The top byte holds the channel in bits 7-6 and the bank in bits 5-0. Take 0x45001234 with
    // two dies per CE and a LUN1 start of 4: channel 1, bank 5, second LUN, previous entry 8 + 1 =
    // 9. If the current map has that value at channel 0, bank 2 and bMPBank is 3, the new byte is
    // 2 + 3 = 5 and the record becomes 0x05001234.
    const uint8_t b3 = static_cast<uint8_t>(record >> 24);
    const int ch = b3 >> 6, bank = b3 & 0x3F;
    const bool lun1 = AP_Flash.ucDiePerCE > 1 && bank >= lun1Start;
    const uint8_t previous = previousMap[size_t(ch << 3) | size_t((bank % lun1Start) & 7)];
    if (previous == 0xFF) continue;  // an unused slot must not match the unused entries of the current map
    int moved = -1;
    for (int n = 0; n < 4; ++n)
      for (int e = 0; e < 8; ++e)
        if (current[n * 8 + e] == previous) moved = (n << 6) | (e + (lun1 ? AP_Flash.bMPBank : 0));
    // A die that is not in the current map leaves its record unchanged.
    if (moved < 0 || moved == b3) continue;
    MptDbgPrintRaw("%08X -> ", record);
    record = (record & 0x00FFFFFFu) | uint32_t(moved & 0xFF) << 24;
    MptDbgPrintRaw("%08X\n", record);
  }
  return true;
}

void PreformatLogRefused(uint8_t port, const std::string& why) {
  SetPortStationFault(port, "its preformat log could not be made, so its preformat was stopped (" + why + ")");
}

// A false result of the inherit steps does not say whether the log was refused or tables were
// missing; this tells them apart. Whatever fault text the port holds counts, not only the one set
// above.
bool StationFaultOn(uint8_t port) { return !PortRunValuesOf(port).stationFault.empty(); }

// True only when the defect and later-bad tables were both read and no die translation failed. The
// list is sent even on false, with the records gathered up to then; a refused log is the
// exception. Without PREFORMAT_L2E an empty list is sent and the result is false.
bool VA_InheritPreviousTables(uint8_t port, uint8_t mode) {
  std::vector<uint32_t> list(kInheritListWords, 0);
  const RecordList records(list.data(), list.size());
  bool result = false;
  AP_Instance_t& inst = AP_Instance[port];
  // Counts of an earlier drive on this port must not judge this one.
  inst.dwLaterBBCount = inst.dwFactoryBBCount = inst.dwTotalBBCount = 0;
  if (mode & PREFORMAT_L2E) {
    InheritLog inheritLog;
    if (!inheritLog.Open(port)) {
      MptDbgPrint("4. Port(%d) Create File Fail. errno=%d\n", port + 1, inheritLog.error);
      PreformatLogRefused(port, inheritLog.why);
      return false;  // nothing handed over
    }
    const TableLog lines = inheritLog.Lines();
    TableReads reads(port, lines);
    // Carries the remap data from the first parse to the later ones, so the remap table has to be
    // parsed before the others.
    RemapContext ctx(reads.settings, lines, port);
    const bool superDie = IsSuperDieMode(reads.settings);
    const int shown = port + 1;
    lines.port("[INFO] Port(%d) Inherit Previous Early & Later BB\n", shown);
    const bool remapOk = reads.Table(11, SignatureOf(PageKind::Remap));
    if (remapOk) {
      lines.port("[INFO] Port(%d) Load Remap Table Success.\n", shown);
      superDie ? ParseExistRemapTableSuperDie(reads.pages, ctx) : ParseExistRemapTable(reads.pages, ctx);
    }
    bool virtualOk = false;
    // With partial good the virtual table is not read but counts as present, so the defect table
    // is still tried.
    if (AP_INIState.bEnPartialGood) {
      lines.port("[INFO] Port(%d) Skip Load Virtual Table Success.\n", shown);
      virtualOk = true;
    } else if (remapOk && reads.Table(15, SignatureOf(PageKind::VirtualRemap))) {
      lines.port("[INFO] Port(%d) Load Virtual Table Success.\n", shown);
      superDie ? ParseExistVirtRemapTableSuperDie(reads.pages, ctx) : ParseExistVirtRemapTable(reads.pages, ctx);
      virtualOk = true;
    }
    bool defectOk = false;
    uint32_t early = 0, total = 0, remapLater = 0, later = 0;
    if (remapOk && virtualOk && reads.Table(3, SignatureOf(PageKind::Defect))) {
      lines.port("[INFO] Port(%d) Load Defect Table Success.\n", shown);
      if (superDie) {
        early = ParseDefectBadTable(reads.pages, records, ctx).added;
      } else {
        uint16_t badPlanes = 0;
        early = ParseEarlyBadTable(reads.pages, records, ctx, badPlanes).added;
        total = badPlanes;
      }
      lines.port("[INFO] Port(%d) Inherit %u Early Bad Block, wTotalBBCount(%u)\n", shown, early, total);
      defectOk = true;
    }
    if (defectOk) {
      // Takes no page: it works from what the remap parse left in the context.
      remapLater = ParseLaterBadInRemapTable(ctx, records).added;
      lines.port("[INFO] Port(%d) Inherit %u Remap Bad Block\n", shown, remapLater);
      if (reads.Table(26, LaterBadSignature())) {
        lines.port("[INFO] Port(%d) Load Later Table Success.\n", shown);
        later = (superDie ? ParseLaterBadTableSuperDie(reads.pages, records, ctx)
                          : ParseLaterBadTable(reads.pages, records, ctx))
                    .added;
        lines.port("[INFO] Port(%d) Inherit %u Later Bad Block\n", shown, later);
        result = true;
      }
    }
    // Read whatever became of the tables above; without the signature the port keeps its earlier
    // bound.
    if (reads.Page(19) && std::memcmp(reads.pages.data(), kSystemPageSig, 16) == 0) {
      uint16_t bound;
      std::memcpy(&bound, reads.pages.data() + 28, 2);
      inst.wHSPDBound = bound;
      lines.port("Port(%d) HSPD Bound=0x%X\n", shown, bound);
    }
    // Needs early records but not the later-bad table. The version is checked first because the
    // die map's offset is read on the strength of it; on a mismatch the records keep their old die
    // numbers.
    if (AP_INIState.bEnCrossInherit && early > 0 && remapOk && defectOk && reads.Page(23)) {
      if (std::memcmp(reads.pages.data() + kMpPageVersionAt, kMpPageVersion, 6) == 0) {
        if (!VA_DieNumberTranslation(port, records,
                                     std::span<const uint8_t, 32>(reads.pages.data() + kMpPageDieMapAt, 32)))
          result = false;
      } else {
        MptDbgPrint("Port(%d)RIR VER MIS-MATCH!! SKIP DIE TRANS\n", shown);
      }
    }
    // Closes the log; the totals below go to the debug output only.
    inheritLog.file.reset();
    // Bad blocks found after production come from two sources: 3 from the remap table and 5 from
    // the later table give 8.
    inst.dwLaterBBCount = later + remapLater;
    inst.dwTotalBBCount = total;
    inst.dwFactoryBBCount = total - inst.dwLaterBBCount;
    MptDbgPrint("Port(%d) TBB:%d FBB:%d LBB:%d\n", shown, static_cast<int>(total),
                static_cast<int>(inst.dwFactoryBBCount), static_cast<int>(inst.dwLaterBBCount));
    ClearRemapLists(ctx);
  }
  HandOver(port, list);
  PortSleepMs(port, 10);
  return result;
}

namespace {

// One result page of the die's block into `buf` (the die's channel slot):
// 0 the read failed, 1 read with a bad status, 2 read and good.
int ReadResultPage(uint8_t port, int ch, int bank, uint16_t block, uint16_t logical, std::vector<uint8_t>& buf) {
  // Cleared so that a failed read cannot leave the previous page's bytes to be taken for this one.
  std::fill(buf.begin(), buf.end(), 0);
  if (!VA_ReadPage(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), block, PageNoOf(AP_Flash, logical),
                   ECC_FW_RATE, 1, buf.data(), buf.size(), 0, static_cast<uint8_t>(PageSectors()), 0))
    return 0;
  const GdpReturn ret = VA_GDP_GetReturn(port);
  return ret.result != GDP_RETURN_OK ? 0 : ret.status == 0 ? 1 : 2;
}

}  // namespace

// Without PREFORMAT_RDT it returns true and sends nothing. Otherwise the result is false when a
// mapped die has no result block or the log was refused; a failed page read alone does not change
// it.
bool VA_InheritRDTBadBlock(uint8_t port, uint8_t mode) {
  if (!(mode & PREFORMAT_RDT)) return true;
  bool allFound = true;
  std::vector<uint32_t> list(kInheritListWords, 0);
  PortSleepMs(port, 100);
  InheritLog inheritLog;
  if (!inheritLog.Open(port)) {
    MptDbgPrint("3. Create File Fail. errno=%d\n", inheritLog.error);
    PreformatLogRefused(port, inheritLog.why);
    return false;
  }
  const TableLog lines = inheritLog.Lines();
  lines.port("[INFO] Inherit RDT BB\n");
  MptDbgPrint("[INFO] Inherit RDT BB\n");
  std::array<uint8_t, 512> blocks{};
  uint8_t status = 0;
  // A failed scan is turned into block 0 throughout, so each mapped die is then reported as not
  // found.
  if (!VA_GDP_ScanRsltBlk(port, blocks.data(), &status)) blocks.fill(0);
  PortSleepMs(port, 100);
  AP_Instance_t& inst = AP_Instance[port];
  const TableSettings settings = TableSettingsOfSelectedPart();
  RemapContext ctx(settings, lines, port);
  tables::RdtPortFacts facts;
  facts.loaderBlock[0] = inst.aLoaderBlockNo[0];
  facts.loaderBlock[1] = inst.aLoaderBlockNo[1];
  facts.rdtResultBlock = inst.wRdtRsltBlk;
  facts.inheritRdtBB = inst.bInheritRDTBB != 0;
  facts.rdtBBLoaded = inst.bRdtBBLoaded != 0;
  const size_t pageBytes = PageBytes();
  std::vector<uint8_t> buf(4 * pageBytes);
  const int banks = AP_Flash.bMPBank * std::max<int>(AP_Flash.ucDiePerCE, 1);
  for (int ch = 0; ch < std::min<int>(AP_Flash.bMPChannel, 4); ++ch)
    for (int bank = 0; bank < std::min(banks, 16); ++bank) {
      // An unmapped die is passed over and does not count as missing.
      if (ch + 4 * bank >= 64 || AP_INIState.b_die_2_cech_GDP[ch + 4 * bank] == 0xFF) continue;
      uint16_t block;
      // The scan result is ordered by channel, the die map by bank: channel 2, bank 3 is entry 2 +
      // 4 * 3 = 14 in the map, but entry 2 * 16 + 3 = 35, byte 70, here.
      std::memcpy(&block, blocks.data() + 2 * (ch * 16 + bank), 2);
      if (block == 0) {
        allFound = false;
        lines.port("C:%d B:%d cannot found RDT BB\n", ch, bank);
        MptDbgPrint("C:%d B:%d cannot found RDT BB\n", ch, bank);
        continue;
      }
      lines.port("Read RDT BB Page0, C:%d B:%d BLK:%d\n", ch, bank, block);
      MptDbgPrint("Read RDT BB Page0, C:%d B:%d BLK:%x\n", ch, bank, block);
      auto read = [&](uint16_t logical) { return ReadResultPage(port, ch, bank, block, logical, buf); };
      std::span<uint8_t> slot(buf.data() + size_t(ch) * pageBytes, pageBytes);
      const tables::RdtDieOrigin origin{ch, bank, block};
      // Each die appends behind the records already in the list, so earlier dies' records are
      // kept.
      const size_t used = tables::CountRecords(list);
      const RecordList rest(list.data() + used, list.size() - used);
      uint32_t count = 0;
      std::fill(buf.begin(), buf.end(), 0);
      PortSleepMs(port, 100);
      // With the refine option, page 17 is the only source of records; the summary, temperature
      // and bad-block pages are not read for the die.
      if (AP_RDT_Param.EnRefineLDPCTh) {
        if (read(17) == 2) ScanRDTEccInfoPage(ctx, facts, origin, slot, rest, count, AP_RDT_Param.SetRefineLDPCTh);
        continue;
      }
      // A page read with a bad status is still accepted for these figures, while the record pages
      // must read good. The five values lie in bytes 8 to 27.
      if (read(2) >= 1)
        for (int i = 0; i < 5; ++i) std::memcpy(&inst.dwRdtSummary[i], slot.data() + 8 + 4 * i, 4);
      int planes = std::max<int>(AP_Flash.ucPlanes, 1);
      // Has to come before the record scan: byte 4712 replaces the plane count that the scan is
      // given. A page too small to hold that byte, such as 4096 bytes, keeps the flash part's
      // count.
      if (read(15) >= 1) {
        if (pageBytes > 4712) planes = slot[4712];
        uint16_t temp;
        std::memcpy(&temp, slot.data() + 160, 2);
        inst.wRdtMaxTemp = temp;
        MptDbgPrint("(%d) RDT MAX TEMP = %d\n", port, temp);
      }
      if (read(0) == 2) ScanRDTBadBlockRecords(ctx, facts, origin, slot, rest, count, planes);
    }
  HandOver(port, list);
  return allFound;
}
