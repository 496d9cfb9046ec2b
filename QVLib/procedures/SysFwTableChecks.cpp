/*
 * Locates a drive's loader blocks while its system firmware runs and checks the pages stored in
 * them. The search reads the system info page from controller RAM, applies its geometry to
 * AP_Flash, and records the loader die and block numbers per port; the page reads that follow
 * depend on these. Table pages are then either checked in place for their signatures or copied
 * into the port's table buffers. For the QC check, a _UtilityVectorInfo gathers bad blocks from
 * the 2T_SB records, and later from the defect, remap and early tables, whose agreement is then
 * tested. The caller's one buffer takes each read in turn, so a returned page pointer holds its
 * data just until the next read.
 */
#include "QVLib/procedures/SysFwTableChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "tables/ImageRecords.h"
#include "tables/TablePages.h"

// Set by FindLoaderPage and read by ReadOnLoaderDie, VP_SysGetTable and VP_Sys2TSBTable. Until a
// search succeeds for a port, its entry names channel 0, bank 0.
SysLoaderDie gPortSysLoaderDie[MAX_PORT_NUM];

namespace {

constexpr uint32_t kInfoPageSectors = 8;
// Dumps and clears use this length on the caller's buffer and on the port's table buffers, so
// neither SYS_READ_PAGE_BUFFER nor PORT_TABLE_BUF_SIZE may be smaller than it.
constexpr size_t kDumpBytes = 64 * 1024;
// The map has one byte per die, indexed channel * 8 + bank, so 32 entries cover channels 0 to 3
// with 8 banks each.
constexpr size_t kLoaderMapDies = 32;
constexpr uint16_t kToolSettingsPage = 52;
constexpr size_t kToolSettingsLogBytes = 16 * 1024;
// The 17th character is the string terminator; the comparison takes 16, since the page need not
// hold a zero after the signature.
constexpr char kLdpcSignature[2][17] = {"LDBK LDPC TABLE1", "LDBK LDPC TABLE2"};

// These marks share the 16-bit field that otherwise holds a block unit, so a unit of the same
// value cannot be listed in the defect table.
constexpr uint16_t kDefectBankItem = 0xA0FB, kDefectEndItem = 0xD1FE;
// Bank and plane marks carry their new value in the second word of the pair. The skip and end
// marks have a second word too, which is ignored.
constexpr uint16_t kRemapBank = 0xEBA0, kRemapPlane = 0xEAE0, kRemapSkip = 0xEDE0, kRemapEnd = 0xEED1;
constexpr uint16_t kReservedPair = 0xFFFF, kRemapEmpty = 0xEEEE, kRemapDddd = 0xDDDD;

// Built byte by byte, so the result depends on neither alignment nor host byte order: bytes FB A0
// give 0xA0FB.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t* p) { return uint32_t{Word(p)} | uint32_t{Word(p + 2)} << 16; }

size_t PageBytes() { return size_t{PageSectors()} * SECTOR_SIZE; }
// The clamp keeps per-channel loops running at least once and within the table limits, whatever
// the flash record holds.
int Channels() { return std::clamp<int>(AP_Flash.bMPChannel, 1, tables::kMaxChannels); }
int Planes() { return std::clamp<int>(AP_Flash.ucPlanes, 1, tables::kMaxPlanes); }
// Mutes the per-entry log lines; results and summary lines are unaffected.
bool EntriesMuted() { return (AP_INIState.wDisableMptLog & MptLogGroup::Entries) != 0; }

// Overwrites the first four bytes of the buffer. The page checks in VP_FW_CheckTables instead set
// byte 0 alone, so after those failures bytes 1 to 3 still hold page data.
void StoreCode32(std::span<uint8_t> buffer, uint32_t code) { std::memcpy(buffer.data(), &code, 4); }

// Logs whole rows of 16 bytes; a shorter remainder is left out.
void LogHexLines(const uint8_t* b, size_t bytes) {
  for (size_t at = 0; at + 16 <= bytes; at += 16) {
    const uint8_t* r = b + at;
    MptDbgPrint("%08zX - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n", at,
                r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15]);
  }
}

// `format` must contain exactly one int conversion. A name longer than 39 characters is cut off by
// snprintf.
void Dump(const char* format, int value, const uint8_t* data, size_t bytes) {
  char name[40];
  std::snprintf(name, sizeof name, format, value);
  DumpRawFile(name, data, bytes);
}

// One page of `block` on the port's loader die (or `channel`, `bank`) read by
// the system firmware; the channel's slot is moved to the buffer's start.
const uint8_t* ReadSysPage(uint8_t port, int channel, int bank, uint16_t block, uint16_t logical, uint8_t ecc,
                           uint32_t sectors, std::span<uint8_t> buffer) {
  // The system firmware's read places each channel's page in its own slot, one page length apart.
  // With 16 KB pages, channel 2 starts at byte 32768. Moving that slot to the front lets callers
  // parse from offset 0 whatever the channel; the bound keeps the move inside the size Usable
  // guarantees.
  const size_t pageBytes = PageBytes();
  VA_SysReadPage(port, static_cast<uint8_t>(channel), static_cast<uint8_t>(bank), DivideByPlane(block, AP_Flash),
                 block, PageNoOf(AP_Flash, logical), ecc, 1, buffer.data(), sectors);
  const size_t slot = size_t(channel) * pageBytes;
  if (slot + pageBytes <= SYS_READ_PAGE_BUFFER && slot != 0) std::memmove(buffer.data(), buffer.data() + slot, pageBytes);
  return buffer.data();
}

// Needs an earlier successful search for the port, which sets both the die and the page-number
// table that logical pages are translated with. Callers use ECC_CODE_RATE for logical pages 0 to 2
// and ECC_DATA_RATE for the table and settings pages after them.
const uint8_t* ReadOnLoaderDie(uint8_t port, uint16_t block, uint16_t logical, uint8_t ecc, uint32_t sectors,
                               std::span<uint8_t> buffer) {
  const SysLoaderDie die = gPortSysLoaderDie[port];
  return ReadSysPage(port, die.channel, die.bank, block, logical, ecc, sectors, buffer);
}

bool LoaderPageAt(const uint8_t* page) {
  return IsValidLoaderPage(std::span<const uint8_t, kLoaderPageBytes>(page, kLoaderPageBytes));
}

// A geometry the rest of the checks can index with: what the info page
// claims must fit the flash record and the port's buffers.
const char* GeometryProblem(const SysInfoPageFacts& f) {
  // The order matters: the bank count is bounded before it is multiplied by the dies per CE, and a
  // zero die count is refused before the product is compared.
  if (f.bFwChannelNum < 1 || f.bFwChannelNum > tables::kMaxChannels) return "channel count";
  if (f.bFwBankNum < 1 || f.bFwBankNum > 8) return "bank count";
  if (f.bDiePerCE < 1 || f.bFwBankNum * f.bDiePerCE > tables::kMaxDies) return "dies per CE";
  if (f.bPlaneNum != 1 && f.bPlaneNum != 2 && f.bPlaneNum != 4) return "plane count";
  // The size must fit in the low byte. A value of 0x0110 has the low byte 16, which passes the
  // range test, but it differs from the whole field and is refused.
  const unsigned pageKB = f.wPageSize & 0xFF;
  if (pageKB < 1 || pageKB > 16 || pageKB != f.wPageSize) return "page size";
  if (f.wTotalBlock == 0) return "block count";
  return nullptr;
}

// Reads the system info page from controller RAM and applies it. False when
// it cannot be read or names a geometry nothing here can index.
bool LoadSysInfoPage(uint8_t port, std::span<uint8_t> buffer, std::array<uint8_t, kLoaderMapDies>& loaderMap) {
  // The info page is 8 sectors, while the dump covers 64 KB, so the rest of the dump shows what
  // the buffer held before.
  if (VC_ReadMem(port, 3, 0, buffer.data(), kInfoPageSectors) != 1) return false;
  DumpRawFile("sysreadram.raw", buffer.data(), kDumpBytes);
  // The geometry is judged on a parsed copy of the facts before anything is applied. A refused
  // page therefore leaves AP_Flash and the port's loader block numbers as they were.
  const ConstSysInfoPage page(buffer.data(), kSysInfoPageBytes);
  if (const char* problem = GeometryProblem(ReadSysInfoPage(page))) {
    MptDbgPrint("######### - [%d]System info page refused: its %s does not fit\n", port, problem);
    return false;
  }
  GetFirstTwoMaskBits(page, std::span<uint16_t, 2>(AP_Instance[port].aLoaderBlockNo));
  // The map is copied out because the search reuses this buffer for its page reads.
  std::copy_n(buffer.begin() + kLoaderMaskOffset, kLoaderMapDies, loaderMap.begin());
  ParseSysInfoPage(page);
  // MakeFlashCnfg receives AP_Flash as well, so the bank set is passed from a local copy instead
  // of pointing into that same record.
  uint8_t bankSet[8];
  std::memcpy(bankSet, AP_Flash.abFwBankSet, sizeof bankSet);
  MakeFlashCnfg(AP_Flash, bankSet);
  return true;
}

// The loader page search over the info page's loader-block map. With
// `needTwoBlocks` only a die with two loader blocks ends it (a valid page of
// a die with one block is still taken, and the search goes on), and the
// page's first bytes are not logged.
bool FindLoaderPage(uint8_t port, std::span<uint8_t> buffer, bool needTwoBlocks) {
  std::array<uint8_t, kLoaderMapDies> loaderMap{};
  if (!LoadSysInfoPage(port, buffer, loaderMap)) return false;
  AP_Instance_t& inst = AP_Instance[port];
  bool found = false;
  // Dies are tried channel by channel, bank by bank: d = 10 is channel 1, bank 2. A zero map byte
  // means the die has no loader block and costs no read.
  for (size_t d = 0; d < kLoaderMapDies; ++d) {
    const uint8_t blocks = loaderMap[d];
    if (blocks == 0) continue;
    MptDbgPrint("ldrblk[%zu]=%d\n", d, blocks);
    const int channel = static_cast<int>(d / 8), bank = static_cast<int>(d % 8);
    // The low four bits of the map byte stand for blocks 0 to 3; 0x05 makes this loop try blocks 0
    // and 2.
    for (uint16_t b = 0; b < 4; ++b) {
      if (!(blocks >> b & 1)) continue;
      MptDbgPrint(" CHNo=%d,BankNo=%d,BLK=%d  \n", channel, bank, b);
      // The read's outcome is not reported here, so the buffer is cleared first. Otherwise a valid
      // loader page left by an earlier read could pass the check below for the wrong die.
      std::fill_n(buffer.begin(), kDumpBytes, 0);
      const uint8_t* page = ReadSysPage(port, channel, bank, b, 0, ECC_CODE_RATE, kInfoPageSectors, buffer);
      if (!needTwoBlocks) LogHexLines(page, 32);
      DumpRawFile("sysreadpage.raw", page, kDumpBytes);
      if (!LoaderPageAt(page)) {
        MptDbgPrint("SYS FW Get Loader page  Fail !!!\n");
        continue;
      }
      // The die is stored before the block list, and with `needTwoBlocks` a later hit replaces
      // both.
      gPortSysLoaderDie[port] = {static_cast<uint8_t>(channel), static_cast<uint8_t>(bank)};
      MptDbgPrint("SYS FW Get Loader page,  LDBLK location = CH%d,BK%d\n", channel, bank);
      // The list is taken from the map byte, lowest block first, not from which block gave the
      // valid page. With 0x0C it becomes 2, 3; with 0x07 it stops at 0, 1.
      uint8_t n = 0;
      for (uint16_t bit = 0; bit < 4 && n < 2; ++bit)
        if (blocks >> bit & 1) inst.aLoaderBlockNo[n++] = bit;
      if (n == 2) {
        MptDbgPrint("aLoaderBlockNo[0] = %d \n", inst.aLoaderBlockNo[0]);
        MptDbgPrint("aLoaderBlockNo[1] = %d \n", inst.aLoaderBlockNo[1]);
      }
      inst.ucLoaderBlockNum = n;
      // Later reads translate logical page numbers through this table, so it has to be taken from
      // the loader page before a page other than 0 is requested.
      CopySysPageNoTable(AP_Flash, std::span<const uint8_t, kLoaderPageBytes>(page, kLoaderPageBytes));
      found = true;
      if (!needTwoBlocks || n == 2) return true;
      break;  // a die with one loader block: go on with the next die
    }
  }
  // Reaching this point means failure in both modes: without `needTwoBlocks` a hit has already
  // returned, and with it no die had two blocks. The port still keeps the die and block of the
  // last one-block hit.
  return found && !needTwoBlocks;
}

bool JumpToSystem(uint8_t port, std::span<uint8_t> buffer) {
  if (VP_JumpToSystem(port, buffer.data())) return true;
  StoreCode32(buffer, SYS_CHECK_JUMP_FAILED);
  MptDbgPrint("######### - VP_JumpToSystemfail!\n");
  return false;
}

// The entry check of the public functions that take a buffer. It comes first because the port
// indexes the per-port arrays and the helpers below write to the buffer without checking its size.
bool Usable(uint8_t port, std::span<uint8_t> buffer) {
  return port < MAX_PORT_NUM && buffer.size() >= SYS_READ_PAGE_BUFFER;
}

// Channel c's page of one of the port's table buffers, or empty when it does not fit.
std::span<const uint8_t> TablePage(const uint8_t* table, int c) {
  // An empty span covers both a missing table buffer and a channel whose page would run past it.
  // Carries turns that into "no signature", so the table walkers skip the channel.
  const size_t pageBytes = PageBytes();
  if (!table || size_t(c + 1) * pageBytes > PORT_TABLE_BUF_SIZE) return {};
  return {table + size_t(c) * pageBytes, pageBytes};
}

bool Carries(std::span<const uint8_t> page, tables::PageKind kind) {
  return !page.empty() && tables::HasSignature(page, tables::SignatureOf(kind));
}

// The remap pairs of one channel's page: bank and plane as the page sets
// them, then (bad, replacement) for every other pair, until the end mark.
template <typename Visit>
void WalkRemapPairs(std::span<const uint8_t> page, Visit visit) {
  // Bank and plane stay in force until the next mark changes them, and start again at 0 for each
  // page. A page without an end mark is walked to its last whole pair. Reserved, empty and 0xDDDD
  // pairs also reach the visitor, which has to sort them out.
  int bank = 0, plane = 0;
  for (size_t at = tables::kSignatureSize; at + 4 <= page.size(); at += 4) {
    const uint16_t first = Word(&page[at]), second = Word(&page[at + 2]);
    if (first == kRemapEnd) return;
    if (first == kRemapBank) bank = second;
    else if (first == kRemapPlane) plane = second;
    else if (first != kRemapSkip) visit(bank, plane, first, second);
  }
}

// The kind a 2T_SB record counts as: index into the counter record, 0 none.
int KindOf(uint8_t type) {
  // Types outside 3 to 8 give 0: the caller still records the defect but raises no counter.
  switch (type) {
    case 6: return 1;
    case 5: case 7: return 2;
    case 4: case 8: return 3;
    case 3: return 4;
    default: return 0;
  }
}

}  // namespace

bool VP_Sys_GetCodeBlock(uint8_t port, std::span<uint8_t> buffer, uint8_t) {
  return Usable(port, buffer) && FindLoaderPage(port, buffer, false);
}

bool VP_FW_CheckTables(uint8_t port, std::span<uint8_t> buffer) {
  if (!Usable(port, buffer)) return false;
  MptDbgPrint("FW CheckTables Port(%d)\n", port + 1);
  // The jump has to come first: the page reads used from here on are served by the system
  // firmware.
  if (!JumpToSystem(port, buffer)) return false;
  MptDbgPrint(" VP_Jump To System pass  Port(%d)  Go FW CheckTables\n", port + 1);
  if (!VP_Sys_GetCodeBlock(port, buffer)) {
    StoreCode32(buffer, SYS_CHECK_NO_LOADER_BLOCK);
    MptDbgPrint("######### - VP_Sys GetCodeBlock Fail!\n");
    return false;
  }
  const AP_Instance_t& inst = AP_Instance[port];
  if (inst.ucLoaderBlockNum == 0) return true;
  const uint16_t block = inst.aLoaderBlockNo[0];
  const SysLoaderDie die = gPortSysLoaderDie[port];
  MptDbgPrint("ucLdBKBK = %d ,ucLdBKCH = %d, ucLoaderBlockCount = %d  \n", die.bank, die.channel,
              inst.ucLoaderBlockNum);
  MptDbgPrint("VP_PROC CheckTables  Index =%d ,  codeBlockUnit = %d, codeBlock = %d  \n", 0,
              DivideByPlane(block, AP_Flash), block);
  const uint32_t sectors = PageSectors() & 0x7F;
  const size_t pageBytes = PageBytes();
  // Logical pages 1 and 2 hold the two LDPC tables, and a mismatch leaves code 1 or 2 in byte 0.
  for (int i = 0; i < 2; ++i) {
    const uint8_t* page = ReadOnLoaderDie(port, block, static_cast<uint16_t>(1 + i), ECC_CODE_RATE, sectors, buffer);
    if (std::memcmp(page, kLdpcSignature[i], 16) != 0) {
      buffer[0] = static_cast<uint8_t>(SYS_CHECK_LDPC_PAGE + i);
      return false;
    }
  }
  struct TablePages {
    uint16_t first;
    tables::PageKind kind;
    uint8_t code;
  };
  // Each table has one logical page per channel from `first` on. The failure code is the base plus
  // the channel: an early page without its signature on channel 2 is logical page 9 and gives 7 +
  // 2 = 9. Remap stays last, because the loop ends there when remapping is disabled.
  const TablePages checks[] = {{3, tables::PageKind::Defect, SYS_CHECK_DEFECT_PAGE},
                               {7, tables::PageKind::Early, SYS_CHECK_EARLY_PAGE},
                               {11, tables::PageKind::Remap, SYS_CHECK_REMAP_PAGE}};
  for (const TablePages& t : checks) {
    if (t.kind == tables::PageKind::Remap && !AP_INIState.RemapEnable) break;
    for (int c = 0; c < Channels(); ++c) {
      const uint8_t* page = ReadOnLoaderDie(port, block, static_cast<uint16_t>(t.first + c), ECC_DATA_RATE, sectors,
                                            buffer);
      if (t.kind == tables::PageKind::Defect) LogHexLines(page, 32);
      if (!Carries({page, pageBytes}, t.kind)) {
        buffer[0] = static_cast<uint8_t>(t.code + c);
        return false;
      }
    }
  }
  return true;
}

// Uses the die, block numbers and page table left by an earlier search on this port, so
// VP_Sys_GetCodeBlock or a function that calls it must have succeeded before.
bool VP_SysGetTable(uint8_t port, std::span<uint8_t> buffer) {
  if (!Usable(port, buffer)) return false;
  AP_Instance_t& inst = AP_Instance[port];
  const SysLoaderDie die = gPortSysLoaderDie[port];
  const size_t pageBytes = PageBytes();
  // The second loader block is a fallback: the first one whose page 0 is a valid loader page
  // supplies every table, and the function returns.
  for (int i = 0; i < 2; ++i) {
    const uint16_t block = inst.aLoaderBlockNo[i];
    if (block > 3) continue;  // no such loader block
    const uint8_t* page = ReadOnLoaderDie(port, block, 0, ECC_CODE_RATE, kInfoPageSectors, buffer);
    MptDbgPrint("VP SysGetTable  VA SysReadPage  pass \n");
    if (!LoaderPageAt(page)) continue;
    MptDbgPrint("VP SysGetTable  IsValidLoaderPage  pass \n");
    MptDbgPrint("### VP SysGetTable  ucLdBKCH = %d,ucLdBKBK = %d,codeBlockUnit = %d,codeBlock = %d  \n ", die.channel,
                die.bank, DivideByPlane(block, AP_Flash), block);
    MptDbgPrint("VP SysGetTable    -   Defect table \n");
    struct Target {
      uint16_t first;
      uint8_t* table;
      const char* dump;
    };
    // Logical page of each table's channel 0 page. Channel c is read from `first` + c and stored
    // at c page lengths into the port's buffer, the layout TablePage expects.
    const Target targets[] = {{3, inst.pDefectTbl, "DefectTable_%2.2d.raw"},
                              {7, inst.pEarlyTbl, "EarlyTable_%2.2d.raw"},
                              {11, inst.pRemapTbl, "Remap_%2.2d.raw"},
                              {15, inst.pVRemapTbl, "VRemap_%2.2d.raw"},
                              {26, inst.pLaterTbl, "Later%2.2d.raw"}};
    for (int c = 0; c < Channels(); ++c)
      for (const Target& t : targets) {
        const uint8_t* read = ReadOnLoaderDie(port, block, static_cast<uint16_t>(t.first + c), ECC_DATA_RATE,
                                              PageSectors(), buffer);
        // The dump is written even when the port has no buffer for this table or the channel's
        // page would not fit; just the copy is skipped.
        Dump(t.dump, c, buffer.data(), SYS_READ_PAGE_BUFFER);
        if (t.table && size_t(c + 1) * pageBytes <= PORT_TABLE_BUF_SIZE)
          std::memcpy(t.table + size_t(c) * pageBytes, read, pageBytes);
      }
    return true;
  }
  return false;
}

// Needs the channel count in `info.geometry` and a loader die from an earlier search. `counts` is
// added to, not reset, so the caller supplies its starting values. A failed read returns at once,
// leaving in `info` and `counts` what earlier banks contributed.
bool VP_Sys2TSBTable(uint8_t port, std::span<uint8_t> buffer, SysBadCounts counts, _UtilityVectorInfo& info) {
  if (!Usable(port, buffer)) return false;
  const int channels = info.geometry.channels;
  const int banks = std::min<int>(AP_Flash.bMPBank, tables::kMaxDies);
  const size_t readBytes = size_t{kTwoTsbSectors} * SECTOR_SIZE;
  // How many whole records one read can hold. With 512-byte sectors that is (65536 - 4) / 12 =
  // 5461, while the drive's 16-bit count can claim up to 65535; the smaller of the two bounds the
  // loop.
  const size_t room = (readBytes - kTwoTsbRecordsAt) / kTwoTsbRecordBytes;
  for (int bank = gPortSysLoaderDie[port].bank; bank < banks; ++bank) {
    std::fill_n(buffer.begin(), SYS_READ_PAGE_BUFFER, 0);
    const bool read = VA_SysReadTable(port, buffer.data(), kTwoTsbSectors, 64, 0, static_cast<uint32_t>(bank));
    Dump("2T_SB_%2.2d.raw", bank, buffer.data(), readBytes);
    const size_t listed = Word(buffer.data());
    MptDbgPrint("Command:%d, Bad Count:%d\n", read ? 1 : 0, static_cast<int>(listed));
    if (!read) return false;
    const size_t records = std::min(listed, room);
    if (records < listed)
      MptDbgPrint("2T_SB table of bank %d counts %zu records, its read holds %zu\n", bank, listed, records);
    for (size_t i = 0; i < records; ++i) {
      const uint8_t* r = buffer.data() + kTwoTsbRecordsAt + i * kTwoTsbRecordBytes;
      // Record layout: block unit in bytes 0-1, type in byte 2, and a 64-bit die mask in bytes
      // 4-11, low half first.
      const uint16_t unit = Word(r);
      const uint8_t type = r[2];
      const uint64_t dies = uint64_t{Dword(r + 4)} | uint64_t{Dword(r + 8)} << 32;
      if (!EntriesMuted()) MptDbgPrintRaw("(%02zu)U#%04X\n", i, unit);
      // A unit above the last one, or an empty die mask, adds no defect.
      if (unit > kTwoTsbLastBlockUnit || dies == 0) continue;
      for (int c = 0; c < channels; ++c) {
        // Die bits are numbered bank by bank: with 4 channels, bank 2, channel 1 is bit 9. The
        // limit of 64 must be tested before the shift, which is undefined from 64 on. A record
        // naming several dies adds one defect, and one count, for each.
        const int bit = channels * bank + c;
        if (bit >= 64 || !(dies >> bit & 1)) continue;
        Utility_AddDefect(info, c, bank, unit, 0);
        if (const int kind = KindOf(type)) ++counts[kind];
      }
    }
  }
  // The super block picture is built from the defects added above, so it follows the last bank.
  // Clearing comes at the end because VP_QCCheckTables goes on to fill the same `info` from the
  // table pages.
  Utility_BuildSuperBlockBad(info);
  Utility_CheckSuperBlocks(info);
  Utility_Clear(info);
  MptDbgPrint("==END FW BAD PROCESS==\n");
  return true;
}

// Reads the port's copy of the table, so VP_SysGetTable has to fill it first. It runs before the
// remap step, which looks up each remapped block among the known defects.
void VP_DefectTableProcess(uint8_t port, _UtilityVectorInfo& info) {
  const uint8_t* table = AP_Instance[port].pDefectTbl;
  const int planes = Planes();
  for (int c = 0; c < info.geometry.channels; ++c) {
    const std::span<const uint8_t> page = TablePage(table, c);
    if (table) DumpRawFile("defect.raw", table, kDumpBytes);
    if (!Carries(page, tables::PageKind::Defect)) continue;
    // Each channel's page starts at bank 0; a bank item changes it for the items after it.
    int bank = 0;
    for (size_t at = tables::kSignatureSize; at + 4 <= page.size(); at += 4) {
      const uint16_t unit = Word(&page[at]);
      const uint8_t p = page[at + 2];
      if (unit == kDefectEndItem) break;
      if (unit == kDefectBankItem) {
        bank = p;
        continue;
      }
      // With two planes the low nibble is a plane number turned into a bit: 0 gives 1, 1 gives 2,
      // other values give 0. With four planes the nibble is already a mask and passes unchanged.
      // With one plane the item is skipped.
      uint8_t goodBits;
      if (planes == 2) goodBits = (p & 0x0F) == 0 ? 1 : (p & 0x0F) == 1 ? 2 : 0;
      else if (planes == 4) goodBits = p & 0x0F;
      else continue;
      Utility_AddDefect(info, c, bank, unit, goodBits);
    }
  }
  Utility_BuildSuperBlockBad(info);
  Utility_SortSuperBlocks(info);
  MptDbgPrint("==END DEFECT TBL PROCESS==\n");
}

void VP_RemapTableProcess(uint8_t port, _UtilityVectorInfo& info) {
  const uint8_t* table = AP_Instance[port].pRemapTbl;
  for (int c = 0; c < info.geometry.channels; ++c) {
    const std::span<const uint8_t> page = TablePage(table, c);
    if (!Carries(page, tables::PageKind::Remap)) continue;
    // An ordinary pair marks two slots on the same channel, bank and plane: the bad block, by
    // whether the defect list knows it, and its replacement. A 0xDDDD pair marks one slot and its
    // second word is ignored; reserved and empty pairs mark nothing here.
    WalkRemapPairs(page, [&](int bank, int plane, uint16_t bad, uint16_t replacement) {
      if (bad == kRemapDddd) {
        Utility_SetSuperBlockByte(info, c, bank, plane, kRemapDddd, SLOT_DDDD);
        return;
      }
      if (bad == kReservedPair || bad == kRemapEmpty) return;
      const bool known = Utility_FindDefect(c, bank, plane, bad, info);
      Utility_SetSuperBlockByte(info, c, bank, plane, bad, known ? SLOT_REMAPPED_DEFECT : SLOT_REMAPPED_UNKNOWN);
      Utility_SetSuperBlockByte(info, c, bank, plane, replacement, SLOT_REPLACEMENT);
    });
  }
  MptDbgPrint("==END REMAP TBL PROCESS==\n");
}

void VP_EarlyBadTableProcess(uint8_t port, _UtilityVectorInfo& info) {
  const uint8_t* table = AP_Instance[port].pEarlyTbl;
  for (int c = 0; c < info.geometry.channels; ++c) {
    const std::span<const uint8_t> page = TablePage(table, c);
    if (!Carries(page, tables::PageKind::Early)) continue;
    DumpRawFile("early.raw", table, kDumpBytes);
    // Entries are single words without channel or bank. The high byte is tested first: 0xFE ends
    // the list and 0xFB is passed over, so units in those two ranges cannot be listed.
    for (size_t at = tables::kSignatureSize; at + 2 <= page.size(); at += 2) {
      const uint16_t word = Word(&page[at]);
      if ((word & 0xFF00) == 0xFE00) break;
      if ((word & 0xFF00) == 0xFB00) continue;
      Utility_AddEarlyBad(info, word);
    }
  }
  MptDbgPrint("[EARLY BAD]\n");
  if (!EntriesMuted())
    for (const UtilityEarlyBadInfo& e : info.early) MptDbgPrintRaw("U#%04X\n", e.wBlockUnit);
  MptDbgPrint("==END EARLY BAD TBL PROCESS==\n");
}

bool VP_CheckEarlyTableSync(uint8_t, const _UtilityVectorInfo& info) {
  // A super block may have up to this many bad blocks without being in the early table. With
  // partial good on and a limit of 2, a count of 2 passes and 3 needs an entry; with it off, a
  // single bad block needs one.
  const uint16_t threshold = AP_INIState.bEnPartialGood ? AP_INIState.RmpPartialTHR : 0;
  for (const tables::SuperBlockBadInfo& s : info.superBlocks) {
    if (s.wBadCnt <= threshold || Utility_HasEarlyBad(info, s.wBlockUnit)) continue;
    // Muting hides the message but not the failure. The first super block out of step ends the
    // check.
    if (!EntriesMuted()) MptDbgPrintRaw("Early Bad Not Sync!!(BU:%04X)\n", s.wBlockUnit);
    return false;
  }
  return true;
}

// Tests the reserved pairs, those whose first word is 0xFFFF: the block in the second word must be
// in the early table, unless it is 0xFFFF too. `info.early` must be filled beforehand, and a
// channel whose page lacks the remap signature is passed over.
bool VP_CheckReservedBlock(uint8_t port, const _UtilityVectorInfo& info) {
  const uint8_t* table = AP_Instance[port].pRemapTbl;
  for (int c = 0; c < info.geometry.channels; ++c) {
    const std::span<const uint8_t> page = TablePage(table, c);
    if (!Carries(page, tables::PageKind::Remap)) continue;
    bool ok = true;
    WalkRemapPairs(page, [&](int bank, int plane, uint16_t bad, uint16_t replacement) {
      // The visitor cannot stop the walk, so once a block has failed, `ok` makes it ignore the
      // remaining pairs and just the first one is logged.
      if (!ok || bad != kReservedPair || replacement == kReservedPair || Utility_HasEarlyBad(info, replacement))
        return;
      MptDbgPrint("C:%d B:%d P:%X BU:%04X is not in early tbl\n", c, bank, plane, replacement);
      ok = false;
    });
    if (!ok) return false;
  }
  MptDbgPrint("==END REMAP TBL PROCESS==\n");
  return true;
}

// Neither jumps to the system firmware nor searches for the loader die, so both must already have
// been done for this port.
bool VP_QCCheckTables(uint8_t port, std::span<uint8_t> buffer, SysBadCounts counts) {
  if (!Usable(port, buffer)) return false;
  VP_SysGetTable(port, buffer);
  const std::string_view model(sSysPageText.data() + (kControllerModelOffset - kSysTextOffset), 6);
  // Other controller models end here with success, after their table pages have been copied to the
  // port's buffers and before a 2T_SB read is tried.
  if (model != "TZ4413" && model != "TZ4415") return true;
  _UtilityVectorInfo info;
  if (!VP_Sys2TSBTable(port, buffer, counts, info)) return false;
  for (int i = 0; i < 5; ++i) {
    MptDbgPrint("EF CNT:%d\n", static_cast<int>(counts[1]));
    MptDbgPrint("PF CNT:%d\n", static_cast<int>(counts[2]));
    MptDbgPrint("UNC CNT:%d\n", static_cast<int>(counts[3]));
    MptDbgPrint("ECC CNT:%d\n", static_cast<int>(counts[4]));
  }
  bool result = true;
  const uint8_t functions = AP_INIState.bCheckTableFunBit;
  if (functions != 0) {
    // The order is fixed by what each step uses: defects first, then the remap pairs that are
    // looked up among them, then the early list that both checks below consult.
    VP_DefectTableProcess(port, info);
    VP_RemapTableProcess(port, info);
    VP_EarlyBadTableProcess(port, info);
    Utility_CheckSuperBlocks(info);
    // Bit 0 selects the early table check and bit 1 the reserved block check.
    if (functions & 0x01) {
      result = VP_CheckEarlyTableSync(port, info);
      MptDbgPrint("Check Early Table Result:%d\n", result);
    }
    if (functions & 0x02) {
      result = VP_CheckReservedBlock(port, info);
      MptDbgPrint("Check Reserved Block Result:%d\n", result);
    }
    Utility_Clear(info);
  }
  return result;
}

bool VP_FW_CheckZARoduIni(uint8_t port, std::span<uint8_t> buffer) {
  if (!Usable(port, buffer)) return false;
  if (!JumpToSystem(port, buffer)) return false;
  MptDbgPrint(" ============================  Jump To System pass  Port(%d)\tGo FW CheckZARoduIni\n", port + 1);
  // Unlike VP_FW_CheckTables, this asks for a die with two loader blocks, and a failed search
  // leaves no code in the buffer.
  if (!FindLoaderPage(port, buffer, true)) return false;
  const AP_Instance_t& inst = AP_Instance[port];
  const SysLoaderDie die = gPortSysLoaderDie[port];
  for (int i = 0; i < inst.ucLoaderBlockNum && i < 2; ++i) {
    const uint16_t block = inst.aLoaderBlockNo[i];
    MptDbgPrint("ucLdBKBK = %d ,ucLdBKCH = %d, ucLoaderBlockCount = %d\t\n", die.bank, die.channel,
                inst.ucLoaderBlockNum);
    MptDbgPrint("VP_PROC CheckTables  Index =%d ,  codeBlockUnit = %d, codeBlock = %d  \n", i,
                DivideByPlane(block, AP_Flash), block);
    // The system firmware's read always answers: the first block gives the text.
    const uint8_t* page = ReadOnLoaderDie(port, block, kToolSettingsPage, ECC_DATA_RATE, PageSectors(), buffer);
    // Logs at most 16 KB, or one page when that is smaller, so the log does not run past the page
    // just read.
    LogHexLines(page, std::min(kToolSettingsLogBytes, PageBytes()));
    break;
  }
  return true;
}
