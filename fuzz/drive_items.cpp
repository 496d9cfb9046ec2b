// The production items and engineering reads that judge a drive's replies,
// each against a fake drive whose replies come from the input (one stream,
// each read its own chunk; fuzz/support/ReplyStream.h): the preset read-back
// of both firmwares, the table pages read before a download, the upload
// dumps, the hardware test items, the download and its download-only steps,
// the preformat, the power board reading, the code check of the sorting
// firmware, the system firmware's table checks, the RDT window's flash IDs
// and UART log, the SORT status poll, a Scan Sort Result reader and Save
// All Disk Result, the mode tests. The first byte picks the reader, the next ones a small
// part and the switches it looks at. Besides memory errors each checks what
// its callers rely on against the target's own account of what the drive
// was asked and answered (the stream can fail any command, and the device
// keeps each vendor command's address and reply).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <future>
#include <string>
#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/procedures/CodeCheck.h"
#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/procedures/DownloadOnly.h"
#include "QVLib/procedures/EasySortResult.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/PowerCheck.h"
#include "QVLib/procedures/Preformat.h"
#include "QVLib/procedures/PresetPages.h"
#include "QVLib/procedures/SysFwTableChecks.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "QVLib/procedures/Upload.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "fuzz/support/ReplyPart.h"
#include "results/RDTDriveReads.h"
#include "results/SaveAllResult.h"
#include "results/SortingReportTree.h"
#include "run/production/RunController.h"
#include "run/sorting/SortResultScan.h"
#include "run/sorting/SortStatusPoll.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/IniEngine.h"
#include "settings/ApParam.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"
#include "tables/TablePages.h"

namespace fs = std::filesystem;
using fuzzsupport::AddressOf;
using fuzzsupport::CallsOf;
using fuzzsupport::Check;
using fuzzsupport::PageAddress;
using fuzzsupport::StreamCall;

namespace {

constexpr size_t kHeadBytes = 16;
constexpr size_t kPageBuffer = 128 * 1024;

// What a download reads besides the drive, once per process in a folder of
// its own (the program folder is emptied after every input): small firmware,
// LDPC and NAND table files, the firmware as the only code part.
struct DownloadSettings {
  AP_Param_t param;
  decltype(AP_Bins) bins;
  decltype(SysBinCodeMap) codeMap;
  decltype(SysBinCodeBanks) codeBanks;
  std::string ldpc1, ldpc2;
};

DownloadSettings& KeptDownloadSettings() {
  static DownloadSettings kept;
  return kept;
}

void DownloadInputs() {
  const fs::path inputs = fuzzsupport::ScratchFolder("drive-items-inputs");
  auto file = [&](const char* name, size_t bytes, uint8_t fill) {
    std::vector<uint8_t> data(bytes, fill);
    if (bytes > 773) std::memcpy(data.data() + 768, "RDT_S", 5);  // the sorting firmware's mark
    fuzzsupport::WriteBytes(inputs / name, std::string(data.begin(), data.end()));
    return inputs / name;
  };
  AP_Param.sFwBin = file("fw.bin", 6000, 0x5A);
  AP_Param.sSysBin = file("sys.bin", 6000, 0x3C);
  AP_Param.sLDPCBin1 = file("ldpc1.bin", 4096, 0x11);
  AP_Param.sLDPCBin2 = file("ldpc2.bin", 4096, 0x22);
  AP_Param.NandMENSDR = file("sdr.bin", 2048, 0x33);
  AP_Param.NandMENDDR = file("ddr.bin", 2048, 0x44);
  AP_Param.sDummyBin = file("dummy.bin", 2048, 0x55);
  std::snprintf(AP_INIState.GDPLDPCFile1, sizeof AP_INIState.GDPLDPCFile1, "%s", file("rdt1.bin", 4096, 0x66).c_str());
  std::snprintf(AP_INIState.GDPLDPCFile2, sizeof AP_INIState.GDPLDPCFile2, "%s", file("rdt2.bin", 4096, 0x77).c_str());
  SetSingleCodeFile(AP_Param.sFwBin);
  SysBinCodeMap = {};
  SysBinCodeMap[0].dwCodePartLenth = 6000;
  KeptDownloadSettings() = {AP_Param, AP_Bins, SysBinCodeMap, SysBinCodeBanks, AP_INIState.GDPLDPCFile1,
                            AP_INIState.GDPLDPCFile2};
}

// Every input starts from those settings: a download an earlier input ran
// lays out its own code map.
void UseDownloadInputs() {
  const DownloadSettings& kept = KeptDownloadSettings();
  AP_Param = kept.param;
  AP_Bins = kept.bins;
  SysBinCodeMap = kept.codeMap;
  SysBinCodeBanks = kept.codeBanks;
  std::snprintf(AP_INIState.GDPLDPCFile1, sizeof AP_INIState.GDPLDPCFile1, "%s", kept.ldpc1.c_str());
  std::snprintf(AP_INIState.GDPLDPCFile2, sizeof AP_INIState.GDPLDPCFile2, "%s", kept.ldpc2.c_str());
}

const fs::path& Folder() {
  static const fs::path folder = [] {
    auto f = fuzzsupport::AttachReplyStreamFolder("drive-items");
    DownloadInputs();
    return f;
  }();
  return folder;
}

// A small part from the head: pages of a sector to 32 KB, a few pages past
// the UART log's first, the die map from the input, the loader blocks and
// their search bits.
void SmallPart(const uint8_t* head) {
  fuzzsupport::ShapeSmallPart(head[1], uint8_t(head[2] % 7), uint16_t(8 + head[3] % 25),
                              uint16_t(128 + head[2] / 128 * (1 + head[3] % 4)));
  // Slot 0 of the four channels as the input gives it, slot 1 where a bit
  // of head[8] says, as the entry of slot 0 on the next LUN.
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  for (int ch = 0; ch < 4; ++ch) {
    AP_INIState.b_die_2_cech_GDP[ch] = head[4 + ch];
    if (head[8] >> ch & 1) AP_INIState.b_die_2_cech_GDP[4 + ch] = uint8_t(head[4 + ch] ^ 0x10);
  }
  AP_Instance[0].bUSBCmdPath = 0;
  AP_Instance[0].bSATACmdMode = 2;
  AP_Instance[0].ucLoaderBlockNum = uint8_t(head[12] % 3);
  AP_Instance[0].aLoaderBlockNo[0] = uint16_t(head[12] >> 2 & 7);
  AP_Instance[0].aLoaderBlockNo[1] = uint16_t(head[12] >> 5);
  std::memset(AP_Instance[0].RawLdrBlkStatus, head[13], sizeof AP_Instance[0].RawLdrBlkStatus);
  std::memset(AP_Instance[0].LdrBlkStatus, 0, sizeof AP_Instance[0].LdrBlkStatus);
  gPortPagePlan[0] = {};
}

// The switches the items look at, from two bytes.
void Switches(uint8_t a, uint8_t b) {
  AP_INIState.bCheckFlashID = a & 1;
  AP_INIState.bCheckCHCE = a >> 1 & 1;
  AP_INIState.bCheckUNIC = a >> 2 & 1;
  AP_INIState.bCheckVID = a >> 3 & 1;
  AP_INIState.bCheckM26N28 = a >> 4 & 1;
  AP_INIState.bUnbalance = a >> 5 & 1;
  AP_INIState.enAutoInherit = a >> 6 & 1;
  AP_INIState.bToolMode = 0;
  AP_RDT_Param.DumpRAWFile = b & 1;
  AP_RDT_Param.DirSkipSN = b >> 1 & 1;
  DumpDebugFile = b >> 2 & 1;
  DumpPftFile = b >> 3 & 1;
}

const char* ModelOf(uint8_t pick) {
  static const char* const kModels[4] = {"Corvenal RDT", "Corvenal GDP", "SSD 512GB", ""};
  return kModels[pick % 4];
}

size_t PageBytes() { return size_t{AP_Flash.bPageSectors} * 512; }

std::vector<uint8_t>& Buffer() {
  static std::vector<uint8_t> buffer(kPageBuffer);
  std::fill(buffer.begin(), buffer.end(), 0);
  return buffer;
}

std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `bytes` are what the drive answered for `call`, from its reply's
// byte `from` on.
bool SameAsAnswered(const uint8_t* bytes, size_t size, const StreamCall& call, size_t from = 0) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != call.ReplyByte(from + i)) return false;
  return true;
}

// The last page read the drive was asked for at `where` among `calls`.
const StreamCall* LastPageRead(const std::vector<const StreamCall*>& calls, const PageAddress& where) {
  const StreamCall* found = nullptr;
  for (const StreamCall* c : calls)
    if (AddressOf(*c) == where) found = c;
  return found;
}

// One die holds the tables: the remap table's channel 0 bank 0, a die of
// the part at CE 0 of channel 0.
void TablesOnFirstDie() {
  std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
  AP_INIState.bBank_Ch_Remap[0][0] = 0x00;
  AP_INIState.b_die_2_cech_GDP[0] = 0x00;
  AP_INIState.enTestItemIndex[9] = 0;  // the tables come from the drive, not the preformat
}

// The logical table pages the stream holds: 3 to 53, without the remap
// pages 11-14 while remapping is off.
std::vector<int> StreamPages() {
  std::vector<int> pages;
  for (int p = 3; p <= 53; ++p)
    if (AP_INIState.RemapEnable || p < 11 || p > 14) pages.push_back(p);
  return pages;
}

// The page reads of the table reading that opens a download: the calls up
// to the first that is neither a page read nor a status read.
std::vector<const StreamCall*> TableReading() {
  std::vector<const StreamCall*> reads;
  for (const StreamCall& c : fuzzsupport::StreamReplies().calls) {
    if (c.opcode() == fuzzsupport::kOpGetReturn) continue;
    if (c.opcode() != fuzzsupport::kOpReadPage) break;
    reads.push_back(&c);
  }
  return reads;
}

// Where logical table page `page` lies in the stream: its place among
// StreamPages(), or nowhere.
size_t StreamOffsetOf(int page) {
  const std::vector<int> pages = StreamPages();
  const auto it = std::find(pages.begin(), pages.end(), page);
  return it == pages.end() ? SIZE_MAX : size_t(it - pages.begin()) * PageBytes();
}

// The stream's copy for the dumps: the same bytes but the OPAL image's PSID
// field (32 bytes at 65492 of the image, which begins at page 30), where a
// byte is kept or masked with '*'.
void CheckDumpCopy(const std::vector<uint8_t>& stream) {
  const std::vector<uint8_t> dump = TableStreamForDump(stream);
  Check(dump.size() == stream.size());
  const size_t psid = StreamOffsetOf(30) + 65492, opalEnd = StreamOffsetOf(30) + 16 * PageBytes();
  for (size_t i = 0; i < std::min(dump.size(), stream.size()); ++i) {
    const bool field = i >= psid && i < psid + 32 && i < opalEnd;
    Check(dump[i] == stream[i] || (field && dump[i] == '*'));
  }
}

// A file the reader writes lies in `folder` itself or below it.
void CheckWithin(const fs::path& folder, const fs::path& file) {
  const std::string root = folder.string() + "/";
  const std::string name = fs::path(file).lexically_normal().string();
  Check(name.compare(0, root.size(), root) == 0);
}

// ---- the readers ----

// The settings copy is at most its 16 KB, a found preset has its image, a
// failed one says why, and one not found carries nothing.
void Preset(bool sortingFirmware) {
  const DrivePreset p = sortingFirmware ? ReadSortingFirmwarePreset(0) : ReadSystemFirmwarePreset(0);
  Check(p.settingsText.size() <= kIniToolTextSize);
  switch (p.outcome) {
    case DrivePreset::Outcome::Found: Check(p.problem.empty()); break;
    case DrivePreset::Outcome::Failed: Check(!p.problem.empty() && p.image.empty()); break;
    case DrivePreset::Outcome::NotFound: Check(p.problem.empty() && p.image.empty()); break;
  }
}

// The stream read before a download, and the writes that put it back: the
// tables found hold, page after page, what the drive answered last for each
// page at the die that holds them, a read whose status said good (the smart
// page 23 aside, which a switch blanks).
void TablePages(uint8_t pick) {
  auto& buffer = Buffer();
  TablesOnFirstDie();
  AP_INIState.RemapEnable = pick & 1;
  Check(TableStreamBytes() == StreamPages().size() * PageBytes());
  std::vector<uint8_t> stream(TableStreamBytes(), 0);
  for (int page = 0; page <= kLastStreamPage + 1; ++page) Check(TableStreamOffset(page) == StreamOffsetOf(page));
  const bool found = VP_GetTables(0, buffer, stream);
  CheckDumpCopy(stream);
  if (found) {
    const auto reads = CallsOf(fuzzsupport::kOpReadPage);
    const std::vector<int> pages = StreamPages();
    Check(stream.size() == pages.size() * PageBytes());
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i] == 23) continue;
      const StreamCall* read = LastPageRead(reads, {0, 0, AP_Instance[0].aLoaderBlockNo[0], uint16_t(pages[i])});
      Check(read && !read->failed && fuzzsupport::SaysGood(fuzzsupport::StatusAfter(*read)) &&
            SameAsAnswered(stream.data() + i * PageBytes(), PageBytes(), *read));
    }
    VP_WriteTables(0, buffer, stream, "PSID", "SERIAL", "WWN");
  }
}

// The upload dumps land in the program folder, one file per part, block and
// channel. The first file's pages are laid out from the input: a dump that
// says it is done holds, for each loader block and channel, exactly those
// pages, each as the drive answered it at bank 0 of that channel and block.
void UploadDumps(const fs::path& folder, uint8_t plan) {
  auto& buffer = Buffer();
  const uint16_t first = uint16_t(kFirstCodePage + plan % 8), pages = uint16_t(1 + plan / 8 % 4);
  gPortPagePlan[0].wCodePartFirstPage[0] = first;
  gPortPagePlan[0].wCodePartPageLength[0] = pages;
  const size_t before = fuzzsupport::StreamReplies().calls.size();
  if (VP_DumpUploadPages(0, buffer)) {
    std::vector<const StreamCall*> reads;
    for (size_t i = before; i < fuzzsupport::StreamReplies().calls.size(); ++i)
      if (fuzzsupport::StreamReplies().calls[i].opcode() == fuzzsupport::kOpReadPage)
        reads.push_back(&fuzzsupport::StreamReplies().calls[i]);
    const size_t pageBytes = PageBytes();
    for (int j = 0; j < std::min<int>(AP_Instance[0].ucLoaderBlockNum, 2); ++j) {
      const uint16_t block = AP_Instance[0].aLoaderBlockNo[j];
      for (uint8_t ch = 0; ch < std::clamp<int>(AP_Flash.bMPChannel, 1, 4); ++ch) {
        const std::vector<uint8_t> dump = FileBytes(folder / UploadDumpName(0, 0, block, ch));
        Check(dump.size() == pages * pageBytes);
        for (uint16_t n = 0; n < pages && dump.size() == pages * pageBytes; ++n) {
          const StreamCall* read = LastPageRead(reads, {ch, 0, block, uint16_t(first + n)});
          Check(read && !read->failed && SameAsAnswered(dump.data() + n * pageBytes, pageBytes, *read));
        }
      }
    }
  }
  VP_DumpTablePages(0, buffer);
  VP_PROC_UploadProgram(0, buffer);
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) CheckWithin(folder, entry.path());
}

// The DRAM test, first of the reader's: it has not passed when the drive
// refused one of its commands.
void DramTest() {
  AP_INIState.bDRAM_DM_RATIO = 2;
  const bool passed = VP_PROC_DramInterfaceTest(0, Buffer().data(), nullptr);
  if (fuzzsupport::StreamReplies().failed != 0) Check(!passed);
}

// The flash module block: the verdict is its counter, and records past the
// caller's size are counted, never written. Then the interface tests.
void HardwareItems(uint8_t sizePick) {
  DramTest();
  auto& buffer = Buffer();
  const size_t size = 2 + sizePick;
  std::fill(buffer.begin(), buffer.begin() + 1024, 0xA5);
  const bool passed = VP_PROC_CheckFlashModule(0, buffer.data(), size);
  Check(passed == (buffer[0] == 1));
  Check(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.begin() + 1024,
                    [](uint8_t b) { return b == 0xA5; }));

  VP_PROC_BusInterfaceTest(0, Buffer().data());
  uint8_t error = 0xEE, errCB = 0xEE;
  VP_PROC_FlashInterfaceTest(0, Buffer().data(), &error, &errCB);
}

// Whether each table page the download checks (the defect and early pages
// of the part's channels, the remap pages too while remapping is on) was
// answered, the last time the table reading asked for it, with its kind's
// signature first. The tables lie in `block`, the first loader block.
bool TablePagesSigned(const std::vector<const StreamCall*>& reads, uint16_t block) {
  struct Group {
    int first;
    tables::PageKind kind;
  };
  const Group groups[] = {{3, tables::PageKind::Defect}, {7, tables::PageKind::Early}, {11, tables::PageKind::Remap}};
  for (const Group& g : groups) {
    if (g.kind == tables::PageKind::Remap && !AP_INIState.RemapEnable) continue;
    const auto& signature = tables::SignatureOf(g.kind);
    for (int ch = 0; ch < std::min<int>(AP_Flash.bMPChannel, 4); ++ch) {
      const StreamCall* read = LastPageRead(reads, {0, 0, block, uint16_t(g.first + ch)});
      if (!read || read->failed || !SameAsAnswered(signature.data(), signature.size(), *read)) return false;
    }
  }
  return true;
}

// A download: a loader-block step that failed names itself in byte 1. In
// the system firmware's download the tables read first from the drive are
// checked before anything is erased: the copy kept before the erase is made
// only when every table page checked came with its signature, and a
// download whose checked pages all did never fails for a signature.
void DownloadItem(const fs::path& folder, uint8_t reserved) {
  static std::vector<uint8_t> result(kDownloadResultBytes);
  std::fill(result.begin(), result.end(), 0);
  AP_INIState.bToolMode = reserved >> 7;  // the system or the sorting firmware
  TablesOnFirstDie();
  AP_INIState.RemapEnable = reserved >> 6 & 1;
  CheckDownloadInputs(0);
  const uint16_t tableBlock = AP_Instance[0].aLoaderBlockNo[0];  // the download looks for new ones
  const bool ok = VP_PROC_DownloadProgram(0, result, "SERIAL0001", reserved, "5000000000000001", "PSID");
  if (ok) Check(result[0] != DOWNLOAD_FAIL_LOADER_BLOCK);
  else if (result[0] == DOWNLOAD_FAIL_LOADER_BLOCK) Check(result[1] >= LDBK_FAIL_INFO_PAGE && result[1] <= LDBK_FAIL_SETTINGS_PAGE);
  if (AP_INIState.bToolMode != 0) return;
  const bool signedPages = TablePagesSigned(TableReading(), tableBlock);
  if (fs::exists(SavedTablePagesPath(0, "SERIAL0001"))) Check(signedPages);
  if (signedPages)
    Check(result[0] != DOWNLOAD_FAIL_DEFECT_SIGNATURE && result[0] != DOWNLOAD_FAIL_EARLY_SIGNATURE &&
          result[0] != DOWNLOAD_FAIL_REMAP_SIGNATURE);
  CheckWithin(folder, SavedTablePagesPath(0, "SERIAL0001"));
}

// The download-only steps: the partial-good pages are kept only when each
// carries its signature, and a refusal shows the page that has none; the
// DPD step reads, keeps and erases.
void DownloadOnlySteps(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> result(kDownloadResultBytes);
  std::fill(result.begin(), result.end(), 0);
  std::vector<uint8_t> stream(TableStreamBytes(), 0);
  fuzzsupport::Cycle({data, data + size}, stream.data(), stream.size());  // the input over every page
  const auto& signature = tables::SignatureOf(tables::PageKind::Parameter);
  if (KeepPartialGoodPages(0, stream, result)) {
    for (int page = 48; page <= 51; ++page)  // table pages 48-51
      Check(std::equal(signature.begin(), signature.end(), stream.begin() + std::ptrdiff_t(TableStreamOffset(page))));
  } else if (result[0] == DOWNLOAD_FAIL_PARTIAL_GOOD_SIGNATURE) {
    Check(result[1] == 0 && !std::equal(signature.begin(), signature.end(), result.begin() + 2));
  }
  std::fill(result.begin(), result.end(), 0);
  DownloadOnlyDpdStep(0, result);
}

// The bad units of each plane of each mapped die (channel, bank, plane) in
// the defect list the drive answered: its 32-bit records up to the first
// zero word, each naming its unit in bits 0-15, the planes still good in
// bits 16-19, the bank (CE and LUN) in bits 24-29 and the channel in bits
// 30-31; a unit past the part's or a die off the map is not counted.
// Nothing when the list names a unit twice (the preformat merges those).
std::optional<std::vector<int>> BadPlanesAnswered(const StreamCall& list) {
  std::vector<uint32_t> records;
  for (size_t at = 0; at + 4 <= PageBytes(); at += 4) {
    const uint32_t r = uint32_t(list.ReplyByte(at)) | uint32_t(list.ReplyByte(at + 1)) << 8 |
                       uint32_t(list.ReplyByte(at + 2)) << 16 | uint32_t(list.ReplyByte(at + 3)) << 24;
    if (r == 0) break;
    for (uint32_t earlier : records)
      if ((earlier & 0xFF00FFFF) == (r & 0xFF00FFFF)) return std::nullopt;
    records.push_back(r);
  }
  const int luns = std::max<int>(AP_Flash.ucDiePerCE, 1), planes = std::max<int>(AP_Flash.ucPlanes, 1);
  const uint32_t units = uint32_t(AP_Flash.wICBlock / luns + AP_Flash.wExtendBlock) / uint32_t(planes);
  std::vector<int> bad(4 * 16 * 4, 0);
  for (uint32_t r : records) {
    const int ch = int(r >> 30), bank = int(r >> 24 & 0x3F);
    if ((r & 0xFFFF) >= units || ch >= AP_Flash.bMPChannel || bank >= AP_Flash.bMPBank * luns || bank >= 16 ||
        AP_INIState.b_die_2_cech_GDP[ch + 4 * bank] == 0xFF)
      continue;
    for (int p = 0; p < std::min(planes, 4); ++p)
      if (!(r >> (16 + p) & 1)) ++bad[size_t(ch * 64 + bank * 4 + p)];
  }
  return bad;
}

// The preformat: a success leaves no failure code, and a code it leaves
// has its report text. The sorting firmware's preformat with its bad-count
// check on, once the drive answered the defect list, passes exactly when no
// plane of a mapped die holds as many bad units as the limit; with partial
// good on (`partial` bit 7), when the drive's bad planes all told stay
// below the drive's limit (the rest of `partial`).
void PreformatItem(uint8_t flags, uint8_t partial) {
  static std::vector<uint8_t> result(kPreformatResultBytes);
  std::fill(result.begin(), result.end(), 0);
  AP_INIState.bToolMode = flags >> 4 & 1;
  AP_RDT_Param.EraseAllCheckBad = flags >> 5 & 1;
  AP_INIState.wPerPlaneBad = uint16_t(1 + (flags >> 6));
  AP_INIState.bEnPartialGood = partial >> 7;
  AP_RDT_Param.wRDTBadperDrive = uint16_t(partial & 0x7F);
  uint8_t failCode = 0;
  const bool ok = VP_PROC_Preformat(0, result, flags & 1, flags >> 1 & 1, flags >> 2 & 1, flags >> 3 & 1, &failCode);
  // Some failures carry no code; every code left has its report line.
  if (ok) Check(failCode == 0);
  if (failCode) Check(*PreformatFailText(failCode).first != '\0');
  const auto lists = CallsOf(fuzzsupport::kOpGetDefectTable);
  if (!AP_INIState.bToolMode || !AP_RDT_Param.EraseAllCheckBad || lists.empty() || lists.back()->failed ||
      settings::CurrentEdition() == settings::Edition::Earlier)
    return;
  const auto bad = BadPlanesAnswered(*lists.back());
  if (!bad) return;
  if (AP_INIState.bEnPartialGood) {
    int total = 0;
    for (int n : *bad) total += n;
    Check(ok == (total < AP_RDT_Param.wRDTBadperDrive));
  } else {
    Check(ok == std::none_of(bad->begin(), bad->end(), [](int n) { return n >= AP_INIState.wPerPlaneBad; }));
  }
}

// The board's reading decoded from its reply as the board lays it out:
// "PWRM", then three little-endian ADC counts at 4, 8 and 12 (3.3 V over
// 4096), made into one value by the board's formula.
uint32_t PowerReadingOf(const uint8_t* reply, size_t size) {
  if (size < 14 || reply[0] != 'P' || reply[1] != 'W' || reply[2] != 'R' || reply[3] != 'M') return 0;
  const auto millivolts = [&](size_t at) { return uint32_t(reply[at] | reply[at + 1] << 8) * 3300 / 4096; };
  const uint32_t a = millivolts(4), b = millivolts(8), c = millivolts(12);
  if (a >= 500) return a >= c ? (a - c) * 12 / 10 : 0;
  const uint32_t subtracted = c * 12 / 10 + b * 85 / 1000;
  return subtracted < 727 ? 727 - subtracted : 0;
}

// The power board behind the same fake device: the reply decodes as the
// board lays it out, and the verdict is a pass exactly when no block of the
// port's table counted a reading over its threshold.
void PowerItem(const uint8_t* data, size_t size) {
  SetPowerBoardAccess({[] { return std::vector<UsbDiskInfo>{{"sim:power", POWER_BOARD_VENDOR_ID, POWER_BOARD_PRODUCT_ID}}; },
                       [](std::string_view) {
                         return platform::OpenResult{std::make_unique<fuzzsupport::StreamDevice>(), 0, {}};
                       }});
  const size_t replySize = std::min(size, POWER_BOARD_REPLY_SIZE);
  Check(PowerValueOfReply(data, replySize) == PowerReadingOf(data, replySize));
  const int verdict = VP_CheckPower(0);
  bool counted = false;
  for (const auto& channel : PortPowerResult(0))
    for (const auto& slot : channel)
      for (uint32_t n : slot) counted = counted || n != 0;
  Check(verdict == (counted ? 0 : 1));
  SetPowerBoardAccess({});
}

// Byte `i` of code page `n` of `pages` as the firmware file lays it out:
// the file's 6000 bytes are 5Ah but the sorting mark "RDT_S" at 768, a page
// holds the next page's worth of them, the last page the rest, and AAh fills
// a page past them.
uint8_t CodePageByte(uint16_t n, uint16_t pages, size_t i) {
  constexpr size_t kFileBytes = 6000;
  const size_t pageBytes = PageBytes();
  const size_t held = n + 1 == pages && kFileBytes % pageBytes ? kFileBytes % pageBytes : pageBytes;
  if (i >= held) return 0xAA;
  const size_t at = n * pageBytes + i;
  return at >= 768 && at < 773 ? uint8_t("RDT_S"[at - 768]) : 0x5A;
}

// The sorting firmware's code check over pages laid out from the input, on
// the die that holds the tables: it passes only when the last read of each
// page of the plan (the copy it stopped at) answered, in the whole page,
// the bytes the file lays out there; and one that failed on a read failed
// on a copy that was not that, or whose status did not say good.
void SortingCodeCheck(uint8_t plan) {
  const uint16_t first = uint16_t(kFirstCodePage + plan % 8), pages = uint16_t(1 + plan / 8 % 2);
  TablesOnFirstDie();
  AP_Instance[0].LdrBlkStatus[0] = 0x03;  // its loader blocks 0 and 1
  gPortPagePlan[0].codeCount = 1;
  gPortPagePlan[0].wCodePartFirstPage[0] = first;
  gPortPagePlan[0].wCodePartPageLength[0] = pages;
  const bool passed = VP_CheckCodeFromFlash(0, Buffer(), "SERIAL0001", "5000000000000001");
  const auto reads = CallsOf(fuzzsupport::kOpReadPage);
  const auto answeredTheFile = [&](const StreamCall* c) {
    const uint16_t n = uint16_t(AddressOf(*c).page - first);
    if (n >= pages || c->failed) return false;
    for (size_t i = 0; i < PageBytes(); ++i)
      if (c->ReplyByte(i) != CodePageByte(n, pages, i)) return false;
    return true;
  };
  // The check stops reading a page at the copy that matched: its last read.
  for (uint16_t n = 0; n < pages && passed; ++n) {
    const StreamCall* last = nullptr;
    for (const StreamCall* c : reads)
      if (AddressOf(*c).page == first + n) last = c;
    Check(last && answeredTheFile(last));
  }
  // A check that failed at a read (its status read the drive's last
  // command) failed at a copy that was not the file's, or not read well;
  // the file holds every page but the last whole.
  const auto& calls = fuzzsupport::StreamReplies().calls;
  if (!passed && !reads.empty() && fuzzsupport::StatusAfter(*reads.back()) == &calls.back() &&
      (pages - 1) * PageBytes() < 6000)
    Check(!(answeredTheFile(reads.back()) && fuzzsupport::SaysGood(&calls.back())));
}

// The system firmware's checks: a buffer smaller than a read fails at once,
// and the loader die the info page names is one of the part's.
void SystemTableChecks(uint8_t pick) {
  std::vector<uint8_t> small(SYS_READ_PAGE_BUFFER - 1);
  Check(!VP_Sys_GetCodeBlock(0, small));
  auto& buffer = Buffer();
  if (VP_Sys_GetCodeBlock(0, buffer))
    Check(gPortSysLoaderDie[0].channel < 4 && gPortSysLoaderDie[0].bank < 8);
  uint32_t counts[5] = {};
  _UtilityVectorInfo info{};
  switch (pick % 5) {
    case 0: VP_FW_CheckTables(0, Buffer()); break;
    case 1: VP_SysGetTable(0, Buffer()); break;
    case 2: VP_QCCheckTables(0, Buffer(), counts); break;
    case 3:
      if (VP_Sys2TSBTable(0, Buffer(), counts, info)) {
        VP_DefectTableProcess(0, info);
        VP_RemapTableProcess(0, info);
        VP_EarlyBadTableProcess(0, info);
        VP_CheckEarlyTableSync(0, info);
        VP_CheckReservedBlock(0, info);
      }
      break;
    case 4: VP_FW_CheckZARoduIni(0, Buffer()); break;
  }
}

// The RDT window's reads: a whole flash-ID walk has a row for every mapped
// die, the die edits are refused outside the part, and a UART page file is
// saved for no more pages than the block has past page 128.
void RdtWindowReads(const fs::path& folder, const uint8_t* head) {
  const FlashIdWalk walk = ReadFlashIdRows(0);
  // A row for each ID read the drive answered, in the order asked, showing
  // the first seven bytes it answered; a refused read ends the walk.
  const auto ids = CallsOf(fuzzsupport::kOpReadFlashId);
  const size_t answered = size_t(std::find_if(ids.begin(), ids.end(), [](const StreamCall* c) { return c->failed; }) -
                                 ids.begin());
  Check(walk.rows.size() == answered && (answered == ids.size() || !walk.complete));
  for (size_t r = 0; r < walk.rows.size(); ++r)
    for (size_t b = 0; b < 7; ++b) Check(walk.rows[r].size() > 3 + b && walk.rows[r][3 + b] == FormatText("0x%02X", ids[r]->ReplyByte(b)));
  if (walk.complete && !AP_INIState.bUnbalance) {
    size_t mapped = 0;
    for (int bank = 0; bank < AP_Flash.bMPBank; ++bank)
      for (int ch = 0; ch < AP_Flash.bMPChannel; ++ch) mapped += AP_INIState.b_die_2_cech_GDP[bank * 4 + ch] != 0xFF;
    Check(walk.rows.size() == mapped * std::max<size_t>(1, AP_Flash.ucDiePerCE));
  }
  std::string error;
  const auto die = ParseUartLogDie(std::to_string(int(head[14] % 6) - 1), std::to_string(head[14] >> 4 & 3),
                                   std::to_string(head[15]), error);
  if (!die) return Check(!error.empty());
  Check(die->channel < AP_Flash.bMPChannel && die->bank < AP_Flash.bMPBank);
  const UartLogResult log = SaveUartLog(0, *die, (folder / "report").string());
  Check(log.files.size() <= size_t(AP_Flash.wBlockPages - 128));
  // Each page file holds what the drive answered for the page its name
  // gives, of the die's block on its channel (zeros past the page); a page
  // whose read the drive refused has none.
  const auto reads = CallsOf(fuzzsupport::kOpReadPage);
  std::vector<uint16_t> saved;
  for (const fs::path& file : log.files) {
    CheckWithin(folder / "report" / "SORTFWUartLog", file);
    const std::string name = file.filename().string();
    const size_t at = name.rfind("_Page");
    Check(at != std::string::npos);
    const auto page = uint16_t(std::strtoul(name.c_str() + at + 5, nullptr, 10));
    saved.push_back(page);
    const StreamCall* read = nullptr;
    for (const StreamCall* c : reads) {
      const PageAddress a = AddressOf(*c);
      if (a.ch == die->channel && a.block == die->block && a.page == page) read = c;
    }
    Check(read && !read->failed);
    const std::vector<uint8_t> bytes = FileBytes(file);
    const size_t page_bytes = std::min(bytes.size(), PageBytes());
    Check(!bytes.empty() && SameAsAnswered(bytes.data(), page_bytes, *read));
    Check(std::all_of(bytes.begin() + std::ptrdiff_t(page_bytes), bytes.end(), [](uint8_t b) { return b == 0; }));
  }
  for (const StreamCall* c : reads)
    if (c->failed) Check(std::find(saved.begin(), saved.end(), AddressOf(*c).page) == saved.end());
}

// What the sorting firmware's status page says, as the drive answered the
// poll's first status read: no read or a refused one is a failed read,
// a page without "SORT" first has no mark; then status 0, 1 and 8 still
// sort, 4, 5 and 6 passed, 2 failed, and any other is no sorting status.
SortPollOutcome OutcomeAnswered() {
  const auto reads = CallsOf(fuzzsupport::kOpSortStatus);
  if (reads.empty() || reads.front()->failed) return SortPollOutcome::ReadFailed;
  const StreamCall& page = *reads.front();
  if (page.ReplyByte(0) != 'S' || page.ReplyByte(1) != 'O' || page.ReplyByte(2) != 'R' || page.ReplyByte(3) != 'T')
    return SortPollOutcome::NoMark;
  switch (page.ReplyByte(4)) {
    case 0: case 1: case 8: return SortPollOutcome::Sorting;
    case 4: case 5: case 6: return SortPollOutcome::Pass;
    case 2: return SortPollOutcome::Fail;
    default: return SortPollOutcome::NotSorting;
  }
}

// The SORT poll against the status page the drive answered: only a
// finished drive (or one with no sorting status) gets a line, when lines
// are asked for, which says Pass only for a passed drive; a drive still
// sorting keeps the timer running, a finished one stops it.
void SortPoll(bool writeResults) {
  const SortPollResult r = PollSortPort(0, "/dev/sdz", writeResults, SortPollGeometry::FromRecords(false));
  const SortPollOutcome answered = OutcomeAnswered();
  Check(r.outcome == answered);
  const bool finished = answered == SortPollOutcome::Pass || answered == SortPollOutcome::Fail ||
                        answered == SortPollOutcome::NotSorting;
  const std::string line = std::string("/dev/sdz=") + (answered == SortPollOutcome::Pass ? "Pass" : "Fail");
  Check(r.resultLine == (writeResults && finished ? line : std::string()));
  PortDevInfo_t rec{};
  const auto timer = ApplySortPollResult(rec, r);
  if (answered == SortPollOutcome::Sorting) Check(timer == std::optional<bool>(true));
  if (finished) Check(timer == std::optional<bool>(false));
}

// One Scan Sort Result reader: it leaves a verdict, never "not judged".
void SortScanReader(uint8_t flags) {
  static platform::TimerService timers;
  static RunController controller(timers);
  SortScanOptions options;
  options.runSortingMode = uint8_t(flags % 8);
  options.gdpGetResult = flags >> 3 & 1;
  options.noCheckPartition = flags >> 4 & 1;
  int32_t exit = 0;
  std::promise<void> done;
  Check(controller.Launch(0, WorkerRole::SortReader, [&](PortWorker& worker) {
    exit = GetSORTResultThread(worker, options);
    done.set_value();
  }));
  done.get_future().wait();
  Check(controller.StopAndJoinAll(UINT32_MAX));
  const uint8_t verdict = AP_RDT_Param.SortScanStatus[0];
  if (exit == THREAD_EXIT_FINISHED) Check(verdict <= EASY_SORT_WARNING);
}

// Save All Disk Result on one port: its tree lies one level under
// Sorting_Log, however the drive names itself.
void SaveAll(const fs::path& folder, uint8_t block) {
  for (auto& channel : AP_RDT_Param.wRsltBlk[0])
    for (uint16_t& b : channel) b = block;
  const int savedPorts = g_TotalPortCount;
  const uint8_t savedActive = PortDevInfo[0].bActive;
  g_TotalPortCount = 1;
  PortDevInfo[0].bActive = 1;
  SaveAllControl control;
  SaveAllDiskResult(control);
  g_TotalPortCount = savedPorts;
  PortDevInfo[0].bActive = savedActive;
  // Every file lies in the drive's own folder under Sorting_Log, whatever
  // the serial number it is named by says.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = it->path().lexically_relative(folder);
    auto part = relative.begin();
    Check(*part == "Sorting_Log" && std::distance(relative.begin(), relative.end()) >= 3);
  }
  // A page the drive refused to read, or whose status read it refused,
  // leaves the drive's tree marked as not whole.
  if (fuzzsupport::RefusedPages().empty()) return;
  for (const auto& drive : fs::directory_iterator(folder / "Sorting_Log", ec))
    if (drive.is_directory()) Check(fs::exists(drive.path() / results::kIncompleteMarkerName));
}

// The mode tests against the IDENTIFY the drive was asked last: refused, it
// is no answer; answered with the model the target chose, the mode the
// model's start names (any other model is the system firmware's).
void ModeTests(const std::string& model) {
  const auto& identifies = fuzzsupport::StreamReplies().identifies;
  const auto expected = [&](size_t before, const char* prefix) -> int {
    if (identifies.size() == before) return -1;
    if (!identifies.back()) return MODE_NO_IDENTIFY;
    if (model.empty()) return -1;  // the stream's own bytes
    const bool named = model.compare(0, std::strlen(prefix), prefix) == 0;
    return named ? MODE_YES : MODE_NO;
  };
  size_t before = identifies.size();
  uint8_t answer = VP_IsGDPMode(0);
  if (const int want = expected(before, GDP_MODEL); want >= 0) Check(answer == want);
  before = identifies.size();
  answer = VP_IsRDTMode(0);
  if (const int want = expected(before, RDT_MODEL); want >= 0) Check(answer == want);
  before = identifies.size();
  answer = VP_IsSystemMode(0);
  const bool image = model.rfind(GDP_MODEL, 0) == 0 || model.rfind(RDT_MODEL, 0) == 0;
  if (const int want = expected(before, ""); want >= 0)
    Check(answer == (want == MODE_NO_IDENTIFY ? MODE_NO_IDENTIFY : image ? MODE_NO : MODE_YES));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& folder = Folder();
  if (size < kHeadBytes) return 0;
  const uint8_t reader = data[0] % 16;
  const uint8_t* rest = data + kHeadBytes;
  const size_t restSize = size - kHeadBytes;

  // A station fault an earlier input left would stop every later item.
  ResetAllPortRunValues();
  UseDownloadInputs();
  SmallPart(data);
  Switches(data[10], data[11]);
  fuzzsupport::SetReplyStream(rest, restSize, ModelOf(data[9]));
  switch (reader) {
    case 0: Preset(true); break;
    case 1: Preset(false); break;
    case 2: TablePages(data[15]); break;
    case 3: UploadDumps(folder, data[15]); break;
    case 4: HardwareItems(data[15]); break;
    case 5: DownloadItem(folder, data[15]); break;
    case 6: DownloadOnlySteps(rest, restSize); break;
    case 7: PreformatItem(data[15], data[14]); break;
    case 8: PowerItem(rest, restSize); break;
    case 9: SortingCodeCheck(data[15]); break;
    case 10: SystemTableChecks(data[15]); break;
    case 11: RdtWindowReads(folder, data); break;
    case 12: SortPoll(data[15] & 1); break;
    case 13: SortScanReader(data[15]); break;
    case 14: SaveAll(folder, data[15]); break;
    case 15: ModeTests(ModelOf(data[9])); break;
  }
  fuzzsupport::ClearFolder(folder);
  return 0;
}
