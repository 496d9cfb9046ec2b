/*
 * Reads code pages back from the drive and compares them with pages rebuilt from the firmware
 * files. Both entry functions walk the parts in the port's page plan, which must still be the plan
 * the pages were written with. Each page is rebuilt in the caller's buffer by BuildCodePage, then
 * compared with the copies that AnyLoaderCopy offers, read into a separate buffer. The rebuild
 * reads the next bytes of an open file, so the pages of a part have to be visited in order. The
 * first page without a matching copy ends the check with false.
 */
#include "QVLib/procedures/CodeCheck.h"
#include "QVLib/procedures/FlowLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QVLib/procedures/CodePages.h"
#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/channel/PortInstance.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "tables/FileChecks.h"

namespace {


// Selects log texts and dump file names; the comparison is the same for both kinds.
enum class CheckKind { System, Sorting };

// One copy read into the write channel's slot and compared with `expected`.
bool CopyMatches(uint8_t port, const LoaderDie& die, uint16_t block, uint16_t logical, const uint8_t* expected,
                 std::span<uint8_t> readBuffer, CheckKind kind) {
  const uint32_t pageBytes = LoaderPageBytes();
  // This mapped number is for the log lines; the read call below takes the logical number.
  const uint16_t page = PageNoOf(AP_Flash, logical);
  // Clearing first keeps the data of an earlier copy from being taken for this one. The smaller of
  // the two sizes keeps the fill inside the buffer.
  std::fill_n(readBuffer.begin(), std::min<size_t>(readBuffer.size(), size_t{pageBytes} * LoaderChannels()), 0);
  if (!FlowMuted())
    MptDbgPrint(kind == CheckKind::System ? "[FW] CheckPage ucCh = %02x,ucBank = %02x,wBlockNo = %02x,wPageNo = %02x \n"
                                          : "[SORT] CheckPage ucCh = %02x,ucBank = %02x,wBlockNo = %02x,wPageNo = %02x \n",
                die.pos.ch, die.pos.ce, block, page);
  const LoaderRead r = ReadLoaderPage(port, die.pos, block, logical, ECC_DATA_RATE, readBuffer.data(), readBuffer.size());
  if (r == LoaderRead::StatusCommandFailed)
    MptDbgPrint("Read C:%d B:%d BLK:%d Page:%d Sts Command Fail\n", die.pos.ch, die.pos.ce, block, page);
  if (r == LoaderRead::StatusZero)
    MptDbgPrint("Read C:%d B:%d BLK:%d Page:%d Status Fail\n", die.pos.ch, die.pos.ce, block, page);
  // A failed read rejects this copy before the comparison, so no dump files are made for it.
  if (r != LoaderRead::Good) return false;
  MptDbgPrint("Read C:%d B:%d BLK:%d wPageNo = %02x Success\n", die.pos.ch, die.pos.ce, block, page);
  // The channels' pages lie one after another in the buffer: with 16384-byte pages, channel 2
  // starts at byte 32768.
  const uint8_t* slot = readBuffer.data() + size_t{die.pos.ch} * pageBytes;
  bool same = true;
  // The loop runs on after a mismatch so that each differing byte is logged, at three lines
  // apiece.
  for (uint32_t i = 0; i < pageBytes; ++i) {
    if (slot[i] == expected[i]) continue;
    same = false;
    MptDbgPrint("######### - dwBufIndex = %04x(16),%d(10)\n", i, i);
    MptDbgPrint("######### - Check Code Page Block Fail: %d(10), %x(16)\n", block, block);
    MptDbgPrint("######### - Check Code Page Page Fail: %d(10), %x(16)\n", page, page);
  }
  // Both sides are dumped for a match as well as for a mismatch. Logical page 10 of a system check
  // gives "pReadBuffer_10 , 0x0a.raw".
  char name[48];
  std::snprintf(name, sizeof name, kind == CheckKind::System ? "pReadBuffer_%2.2d , 0x%02x.raw" : "pReadBuffer.raw",
                logical, logical);
  DumpRawFile(name, slot, pageBytes);
  std::snprintf(name, sizeof name, kind == CheckKind::System ? "pBuffer_%2.2d , 0x%02x.raw" : "pBuffer.raw", logical,
                logical);
  DumpRawFile(name, expected, pageBytes);
  return same;
}

// The rebuilt page (the first page of `buffer`) against every copy on the drive.
bool SomeCopyMatches(uint8_t port, uint16_t logical, std::span<uint8_t> buffer, CheckKind kind) {
  ReplicatePerChannel(buffer.data(), LoaderPageBytes(), LoaderChannels());
  // Kept apart from buffer, which must hold the expected page unchanged while one copy after
  // another is read.
  std::vector<uint8_t> readBuffer(kLoaderPageBuffer);
  return AnyLoaderCopy(port, [&](const LoaderDie& die, uint16_t block) {
    return CopyMatches(port, die, block, logical, buffer.data(), readBuffer, kind);
  });
}

bool CheckPage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, uint32_t partBytes,
               bool lastPage, const char* serial, const char* wwn, CheckKind kind) {
  // The buffer has to hold the page repeated for each channel, not just the one page that is
  // compared.
  if (buffer.size() < kLoaderPageBuffer) return false;
  bool identified = false;
  // The last true marks a rebuild: ChangeSystemPage then takes the kept or newly filled parameter
  // block even in recovery mode. A short file or a failed patch fails the check before the drive
  // is read.
  if (!BuildCodePage(port, file, CodePageBytes(partBytes, lastPage), logical, buffer, serial, wwn, true, &identified))
    return false;
  if (identified) DumpRawFile("SysBinHead.raw", buffer.data(), LoaderPageBytes());
  return SomeCopyMatches(port, logical, buffer, kind);
}

// The console message appears on each failure; log decides whether the log file gets it too.
bool OpenForCheck(std::ifstream& file, const std::filesystem::path& path, bool log) {
  file.open(path, std::ios::binary);
  if (file) return true;
  std::printf("open bin file '%s' fail", path.string().c_str());
  if (log) MptDbgPrint("open bin file '%s' fail", path.string().c_str());
  return false;
}

}  // namespace

bool VP_FW_CheckPage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                     const char* serial, const char* wwn, int codePart) {
  // codePart indexes SysBinCodeMap on the next line, so the range is tested first.
  if (codePart < 0 || codePart >= static_cast<int>(kMaxCodeParts)) return false;
  return CheckPage(port, buffer, file, logical, SysBinCodeMap[codePart].dwCodePartLenth, lastPage, serial, wwn,
                   CheckKind::System);
}

bool VP_SORT_CheckPage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                       const char* serial, const char* wwn, int fileIndex) {
  // The sorting check takes its length from the same SysBinCodeMap, here indexed by file.
  if (fileIndex < 0 || fileIndex >= static_cast<int>(kMaxCodeParts)) return false;
  return CheckPage(port, buffer, file, logical, SysBinCodeMap[fileIndex].dwCodePartLenth, lastPage, serial, wwn,
                   CheckKind::Sorting);
}

bool CheckFWCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn) {
  const LoaderPagePlan& plan = gPortPagePlan[port];
  MptDbgPrint("==============  CheckFWCodeFromFlash \n");
  MptDbgPrint("AP_FwSet.bCodeCount = %d \n", plan.codeCount);
  // The plan's count is capped so that k stays inside the part tables.
  for (int k = 0; k < std::min<int>(plan.codeCount, kMaxCodeParts); ++k) {
    std::ifstream file;
    if (!OpenForCheck(file, AP_Param.sFwBin, true)) return false;
    // Sets the start of the part once; the page reads below then move through the file by
    // themselves. Skipping a page would shift the contents of those after it.
    file.seekg(SysBinCodeMap[k].dwBinCodeOffset);
    MptDbgPrint("CodePart %d, PageNo = %d, RemainPage = %d,    >>>>> %d\n", k, plan.wCodePartFirstPage[k],
                plan.wCodePartPageLength[k], plan.wCodePartFirstPage[k]);
    // The last index is flagged because the part may end inside that page: in a part of 10 pages,
    // i = 9 is the last.
    for (uint16_t i = 0; i < plan.wCodePartPageLength[k]; ++i)
      if (!VP_FW_CheckPage(port, buffer, file, static_cast<uint16_t>(plan.wCodePartFirstPage[k] + i),
                           i + 1 == plan.wCodePartPageLength[k], serial, wwn, k))
        return false;
  }
  return true;
}

bool VP_CheckCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn) {
  const LoaderPagePlan& plan = gPortPagePlan[port];
  if (!FlowMuted()) MptDbgPrint("AP_Bins.ucNum = %d\n", AP_Bins.ucNum);
  for (int i = 0; i < std::min<int>(plan.codeCount, kMaxCodeFiles); ++i) {
    std::ifstream file;
    // Each index has a file of its own, read from its beginning, so there is no seek as in the
    // system check.
    if (!OpenForCheck(file, CodeFilePath(i), false)) return false;
    for (uint16_t n = 0; n < plan.wCodePartPageLength[i]; ++n) {
      const uint16_t p = static_cast<uint16_t>(plan.wCodePartFirstPage[i] + n);
      if (!FlowMuted()) MptDbgPrint("######### - VP CheckCodeFromFlash - 0x%04X\n", PageNoOf(AP_Flash, p));
      // p is the place on the drive, while n tells whether this is the file's last page.
      if (!VP_SORT_CheckPage(port, buffer, file, p, n + 1 == plan.wCodePartPageLength[i], serial, wwn, i)) {
        MptDbgPrint("Fail - VP CheckCodeFromFlash page %d\n", p);
        MptDbgPrint("Fail - Read code page - 0x%04X\n", PageNoOf(AP_Flash, p));
        return false;
      }
    }
  }
  return true;
}
