/*
 * Replaces the firmware on a port's drive, with what can fail cheaply placed before the erase:
 * input files are checked, and in tool mode 0 the table pages are read, verified and saved.
 * VP_PROC_DownloadProgram drives that sequence, then has VP_DownloadToLoaderBlock walk an ordered
 * list of write and read-back steps. The tool mode in AP_INIState picks the path, 0 for system
 * firmware and 1 for sorting firmware. The table stream read at the start is handed on to the
 * table writer, and the shared result buffer carries failure codes and page bytes back to the
 * caller.
 */
#include "QVLib/procedures/Download.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "QVLib/procedures/CodeCheck.h"
#include "QVLib/procedures/CodePages.h"
#include "QVLib/procedures/DownloadOnly.h"
#include "QVLib/procedures/Erase.h"
#include "QVLib/procedures/GdpErrorLog.h"
#include "QVLib/procedures/InfoPage.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/PatternPage.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/SpiImage.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "QVLib/channel/VendorCmd.h"
#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "tables/TablePages.h"
#include "platform/TrustedPath.h"

namespace {

// Offset in the system page from which CheckTableSignatures clears four bytes, 20 to 23.
constexpr size_t kSystemPageSignatureEnd = 20;

// Tested both by the input check and by the step list, so the two agree on when sorting firmware
// goes to the SPI flash instead of the loader blocks.
bool SortToSpi() { return AP_INIState.bToolMode == 1 && AP_RDT_Param.bRDTSortMode == 3; }

// ---- inputs ----

std::string Missing(const char* what, const std::filesystem::path& path) {
  return std::string("The ") + what + " \"" + path.string() + "\" can't be read.";
}

// The error_code overload turns a failed file system query into false instead of an exception. A
// folder or an empty path counts as unreadable too; the file itself is not opened here.
bool Readable(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Stops at the first unreadable file, so the message names one file at a time, in the order of the
// list. An empty string means the whole list passed.
std::string CheckFiles(std::initializer_list<std::pair<const char*, std::filesystem::path>> files) {
  for (const auto& [what, path] : files)
    if (!Readable(path)) return Missing(what, path);
  return {};
}

// Tool mode 1 inputs. The SPI variant returns before the K1 test, because that limit concerns
// loader pages and the SPI variant has its own size limit.
std::string CheckSortingInputs() {
  if (std::string m = CheckFiles({{"sorting LDPC table 1", RdtLdpcFile(0)}, {"sorting LDPC table 2", RdtLdpcFile(1)}});
      !m.empty())
    return m;
  if (SortToSpi()) {
    if (AP_Bins.ucNum > 1) return "The SPI image takes one firmware file.";
    if (GetFileLength(AP_Param.sFwBin) > kMaxSpiFirmwareBytes)
      return "The sorting firmware is too large for the SPI flash: it would reach the LDPC tables.";
    return {};
  }
  // The K1 limit is counted in loader pages, so whether a given file fits depends on the page size
  // of the current flash part.
  if (AP_INIState.EnK1K2K3) {
    if (!Readable(AP_Param.sFwBinCopy)) return Missing("K1 firmware file", AP_Param.sFwBinCopy);
    if (PagesFor(GetFileLength(AP_Param.sFwBinCopy), LoaderPageBytes()) > kMaxK1Pages)
      return "The K1 firmware file needs more than 42 pages.";
  }
  return {};
}

// ---- table check ----

bool StartsWith(const uint8_t* page, const tables::TablePageSignature& signature) {
  // Compares as many bytes as the signature has, so the page must be at least that long.
  return std::memcmp(page, signature.data(), signature.size()) == 0;
}

// The first table page without its signature: code 208-210, its index and the page.
bool CheckTableSignatures(std::span<uint8_t> result, std::span<uint8_t> stream) {
  // The caller's result buffer must hold more than two bytes, since the size minus 2 is used as a
  // copy length; VP_PROC_DownloadProgram ensures this with its kDownloadResultBytes test. The
  // stream is writable because the system page may be altered below.
  const size_t pageBytes = LoaderPageBytes();
  // The groups start four pages apart, so a fifth channel would run into the next group's pages.
  const int channels = std::min<int>(AP_Flash.bMPChannel, 4);
  struct Group {
    size_t first;
    tables::PageKind kind;
    uint8_t code;
  };
  // Each `first` is the stream index of channel 0's page. With 16 KB pages, the Early page of
  // channel 2 is page 4 + 2 = 6, at byte 6 * 16384 = 98304.
  const Group groups[] = {{0, tables::PageKind::Defect, DOWNLOAD_FAIL_DEFECT_SIGNATURE},
                          {4, tables::PageKind::Early, DOWNLOAD_FAIL_EARLY_SIGNATURE},
                          {8, tables::PageKind::Remap, DOWNLOAD_FAIL_REMAP_SIGNATURE}};
  for (const Group& g : groups) {
    // Without remapping no signature is demanded of the Remap pages, so their content can't fail
    // the check.
    if (g.kind == tables::PageKind::Remap && !AP_INIState.RemapEnable) continue;
    for (int i = 0; i < channels; ++i) {
      const uint8_t* page = stream.data() + (g.first + i) * pageBytes;
      if (StartsWith(page, tables::SignatureOf(g.kind))) continue;
      result[0] = g.code;
      result[1] = static_cast<uint8_t>(i);
      std::memcpy(result.data() + 2, page, std::min(pageBytes, result.size() - 2));
      return false;
    }
  }
  // The system page's index depends on the remap setting. Unlike the groups above, a system page
  // without its signature is no failure: it is left as it is and the check still passes.
  const size_t systemPage = AP_INIState.RemapEnable ? 16 : 12;
  uint8_t* page = stream.data() + systemPage * pageBytes;
  if (StartsWith(page, tables::SignatureOf(tables::PageKind::System))) {
    MptDbgPrint("######### - abLDBK_SysPageMark\n");
    // Changes the stream in memory, so the copy saved afterwards and the pages handed to the table
    // writer both carry the zeros. The raw dump was made earlier, from the stream as read.
    std::memset(page + kSystemPageSignatureEnd, 0, 4);
  }
  return true;
}

bool SaveTablePages(uint8_t port, const char* serial, std::span<const uint8_t> stream) {
  const auto path = SavedTablePagesPath(port, serial);
  // Both branches below overwrite this value, so a folder that can't be made and a file that can't
  // be written end in the same report.
  platform::WriteResult written{true, {}};
  if (const platform::MadeFolder made = platform::MakeWriteFolder(path.parent_path(), true); !made.Ok())
    written = {false, made.Told("Cannot create ", path.parent_path())};
  else
    written = platform::WriteLogFileAtomically(path, stream);
  if (!written) {
    MptDbgPrint("######### - The table pages could not be saved before the erase: %s\n", written.error.c_str());
    // The station's disk, not the drive: nothing was erased yet.
    SetPortStationFault(port, "its table pages could not be kept before the erase, so nothing was erased or "
                              "downloaded (" + written.error + ")");
    return false;
  }
  MptDbgPrint("######### - Table pages saved to %s\n", path.string().c_str());
  return true;
}

// Reads (or takes from the preformat) the table pages, checks them and
// keeps a copy in the log folder, all before anything is erased.
bool PrepareTables(uint8_t port, std::span<uint8_t> result, const char* serial, std::vector<uint8_t>& stream) {
  // VP_GetTables fills a buffer that already has its full size and is zeroed, so no bytes of an
  // earlier run can show up in it.
  stream.assign(TableStreamBytes(), 0);
  if (!VP_GetTables(port, result, stream)) return false;
  MptDbgPrint("######### - Check Tables Before Download Code!!!!!!!!!!\n");
  const std::vector<uint8_t> shown = TableStreamForDump(stream);
  // Dumped ahead of the signature check so that a stream that is about to be refused can still be
  // looked at.
  DumpRawFile("01_CP_all.raw", shown.data(), shown.size());
  // A false return from the wait ends the preparation, still ahead of any erase.
  if (!PortSleepMs(port, 300)) return false;
  if (!CheckTableSignatures(result, stream)) return false;
  // Comes last so that the saved copy has passed the signature check; a failed save also stops the
  // download.
  return SaveTablePages(port, serial, stream);
}

// ---- the body ----

// On failure the result buffer carries the code in byte 1 and the failing
// step's first page from byte 2; byte 0 keeps what the step left.
void RecordLoaderFailure(std::span<uint8_t> result, uint8_t code) {
  // Two bytes are held back because the page moves up by two. The detour through a copy is needed
  // as source and target overlap: a buffer starting A B C becomes A, code, A B C.
  const size_t pageBytes = std::min<size_t>(LoaderPageBytes(), result.size() - 2);
  std::vector<uint8_t> copy(result.begin(), result.begin() + pageBytes);
  result[1] = code;
  std::memcpy(result.data() + 2, copy.data(), pageBytes);
}

// One entry of the download sequence. `runs` is settled when the list is built, while `step` is
// called when its turn comes; `code` lands in byte 1 if it returns false, and is 0 for entries
// whose step can't fail.
struct LoaderStep {
  bool runs;
  uint8_t code;
  const char* logLine;
  std::function<bool()> step;
  bool endsAfter = false;  // the download ends with this step's result
  // Logged after the step has succeeded, whereas logLine is logged before it starts; null logs
  // nothing.
  const char* afterLine = nullptr;
};

}  // namespace

// An empty string means the download may go on to the erase. Tests run from cheap file lookups to
// the trial layout of the info page, and the first problem found is the one reported.
std::string CheckDownloadInputs(uint8_t port) {
  const uint8_t mode = AP_INIState.bToolMode;
  if (!Readable(AP_Param.sFwBin)) return Missing("firmware file", AP_Param.sFwBin);
  if (mode == 1) {
    // For the SPI variant this returns even when the message is empty: the LDPC, dummy bin and
    // info page checks below belong to the loader block path. Other sorting runs go on and need
    // both pairs of LDPC tables.
    if (std::string m = CheckSortingInputs(); !m.empty() || SortToSpi()) return m;
  }
  if (std::string m = CheckFiles({{"LDPC table 1", AP_Param.sLDPCBin1}, {"LDPC table 2", AP_Param.sLDPCBin2}});
      !m.empty())
    return m;
  if (mode == 0) {
    if (std::string m = CheckFiles({{"NAND table (SDR)", AP_Param.NandMENSDR},
                                    {"NAND table (DDR)", AP_Param.NandMENDDR},
                                    {"system firmware file", AP_Param.sSysBin}});
        !m.empty())
      return m;
    // The download-only path keeps the partial-good pages in this buffer.
    if (!AP_Instance[port].pWorkBuf) return "The port has no work buffer.";
  }
  if (WriteDummyBinFor(port) && !Readable(AP_Param.sDummyBin)) return Missing("dummy bin", AP_Param.sDummyBin);
  // The info page lays out the code map and page plan: what does not fit is refused here.
  std::vector<uint8_t> scratch(kLoaderPageBuffer);
  if (!BuildInfoPage(port, scratch)) return "The firmware does not fit the loader pages, or a die has no firmware bank.";
  return {};
}

// A null serial is treated as empty. Port 0 gives a name starting with TablePages_P1_, since the
// number is counted from 1; the serial is filtered first because it becomes part of a file name.
std::filesystem::path SavedTablePagesPath(uint8_t port, const char* serial) {
  const std::string sn = platform::SafeFileNamePart(serial ? serial : "");
  return platform::ProgramFolder() / "log" / ("TablePages_P" + std::to_string(port + 1) + "_" + sn + ".raw");
}

// Which pages are written, and in what order, is decided by the list below; the loop after it just
// runs the entries. Changing the order of entries changes the order of writes on the drive.
bool VP_DownloadToLoaderBlock(uint8_t port, std::span<uint8_t> result, const char* serial,
                              std::span<const uint8_t> tables, const char* wwn, const char* psid) {
  MptDbgPrint("######### - [%d]VP DownloadToLoaderBlock\n", port);
  // RecordLoaderFailure relies on this size. A buffer that is too small is refused before the
  // first step and left untouched.
  if (result.size() < kDownloadResultBytes) return false;
  const uint8_t mode = AP_INIState.bToolMode;
  const bool sys = mode == 0, sort = mode == 1;
  // The lambdas capture the parameters by reference, which holds because the list doesn't outlive
  // this call. An entry with endsAfter cuts off what follows: with EnBinEraseBuild set, sorting
  // ends after its code pages, and with EnAutoTestMode set, the search and read-back checks are
  // skipped.
  const std::vector<LoaderStep> steps = {
      {SortToSpi(), LDBK_FAIL_SPI, "Write SORT FW to SPI  \n",
       [&] { return VP_DownloadCodeToSPI(port, result, serial, wwn); }, true},
      {true, LDBK_FAIL_INFO_PAGE, "WWWWW - Write Info Page in page 0\n", [&] { return VP_FillInfoPage(port, result); }},
      {true, LDBK_FAIL_LDPC, "WWWWW - Write LDPC table (VP WriteLDPCPage) in page 1,2\n",
       [&] { return VP_WriteLDPCPage(port, result); }},
      {sort && AP_INIState.EnBinEraseBuild, LDBK_FAIL_CODE, "WWWWW - Bin Erase Build Write SYS_S.bin Codes\n",
       [&] { return VP_DownloadCodeToFlash(port, result, serial, wwn); }, true},
      {sys, LDBK_FAIL_TABLES, "WWWWW - Write Tables\n",
       [&] { return VP_WriteTables(port, result, tables, psid, serial, wwn); }},
      {sys, LDBK_FAIL_NAND, "WWWWW - Write NAND table\n", [&] { return VP_WriteNANDPage(port, result); }},
      {sys, LDBK_FAIL_PARTIAL_GOOD, nullptr, [&] { return VP_WritePartialGoodPage(port); }},
      {sys, LDBK_FAIL_SETTINGS_PAGE, "WWWWW - Write ZARodu ini table\n",
       [&] { return VP_WriteZARoduIniPage(port, result); }},
      {sort, LDBK_FAIL_PARTIAL_GOOD, "WWWWW - Write LDPC table for RDT FW use in page 3,4\n",
       [&] { return VP_WriteLDPCPageRDT(port, result); }},
      {sort, LDBK_FAIL_PATTERN, "WWWWW - Pattern Page in page 5,6,7,8,9\n",
       [&] { return VP_WritePatternPage(port, serial, result); }},
      {true, LDBK_FAIL_CODE, "WWWWW - Write Codes\n", [&] { return VP_DownloadCodeToFlash(port, result, serial, wwn); }},
      {WriteDummyBinFor(port), LDBK_FAIL_DUMMY_BIN, "WWWWW - write dummy bin page\n",
       [&] { return VP_WriteDummyBinPage(port, result); }},
      {AP_INIState.EnAutoTestMode != 0, 0, nullptr, [] { return true; }, true},
      {sys, LDBK_FAIL_SEARCH, nullptr, [&] { return VP_SearchCodeBlock(port, result.data(), result.size(), false); },
       false, "Search LDBK OK!!!\n"},
      {sys, LDBK_FAIL_CHECK_SYS_CODE, nullptr, [&] { return CheckFWCodeFromFlash(port, result, serial, wwn); }, true,
       "Check SYS FW bin OK\n"},
      {sort && AP_RDT_Param.CheckRDTCode == 0, 0, "No Check pattern page, SORT FW bin /n", [] { return true; }, true},
      {sort, LDBK_FAIL_CHECK_PATTERN, "Check Pattern    Page\n",
       [&] { return VP_CheckPatternPage(port, serial, result); }},
      {sort, LDBK_FAIL_CHECK_SORT_CODE, "Check SORT FW bin\n",
       [&] { return VP_CheckCodeFromFlash(port, result, serial, wwn); }, true},
  };
  for (const LoaderStep& s : steps) {
    if (!s.runs) continue;
    if (s.logLine) MptDbgPrint("%s", s.logLine);
    if (!s.step()) {
      // Pages written by earlier steps are not undone here. A failing pattern step, for example,
      // leaves 165 in byte 1, to which the caller adds 217 in byte 0.
      RecordLoaderFailure(result, s.code);
      return false;
    }
    if (s.afterLine) MptDbgPrint("%s", s.afterLine);
    if (s.endsAfter) return true;
  }
  // Reached in tool modes other than 0 and 1, which have no closing check entry; both of those
  // modes end inside the loop.
  return true;
}

// False can mean a refusal before the erase or a failure after it. A refused input is reported in
// the log alone, without a code in the result buffer.
bool VP_PROC_DownloadProgram(uint8_t port, std::span<uint8_t> result, const char* serial, uint8_t /*reserved*/,
                             const char* wwn, const char* psid) {
  MptDbgPrint("######### - [%d]VP PROC_DownloadProgram\n", port);
  if (result.size() < kDownloadResultBytes) return false;
  std::string spiImage;
  // spi.bin is read here though it is programmed last, so a missing file stops the run while the
  // drive is still unchanged.
  if (AP_INIState.bDownloadSPI &&
      platform::ReadWholeFile(platform::ProgramFolder() / "spi.bin", spiImage) != platform::ReadStatus::Ok) {
    MptDbgPrint("######### - Can't open spi.bin!\n");
    return false;
  }
  const uint8_t mode = AP_INIState.bToolMode;
  // Nothing is erased before every input is known to be there and to fit.
  if (const std::string problem = CheckDownloadInputs(port); !problem.empty()) {
    MptDbgPrint("######### - Download refused: %s\n", problem.c_str());
    return false;
  }
  // The earlier edition keeps what the drive holds when it only downloads.
  const bool downloadOnly = EarlierDownloadOnly();
  std::vector<uint8_t> stream;
  // In other tool modes the stream stays empty, and the table step that would use it doesn't run.
  if (mode == 0 && !PrepareTables(port, result, serial, stream)) return false;
  if (mode == 0 && downloadOnly) {
    // Must precede DownloadOnlyDpdStep, which erases the loader blocks once it has found the DPD
    // block.
    if (AP_INIState.bEnPartialGood && !KeepPartialGoodPages(port, stream, result)) return false;
    if (!DownloadOnlyDpdStep(port, result)) return false;
  } else if (mode <= 1 && !VP_PROC_ClearCodeBlock(port)) {
    MptDbgPrint("######### - ClearCodeBlock fail\n");
    return false;
  }
  MptDbgPrint("######### - Before download VP PROC_ClearCodeBlock\n");
  if (AP_FwSet.bEnSPI) {
    // Zero means success; another value is the failure code itself and goes into byte 0.
    if (const uint8_t code = EnableSpi(port)) {
      result[0] = code;
      return false;
    }
  }
  PrepareSataCmdModeForTransfer(port);
  ClearGDPErrorLog(port);
  if (!VP_DownloadToLoaderBlock(port, result, serial, stream, wwn, psid)) {
    // Replaces what the failing step left in byte 0; byte 1 keeps the LdbkFailCode.
    result[0] = DOWNLOAD_FAIL_LOADER_BLOCK;
    return false;
  }
  if (!AP_INIState.bDownloadSPI) return true;
  // A view into spiImage, not a copy, so the string has to stay unchanged until ProgramSpiImage
  // returns.
  const auto* bytes = reinterpret_cast<const uint8_t*>(spiImage.data());
  // Runs after the loader blocks are finished, so a failure here returns false although those
  // blocks have been written.
  if (const uint8_t code = ProgramSpiImage(port, std::span<const uint8_t>(bytes, spiImage.size()))) {
    result[0] = code;
    return false;
  }
  return true;
}
