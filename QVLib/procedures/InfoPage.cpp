/*
 * Lays out the loader info page in memory, writes it to the loader blocks and, on the way, decides
 * which loader pages the port's download will use. BuildInfoPage first fills the buffer with
 * background patterns, then adds the fixed fields, the header and the tables. One planning step
 * fills both the code map and gPortPagePlan, so it must run after the plan is reset and the parts
 * are counted. A failed build returns before flash is touched, but the port's plan may by then be
 * reset or half filled.
 */
#include "QVLib/procedures/InfoPage.h"
#include "QVLib/procedures/FlowLog.h"

#include <algorithm>
#include <cstring>

#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "tables/FileChecks.h"
#include "tables/ImageBytes.h"
#include "tables/ParamImages.h"

namespace {

using loader_info::kCodeMap;
using loader_info::kConfigHeader;
using loader_info::kDieTable;
using loader_info::kPageTable;
using loader_info::kRegionTable;
using loader_info::kZeroHead;
constexpr size_t kInfoImageBytes = loader_info::kImageBytes;
// Entries are 16 bytes and the page table follows directly, so one entry too many would overwrite
// it.
constexpr size_t kCodeMapEntries = (kPageTable - kCodeMap) / 16;
constexpr uint32_t kInfoSectors = 16;
constexpr uint16_t k8KDummyFirst = 96;


void Put16(uint8_t* page, size_t at, uint16_t v) { image_bytes::PutU16({page, kInfoImageBytes}, at, v); }
void Put32(uint8_t* page, size_t at, uint32_t v) { image_bytes::PutU32({page, kInfoImageBytes}, at, v); }

bool FlashCodeIs(const char* code) { return std::strncmp(AP_INIState.FlashUniName, code, 4) == 0; }

// Shift for the pages of a block. Types 2, 3 and 5 count a third of the pages unless bCellType is
// 1: 768 pages become 256, shift 8. An unlisted type gets 0.
uint8_t PageShift() {
  const uint32_t pages = AP_Flash.wBlockPages;
  const uint8_t s = image_bytes::CeilLog2(pages);
  switch (AP_Flash.bNandType) {
    case 0: case 1: case 4: case 6:
      // Two cases lower the shift: 256 pages give 8, but 7 for this flash code and 6 for M26 to
      // N28. The flash code is tested first and wins when both apply.
      if (AP_Flash.bNandType == 4 && FlashCodeIs("BOKB")) {
        MptDbgPrint("B0KB page_sft -1 \n");
        return static_cast<uint8_t>(s - 1);
      }
      if (AP_INIState.bEnIntelM26ToN28) {
        MptDbgPrint("M26 to N28 page_sft -2 \n");
        return static_cast<uint8_t>(s - 2);
      }
      MptDbgPrint("page_sft \n");
      return s;
    case 2: case 3: case 5:
      return AP_Flash.bCellType == 1 ? s : image_bytes::CeilLog2(pages / 3);
    default:
      return 0;
  }
}

void PutFixedFields(uint8_t port, uint8_t* page) {
  // Blocks of one die: 4096 blocks with two dies per CE give 2048, shift 11. The lower bound of 1
  // keeps a zero die count from dividing by zero.
  page[16] = image_bytes::CeilLog2(AP_Flash.wBlocks / std::max<uint32_t>(AP_Flash.ucDiePerCE, 1));
  MptDbgPrint("flash_cnfg.blk_sft = %d(10),%x(16) \n ", page[16], page[16]);
  page[17] = PageShift();
  MptDbgPrint("flash_cnfg.page_sft = %d(10),%x(16) \n ", page[17], page[17]);
  page[18] = 5;
  for (size_t at : {24, 26, 28, 30}) Put16(page, at, 500);
  Put16(page, 32, 512);
  page[34] = 4;
  page[41] = page[42] = page[43] = page[46] = 1;
  const uint16_t fields48[8] = {3333, 333, 33, 0, 50, 100, 200, 255};
  for (int i = 0; i < 8; ++i) Put16(page, 48 + 2 * i, fields48[i]);
  const AP_Instance_t& inst = AP_Instance[port];
  // Only two block numbers fit, at 64 and 66; the next field starts at 68.
  for (int i = 0; i < std::min<int>(inst.ucLoaderBlockNum, 2); ++i) Put16(page, 64 + 2 * i, inst.aLoaderBlockNo[i]);
  // Half the sectors is the page size in KB, then counted in 4 KB units: 32 sectors are 16 KB and
  // give 4.
  Put16(page, 68, static_cast<uint16_t>(PageSectors() / 2 / 4));
  Put16(page, 72, 1);
  page[74] = 1;
  page[75] = AP_INIState.bFastBootTime;
  Put32(page, 76, 300000000);
  PutCodeWordLayout({page, kInfoImageBytes}, kLoaderInfoLayoutAt, AP_Flash.bLDPCRate);
  if (AP_INIState.bRSABin) std::memcpy(page + 192, abRsaPubKey.data(), abRsaPubKey.size());
}

void PutConfigHeader(uint8_t* page) {
  std::memset(page + kConfigHeader, 0, 32);
  // The text has 15 characters; the 16th byte copied is its terminating zero.
  std::memcpy(page + kConfigHeader, "LDBK CONFIG V00", 16);
  Put32(page, 528, kCodeMap);
  Put32(page, 532, kPageTable);
  Put32(page, 536, kRegionTable);
  Put32(page, 540, kDieTable);
}

// Die d of the loader-block map sits at the firmware bank and channel the
// settings give it; each entry holds its first two loader blocks.
bool PutDieTable(uint8_t port, uint8_t* page) {
  AP_Instance_t& inst = AP_Instance[port];
  // The die table is built from this copy, which keeps the status the page was made from.
  std::memcpy(inst.LdrBlkStatusInfo, inst.LdrBlkStatus, sizeof inst.LdrBlkStatusInfo);
  std::memset(page + kDieTable, 0xAA, kCodeMap - kDieTable);
  for (int d = 0; d < 32; ++d) {
    const uint8_t mask = inst.LdrBlkStatusInfo[d];
    // A status of exactly 0x0F is skipped like one with no low bit set. The entry keeps its 0xAA
    // fill and the die needs no bank or channel setting.
    if (mask == 0x0F || (mask & 0x0F) == 0) continue;
    // Die 10 takes bank setting 2 and channel setting 1.
    const uint8_t ce = AP_INIState.MPFwBankSet[d % 8];
    const uint8_t ch = AP_INIState.MPFwChannelSet[d / 8];
    if (ce >= 8) {
      MptDbgPrint("die CE map lg remap to ph fail  \n");
      return false;
    }
    if (ch >= 4) {
      MptDbgPrint("die CH map lg remap to ph fail  \n");
      return false;
    }
    // Four bytes per entry and four channels per bank: bank 2, channel 1 is entry 9, at byte 36 of
    // the table.
    const size_t entry = kDieTable + (size_t{ce} * 4 + ch) * 4;
    // Bit numbers are stored, lowest first: status 0x0A stores 1 and 3; status 0x04 stores 2 and
    // leaves the second half at 0xAAAA.
    for (uint16_t bit = 0, slot = 0; bit < 4 && slot < 2; ++bit)
      if (mask >> bit & 1) Put16(page, entry + 2 * slot++, bit);
  }
  return true;
}

struct CodeMapWriter {
  uint8_t* page;
  bool Put(size_t k, uint16_t first, uint16_t last, uint32_t size, uint32_t offset) {
    if (k >= kCodeMapEntries) {
      MptDbgPrint("######### - Code map entry %zu does not fit the info page\n", k);
      return false;
    }
    const size_t at = kCodeMap + 16 * k;
    Put16(page, at, first);
    Put16(page, at + 2, last);
    Put32(page, at + 4, size);
    Put32(page, at + 8, offset);
    Put32(page, at + 12, 0xFFFFFFFF);
    return true;
  }
};

// Lays the code parts out from `p` on; part k goes to entry k + entryShift.
bool PlanCodeParts(uint8_t port, CodeMapWriter& map, uint32_t& p, int parts, int entryShift, bool logDummy) {
  LoaderPagePlan& plan = gPortPagePlan[port];
  const uint32_t pageBytes = LoaderPageBytes();
  for (int k = 0; k < parts; ++k) {
    if (k >= static_cast<int>(kMaxCodeParts)) return false;
    const CodePart& part = SysBinCodeMap[k];
    const uint32_t n = PagesFor(part.dwCodePartLenth, pageBytes);
    // A part of no pages would get a last page below its first, so it is refused along with one
    // that runs past the end.
    if (p + n > kPageRoles || n == 0) {
      MptDbgPrint("######### - Code part %d (%u pages from page %u) does not fit the loader pages\n", k, n, p);
      return false;
    }
    plan.wCodePartFirstPage[k] = static_cast<uint16_t>(p);
    plan.wCodePartPageLength[k] = static_cast<uint16_t>(n);
    if (!map.Put(k + entryShift, static_cast<uint16_t>(p), static_cast<uint16_t>(p + n - 1), part.dwCodePartLenth,
                 part.dwCodePartOffset))
      return false;
    if (logDummy && !FlowMuted()) {
      MptDbgPrint("WriteDummyBin FirstPage[%d] = 0x%X\n", k + entryShift, p);
      MptDbgPrint("WriteDummyBin LastPage[%d] = 0x%X\n", k + entryShift, p + n - 1);
    }
    // `p` belongs to the caller: after the last part it is the first free page, where the code
    // bank or dummy bin goes on.
    p += n;
  }
  return true;
}

// `count` includes the dummy bin, which takes entry 0. With a count of 5, the four parts go to
// entries 1 to 4 and the code bank to entry 5. Entry 0 is written last because the dummy bin lies
// behind the rest and its start is known only then.
bool PlanDummyBinMode(uint8_t port, CodeMapWriter& map, int count) {
  LoaderPagePlan& plan = gPortPagePlan[port];
  const bool eightK = Write8KpageDummyBinFor(port);
  uint32_t p = kFirstCodePage;
  if (!PlanCodeParts(port, map, p, count - 1, 1, true)) return false;
  if (AP_INIState.bEnCodeBank) {
    // The entry names the first bank's page only; the pages of further banks are kept in the plan.
    if (!map.Put(count, static_cast<uint16_t>(p), static_cast<uint16_t>(p), 0xFFFFFFFF, 0xFFFFFFFF)) return false;
    if (!FlowMuted()) {
      MptDbgPrint("Code Bank FirstPage[%d] = 0x%X\n", count, p);
      MptDbgPrint("Code Bank LastPage[%d] = 0x%X\n", count, p);
      MptDbgPrint("AP_FwSet.bCodeBankCount = 0x%X\n", AP_FwSet.bCodeBankCount);
    }
    for (int b = 0; b < std::min<int>(AP_FwSet.bCodeBankCount, kMaxCodeBanks); ++b) {
      plan.codeBankPage[b] = static_cast<uint16_t>(p);
      p += eightK ? 2 : 1;
    }
  }
  if (AP_INIState.bToolMode == 0 && AP_INIState.EnSaveMPSetting) {
    if (!FlowMuted()) MptDbgPrint("MPSetting = 0x%X\n", p);
    // Leaves one page for the saved settings; the dummy bin would otherwise start on it.
    ++p;
  }
  const uint32_t dummyKB = static_cast<uint32_t>(GetFileSizeKB(AP_Param.sDummyBin));
  const uint32_t start = p;
  p += PagesFor(dummyKB, std::max<uint32_t>(PageSectors() / 2, 1));
  if (p > kPageRoles) {
    MptDbgPrint("######### - The dummy bin (pages %u to %u) does not fit the loader pages\n", start, p - 1);
    return false;
  }
  plan.bDummyBinStartPage = static_cast<uint8_t>(start);
  // In 8 KB-page mode the map names a fixed range, while the plan keeps the computed start.
  const uint16_t first = eightK ? k8KDummyFirst : static_cast<uint16_t>(start);
  const uint16_t last = eightK ? kLastLoaderPage : static_cast<uint16_t>(p - 1);
  if (!map.Put(0, first, last, dummyKB * 1024, 0)) return false;
  if (!FlowMuted()) {
    MptDbgPrint("wFirstPage[0] = 0x%X\n", first);
    MptDbgPrint("wLastPage[0] = 0x%X\n", last);
  }
  return true;
}

bool PlanPlainMode(uint8_t port, CodeMapWriter& map, int count) {
  uint32_t p = kFirstCodePage;
  if (!PlanCodeParts(port, map, p, count, 0, false)) return false;
  // PlanCodeParts lets the parts fill the last page, but the code bank needs one more behind them.
  if (p > kLastLoaderPage) {
    MptDbgPrint("######### - The code bank page %u lies past the loader pages\n", p);
    return false;
  }
  // Only the first code bank moves behind the parts; the others keep the
  // pages the firmware file's bank table gives them.
  LoaderPagePlan& plan = gPortPagePlan[port];
  plan.codeBankPage[0] = static_cast<uint16_t>(p);
  for (size_t b = 1; b < kMaxCodeBanks; ++b) plan.codeBankPage[b] = SysBinCodeBanks[b].wFirstPage;
  return map.Put(count, static_cast<uint16_t>(p), static_cast<uint16_t>(p), 0xFFFFFFFF, 0xFFFFFFFF);
}

// The code part count at byte 70; the port's plan keeps the parts to write.
uint16_t CodePartCount(uint8_t port) {
  // The returned count includes the dummy bin and plan.codeCount does not: four parts with a dummy
  // bin give 5 for byte 70 and 4 in the plan.
  const bool dummy = DummyBinMode(port);
  LoaderPagePlan& plan = gPortPagePlan[port];
  switch (AP_INIState.bToolMode) {
    case 0:
      plan.codeCount = AP_FwSet.bCodeCount;
      return static_cast<uint16_t>(plan.codeCount + (dummy ? 1 : 0));
    case 1:
      plan.codeCount = 1;
      return dummy ? 2 : 1;
    default:
      plan.codeCount = AP_FwSet.bCodeCount;
      return 0;
  }
}

}  // namespace

bool DummyBinMode(uint8_t port) { return WriteDummyBinFor(port) || Write8KpageDummyBinFor(port); }

bool BuildInfoPage(uint8_t port, std::span<uint8_t> buffer) {
  if (buffer.size() < kLoaderPageBuffer) return false;
  uint8_t* page = buffer.data();
  char code[5] = {};
  std::memcpy(code, AP_INIState.FlashUniName, 4);
  MptDbgPrint("FlashBINType = %s\t   bOPCmdType = %d \n", code, AP_Flash.bOPCmdType);
  // Each fill overwrites part of the one before, so the order matters: the signature would be lost
  // if the head were zeroed after it.
  std::memset(page, 0xFF, kLoaderPageBuffer);
  std::memset(page, 0, kZeroHead);
  std::memcpy(page, AP_Flash.sLdbkBlocksSig, 16);
  // CodePartCount and the planning store into the plan, so the reset comes first; bank pages of an
  // earlier download would otherwise remain.
  gPortPagePlan[port] = {};
  PutFixedFields(port, page);
  const uint16_t count = CodePartCount(port);
  Put16(page, 70, count);
  PutConfigHeader(page);
  if (!PutDieTable(port, page)) return false;
  std::memset(page + kCodeMap, 0, 32);
  CodeMapWriter map{page};
  const bool planned = DummyBinMode(port) ? PlanDummyBinMode(port, map, count) : PlanPlainMode(port, map, count);
  if (!planned) return false;
  for (size_t i = 0; i < kPageRoles; ++i) Put16(page, kPageTable + 2 * i, PageNoOf(AP_Flash, i));
  Put32(page, kRegionTable, 0xF0000100);
  Put32(page, kRegionTable + 4, 0x00080000);
  Put32(page, kRegionTable + 8, 0);
  Put32(page, kRegionTable + 12, 0xFFFFFFFF);
  std::memset(page + kRegionTable + 16, 0xAA, kInfoImageBytes - kRegionTable - 16);
  return true;
}

bool VP_FillInfoPage(uint8_t port, std::span<uint8_t> buffer) {
  if (!BuildInfoPage(port, buffer)) return false;
  const size_t pageBytes = LoaderPageBytes();
  // The builder makes one page image; the copies for the loader channels must exist before the
  // dump and the write.
  ReplicatePerChannel(buffer.data(), pageBytes, LoaderChannels());
  DumpRawFile("InfoPage.raw", buffer.data(), std::min(buffer.size(), pageBytes * LoaderChannels()));
  if (VP_WriteDataToLoaderBlock(port, 0, ECC_CODE_RATE, kLoaderScramble, buffer.data(), kInfoSectors, kInfoSectors))
    return true;
  MptDbgPrint("VP DownloadToLoaderBlock Fail - VP FillInfoPage\n");
  return false;
}
