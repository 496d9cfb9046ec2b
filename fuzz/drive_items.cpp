// The production items and engineering reads that judge a drive's replies,
// each against a fake drive whose replies come from the input (one stream,
// each read its own chunk; fuzz/support/ReplyStream.h): the preset read-back
// of both firmwares, the table pages read before a download, the upload
// dumps, the hardware test items, the download and its download-only steps,
// the preformat, the power board reading, the code check of the sorting
// firmware, the system firmware's table checks, the RDT window's flash IDs
// and UART log, the SORT status poll, a Scan Sort Result reader and Save
// All Disk Result. The first byte picks the reader, the next ones a small
// part and the switches it looks at. Besides memory errors each checks what
// its callers rely on.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "QVLib/channel/PortInstance.h"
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
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"
#include "tables/TablePages.h"

namespace fs = std::filesystem;
using fuzzsupport::Check;

namespace {

constexpr size_t kHeadBytes = 16;
constexpr size_t kPageBuffer = 128 * 1024;

// What a download reads besides the drive, once per process in a folder of
// its own (the program folder is emptied after every input): small firmware,
// LDPC and NAND table files, the firmware as the only code part.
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

// The stream read before a download, and the writes that put it back.
void TablePages() {
  auto& buffer = Buffer();
  std::vector<uint8_t> stream(TableStreamBytes(), 0);
  for (int page = 0; page <= kLastStreamPage + 1; ++page) {
    const size_t at = TableStreamOffset(page);
    Check(at == SIZE_MAX || at < stream.size());
  }
  const bool found = VP_GetTables(0, buffer, stream);
  Check(TableStreamForDump(stream).size() == stream.size());
  if (found) VP_WriteTables(0, buffer, stream, "PSID", "SERIAL", "WWN");
}

// The upload dumps land in the program folder, one file per part, block and channel.
void UploadDumps(const fs::path& folder) {
  auto& buffer = Buffer();
  VP_DumpTablePages(0, buffer);
  VP_DumpUploadPages(0, buffer);
  VP_PROC_UploadProgram(0, buffer);
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) CheckWithin(folder, entry.path());
}

// The flash module block: the verdict is its counter, and records past the
// caller's size are counted, never written.
void HardwareItems(uint8_t sizePick) {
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
  error = 0xEE;
  VP_PROC_DramInterfaceTest(0, Buffer().data(), &error);
  Check(error == 0);
}

// A download: a loader-block step that failed names itself in byte 1.
void DownloadItem(uint8_t reserved) {
  static std::vector<uint8_t> result(kDownloadResultBytes);
  std::fill(result.begin(), result.end(), 0);
  AP_INIState.bToolMode = reserved >> 7;  // the system or the sorting firmware
  CheckDownloadInputs(0);
  const bool ok = VP_PROC_DownloadProgram(0, result, "SERIAL0001", reserved, "5000000000000001", "PSID");
  if (ok) Check(result[0] != DOWNLOAD_FAIL_LOADER_BLOCK);
  else if (result[0] == DOWNLOAD_FAIL_LOADER_BLOCK) Check(result[1] >= LDBK_FAIL_INFO_PAGE && result[1] <= LDBK_FAIL_SETTINGS_PAGE);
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

// The preformat: a success leaves no failure code, and a code it leaves
// has its report text.
void PreformatItem(uint8_t flags) {
  static std::vector<uint8_t> result(kPreformatResultBytes);
  std::fill(result.begin(), result.end(), 0);
  uint8_t failCode = 0;
  const bool ok = VP_PROC_Preformat(0, result, flags & 1, flags >> 1 & 1, flags >> 2 & 1, flags >> 3 & 1, &failCode);
  // Some failures carry no code; every code left has its report line.
  if (ok) Check(failCode == 0);
  if (failCode) Check(*PreformatFailText(failCode).first != '\0');
}

// The power board behind the same fake device: a reading is 0 or 1.
void PowerItem(const uint8_t* data, size_t size) {
  SetPowerBoardAccess({[] { return std::vector<UsbDiskInfo>{{"sim:power", POWER_BOARD_VENDOR_ID, POWER_BOARD_PRODUCT_ID}}; },
                       [](std::string_view) {
                         return platform::OpenResult{std::make_unique<fuzzsupport::StreamDevice>(), 0, {}};
                       }});
  PowerValueOfReply(data, std::min(size, POWER_BOARD_REPLY_SIZE));
  const int verdict = VP_CheckPower(0);
  Check(verdict == 0 || verdict == 1);
  SetPowerBoardAccess({});
}

void SortingCodeCheck() { VP_CheckCodeFromFlash(0, Buffer(), "SERIAL0001", "5000000000000001"); }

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
  for (const RdtRow& row : walk.rows) Check(row.size() == 10);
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
  for (const fs::path& file : log.files) {
    CheckWithin(folder / "report" / "SORTFWUartLog", file);
    Check(fs::file_size(file) == std::min<size_t>(16384, kPageBuffer - size_t{die->channel} * PageBytes()));
  }
}

// The SORT poll: only a finished drive (or one with no sorting status)
// gets a line, which says Pass only for a passed drive.
void SortPoll(bool writeResults) {
  const SortPollResult r = PollSortPort(0, "/dev/sdz", writeResults, SortPollGeometry::FromRecords(false));
  const bool finished = r.outcome == SortPollOutcome::Pass || r.outcome == SortPollOutcome::Fail ||
                        r.outcome == SortPollOutcome::NotSorting;
  Check(r.resultLine.empty() == !(writeResults && finished));
  if (!r.resultLine.empty()) Check(r.resultLine == std::string("/dev/sdz=") + (r.outcome == SortPollOutcome::Pass ? "Pass" : "Fail"));
  PortDevInfo_t rec{};
  const auto timer = ApplySortPollResult(rec, r);
  Check(timer.has_value() == (finished || r.outcome == SortPollOutcome::Sorting));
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
  const SaveAllOutcome outcome = SaveAllDiskResult(control);
  g_TotalPortCount = savedPorts;
  PortDevInfo[0].bActive = savedActive;
  Check(control.progress == 100 && !outcome.stopped && outcome.portsSaved <= 1);
  for (const std::string& error : outcome.errors) Check(!error.empty());
  // Every file lies in the drive's own folder under Sorting_Log, whatever
  // the serial number it is named by says.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path relative = it->path().lexically_relative(folder);
    auto part = relative.begin();
    Check(*part == "Sorting_Log" && std::distance(relative.begin(), relative.end()) >= 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& folder = Folder();
  if (size < kHeadBytes) return 0;
  const uint8_t reader = data[0] % 16;
  const uint8_t* rest = data + kHeadBytes;
  const size_t restSize = size - kHeadBytes;

  SmallPart(data);
  Switches(data[10], data[11]);
  fuzzsupport::SetReplyStream(rest, restSize, ModelOf(data[9]));
  switch (reader) {
    case 0: Preset(true); break;
    case 1: Preset(false); break;
    case 2: TablePages(); break;
    case 3: UploadDumps(folder); break;
    case 4: HardwareItems(data[15]); break;
    case 5: DownloadItem(data[15]); break;
    case 6: DownloadOnlySteps(rest, restSize); break;
    case 7: PreformatItem(data[15]); break;
    case 8: PowerItem(rest, restSize); break;
    case 9: SortingCodeCheck(); break;
    case 10: SystemTableChecks(data[15]); break;
    case 11: RdtWindowReads(folder, data); break;
    case 12: SortPoll(data[15] & 1); break;
    case 13: SortScanReader(data[15]); break;
    case 14: SaveAll(folder, data[15]); break;
    default: break;
  }
  fuzzsupport::ClearFolder(folder);
  return 0;
}
