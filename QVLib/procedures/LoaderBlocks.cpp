/*
 * Finds out which of blocks 0-3 of each die hold loader pages and settles which of them the port
 * uses. PROC_GetLoaderBlock drives the work: masks come from the assigned table, from
 * VP_SearchCodeBlock's page reads or, when that search gives nothing, from GDP program 6.
 * ChooseLoaderBlocks then narrows them by chip revision and threshold without touching the drive,
 * and the outcome goes into AP_Instance and gPortLoaderFacts. Tables carry one byte per die at
 * channel x 8 + bank, with bit b standing for block b. One caller buffer carries page data, the
 * search's table and program 6's result in turn, so a table has to be copied out before the next
 * read.
 */
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/FlowLog.h"

#include <algorithm>
#include <cstring>
#include <bit>
#include <span>
#include <vector>

#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/channel/PortWait.h"
#include "base/Logger.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "tables/ImageRecords.h"
#include "tables/SysInfoPage.h"

PortLoaderFacts gPortLoaderFacts[MAX_PORT_NUM];

// Sets the die blocks to the "none" mark explicitly, because the struct's own default of 0 would
// read as block 0. PROC_GetLoaderBlock clears the firmware kind itself only with auto inherit on,
// so without a reset here the kind of an earlier drive on this port would remain.
void ResetPortLoaderFacts(uint8_t port) {
  PortLoaderFacts fresh;
  for (auto& die : fresh.dieLoaderBlocks) die = {NO_LOADER_BLOCK, NO_LOADER_BLOCK};
  gPortLoaderFacts[port] = fresh;
}

bool PreformatItemEnabled() { return AP_INIState.enTestItemIndex[9] != 0; }

namespace {

// 4 x 8 is exactly the 32 entries of a CodeBlockTable. Channels() and Banks() cut larger
// configured counts to these limits, so the highest index is 3 x 8 + 7 = 31.
constexpr int kMaxChannels = 4;
constexpr int kMaxBanks = 8;
constexpr int kLoaderCandidates = 4;
constexpr uint16_t kFirstFwProbePage = 48;
constexpr uint16_t kLastFwProbePage = 57;


int Channels(uint8_t n) { return std::min<int>(n, kMaxChannels); }
int Banks(uint8_t n) { return std::min<int>(n, kMaxBanks); }

// Expects the page at `page` itself, so a page read into another channel's slot has to be moved to
// the buffer's start first. The size test must come before the fixed-size span, which is built
// from a bare pointer and checks nothing.
bool HasLoaderSignature(const uint8_t* page, size_t pageBytes) {
  if (pageBytes < kLoaderPageBytes) return false;
  return IsValidLoaderPage(std::span<const uint8_t, kLoaderPageBytes>(page, kLoaderPageBytes));
}

// Both blocks of pair `k` in `mask`.
bool HoldsPair(uint8_t mask, size_t k) { return (mask & kLoaderPairMasks[k]) == kLoaderPairMasks[k]; }

// The pair most dies hold whole, the lowest index on a tie.
size_t MostHeldPair(const LoaderChoiceInput& in, const CodeBlockTable& s, bool mappedOnly) {
  // A die votes for all pairs it holds whole: mask 0x7 counts for 0x3, 0x5 and 0x6, a mask with a
  // single block counts for none. The strict comparison below keeps the lower index on a tie, and
  // when no die holds a whole pair the answer is still index 0, mask 0x3.
  std::array<int, kLoaderPairMasks.size()> counts{};
  for (int ch = 0; ch < Channels(in.channels); ++ch)
    for (int bank = 0; bank < Banks(in.banks); ++bank) {
      if (mappedOnly && in.dieMap[ch][bank] == 0xFF) continue;
      for (size_t k = 0; k < counts.size(); ++k)
        if (HoldsPair(s[ch * 8 + bank], k)) ++counts[k];
    }
  size_t best = 0;
  for (size_t k = 1; k < counts.size(); ++k)
    if (counts[k] > counts[best]) best = k;
  return best;
}

// Takes up to two blocks of the die's mask; returns how many.
int TakeDieBlocks(const LoaderChoiceInput& in, LoaderChoice& out, int ch, int bank, uint8_t mask,
                  bool logSecond) {
  // Mask 0x6 gives blocks 1 and 2 and adds 0x02 and 0x04 to the firmware die map. The die's own
  // entry is reset first, while out.loaderBlockNo is shared by all dies: a die with one block
  // replaces entry 0 and leaves entry 1 from an earlier die. Use dieBlocks when the blocks of a
  // particular die matter.
  int n = 0;
  const uint8_t fwBank = in.fwBankSet[bank];
  auto& dieBlocks = out.dieBlocks[ch * 8 + bank];
  dieBlocks = {NO_LOADER_BLOCK, NO_LOADER_BLOCK};
  for (uint16_t b = 0; b < kLoaderCandidates && n < LDBK_BLOCK_NUM; ++b) {
    if (!(mask >> b & 1)) continue;
    // A bank without a firmware bank has no row in the firmware die map.
    if (fwBank < 8) out.dieMapLdrBlk[fwBank][ch] |= static_cast<uint8_t>(1u << b);
    out.loaderBlockNo[n] = b;
    dieBlocks[n] = b;
    ++n;
    if (n == 2 && logSecond && fwBank < 8) MptDbgPrint("gDieMapLdrBlk %d \n", out.dieMapLdrBlk[fwBank][ch]);
  }
  return n;
}

// Used when the threshold is 0. Revision 1 puts one common pair on the dies, revisions 0, 2 and 3
// let each die take its own, and a die passes only with two blocks. One passing die is enough for
// the whole choice; another revision handles no die and therefore fails.
void ChooseWithoutThreshold(const LoaderChoiceInput& in, LoaderChoice& out) {
  CodeBlockTable& s = out.status;
  int goodDies = 0;
  if (in.chipRevision == 1) {
    const size_t best = MostHeldPair(in, s, false);
    if (!FlowMuted()) MptDbgPrint("=========================== MAX_BlockSel = %zu,%d \n ", best, 0);
    out.lastPair = kLoaderPairMasks[best];
    for (int ch = 0; ch < Channels(in.channels); ++ch)
      for (int bank = 0; bank < Banks(in.banks); ++bank) {
        uint8_t& die = s[ch * 8 + bank];
        // A die with no loader block at all stays at 0 and so cannot count as good; the others
        // take the whole common pair.
        if (die != 0) die = kLoaderPairMasks[best];
        if (TakeDieBlocks(in, out, ch, bank, die, false) == LDBK_BLOCK_NUM) {
          MptDbgPrint("CH%d BK%d This die code block select pass(LDBK_BLOCK_NUM = 2) \n", ch, bank);
          ++goodDies;
        } else {
          MptDbgPrint("CH%d BK%d\tAP_Instance[bInstance].ucLoaderBlockNum < (LDBK_BLOCK_NUM = 2) \n", ch, bank);
        }
      }
  } else if (in.chipRevision == 0 || in.chipRevision == 2 || in.chipRevision == 3) {
    for (int ch = 0; ch < Channels(in.channels); ++ch)
      for (int bank = 0; bank < Banks(in.banks); ++bank) {
        // Such a bank is passed over completely: its status byte keeps the input mask and its
        // dieBlocks entry stays "none".
        if (in.fwBankSet[bank] == 0xFF) continue;
        uint8_t& die = s[ch * 8 + bank];
        // The first whole pair in the order of kLoaderPairMasks wins. Mask 0xE fails 0x3, 0x5 and
        // 0x9 and then matches 0x6, so blocks 1 and 2 are taken. A die with a single block, such
        // as 0x4, matches nothing and ends at 0.
        uint8_t pair = 0;
        for (size_t k = 0; k < kLoaderPairMasks.size() && !pair; ++k)
          if (HoldsPair(die, k)) pair = kLoaderPairMasks[k];
        MptDbgPrint("CH%d BK%d code block = %x\n", ch, bank, pair);
        die = pair;
        out.lastPair = pair;
        if (TakeDieBlocks(in, out, ch, bank, die, true) == LDBK_BLOCK_NUM) {
          MptDbgPrint("CH%d BK%d This die code block select pass(LDBK_BLOCK_NUM = 2) \n", ch, bank);
          ++goodDies;
        } else {
          MptDbgPrint("CH%d BK%d  AP_Instance[bInstance].ucLoaderBlockNum < (LDBK_BLOCK_NUM = 2) \n", ch, bank);
        }
      }
  }
  if (goodDies == 0) {
    MptDbgPrint("Not search good die to write FW \n");
    return;
  }
  out.ok = true;
}

// Counts single blocks over all mapped dies instead of asking for complete pairs, so a die with
// one block still contributes. The sum is then held against a minimum, and a shortage leaves `ok`
// false with a message for the caller to show.
void ChooseWithThreshold(const LoaderChoiceInput& in, LoaderChoice& out, uint8_t port) {
  CodeBlockTable& s = out.status;
  if (in.chipRevision == 1) {
    MptDbgPrint("### A1 \n");
    const uint8_t pair = kLoaderPairMasks[MostHeldPair(in, s, true)];
    out.lastPair = pair;
    for (int ch = 0; ch < Channels(in.channels); ++ch)
      for (int bank = 0; bank < Banks(in.banks); ++bank) {
        if (in.dieMap[ch][bank] == 0xFF) continue;
        uint8_t& die = s[ch * 8 + bank];
        // The common pair is intersected with what the die really has: pair 0x5 on a die with 0x6
        // leaves 0x4, one block towards the count.
        if (die != 0) die &= pair;
        MptDbgPrint("=======  LdrBlkStatus[%d][%d]= %d  \n", ch, bank, die);
        const int n = TakeDieBlocks(in, out, ch, bank, die, true);
        out.codeBlocks += n;
        if (n < LDBK_BLOCK_NUM)
          MptDbgPrint("CH%d BK%d\tAP_Instance[%d].ucLoaderBlockNum < (LDBK_BLOCK_NUM = 2) \n", ch, bank, port);
      }
  } else if (in.chipRevision == 2 || in.chipRevision == 3) {
    MptDbgPrint("### A2 \n");
    // TakeDieBlocks writes just the entries it fills, so these have to say "none" beforehand in
    // case no die supplies a block.
    out.loaderBlockNo[0] = out.loaderBlockNo[1] = NO_LOADER_BLOCK;
    for (int ch = 0; ch < Channels(in.channels); ++ch)
      for (int bank = 0; bank < Banks(in.banks); ++bank) {
        if (in.dieMap[ch][bank] == 0xFF) continue;
        uint8_t& die = s[ch * 8 + bank];
        // Keeps the two lowest blocks in whatever combination they come: 0xD becomes 0x5. A lone
        // block, 0x8 for example, is kept and counted, unlike in the choice without a threshold.
        uint8_t pair = 0;
        for (int b = 0, n = 0; b < kLoaderCandidates && n < LDBK_BLOCK_NUM; ++b)
          if (die >> b & 1) pair |= static_cast<uint8_t>(1u << b), ++n;
        const int n = TakeDieBlocks(in, out, ch, bank, pair, true);
        out.codeBlocks += n;
        die = pair;
        out.lastPair = pair;
        MptDbgPrint("LdrBlkStatus[%d][%d]=%x , bBlocklocation=%x ,bGDCount=%d, bCBCount=%d\n", ch, bank, die, pair,
                    n, out.codeBlocks);
      }
  } else {
    // The remaining revisions pass without a choice: the status stays equal to the input table,
    // dieBlocks stay "none" and no count is checked.
    out.ok = true;
    return;
  }
  MptDbgPrint("Final bCBCount=%d\n", out.codeBlocks);
  char text[128];
  // With qdp set the minimum is a fixed 2, whatever threshold is configured, and reGetLdk does not
  // lift it.
  if (in.qdp && out.codeBlocks < 2) {
    std::snprintf(text, sizeof text, "Port(%d)Code block not enougth, Threshold = 2 > CB_Count = %d", port + 1,
                  out.codeBlocks);
    out.shortageMessage = text;
    MptDbgPrint("Code block not enougth!!!\n");
    return;
  }
  // With a threshold of 8, three dies of two blocks and one die of one block give 7, which stops
  // here. With reGetLdk set the same 7 passes.
  if (!in.qdp && !in.reGetLdk && out.codeBlocks < in.cbThreshold) {
    std::snprintf(text, sizeof text, "Port(%d)Code block not enougth, Threshold =%d > CB_Count = %d", port + 1,
                  in.cbThreshold, out.codeBlocks);
    out.shortageMessage = text;
    MptDbgPrint("%s", text);
    return;
  }
  out.ok = true;
}

// A box asked for by a worker: skipped once the port is being stopped.
void ShowPortMessage(uint8_t port, const std::string& text) {
  if (PortStopRequested(port)) return;
  platform::Dialogs().ShowMessage(platform::MessageKind::Warning, "", text);
}

// Runs the program on the controller, fetches its result into `buffer` and takes the first 32
// bytes as the table. `table` changes only after both calls succeeded, whereas the former content
// of `buffer` is lost.
bool RunProgram6(uint8_t port, uint8_t searchType, uint8_t* buffer, CodeBlockTable& table) {
  uint8_t status = 0;
  if (!VA_GDP_ExecProg(port, GDP_PROG_PRECHECK_CODE_BLOCKS, 0, &status, 1, searchType, 0)) return false;
  if (!VA_GetCodeBlockResult(port, buffer, 1)) return false;
  std::memcpy(table.data(), buffer, table.size());
  return true;
}

void LogHexLine(size_t offset, const uint8_t* b) {
  MptDbgPrint("%08zX - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n", offset,
              b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// Reads kept from the system firmware's loader block: SMART, erase counts,
// and the sorting summary and temperature of the die's result block.
void KeepSystemFirmwareFacts(uint8_t port, int ch, int bank, uint16_t block, const DiePosition& pos) {
  AP_Instance_t& inst = AP_Instance[port];
  const size_t pageBytes = size_t{PageSectors()} * 512;
  // A read puts its page into the slot of its channel, so the scratch buffer needs room for four
  // pages and the data starts at pos.ch x page size. RecogniseFirmware has already ruled out a
  // position of 0xFF, which would point far beyond the buffer.
  std::vector<uint8_t> buf(pageBytes * kMaxChannels);
  const uint8_t* slot = buf.data() + size_t{pos.ch} * pageBytes;
  auto read = [&](uint16_t blk, uint16_t logical, uint8_t ecc) {
    const LoaderRead r = ReadLoaderPage(port, pos, blk, logical, ecc, buf.data(), buf.size());
    // Accepts a page whose status came back zero, which is looser than the firmware probe, where
    // only Good will do.
    return r == LoaderRead::Good || r == LoaderRead::StatusZero;
  };
  if (AP_INIState.enKeepSmartInfo && inst.pSmartBuf) {
    // Flag and buffer are cleared before the read, so a failed read leaves zeros and "not kept"
    // and not the data of the drive handled before.
    inst.bSmartInfoKept = 0;
    std::memset(inst.pSmartBuf, 0, 512);
    if (read(block, 23, ECC_FW_RATE)) {
      std::memcpy(inst.pSmartBuf, slot, 512);
      inst.bSmartInfoKept = 1;
    }
  }
  if (AP_INIState.enKeepEraseCount && inst.pEraseCountBuf) {
    inst.bEraseCountKept = 0;
    // pEraseCountBuf has to hold two full pages: logical page 24 goes to the first half and 25 to
    // the second. The clearing makes a page that could not be read show up as zeros.
    std::memset(inst.pEraseCountBuf, 0, 2 * pageBytes);
    if (read(block, 24, ECC_DATA_RATE)) std::memcpy(inst.pEraseCountBuf, slot, pageBytes);
    if (read(block, 25, ECC_DATA_RATE)) {
      std::memcpy(inst.pEraseCountBuf + pageBytes, slot, pageBytes);
      inst.bEraseCountKept = 1;
    }
  }
  // The result block is looked up by the die map's channel and bank, but read at `pos`, the
  // physical position of the same die. Mixing the two index pairs would pick another die's block.
  const uint16_t resultBlock = AP_RDT_Param.wRsltBlk[port][ch][bank];
  // Copies five 4-byte values from offsets 8, 12, 16, 20 and 24. Nothing is cleared beforehand, so
  // after a failed read the summary keeps its former values.
  if (read(resultBlock, 2, ECC_FW_RATE))
    for (int i = 0; i < 5; ++i) std::memcpy(&inst.dwRdtSummary[i], slot + 8 + 4 * i, 4);
  if (read(resultBlock, 15, ECC_FW_RATE)) {
    uint16_t temp;
    std::memcpy(&temp, slot + 160, 2);
    inst.wRdtMaxTemp = temp;
    MptDbgPrint("(%d) RDT MAX TEMP = %d\n", port, temp);
  }
}

// Looks at pages 48-57 of the found blocks for the firmware they hold.
bool RecogniseFirmware(uint8_t port, CodeBlockTable& table, uint8_t* buffer) {
  // Walks die, block and page until the first page with a known mark; that one page decides for
  // the whole drive. Failed reads just move on to the next page. False means no mark was found or
  // program 6 failed, and PROC_GetLoaderBlock then gives up.
  PortLoaderFacts& facts = gPortLoaderFacts[port];
  const size_t pageBytes = size_t{PageSectors()} * 512;
  std::vector<uint8_t> buf(pageBytes * kMaxChannels);
  bool found = false;
  // Program 6 may replace `table` during the walk, so the walk goes by its own copy of the masks.
  const CodeBlockTable found0 = table;
  for (int ch = 0; ch < kMaxChannels && !found; ++ch)
    for (int bank = 0; bank < kMaxBanks && !found; ++bank) {
      const uint8_t mask = found0[ch * 8 + bank];
      if (!mask) continue;
      const DiePosition pos = DieReadPosition(AP_INIState.bBank_Ch_Remap[ch][bank], AP_INIState.b_die_2_cech_GDP);
      // No entry of the CE map names this die, so it cannot be read.
      if (pos.ch == 0xFF) continue;
      for (uint16_t block = 0; block < kLoaderCandidates && !found; ++block) {
        if (!(mask >> block & 1)) continue;
        MptDbgPrint("bFWTypeBlock = %d \n", mask);
        for (uint16_t p = kFirstFwProbePage; p <= kLastFwProbePage && !found; ++p) {
          const LoaderRead r = ReadLoaderPage(port, pos, block, p, ECC_DATA_RATE, buf.data(), buf.size());
          if (r == LoaderRead::CommandFailed) {
            MptDbgPrint("Read pag command fail! \n");
            continue;
          }
          if (r == LoaderRead::StatusCommandFailed) {
            MptDbgPrint("Read C:%d B:%d Page:%x Sts Command Fail MAX_TABLE_PAGE_NUMBER\n", ch, bank, p);
            continue;
          }
          if (r == LoaderRead::StatusZero) {
            MptDbgPrint("Read C:%d B:%d Page:%x Status Fail MAX_TABLE_PAGE_NUMBER\n", ch, bank, p);
            continue;
          }
          const uint8_t* slot = buf.data() + size_t{pos.ch} * pageBytes;
          MptDbgPrint("Read C:%d B:%d Page:%x Success\n", ch, bank, p);
          LogHexLine(0, slot);
          LogHexLine(16, slot + 16);
          // Sorting firmware: its mark stands at byte 768 of the page. Program 6 now searches
          // again, and its table takes the place of the one built from page reads.
          if (pageBytes > 771 && std::memcmp(slot + 768, "RDT", 3) == 0) {
            MptDbgPrint("FW is RDT \n");
            MptDbgPrint("Port %d, GDP get LDBK!!! \n", port + 1);
            if (!RunProgram6(port, 0, buffer, table)) return false;
            facts.bFWInheritResult = FW_INHERIT_SORTING;
            found = true;
          } else if (pageBytes > 725 && std::memcmp(slot + 720, "TZSSD", 5) == 0) {
            // For system firmware the table from the page reads stays as it is. SMART data and
            // erase counts are saved at once, while the block, die and position that proved
            // readable are at hand.
            MptDbgPrint("FW is SYS \n");
            facts.bFWInheritResult = FW_INHERIT_SYSTEM;
            KeepSystemFirmwareFacts(port, ch, bank, block, pos);
            found = true;
          } else {
            MptDbgPrint("Code is not RDT or SYS  \n");
          }
        }
      }
    }
  // Tested after the walk, so it overrides whatever was found: even a drive recognised as system
  // firmware, its facts already saved, ends up as sorting firmware with program 6's table. It also
  // succeeds when no page carried a mark.
  if (AP_INIState.bForceInheritRDT) {
    MptDbgPrint("check Code block RDT or FW \n ");
    MptDbgPrint("Force inherit RDT\n ");
    MptDbgPrint("Port %d, GDP get LDBK!!! \n", port + 1);
    if (!RunProgram6(port, 0, buffer, table)) return false;
    facts.bFWInheritResult = FW_INHERIT_SORTING;
    return true;
  }
  if (!found) {
    MptDbgPrint("check Code block RDT or FW \n ");
    return false;
  }
  return true;
}

// Compares exactly four bytes without looking for a terminator, so the names on both sides must
// have at least four characters.
bool IsOneOf(const char* name4, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::memcmp(name4, n, 4) == 0) return true;
  return false;
}

}  // namespace

// The entry is packed as low nibble x 4 | high nibble: 0x21 gives 1 x 4 | 2 = 6. If the CE map
// holds 6 at index 9, the die is read at channel 9 & 3 = 1, CE 9 >> 2 = 2. The loop has no break,
// which is what makes the last match win. Callers must sort out the unused entry 0xFF themselves,
// since it packs to 63, a value the map might contain.
DiePosition DieReadPosition(uint8_t dieMapEntry, const uint8_t (&die2cech)[64]) {
  const uint8_t phChCe = static_cast<uint8_t>((dieMapEntry & 0x0F) * 4 | (dieMapEntry >> 4));
  DiePosition pos;
  for (int i = 0; i < 64; ++i)
    if (die2cech[i] == phChCe) pos = {static_cast<uint8_t>(i & 3), static_cast<uint8_t>(i >> 2)};
  return pos;
}

// Works on a copy of the table, so the caller's input stays as it was. `port` serves the log and
// message texts only. The die entries are set to "none" here because some branches pass over dies
// without writing them.
LoaderChoice ChooseLoaderBlocks(const LoaderChoiceInput& input, uint8_t port) {
  LoaderChoice out;
  out.status = input.table;
  for (auto& die : out.dieBlocks) die = {NO_LOADER_BLOCK, NO_LOADER_BLOCK};
  if (input.cbThreshold == 0)
    ChooseWithoutThreshold(input, out);
  else
    ChooseWithThreshold(input, out, port);
  return out;
}

// Search mode builds the masks from nothing. Check mode relies on LdrBlkStatus and
// ucLoaderBlockNum from an earlier successful PROC_GetLoaderBlock. The two early returns leave
// `buffer` untouched and, like an empty result, send PROC_GetLoaderBlock on to program 6 unless
// enLaterToEarly is set.
bool VP_SearchCodeBlock(uint8_t port, uint8_t* buffer, size_t bufferSize, bool search) {
  const AP_INIState_t& ini = AP_INIState;
  if (search && ini.bToolMode == 1) return false;
  // With the preformat item enabled, the page search runs only when later-to-early or auto inherit
  // asks for it.
  if (search && PreformatItemEnabled() && !ini.enLaterToEarly && !ini.enAutoInherit) return false;
  AP_Instance_t& inst = AP_Instance[port];
  const size_t pageBytes = size_t{PageSectors()} * 512;
  CodeBlockTable table{};
  for (int ch = 0; ch < Channels(ini.MPChannel); ++ch)
    for (int bank = 0; bank < Banks(ini.MPBank); ++bank) {
      const uint8_t entry = ini.bBank_Ch_Remap[ch][bank];
      if (entry == 0xFF) {
        MptDbgPrint("continue ChNo %d,BankNo %d  \n", ch, bank);
        continue;
      }
      const DiePosition pos = LogDieReadPosition(ch, bank);
      uint8_t mask = 0;
      if (search) {
        int n = 0;
        // All four blocks are read, but the mask stops at two: signatures in blocks 0, 2 and 3
        // give 0x05. aLoaderBlockNo is overwritten die by die and finally shows the last die with
        // a hit.
        for (uint16_t block = 0; block < kLoaderCandidates; ++block) {
          if (ReadLoaderPage(port, pos, block, 0, ECC_CODE_RATE, buffer, bufferSize) != LoaderRead::Good) continue;
          if (!MoveSlotToStart(buffer, bufferSize, pos.ch, pageBytes) || !HasLoaderSignature(buffer, pageBytes))
            continue;
          if (n < LDBK_BLOCK_NUM) {
            inst.aLoaderBlockNo[n++] = block;
            mask = static_cast<uint8_t>(mask | 1u << block);
          }
        }
      } else {
        // One chosen block that reads back with a valid signature is enough to confirm the die's
        // whole mask; if none does, the die counts as 0.
        const uint8_t chosen = inst.LdrBlkStatus[ch * 8 + bank];
        inst.aLoaderBlockNo[0] = inst.aLoaderBlockNo[1] = 0xFF;
        for (uint16_t b = 0, n = 0; b < kLoaderCandidates && n < 2; ++b)
          if (chosen >> b & 1) inst.aLoaderBlockNo[n++] = b;
        for (int k = 0; k < std::min<int>(inst.ucLoaderBlockNum, 2); ++k) {
          const uint16_t block = inst.aLoaderBlockNo[k];
          if (block == 0xFF || !VP_PROC_CheckCodeblockYield(port, ch, bank, block)) continue;
          if (ReadLoaderPage(port, pos, block, 0, ECC_CODE_RATE, buffer, bufferSize) != LoaderRead::Good) continue;
          char name[40];
          std::snprintf(name, sizeof name, "Readtest_CH%02x_BK%02x", pos.ch, pos.ce);
          if (size_t{pos.ch} * pageBytes + pageBytes <= bufferSize)
            DumpRawFile(name, buffer + size_t{pos.ch} * pageBytes, std::min<size_t>(pageBytes, 16384));
          if (MoveSlotToStart(buffer, bufferSize, pos.ch, pageBytes) && HasLoaderSignature(buffer, pageBytes))
            mask = chosen;
        }
      }
      table[ch * 8 + bank] = mask;
    }
  uint8_t total = 0;
  for (int ch = 0; ch < Channels(ini.MPChannel); ++ch)
    for (int bank = 0; bank < Banks(ini.MPBank); ++bank) {
      const uint8_t mask = table[ch * 8 + bank];
      if (!FlowMuted()) MptDbgPrint("Search Code Block  at Ch%d,BK%d ,  %02x \n", ch, bank, mask);
      if (ini.bUnbalance && ini.bBank_Ch_Remap[ch][bank] == 0xFF) continue;
      const int bits = std::popcount(static_cast<unsigned>(mask & 0x0F));
      if (!FlowMuted()) MptDbgPrint("CBLnmu = %d \n ", bits);
      total = static_cast<uint8_t>(total + bits);
    }
  // Must come after the last page read: the table is returned in the same buffer the pages were
  // read into.
  std::memcpy(buffer, table.data(), std::min(bufferSize, table.size()));
  MptDbgPrint(" ucLDBKCount = %d \n", total);
  if (total == 0) {
    if (!FlowMuted()) MptDbgPrint(" ucLDBKCount0 = %d \n", total);
    return false;
  }
  // The comparison with the threshold affects the log alone. Any total above 0 returns true; a
  // shortage is turned down later, in ChooseWithThreshold.
  if (total == ini.bCB_Threshold) {
    if (!FlowMuted()) {
      MptDbgPrint("Get full code block \n");
      MptDbgPrint(" ucLDBKCount = %d \n", total);
    }
  } else {
    MptDbgPrint("bCB_Threshold = %d , ucLDBKCount = %d \n", ini.bCB_Threshold, total);
    if (ini.EnReGetLDK) MptDbgPrint("#################################################### -Inherit EnReGetLDK\n");
  }
  return true;
}

// Collects the masks, cuts them to the configured dies, has the pairs chosen and stores the result
// for the port. `buffer` is scratch throughout, and its content afterwards depends on the path
// taken.
bool PROC_GetLoaderBlock(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t) {
  const AP_INIState_t& ini = AP_INIState;
  AP_Instance_t& inst = AP_Instance[port];
  PortLoaderFacts& facts = gPortLoaderFacts[port];
  MptDbgPrint("######### - [%d] PROC_GetLoaderBlock\n", port);
  char uni[5] = {};
  std::memcpy(uni, ini.FlashUniName, 4);
  if (ini.enAutoInherit) facts.bFWInheritResult = FW_INHERIT_NONE;

  CodeBlockTable table{};
  CodeBlockTable s{};
  // An assigned table is taken as given: the drive is not read, and neither the channel and bank
  // cut nor the part-specific mask below is applied.
  if (ini.Enassign_CB) {
    MptDbgPrint("Port %d, Assign get LDBK!!! \n", port + 1);
    std::memcpy(table.data(), ini.bDieMapLocation, table.size());
    s = table;
  } else {
    // False covers both "nothing found" and "search not wanted in this mode". Either way program 6
    // takes over, except with enLaterToEarly, which ends the run here.
    if (!VP_SearchCodeBlock(port, buffer, bufferSize, true)) {
      MptDbgPrint("Port %d, GDP get LDBK!!! \n", port + 1);
      if (ini.enLaterToEarly) return false;
      if (!RunProgram6(port, ini.enEarlyBad ? 1 : 0, buffer, table)) return false;
      if (ini.enAutoInherit) facts.bFWInheritResult = FW_INHERIT_SORTING;
    } else {
      MptDbgPrint("Port %d, RIR get LDBK!!! \n", port + 1);
      // The table has to leave the buffer before RecogniseFirmware runs, since that may hand the
      // same buffer to program 6.
      std::memcpy(table.data(), buffer, table.size());
      if (ini.enAutoInherit && !RecogniseFirmware(port, table, buffer)) return false;
    }
    DumpRawFile("LDR.raw", buffer, std::min<size_t>(256, bufferSize));
    // On these parts with chip revision 1 only blocks 0 and 1 are eligible, so a mask of 0x0D is
    // cut to 0x01.
    const bool twoBlockPart = ChipRevisionFor(port) == 1 && (AP_Flash.bNandType == 0 || AP_Flash.bNandType == 4) &&
                              IsOneOf(uni, {"B0KB", "B16A", "B17A", "B27A"});
    // Dies outside the part's channel and bank counts keep the 0 that `s` started with, even if
    // the table names blocks for them.
    for (int ch = 0; ch < Channels(AP_Flash.bMPChannel); ++ch)
      for (int bank = 0; bank < Banks(AP_Flash.bMPBank); ++bank) {
        s[ch * 8 + bank] = table[ch * 8 + bank];
        if (twoBlockPart) {
          MptDbgPrint("B0KB/B16/17A mask 0x03\n");
          s[ch * 8 + bank] &= 0x03;
        }
      }
  }
  // Kept before the choice, so the blocks that were found can still be told from the blocks that
  // were chosen.
  std::memcpy(inst.RawLdrBlkStatus, s.data(), s.size());
  MptDbgPrint("Get Die Map\n");
  std::memset(inst.gDieMapLdrBlk, 0, sizeof inst.gDieMapLdrBlk);
  MptDbgPrint("#######################  AP_INIState.bCB Threshold =%d \n", ini.bCB_Threshold);

  LoaderChoiceInput in;
  in.table = s;
  in.channels = AP_Flash.bMPChannel;
  in.banks = AP_Flash.bMPBank;
  in.cbThreshold = ini.bCB_Threshold;
  in.chipRevision = ChipRevisionFor(port);
  in.qdp = ini.bQDP != 0;
  in.reGetLdk = ini.EnReGetLDK != 0;
  std::memcpy(in.dieMap, ini.bBank_Ch_Remap, sizeof in.dieMap);
  std::memcpy(in.fwBankSet, ini.MPFwBankSet, sizeof in.fwBankSet);
  LoaderChoice choice = ChooseLoaderBlocks(in, port);
  std::memcpy(inst.gDieMapLdrBlk, choice.dieMapLdrBlk, sizeof inst.gDieMapLdrBlk);
  inst.aLoaderBlockNo[0] = choice.loaderBlockNo[0];
  inst.aLoaderBlockNo[1] = choice.loaderBlockNo[1];
  facts.bBlocklocation = choice.lastPair;
  facts.dieLoaderBlocks = choice.dieBlocks;
  if (!choice.shortageMessage.empty()) ShowPortMessage(port, choice.shortageMessage);
  // On failure the die map, aLoaderBlockNo and the port facts already show this attempt, while
  // LdrBlkStatus and ucLoaderBlockNum still hold their earlier values. Code that reads those two
  // must go by the return value.
  if (!choice.ok) return false;
  // Set to 2 even if some dies have fewer blocks, so users of the number also have to skip "none"
  // entries.
  inst.ucLoaderBlockNum = LDBK_BLOCK_NUM;
  std::memcpy(inst.LdrBlkStatus, choice.status.data(), choice.status.size());
  std::memcpy(inst.LdrBlkStatusInfo, choice.status.data(), choice.status.size());
  return true;
}

LoaderRead ReadLoaderPage(uint8_t port, const DiePosition& pos, uint16_t block, uint16_t logical, uint8_t ecc,
                          uint8_t* buffer, size_t bufferSize) {
  // Both tests guard what follows: a position of 0xFF is no real channel, and a logical page from
  // kPageRoles upward lies outside the page map that PageNoOf consults.
  if (pos.ch == 0xFF || logical >= kPageRoles) return LoaderRead::CommandFailed;
  const uint8_t sectors = static_cast<uint8_t>(PageSectors());
  if (!VA_ReadPage(port, pos.ch, pos.ce, block, PageNoOf(AP_Flash, logical), ecc, kLoaderScramble, buffer, bufferSize,
                   0, sectors, 0)) {
    MptDbgPrint("Page read: fail.");
    return LoaderRead::CommandFailed;
  }
  // The return status belongs to the command just run, so no other GDP command may come between
  // the read and this call. A status of 0 is reported apart from a failed command because callers
  // treat the two differently.
  const GdpReturn ret = VA_GDP_GetReturn(port);
  if (ret.result != GDP_RETURN_OK) return LoaderRead::StatusCommandFailed;
  return ret.status == 0 ? LoaderRead::StatusZero : LoaderRead::Good;
}

// With 16 KB pages, channel 2 starts at 32768 and needs a buffer of at least 49152 bytes. The move
// overwrites channel 0's slot; channel 0 itself needs no move.
bool MoveSlotToStart(uint8_t* buffer, size_t bufferSize, uint8_t ch, size_t pageBytes) {
  const size_t from = size_t{ch} * pageBytes;
  if (from + pageBytes > bufferSize) return false;
  if (from) std::memmove(buffer, buffer + from, pageBytes);
  return true;
}

DiePosition LogDieReadPosition(int ch, int bank) {
  const uint8_t entry = AP_INIState.bBank_Ch_Remap[ch][bank];
  const uint8_t phChCe = static_cast<uint8_t>((entry & 0x0F) * 4 | (entry >> 4));
  MptDbgPrint("********************************************************* AP_INIState.bBank_Ch_Remap[%d][%d] %d  "
              "PhCHCE = %x \n",
              ch, bank, entry, phChCe);
  const DiePosition pos = DieReadPosition(entry, AP_INIState.b_die_2_cech_GDP);
  MptDbgPrint("*********************************************************\t WriteCH = %d,WriteCE = %d \n", pos.ch, pos.ce);
  return pos;
}
