/*
 * Builds code pages from the firmware files and writes them to the loader blocks. BuildCodePage
 * reads and pads a page and patches port data into the pages that call for it; the read-back check
 * uses it too, so a change there affects both sides. In tool mode 0, VP_DownloadCodeToFlash writes
 * the code parts, then code banks, the settings page and dummy pages, carrying a running page
 * number from step to step. It stores that number in the plan's bDummyBinStartPage, where
 * VP_WriteDummyBinPage starts, so the download has to come first. AP_INIState switches most of the
 * optional steps.
 */
#include "QVLib/procedures/CodePages.h"
#include "QVLib/procedures/FlowLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QVLib/procedures/DownloadOnly.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/MpSettingPage.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/RecoveryCodePage.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/channel/PortWait.h"
#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "platform/LogFile.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"
#include "tables/FwDpd.h"
#include "tables/ImageRecords.h"

namespace {

// Must have room for the largest offset used in ChangeSortingParameterChunk, 0x4000, plus one
// page.
constexpr size_t kScratchImageBytes = 0x3C000;
// Fills the rest of a code page when the file data ends inside it.
constexpr uint8_t kCodeFill = 0xAA;
constexpr uint8_t kWordLineFill = 0xDD;

// Bytes in one loader page, the unit for page sizes and buffer offsets below.
uint32_t S() { return LoaderPageBytes(); }

bool HasText(std::span<const uint8_t> page, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  // The length test comes first, so a page too short for the text gives false instead of a read
  // past its end. "QVSSD" at 720 needs 725 bytes.
  return at + n <= page.size() && std::memcmp(page.data() + at, text, n) == 0;
}

std::span<const uint8_t, kLoaderBlockMapSize> LoaderMapOf(uint8_t port) {
  // A view and not a copy: it shows the port's map as it stands when it is read.
  return std::span<const uint8_t, kLoaderBlockMapSize>(AP_Instance[port].LdrBlkStatus, kLoaderBlockMapSize);
}

PortImageFacts PortImageFactsOf(uint8_t port) {
  const AP_Instance_t& inst = AP_Instance[port];
  PortImageFacts facts;
  std::copy_n(inst.LdrBlkStatus, kLoaderBlockMapSize, facts.loaderBlockMap.begin());
  facts.wScanBlockUnit = inst.wScanBlockUnit;
  facts.wTotalGoodBU = inst.wTotalGoodBU;
  facts.wHSPD_BLK_Qnty_Count = inst.wHSPD_BLK_Qnty_Count;
  facts.FixHSPD_BadBlkNum = inst.FixHSPD_BadBlkNum;
  facts.wThermalReadingBase = inst.wThermalReadingBase;
  facts.wLogBlkUnit = inst.wLogBlkUnit;
  // strnlen stops at the array's end, so a serial number that fills the array without a terminator
  // is still taken correctly.
  facts.sDriveSN.assign(inst.sDriveSN, strnlen(inst.sDriveSN, sizeof inst.sDriveSN));
  return facts;
}

// The system firmware's first page: parameter block, geometry and timing,
// identify block.
bool ChangeSystemPage(uint8_t port, std::span<uint8_t> page, const char* serial, const char* wwn, bool rebuild) {
  // Recovery data goes in when writing; a rebuild for the check takes the other branches.
  const bool recovery = AP_INIState.bRecoveryMode && !rebuild;
  // The sources of the parameter block are tried in this order: recovery data, the kept block,
  // then a newly filled one. FillFWDPDParam is reached when PutKeptFwDpd returns false, and its
  // failure fails the page.
  if (recovery) {
    PutRecoveryFwDpd(port, page);
  } else if (PutKeptFwDpd(port, page)) {
    // the drive's own block, read before its loader blocks were erased
  } else if (!FillFWDPDParam(port, PortImageFactsOf(port), page).ok) {
    return false;
  }
  // Geometry and timing are applied whatever the source of the block, and after it, so they have
  // the last word on any byte they share. The page must hold at least kSysInfoPageBytes.
  FillInfoPageGeometry(page.first<kSysInfoPageBytes>());
  FillInfoPageTiming(page.first<kSysInfoPageBytes>());
  // In recovery the 512 saved identify bytes of this port go in as they are, and serial and wwn
  // are not used.
  if (recovery) std::memcpy(page.data() + IDENTIFY_IMAGE_OFFSET_RIR, AP_INIState.PortIdentifyBuf[port], 512);
  else VA_WriteIdentify(port, page.data(), 1, serial, wwn);
  return true;
}

const char* SortingMark() {
  // Modes 1 and 3 share a mark. Any other mode but 2 gives null, and ChangeSortingPage then leaves
  // out the remap table and the identify block.
  switch (AP_RDT_Param.bRDTSortMode) {
    case 1: case 3: return "RDT_S";
    case 2: return "RDT_0";
    default: return nullptr;
  }
}

bool ChangeSortingPage(uint8_t port, std::span<uint8_t> page, uint16_t logical, const char* serial, const char* wwn,
                       bool* identified) {
  const char* mark = SortingMark();
  // Two changes are made independently: this one depends on the mark found in the page, the one at
  // the end on the page's position.
  if (mark && HasText(page, 768, mark)) {
    // The remap table goes in before Write_RDT_FW_DPD_Param runs over the page, so that call works
    // on a page that already holds it.
    std::memcpy(page.data() + 832, AP_INIState.bBank_Ch_Remap, 32);
    if (!Write_RDT_FW_DPD_Param(LoaderMapOf(port), page)) return false;
    DumpRawFile("RDTBinFlashinfo.raw", page.data(), std::min<size_t>(page.size(), size_t{S()} * 10));
    VA_WriteIdentify(port, page.data(), 1, serial, wwn);
    *identified = true;
  }
  // Pages before kFirstCodePage must leave here, because the subtraction below would turn negative
  // and become a huge unsigned index.
  if (AP_INIState.EnBinEraseBuild || logical < kFirstCodePage) return true;
  return ChangeSortingParameterChunk(port, page, logical - kFirstCodePage);
}

bool WriteWholePage(uint8_t port, uint16_t logical, std::span<uint8_t> buffer) {
  // Spreads the first page over the channel slots, so the buffer needs room for one page per
  // channel.
  ReplicatePerChannel(buffer.data(), S(), LoaderChannels());
  return WriteDataPage(port, logical, buffer.data());
}

void DumpCodePage(uint16_t logical, std::span<const uint8_t> buffer) {
  // Logical page 10 is dumped as "CP_10 , 0a.raw".
  char name[40];
  std::snprintf(name, sizeof name, "CP_%2.2d , %02x.raw", logical, logical);
  DumpRawFile(name, buffer.data(), std::min<size_t>(buffer.size(), size_t{S()} * LoaderChannels()));
  if (!DumpDebugFile.load()) return;
  if (FILE* f = platform::OpenLogFile(platform::ProgramFolder() / "CodePage.raw", platform::LogOpen::Append)) {
    // One page is enough for the running file, since the other channel slots hold copies of it.
    std::fwrite(buffer.data(), 1, S(), f);
    std::fclose(f);
  }
}

// Writes logical pages from `first` to 127 as 0xDD word lines, stopping
// after `stopAt` when that is not 0. Every page is tried.
bool WriteDummyWordLines(uint8_t port, std::span<uint8_t> buffer, uint32_t first, uint8_t stopAt) {
  MptDbgPrint("Write dummy wordline\n");
  // A start page outside the role table is logged as 0xFFFF, so PageNoOf is not called with it.
  MptDbgPrint("Start page : 0x%04X .End page : 0x%04X  \n", first < kPageRoles ? PageNoOf(AP_Flash, first) : 0xFFFF,
              PageNoOf(AP_Flash, kLastLoaderPage));
  // All channel slots are filled directly, so no replication is needed before the writes.
  std::memset(buffer.data(), kWordLineFill, size_t{S()} * LoaderChannels());
  bool ok = true;
  // A start beyond kLastLoaderPage writes nothing and returns true.
  for (uint32_t q = first; q <= kLastLoaderPage; ++q) {
    MptDbgPrint("######### - Write dummy page to 0x7F - 0x%04X \n", PageNoOf(AP_Flash, q));
    if (!WriteDataPage(port, static_cast<uint16_t>(q), buffer.data())) ok = false;
    // Tested after the write, so the stop page itself is written: 100 with a stop at 119 writes
    // 100 to 119. A stop below the start is never met, and the run goes on to the last page.
    if (stopAt != 0 && stopAt == q) break;
  }
  return ok;
}

bool OpenFirmware(std::ifstream& file, const std::filesystem::path& path) {
  file.open(path, std::ios::binary);
  if (file) return true;
  std::printf("open bin file '%s' fail", path.string().c_str());
  MptDbgPrint("open bin file '%s' fail", path.string().c_str());
  return false;
}

bool WritePartPages(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, int k, const char* serial,
                    const char* wwn) {
  const LoaderPagePlan& plan = gPortPagePlan[port];
  const uint16_t first = plan.wCodePartFirstPage[k], count = plan.wCodePartPageLength[k];
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t p = static_cast<uint16_t>(first + i);
    if (AP_INIState.bToolMode == 1)
      MptDbgPrint("######### - Write code page - 0x%04X  , %d(10)\n", PageNoOf(AP_Flash, p), PageNoOf(AP_Flash, p));
    // Each call reads on from where the last one left the file, so the order matters and the first
    // failure ends the part. The caller sets the starting position.
    if (!VP_WriteCodePage(port, buffer, file, p, i + 1 == count, serial, wwn, k)) return false;
  }
  return true;
}

bool WriteSystemCodeParts(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn) {
  const LoaderPagePlan& plan = gPortPagePlan[port];
  MptDbgPrint("AP_FwSet.bCodeCount = %d \n", plan.codeCount);
  for (int k = 0; k < std::min<int>(plan.codeCount, kMaxCodeParts); ++k) {
    std::ifstream file;
    if (!OpenFirmware(file, AP_Param.sFwBin)) return false;
    // Parts need not follow one another in the file, so each starts from its own recorded offset.
    file.seekg(SysBinCodeMap[k].dwBinCodeOffset);
    MptDbgPrint("CodePart %d, PageNo = %d, RemainPage = %d,    >>>>> %d\n", k, plan.wCodePartFirstPage[k],
                plan.wCodePartPageLength[k], plan.wCodePartFirstPage[k]);
    if (!WritePartPages(port, buffer, file, k, serial, wwn)) return false;
  }
  return true;
}

bool WriteSortingCode(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn) {
  // Part 0 alone is written, from the beginning of the file.
  const LoaderPagePlan& plan = gPortPagePlan[port];
  std::ifstream file;
  if (!OpenFirmware(file, AP_Param.sFwBin)) return false;
  MptDbgPrint("######### - wCodePartFirstPage  %d\n", plan.wCodePartFirstPage[0]);
  MptDbgPrint("######### - RemainPage(wCodePartPageLength)   %d\n", plan.wCodePartPageLength[0]);
  return WritePartPages(port, buffer, file, 0, serial, wwn);
}

// Each code bank's page (two with the 8 KB-page flag) from the system
// firmware file; every bank is tried.
bool WriteCodeBanks(uint8_t port, std::span<uint8_t> buffer, uint32_t& p) {
  MptDbgPrint("Write Code Bank\n");
  MptDbgPrint("Bin File Code Bank Count = %d\n", AP_FwSet.bCodeBankCount);
  MptDbgPrint("PageNo = %d\n", p);
  const LoaderPagePlan& plan = gPortPagePlan[port];
  const int copies = Write8KpageDummyBinFor(port) ? 2 : 1;
  bool ok = true;
  for (int b = 0; b < std::min<int>(AP_FwSet.bCodeBankCount, kMaxCodeBanks); ++b) {
    const CodeBank& bank = SysBinCodeBanks[b];
    MptDbgPrint("T__T######### SysBinCodeMap[%d].wFirstPage is 0x%08X\n", b, plan.codeBankPage[b]);
    MptDbgPrint("T__T######### SysBinCodeMap[%d].wLastPage is 0x%08X\n", b, plan.codeBankPage[b]);
    MptDbgPrint("T__T######### SysBinCodeMap[%d].dwBinCodeOffset is 0x%08X\n", b, bank.dwBinCodeOffset);
    MptDbgPrint("PageNo = %d\n", p);
    MptDbgPrint("DummyBinStartPage = %d\n", plan.bDummyBinStartPage);
    for (int m = 0; m < copies; ++m) {
      std::memset(buffer.data(), 0, 16 * 1024);
      std::vector<uint8_t> data(S() + 1);
      // The second copy is the following page of the file, not a repeat: with an offset of 0x20000
      // and 0x4000-byte pages, m = 1 reads at 0x24000.
      if (!ReadFileAt(AP_Param.sSysBin, uint64_t{bank.dwBinCodeOffset} + static_cast<uint64_t>(m) * S(), S(), data.data())) {
        MptDbgPrint("Read File fail \n");
        ok = false;
        continue;
      }
      // A false from the wait ends the whole step at once, whereas a failed read or write is
      // remembered and the next page is tried.
      if (!PortSleepMs(port, 200)) return false;
      std::memcpy(buffer.data(), data.data(), S());
      // The plan, not p, decides where a bank goes; p is advanced for the caller's later steps. A
      // page past the last loader page is refused and makes the result false.
      const uint32_t logical = uint32_t{plan.codeBankPage[b]} + m;
      if (logical > kLastLoaderPage || !WriteWholePage(port, static_cast<uint16_t>(logical), buffer)) ok = false;
      ++p;
    }
  }
  return ok;
}

}  // namespace

bool ChangeSortingParameterChunk(uint8_t port, std::span<uint8_t> chunk, uint32_t index) {
  const uint32_t sectors = PageSectors();
  size_t at = 0;
  const char* dump = "RDTBinFlash1.raw";
  // The offset is where the chunk sits in the image, index times page size: 16 sectors make 0x2000
  // bytes, so index 2 lies at 0x4000, while with 32 sectors index 1 already does. Other
  // combinations leave the chunk unchanged and count as success.
  if (index == 1 && sectors == 16) at = 0x2000;
  else if (index == 2 && sectors == 16) at = 0x4000, dump = "RDTBinFlash2.raw";
  else if (index == 1 && sectors == 32) at = 0x4000;
  else return true;
  // Write_RDT_FW_DPD_Param is given an image in which the chunk sits at its own offset. The chunk
  // is placed in a zeroed image, patched there and copied back, so changes outside it are
  // discarded.
  std::vector<uint8_t> image(kScratchImageBytes, 0);
  std::memcpy(image.data() + at, chunk.data(), S());
  if (!Write_RDT_FW_DPD_Param(LoaderMapOf(port), image)) return false;
  std::memcpy(chunk.data(), image.data() + at, S());
  MptDbgPrint("SORT Modify code page , page%x\n", index);
  DumpRawFile(dump, chunk.data(), std::min<size_t>(chunk.size(), size_t{S()} * 10));
  return true;
}

uint32_t CodePageBytes(uint32_t partBytes, bool lastPage) {
  // With 16384-byte pages, a part of 40000 bytes has 7232 left for its last page. A part of 32768
  // leaves 0, and its last page is then a full one.
  const uint32_t rest = partBytes % S();
  return lastPage && rest ? rest : S();
}

bool BuildCodePage(uint8_t port, std::ifstream& file, uint32_t bytes, uint16_t logical, std::span<uint8_t> page,
                   const char* serial, const char* wwn, bool rebuild, bool* identified) {
  *identified = false;
  // A count above the page size would also make S() - bytes below wrap round to a huge fill
  // length.
  if (page.size() < S() || bytes > S()) return false;
  // Reads from the file's current position, which the caller has set, and moves it on for the next
  // page.
  file.read(reinterpret_cast<char*>(page.data()), bytes);
  if (static_cast<uint32_t>(file.gcount()) != bytes) {
    MptDbgPrint("######### - The firmware file ends before code page %d\n", logical);
    return false;
  }
  // The padding goes in before the patches, which would otherwise be overwritten where they reach
  // past the file data.
  std::memset(page.data() + bytes, kCodeFill, S() - bytes);
  if (AP_INIState.bToolMode == 0) {
    // In system mode a page without either mark at byte 720 stays as read, as does each page when
    // EnBinEraseBuild is set. A marked page is reported through identified even if its patching
    // then fails.
    if (AP_INIState.EnBinEraseBuild || !(HasText(page, 720, "QVSSD") || HasText(page, 720, "TZSSD"))) return true;
    *identified = true;
    return ChangeSystemPage(port, page, serial, wwn, rebuild);
  }
  if (AP_INIState.bToolMode == 1) return ChangeSortingPage(port, page, logical, serial, wwn, identified);
  return true;
}

bool VP_WriteCodePage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                      const char* serial, const char* wwn, int codePart) {
  // Both guards come before codePart is used as an index and before the buffer is filled for the
  // channels.
  if (buffer.size() < kLoaderPageBuffer || codePart < 0 || codePart >= static_cast<int>(kMaxCodeParts)) return false;
  bool identified = false;
  const uint32_t bytes = CodePageBytes(SysBinCodeMap[codePart].dwCodePartLenth, lastPage);
  if (!BuildCodePage(port, file, bytes, logical, buffer, serial, wwn, false, &identified)) return false;
  // Has to follow the build, so that each channel gets the patched page and not the raw file data.
  ReplicatePerChannel(buffer.data(), S(), LoaderChannels());
  if (identified) DumpRawFile("SysBinHead.raw", buffer.data(), S());
  if (!WriteDataPage(port, logical, buffer.data())) return false;
  // Reached after a successful write, so the dumps show pages that were accepted.
  DumpCodePage(logical, buffer);
  return true;
}

bool VP_WriteK1CodePage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                        int /*fileIndex*/) {
  if (buffer.size() < kLoaderPageBuffer) return false;
  // The size comes from the plan's k1FileBytes instead of SysBinCodeMap, and the page is written
  // without port data patched in.
  const uint32_t bytes = CodePageBytes(gPortPagePlan[port].k1FileBytes, lastPage);
  file.read(reinterpret_cast<char*>(buffer.data()), bytes);
  if (static_cast<uint32_t>(file.gcount()) != bytes) return false;
  std::memset(buffer.data() + bytes, kCodeFill, S() - bytes);
  ReplicatePerChannel(buffer.data(), S(), LoaderChannels());
  if (!WriteDataPage(port, logical, buffer.data())) return false;
  DumpCodePage(logical, buffer);
  return true;
}

bool VP_DownloadCodeToFlash(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn) {
  MptDbgPrint("####################################### - FW code       DownloadCodeToFlash\n");
  if (buffer.size() < kLoaderPageBuffer) return false;
  // Sorting mode ends here and skips the bank, settings and dummy steps. Modes other than 0 and 1
  // write nothing and report success.
  if (AP_INIState.bToolMode == 1) return WriteSortingCode(port, buffer, serial, wwn);
  if (AP_INIState.bToolMode != 0) return true;
  if (!WriteSystemCodeParts(port, buffer, serial, wwn)) return false;
  LoaderPagePlan& plan = gPortPagePlan[port];
  const int last = plan.codeCount - 1;
  // The first page after the last code part: a part starting at 5 with 12 pages gives 17. The test
  // on codeCount keeps last = -1 from being used as an index.
  uint32_t p = plan.codeCount ? uint32_t{plan.wCodePartFirstPage[last]} + plan.wCodePartPageLength[last]
                              : kFirstCodePage;
  // A bank or dummy failure is kept in ok while the later steps still run; a failed settings page
  // returns at once.
  bool ok = true;
  if (AP_INIState.bEnCodeBank) ok = WriteCodeBanks(port, buffer, p);
  MptDbgPrint(" Write MP setting Page \n");
  MptDbgPrint("PageNo = %d\n", p);
  if (AP_INIState.EnSaveMPSetting && settings::CurrentEdition() == settings::Edition::Earlier) {
    // The earlier edition writes the settings record into the page the info page reserved.
    MptDbgPrint("Save MP setting page %d \n", p);
    if (p > kLastLoaderPage || !WriteMPSettingPage(port, buffer, static_cast<uint16_t>(p))) return false;
    ++p;
  } else if (AP_INIState.EnSaveMPSetting) {
    // The page is counted without being written here, so the pages after it keep the same numbers
    // in both editions.
    ++p;
  }
  MptDbgPrint("PageNo = %d\n", p);
  MptDbgPrint("DummyBinStartPage = %d\n", plan.bDummyBinStartPage);
  if (Write8KpageDummyBinFor(port)) {
    MptDbgPrint(" Write dummy wordline\tstart PageNo = 0x%04X(16) \n", p < kPageRoles ? PageNoOf(AP_Flash, p) : 0xFFFF);
    if (AP_INIState.bCBwritedummy == 1) MptDbgPrint("Don't write dummy\tafter FW bin \n");
    // A value of 1 logs that the dummy pages are left out, 2 writes them up to the last loader
    // page, and other values do neither.
    if (AP_INIState.bCBwritedummy == 2 && !WriteDummyWordLines(port, buffer, p, 0)) ok = false;
  }
  MptDbgPrint("PageNo = %d\n", p);
  MptDbgPrint("DummyBinStartPage = %d\n", p);
  // Replaces the planned start with the page actually reached; VP_WriteDummyBinPage reads it from
  // here.
  plan.bDummyBinStartPage = static_cast<uint8_t>(p);
  return ok;
}

uint8_t DummyWordLineEnd() {
  // Four characters are compared, so any name that begins with one of these counts.
  const bool bicPart = std::strncmp(AP_INIState.FlashUniName, "BIC2", 4) == 0 ||
                       std::strncmp(AP_INIState.FlashUniName, "BIC3", 4) == 0 ||
                       std::strncmp(AP_INIState.FlashUniName, "BIC4", 4) == 0;
  if (bicPart && (AP_Flash.bNandType == 2 || AP_Flash.bNandType == 5)) return 119;
  // The result serves as stopAt in WriteDummyWordLines, where 0 means no early stop.
  return AP_INIState.bWordLinePage;
}

bool VP_WriteDummyBinPage(uint8_t port, std::span<uint8_t> buffer) {
  if (buffer.size() < kLoaderPageBuffer) return false;
  std::ifstream file;
  if (!OpenFirmware(file, AP_Param.sDummyBin)) return false;
  const uint64_t size = GetFileLength(AP_Param.sDummyBin);
  uint32_t p = gPortPagePlan[port].bDummyBinStartPage;
  // Half the sector count is the page size in KB, 16 for 32 sectors; the lower limit of 1 avoids a
  // page size of 0. This count sets how many pages are written, while dataPages, taken from the
  // exact byte size, sets how many get file data.
  const uint32_t pages = PagesFor(GetFileSizeKB(AP_Param.sDummyBin), std::max<uint32_t>(PageSectors() / 2, 1));
  const uint32_t dataPages = PagesFor(size, S());
  if (!FlowMuted())
    MptDbgPrint("######### WriteDummyBinPage - Start PageNo 0x%x      RemainPage %d       CodePageNum %d\n", p, pages,
                dataPages);
  // The whole run must fit below kPageRoles, or not even its first page is written.
  bool ok = p + pages <= kPageRoles;
  for (uint32_t i = 0; i < pages && ok; ++i, ++p) {
    if (!FlowMuted()) MptDbgPrint("######### - VP WriteDummyBinPage - 0x%04X\n", p);
    // Pages beyond the file data go out as zeros, and so does the rest of a short last page,
    // unlike the 0xAA padding of code pages.
    std::memset(buffer.data(), 0, S());
    if (i < dataPages) {
      const uint32_t bytes = CodePageBytes(static_cast<uint32_t>(size), i + 1 == dataPages);
      file.read(reinterpret_cast<char*>(buffer.data()), bytes);
      // A short read clears ok, which skips the write below and ends the loop.
      ok = static_cast<uint32_t>(file.gcount()) == bytes;
    }
    ok = ok && WriteDataPage(port, static_cast<uint16_t>(p), buffer.data());
  }
  file.close();
  MptDbgPrint(" Write dummy wordline to 0x7F  start PageNo = 0x%04X(16) \n",
              p < kPageRoles ? PageNoOf(AP_Flash, p) : 0xFFFF);
  if (AP_INIState.bCBwritedummy == 1) MptDbgPrint("Don't write dummy\tafter FW bin \n");
  // Continues from the page the loop reached, also when the loop ended early, and stops at the
  // page DummyWordLineEnd gives. The earlier failure stays in ok and is still returned.
  if (AP_INIState.bCBwritedummy == 2 && !WriteDummyWordLines(port, buffer, p, DummyWordLineEnd())) ok = false;
  return ok;
}
