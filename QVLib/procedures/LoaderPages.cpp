/*
 * Writes page images into the chosen loader blocks of the mapped dies and builds several of those
 * pages: LDPC files at logical pages 1-2 or 3-4, NAND files at 46-47, partial good tables from 48
 * on, the tool's ini text at 52 and a system file at 53. The page writers fill a buffer, dump it
 * for diagnosis and pass it to VP_WriteDataToLoaderBlock, which goes through the dies and stops at
 * the first failure. The blocks come from LdrBlkStatus and ucLoaderBlockNum in AP_Instance, so
 * PROC_GetLoaderBlock must have succeeded for the port beforehand. Nothing is rolled back: after a
 * failure, pages and dies already written stay written.
 */
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/FlowLog.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/DownloadOnly.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/IniEngine.h"
#include "tables/TablePages.h"

namespace {

constexpr uint32_t kCodeRateSectors = 16;
constexpr size_t kLdpcTableBytes = 4096;
constexpr size_t kNandTableBytes = 16 * 1024;
constexpr size_t kPartialGoodOffset = 0x50000;
constexpr uint16_t kPartialGoodFirstPage = 48;


// Copies the die's first two loader blocks (bit 0 upward of its mask).
void TakeDieBlocks(uint8_t mask, uint16_t (&blocks)[2]) {
  // Mask 0xB gives blocks 0 and 1 and drops block 3; mask 0x4 gives block 2 and "none".
  blocks[0] = blocks[1] = NO_LOADER_BLOCK;
  for (uint16_t b = 0, n = 0; b < 4 && n < 2; ++b)
    if (mask >> b & 1) blocks[n++] = b;
}

template <size_t N>
std::filesystem::path FieldPath(const char (&text)[N]) {
  // The length is bounded by the array, so a path that fills its field without a terminator does
  // not run into the next field.
  return std::filesystem::path(std::string(text, strnlen(text, N)));
}

// Dumps `bytes` of the page buffer, never past its end.
void DumpPageBuffer(const char* name, std::span<const uint8_t> buffer, size_t bytes) {
  DumpRawFile(name, buffer.data(), std::min(bytes, buffer.size()));
}

// An LDPC page: the first 4 KB of the file over zeros, 0xAA to 16 KB.
bool BuildLdpcPage(const std::filesystem::path& path, std::span<uint8_t> buffer) {
  // `buffer` must hold at least 16 KB. The zeros matter when the file is shorter than 4 KB:
  // ReadFilePrefix accepts that, and without them the rest would still be the previous page.
  std::memset(buffer.data(), 0, 8 * 1024);
  std::memset(buffer.data() + kLdpcTableBytes, 0xAA, 16 * 1024 - kLdpcTableBytes);
  return ReadFilePrefix(path, buffer.data(), kLdpcTableBytes);
}

bool WriteCodeRatePage(uint8_t port, uint16_t logical, std::span<uint8_t> buffer) {
  if (VP_WriteDataToLoaderBlock(port, logical, ECC_CODE_RATE, kLoaderScramble, buffer.data(), kCodeRateSectors,
                                kCodeRateSectors))
    return true;
  MptDbgPrint("VP DownloadToLoaderBlock Fail - VP WriteLDPCPage\n");
  return false;
}

// Builds and writes the two pages one after the other in the same buffer, so a missing second file
// is noticed only when the first page is already on the drive. The second page is copied to all
// channel slots in any case, the first only with replicateFirst.
bool WriteLdpcPair(uint8_t port, std::span<uint8_t> buffer, uint16_t firstPage, const std::filesystem::path (&files)[2],
                   const char* const (&nameLines)[2], const char* const (&failLines)[2], bool replicateFirst) {
  static const char* const kDumps[2] = {"LDPCPage1.raw", "LDPCPage2.raw"};
  const size_t pageBytes = LoaderPageBytes();
  for (int i = 0; i < 2; ++i) {
    if (!FlowMuted()) MptDbgPrint(nameLines[i], files[i].string().c_str());
    if (!BuildLdpcPage(files[i], buffer)) {
      MptDbgPrint("%s", failLines[i]);
      return false;
    }
    if (i == 1 || replicateFirst) ReplicatePerChannel(buffer.data(), pageBytes, LoaderChannels());
    DumpPageBuffer(kDumps[i], buffer, pageBytes * LoaderChannels());
    if (!WriteCodeRatePage(port, static_cast<uint16_t>(firstPage + i), buffer)) return false;
  }
  return true;
}

}  // namespace

// At least 1, so that copies and dumps cover a page even with a channel count of 0. LoaderDiesOf
// has no such lower limit and then returns no dies.
int LoaderChannels() { return std::clamp<int>(AP_Flash.bMPChannel, 1, 4); }

uint32_t LoaderPageBytes() { return PageSectors() * 512; }

// Lists the mapped dies by channel, then bank, with their blocks as chosen at the time of the
// call. A die without a read position stays in the list with 0xFF, so users have to test `pos`
// themselves.
std::vector<LoaderDie> LoaderDiesOf(uint8_t port) {
  std::vector<LoaderDie> dies;
  const AP_Instance_t& inst = AP_Instance[port];
  for (int ch = 0; ch < std::min<int>(AP_Flash.bMPChannel, 4); ++ch)
    for (int bank = 0; bank < std::min<int>(AP_Flash.bMPBank, 8); ++bank) {
      LoaderDie die;
      die.ch = static_cast<uint8_t>(ch);
      die.bank = static_cast<uint8_t>(bank);
      die.mapEntry = AP_INIState.bBank_Ch_Remap[ch][bank];
      if (die.mapEntry == 0xFF) continue;
      die.pos = DieReadPosition(die.mapEntry, AP_INIState.b_die_2_cech_GDP);
      TakeDieBlocks(inst.LdrBlkStatus[ch * 8 + bank], die.blocks);
      dies.push_back(die);
    }
  return dies;
}

void LogLoaderDie(const LoaderDie& die) {
  const uint8_t phChCe = static_cast<uint8_t>((die.mapEntry & 0x0F) * 4 | (die.mapEntry >> 4));
  MptDbgPrint("********************************************************* AP_INIState.bBank_Ch_Remap[%d][%d] %d  "
              "PhCHCE = %x \n",
              die.ch, die.bank, die.mapEntry, phChCe);
  MptDbgPrint("*********************************************************\t WriteCH = %d,WriteCE = %d \n", die.pos.ch,
              die.pos.ce);
}

// Tries the loader copies in die order until `copy` accepts one, so a damaged copy is made up for
// by the next. Blocks that are "none" or fail the yield check are passed over. False also results
// when no die is mapped or ucLoaderBlockNum is 0.
bool AnyLoaderCopy(uint8_t port, const std::function<bool(const LoaderDie&, uint16_t block)>& copy) {
  const int copies = std::min<int>(AP_Instance[port].ucLoaderBlockNum, 2);
  for (const LoaderDie& die : LoaderDiesOf(port)) {
    LogLoaderDie(die);
    for (int m = 0; m < copies; ++m) {
      const uint16_t block = die.blocks[m];
      if (block == NO_LOADER_BLOCK || !VP_PROC_CheckCodeblockYield(port, die.ch, die.bank, block)) continue;
      if (copy(die, block)) return true;
    }
  }
  return false;
}

// Fills the slots behind the first, so `buffer` must hold length x count bytes: 16 KB pages on
// four channels take 64 KB. A count of 1 copies nothing.
void ReplicatePerChannel(uint8_t* buffer, size_t length, int count) {
  for (int i = 1; i < count; ++i) std::memcpy(buffer + length * i, buffer, length);
}

// Gives the same image to all chosen blocks, apart from the block numbers patched into page 0.
// True means that no write failed; with no mapped die, or only "none" blocks, nothing is written
// and the result is still true.
bool VP_WriteDataToLoaderBlock(uint8_t port, uint16_t logical, uint8_t ecc, uint8_t scramble, uint8_t* image,
                               uint32_t sectors, uint8_t countByte) {
  if (logical >= kPageRoles) {
    MptDbgPrint("WriteDataToLoaderBlock - logical page %d lies past the page map\n", logical);
    return false;
  }
  AP_Instance_t& inst = AP_Instance[port];
  const uint16_t page = PageNoOf(AP_Flash, logical);
  // The earlier edition logs each die's map entry and writes both loader
  // blocks of a die in recovery mode.
  const bool earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  for (const LoaderDie& die : LoaderDiesOf(port)) {
    if (earlier) LogLoaderDie(die);
    inst.aLoaderBlockNo[0] = die.blocks[0];
    inst.aLoaderBlockNo[1] = die.blocks[1];
    // A die that cannot be placed fails the whole write instead of being skipped, so the caller
    // does not take a drive with a die left out for complete.
    if (die.pos.ch == 0xFF) {
      MptDbgPrint("WriteDataToLoaderBlock - die C:%d B:%d has no write position\n", die.ch, die.bank);
      return false;
    }
    const int copies = earlier && AP_INIState.bRecoveryMode ? 2 : std::min<int>(inst.ucLoaderBlockNum, 2);
    // Page 0 carries the die's own block numbers from byte 64 on, two bytes for each copy, so they
    // are patched again for each die right before its write. This changes the caller's image,
    // which afterwards holds the last die's numbers.
    if (logical == 0) std::memcpy(image + 64, die.blocks, sizeof(uint16_t) * copies);
    for (int m = 0; m < copies; ++m) {
      const uint16_t block = die.blocks[m];
      if (block == NO_LOADER_BLOCK) continue;
      MptDbgPrint("WriteDataToLoaderBlock -CH%d,BK%d,BLK%d , wPageMap:0x%04X, LDPC:%d\n", die.pos.ch, die.pos.ce, block,
                  page, ecc);
      if (!VA_WritePage(port, die.pos.ch, die.pos.ce, block, page, ecc, scramble, image, sectors, countByte)) {
        MptDbgPrint("VA_WritePage  Fail CH%d,BK%d \n", die.pos.ch, die.pos.ce);
        return false;
      }
      // The earlier edition's download-only run reads every written page back;
      // En_CodeCompare adds a compare in both editions.
      if (EarlierDownloadOnly() &&
          !CompareWrittenPage(port, die.pos.ch, die.pos.ce, block, page, ecc, scramble, image, sectors, countByte,
                              "[Fail] VP WriteDataToLoaderBlock\tdwBufIndex = %d \n"))
        return false;
      if (AP_INIState.En_CodeCompare &&
          !CompareWrittenPage(port, die.pos.ch, die.pos.ce, block, page, ecc, scramble, image, sectors, countByte,
                              "[Fail] VP WriteDataToLoaderBlock   dwBufIndex = %d \n"))
        return false;
    }
  }
  return true;
}

// Writes a full page at the data rate. The sector count is also passed as one byte, which limits a
// page to 255 sectors; a 16 KB page has 32.
bool WriteDataPage(uint8_t port, uint16_t logical, uint8_t* image) {
  const uint32_t sectors = PageSectors();
  return VP_WriteDataToLoaderBlock(port, logical, ECC_DATA_RATE, kLoaderScramble, image, sectors,
                                   static_cast<uint8_t>(sectors));
}

// A file shorter than `length` counts as success, since reaching the end sets the stream's eof and
// fail bits but not bad(). The bytes behind its end keep what `out` held, which is why callers
// clear the buffer first.
bool ReadFilePrefix(const std::filesystem::path& path, uint8_t* out, size_t length) {
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
  return !file.bad();
}

std::filesystem::path RdtLdpcFile(int which) {
  return which == 0 ? FieldPath(AP_INIState.GDPLDPCFile1) : FieldPath(AP_INIState.GDPLDPCFile2);
}

// Uses logical pages 1 and 2. The first image stays in slot 0 only, the second goes to all channel
// slots.
bool VP_WriteLDPCPage(uint8_t port, std::span<uint8_t> pageBuffer) {
  if (pageBuffer.size() < kLoaderPageBuffer) return false;
  const std::filesystem::path files[2] = {AP_Param.sLDPCBin1, AP_Param.sLDPCBin2};
  return WriteLdpcPair(port, pageBuffer, 1, files,
                       {"######### - AP_Param.sLDPCBin1 is %s\n", "######### - AP_Param.sLDPCBin2 is %s\n"},
                       {"Read AP_Param.sLDPCBin1 fail \n", "Read AP_INIState.LDPCFile2 fail \n"}, false);
}

// Same page layout as VP_WriteLDPCPage, but with the files named in the ini state, at logical
// pages 3 and 4, and with both images copied to all channel slots.
bool VP_WriteLDPCPageRDT(uint8_t port, std::span<uint8_t> pageBuffer) {
  if (pageBuffer.size() < kLoaderPageBuffer) return false;
  const std::filesystem::path files[2] = {RdtLdpcFile(0), RdtLdpcFile(1)};
  return WriteLdpcPair(port, pageBuffer, 3, files,
                       {"######### - AP_INIState.GDPLDPCFile1 is %s\n", "######### - AP_INIState.GDPLDPCFile2 is %s\n"},
                       {"Read AP_INIState.GDPLDPCFile1 fail \n", "Read AP_INIState.GDPLDPCFile2 fail \n"}, true);
}

bool VP_WriteNANDPage(uint8_t port, std::span<uint8_t> pageBuffer) {
  if (pageBuffer.size() < kLoaderPageBuffer) return false;
  const std::filesystem::path files[2] = {AP_Param.NandMENSDR, AP_Param.NandMENDDR};
  static const char* const kNames[2] = {"######### - VP WriteLDPCPage AP_Param.NandMENSDR is %s\n",
                                        "######### - VP WriteLDPCPage AP_Param.NandMENDDR is %s\n"};
  static const char* const kFails[2] = {"Read AP_Param.NandMENSDR fail \n", "Read AP_Param.NandMENDDR fail \n"};
  static const char* const kDumps[2] = {"NANDPage1.raw", "NANDPage2.raw"};
  const size_t pageBytes = LoaderPageBytes();
  for (int i = 0; i < 2; ++i) {
    if (!FlowMuted()) MptDbgPrint(kNames[i], files[i].string().c_str());
    // Clears what the previous file left, so a file shorter than 16 KB is followed by zeros.
    std::memset(pageBuffer.data(), 0, kNandTableBytes);
    if (!ReadFilePrefix(files[i], pageBuffer.data(), kNandTableBytes)) {
      MptDbgPrint("%s", kFails[i]);
      return false;
    }
    ReplicatePerChannel(pageBuffer.data(), pageBytes, LoaderChannels());
    DumpPageBuffer(kDumps[i], pageBuffer, pageBytes * LoaderChannels());
    if (!WriteDataPage(port, static_cast<uint16_t>(46 + i), pageBuffer.data())) {
      MptDbgPrint("VP DownloadToLoaderBlock Fail - VP WriteLDPCPage\n");
      return false;
    }
  }
  return true;
}

bool VP_WritePartialGoodPage(uint8_t port) {
  const uint8_t* work = AP_Instance[port].pWorkBuf;
  const size_t pageBytes = LoaderPageBytes();
  // The tables start 0x50000 bytes into the work buffer; with large pages they could reach past
  // its end, so the extent is checked before anything is copied.
  if (!work || kPartialGoodOffset + tables::kPartialGoodPages * pageBytes > PORT_WORK_BUF_SIZE) return false;
  // Taken as a private copy before the wait, so later changes to the work buffer do not reach the
  // pages being written.
  std::vector<uint8_t> copy(work + kPartialGoodOffset, work + kPartialGoodOffset + tables::kPartialGoodPages * pageBytes);
  if (!PortSleepMs(port, 10)) return false;
  for (size_t i = 0; i < tables::kPartialGoodPages; ++i) {
    const uint16_t logical = static_cast<uint16_t>(kPartialGoodFirstPage + i);
    MptDbgPrint("Write Partial Good Page:%d\n", logical);
    uint8_t* page = copy.data() + i * pageBytes;
    DumpRawFile("PartialTbl.raw", page, pageBytes);
    if (!WriteDataPage(port, logical, page)) {
      MptDbgPrint("VP DownloadToLoaderBlock Fail - VP WritePartialGoodPage\n");
      return false;
    }
  }
  return true;
}

// Two pages in a fixed order through one buffer: the ini text to logical page 52, then the first 4
// KB of sSysBin to 53. If that file cannot be read, page 52 has already been written.
bool VP_WriteZARoduIniPage(uint8_t port, std::span<uint8_t> pageBuffer) {
  if (pageBuffer.size() < kLoaderPageBuffer) return false;
  const size_t pageBytes = LoaderPageBytes();
  IniCopyToolText(pageBuffer.first<kIniToolTextSize>());
  ReplicatePerChannel(pageBuffer.data(), pageBytes, LoaderChannels());
  DumpPageBuffer("MPTtoolIni.raw", pageBuffer, pageBytes * LoaderChannels());
  if (!WriteDataPage(port, 52, pageBuffer.data())) return false;
  // Removes the ini text, which would otherwise remain behind the 4 KB read from the file.
  std::memset(pageBuffer.data(), 0, 16 * 1024);
  if (!ReadFilePrefix(AP_Param.sSysBin, pageBuffer.data(), 4096)) {
    MptDbgPrint("Read File fail \n");
    return false;
  }
  // A false return from the wait ends the step before page 53 is written.
  if (!PortSleepMs(port, 200)) return false;
  ReplicatePerChannel(pageBuffer.data(), pageBytes, LoaderChannels());
  DumpPageBuffer("MPTtoolIni.raw", pageBuffer, pageBytes * LoaderChannels());
  return WriteDataPage(port, 53, pageBuffer.data());
}
