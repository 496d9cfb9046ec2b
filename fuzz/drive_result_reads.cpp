// The readers of what a drive hands back after sorting or production, each
// against a fake drive whose replies come from the input (one stream, each
// read its own chunk; fuzz/support/ReplyStream.h): the full sorting-result
// read-out and its report tree, the quick sorting verdict, the die
// summaries, the keep and inherit stage of a production worker, the
// recovery window's firmware-page read and backup. The table step that
// turns a drive's bad-block list into its tables and the ECC view's
// queries read their bytes directly. The first byte picks the reader, the
// next ones a small part and the settings a reader looks at. Besides
// memory errors each checks what its callers rely on.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <numeric>
#include <vector>

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/procedures/EasySortResult.h"
#include "fuzz/support/ReplyPart.h"
#include "fuzz/support/ReplyStream.h"
#include "fuzz/support/Scratch.h"
#include "fuzz/support/TableGeometry.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "results/BinClass.h"
#include "results/DieBinClass.h"
#include "results/RDTEccView.h"
#include "results/RDTReadout.h"
#include "results/SortingReportTree.h"
#include "results/SortingResultReader.h"
#include "run/engineering/RecoveryData.h"
#include "run/production/ExecuteThread.h"
#include "run/production/RunController.h"
#include "run/production/TestItems.h"
#include "run/production/WorkerRun.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "tables/RemapAllocation.h"
#include "tables/RemapProcess.h"
#include "tables/TableLog.h"
#include "tables/SortResultPages.h"

namespace fs = std::filesystem;
using fuzzsupport::Check;

namespace {

constexpr size_t kHeadBytes = 16;

const fs::path& Folder() {
  static const fs::path folder = fuzzsupport::AttachReplyStreamFolder("drive-result-reads");
  return folder;
}

// A small part (sectors to 64 KB a page), the die map from the input.
void SmallPart(const uint8_t* head) {
  fuzzsupport::ShapeSmallPart(head[1], uint8_t(head[2] % 8), uint16_t(8 + head[3] % 57), 128);
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  std::memcpy(AP_INIState.b_die_2_cech_GDP, head + 4, 8);  // slots 0 and 1 of the four channels
  // As the settings derive a map: no die in the place of a channel, or of a
  // die of a channel, the part lacks (a die's code may still name one).
  const int slots = AP_Flash.bMPBank * AP_Flash.ucDiePerCE;
  for (int slot = 0; slot < 2; ++slot)
    for (int ch = 0; ch < 4; ++ch)
      if (ch >= AP_Flash.bMPChannel || slot >= slots) AP_INIState.b_die_2_cech_GDP[slot * 4 + ch] = 0xFF;
  AP_Instance[0].bUSBCmdPath = 0;
  AP_Instance[0].bSATACmdMode = 2;
}

// The switches the readers look at, from two bytes.
void Switches(uint8_t a, uint8_t b) {
  AP_RDT_Param.EnECCInfo = a & 1;
  AP_RDT_Param.EnNandIndex = a >> 1 & 1;
  AP_RDT_Param.DirSkipSN = a >> 2 & 1;
  AP_RDT_Param.ResultFilter = a >> 3 & 1;
  AP_RDT_Param.Advance_TH = a >> 4 & 1;
  AP_RDT_Param.Advance_PF = AP_RDT_Param.Advance_BBP = AP_RDT_Param.Advance_BBD = uint16_t(a >> 5);
  AP_RDT_Param.DumpRAWFile = 0;
  AP_INIState.bSNInherit = b & 1;
  AP_INIState.EnKeepRDTSN = b >> 1 & 1;
  AP_INIState.EnKeepRDTWWN = b >> 2 & 1;
  AP_INIState.bInheritIdentify = b >> 3 & 1;
  AP_INIState.enKeepSmartInfo = b >> 4 & 1;
  AP_INIState.enKeepEraseCount = b >> 5 & 1;
  AP_INIState.enInheritRDT = b >> 6 & 1;
  AP_INIState.enInheritSORTING = b >> 7 & 1;
  AP_INIState.enAutoInherit = a >> 7 & 1;
  AP_INIState.EnBarCode = AP_INIState.EnReadOndrelSortingResult = 0;
  AP_INIState.bToolMode = 0;
}

const char* ModelOf(uint8_t pick) {
  static const char* const kModels[4] = {"Corvenal RDT", "Corvenal GDP", "SSD 512GB", ""};
  return kModels[pick % 4];
}

size_t PageBytes() { return size_t{AP_Flash.bPageSectors} * 512; }

// ---- the readers ----

// "Whole" by what the drive was asked, not by the reader's word: a whole
// read-out asked for pages of every die of the map that has a result block,
// on that die's channel (bits 0-1 of its code in the map); a tree left is
// whole exactly when its marker is gone, and a read-out that says what it
// lacks is not whole.
void CheckWholeByWhatWasRead(const uint8_t* dieMap, uint8_t block, const RdtReadout& out, bool whole) {
  if (whole) {
    Check(out.notWhole.empty());
    for (int i = 0; i < 8 && block != 0; ++i) {
      if (dieMap[i] == 0xFF) continue;
      bool asked = false;
      for (const auto* call : fuzzsupport::CallsOf(fuzzsupport::kOpReadPage))
        asked |= fuzzsupport::AddressOf(*call).ch == (dieMap[i] & 3);
      Check(asked);
    }
  }
  if (!out.sReportDir.empty() && fs::is_directory(out.sReportDir))
    Check(whole == !fs::exists(out.sReportDir + results::kIncompleteMarkerName));
}

// The pages every die holds a copy of: the drive's whole information and
// its die-info page (a record for each die).
bool DrivePage(uint16_t page) {
  return page == tables::SORTING_WHOLE_INFO_PAGE_NO || page == tables::SORTING_DIE_INFO_PAGE_NO;
}

// Whether some die's copy of drive page `page` was read, its status read
// answered.
bool CopyRead(uint16_t page) {
  for (const auto* read : fuzzsupport::CallsOf(fuzzsupport::kOpReadPage)) {
    if (fuzzsupport::AddressOf(*read).page != page || read->failed) continue;
    const auto* status = fuzzsupport::StatusAfter(*read);
    if (status && !status->failed && status->ReplyByte(0) == 0xE5) return true;
  }
  return false;
}

// The page of each die (channel, bank, block) the read-out could only pass
// over last: of the pages whose last read, or the status read after it, was
// refused, the one read latest, a drive page of which a copy was read
// aside. A die is given up at such a page, so an earlier one (the pass that
// only looks for the serial number reads some pages first) may go unsaid.
std::vector<fuzzsupport::PageAddress> LastRefusedOfEachDie() {
  const std::vector<fuzzsupport::PageAddress> refused = fuzzsupport::RefusedPages();
  std::vector<fuzzsupport::PageAddress> last;  // one a die
  for (const auto* read : fuzzsupport::CallsOf(fuzzsupport::kOpReadPage)) {
    const fuzzsupport::PageAddress at = fuzzsupport::AddressOf(*read);
    if (std::find(refused.begin(), refused.end(), at) == refused.end()) continue;
    if (DrivePage(at.page) && CopyRead(at.page)) continue;
    auto die = std::find_if(last.begin(), last.end(), [&](const fuzzsupport::PageAddress& d) {
      return d.ch == at.ch && d.bank == at.bank && d.block == at.block;
    });
    if (die == last.end()) last.push_back(at);
    else *die = at;
  }
  return last;
}

// A page the read-out could only pass over leaves it not whole; once it
// made the drive's folder, what it lacks names the page each die was given
// up at, and its block.
void CheckPassedOverNamed(const RdtReadout& out, bool whole) {
  for (const fuzzsupport::PageAddress& page : LastRefusedOfEachDie()) {
    Check(!whole);
    if (out.sReportDir.empty()) continue;
    char named[48];
    std::snprintf(named, sizeof named, "page %u of block 0x%X", unsigned{page.page}, unsigned{page.block});
    Check(std::any_of(out.notWhole.begin(), out.notWhole.end(),
                      [&](const std::string& lack) { return lack.find(named) != std::string::npos; }));
  }
}

// Whether `rec` shows, field by field, a 48-byte record of a die-info page
// some read of the drive answered: at 8 the bad blocks, 12-19 the planes',
// 20, 22 and 24 the ECC, program and erase failures, 26 the result, 27 the
// factory-bad blocks (little endian).
const RdtUiDieRecord kUnfilled{};

bool ShowsAnAnsweredDieRecord(const RdtUiDieRecord& rec) {
  for (const auto* read : fuzzsupport::CallsOf(fuzzsupport::kOpReadPage)) {
    if (read->failed) continue;
    const auto b = [&](size_t at) { return unsigned(read->ReplyByte(at)); };
    const auto w = [&](size_t at) { return b(at) | b(at + 1) << 8; };
    for (size_t at = 0; at + 48 <= std::min<size_t>(PageBytes(), 128 * 48); at += 48) {
      bool same = rec.totalBad == w(at + 8) && rec.eccFails == w(at + 20) && rec.programFails == w(at + 22) &&
                  rec.eraseFails == w(at + 24) && rec.result == b(at + 26) && rec.factoryBad == w(at + 27);
      for (size_t p = 0; p < 4; ++p) same = same && rec.planeBad[p] == w(at + 12 + 2 * p);
      if (same) return true;
    }
  }
  return false;
}

// The result-block table an earlier scan left; the read-out starts from it.
void SortingReadout(const fs::path& folder, uint8_t block) {
  std::array<uint8_t, 8> dieMap{};  // slots 0 and 1 as the part was given them
  std::memcpy(dieMap.data(), AP_INIState.b_die_2_cech_GDP, dieMap.size());
  for (auto& channel : AP_RDT_Param.wRsltBlk[0])
    for (uint16_t& b : channel) b = block;
  auto out = std::make_unique<RdtReadout>();
  RdtReadControl control;
  const bool whole = ShowSortingResult(0, false, *out, control);
  if (!out->sReportDir.empty()) {
    // The drive's folder is one level under Sorting_Log, whatever its serial number says.
    const std::string root = (folder / "Sorting_Log").string() + "/";
    Check(out->sReportDir.compare(0, root.size(), root) == 0);
    const std::string name = out->sReportDir.substr(root.size());
    Check(name.size() > 1 && name.find('/') == name.size() - 1 && name != "../" && name != "./");
  }
  for (const RdtEccTab& tab : out->eccStat.tabs) {
    if (!tab.filled) continue;
    Check(tab.blocks.size() >= size_t{16} * ((tab.shown + 16u) / 16u));
    const uint32_t counted = std::accumulate(tab.bins.begin(), tab.bins.end(), 0u);
    Check(counted >= tab.shown);  // a tab's bins count its blocks (two dies may share one)
  }
  for (const RdtUiDieRecord& rec : out->RdtUiDieResult)
    if (std::memcmp(&rec, &kUnfilled, sizeof rec) != 0) Check(ShowsAnAnsweredDieRecord(rec));
  // Last: a wrong word on wholeness leaves the checks above to run.
  CheckWholeByWhatWasRead(dieMap.data(), block, *out, whole);
  CheckPassedOverNamed(*out, whole);
}

// A die whose page the drive refused to read fails the drive.
void EasySortVerdict() {
  const int verdict = GetEasySortResult(0);
  for (const auto* call : fuzzsupport::CallsOf(fuzzsupport::kOpReadPage))
    if (call->failed) Check(verdict == EASY_SORT_FAIL);
}

// The result blocks the drive answered last, by channel and bank (all 0
// when none came).
std::array<std::array<uint16_t, 16>, 4> ResultBlocksAnswered() {
  std::array<std::array<uint16_t, 16>, 4> blocks{};
  const auto calls = fuzzsupport::CallsOf(fuzzsupport::kOpGetResultBlock);
  if (calls.empty() || calls.back()->failed) return blocks;
  for (size_t c = 0; c < 4; ++c)
    for (size_t b = 0; b < 16; ++b) {
      const size_t at = 2 * (16 * c + b);
      blocks[c][b] = uint16_t(calls.back()->ReplyByte(at) | calls.back()->ReplyByte(at + 1) << 8);
    }
  return blocks;
}

// The summaries: a die left out of the map has none. Once any mark page
// was asked, every die of the map with a result block had its mark page
// asked at its result block: a drive in GDP (model 1) is read where the map
// puts the die (channel, slot), a drive in the sorting firmware (model 0)
// where the die's code names it (channel in bits 0-1, CE in bits 2-4; a die
// on LUN 0, as the code's bits 5-6 say). A code naming a channel the part
// lacks is never read: the page buffer holds the part's channels only (the
// full read-out says so).
void DieSummaries(uint8_t model) {
  GetDieBBInfo(0);
  for (int ch = 0; ch < 4; ++ch)
    for (int slot = 0; slot < 8; ++slot) {
      const DieSummaryFields f = DieSummaryOf(0, ch, slot);
      // A summary is filled from the die-info record its mark page named.
      Check(f.tagDie == 0xFF || f.tagDie < tables::kMaxDieInfoRecords);
      if (AP_INIState.b_die_2_cech_GDP[slot * 4 + ch] == 0xFF) Check(f.tagDie == 0xFF && f.result == 0xFF);
    }
  std::vector<fuzzsupport::PageAddress> marks;
  for (const auto* call : fuzzsupport::CallsOf(fuzzsupport::kOpReadPage))
    if (fuzzsupport::AddressOf(*call).page == tables::SORTING_MARK_PAGE_NO) marks.push_back(fuzzsupport::AddressOf(*call));
  if (model > 1 || marks.empty()) return;
  const auto blocks = ResultBlocksAnswered();
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint8_t slot = 0; slot < 2; ++slot) {
      const uint8_t code = AP_INIState.b_die_2_cech_GDP[slot * 4 + ch];
      if (code == 0xFF || (model == 0 && (code >> 5 & 3 || (code & 3) >= AP_Flash.bMPChannel))) continue;
      const uint8_t c = model == 1 ? ch : code & 3, b = model == 1 ? slot : code >> 2 & 7;
      const uint16_t block = blocks[c][b];
      if (block == 0) continue;
      const fuzzsupport::PageAddress mark{c, b, block, tables::SORTING_MARK_PAGE_NO};
      Check(std::find(marks.begin(), marks.end(), mark) != marks.end());
    }
}

void KeepInheritStage() {
  static platform::TimerService timers;
  static RunController controller(timers);
  auto run = std::make_shared<RunSnapshot>();
  run->settings = AP_INIState;
  run->settings.enTestItemIndex[ROW_DOWNLOAD] = 1;
  run->settings.enTestItemIndex[ROW_PREFORMAT] = 1;
  run->flash = AP_Flash;
  run->ui.logFolder = (Folder() / "").string();
  std::memset(PortDevInfo[0].sSN, 0, sizeof PortDevInfo[0].sSN);
  std::memset(PortDevInfo[0].sWWN, 0, sizeof PortDevInfo[0].sWWN);
  bool kept = false;
  std::string serial, wwn;
  std::promise<void> done;
  Check(controller.Launch(0, WorkerRole::Production, [&](PortWorker& worker) {
    const PortRunRecords records(0, run->settings, run->flash, run->fwSet);
    WorkerRun w(worker, *run);
    kept = RunKeepInheritStage(w);
    serial = w.Serial(), wwn = w.Wwn();
    done.set_value();
  }));
  done.get_future().wait();  // the join asks the worker to stop: only once it is done
  // On the scaled clock: any bound would be a fraction of a second.
  Check(controller.StopAndJoinAll(UINT32_MAX));
  // What is kept from the mark page fits the fields it is written into.
  Check(serial.size() <= 20 && wwn.size() <= 16);
  if (kept && run->settings.enKeepSmartInfo) Check(AP_Instance[0].bSmartInfoKept == 1);
  if (kept && run->settings.enKeepEraseCount) Check(AP_Instance[0].bEraseCountKept == 1);
}

void RecoveryInfo() {
  std::memset(AP_Instance[0].LdrBlkStatus, 0, sizeof AP_Instance[0].LdrBlkStatus);
  const RecoveryDriveInfo info = ReadRecoveryDriveInfo(0);
  if (!info.found) return;
  // Every field comes from inside the firmware page that was read.
  Check(PageBytes() >= kFwPageMapOffset + kRecoveryMapBytes);
  Check(info.serial.size() <= 20 && info.firmware.size() <= 8 && info.model.size() <= 40);
  Check(info.fwInfo.size() <= kFwPageInfoBytes);
}

// As the window does: the firmware page read when it shows gives the
// code-block map the backup reads by.
void RecoveryBackupFolder(const fs::path& folder) {
  std::memset(AP_Instance[0].LdrBlkStatus, 0, sizeof AP_Instance[0].LdrBlkStatus);
  ReadRecoveryDriveInfo(0);
  platform::LocalTime now;
  now.month = 3, now.day = 4, now.hour = 5, now.minute = 6, now.second = 7;
  int last = -1;
  const RecoveryBackup backup = BackUpRecoveryData(0, folder, now, [&](int percent) {
    Check(percent >= last && percent <= 100);  // the gauge only goes forward
    last = percent;
  });
  if (!backup.outcome.ok) return;
  // A backup that says done holds the index and every page, each a whole page.
  int files = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(backup.folder, ec)) {
    ++files;
    if (entry.path().filename() != kRecoveryIndexFileName) Check(entry.file_size() == PageBytes());
  }
  Check(files == kRecoveryFileCount);
}

// The drive's bad-block list, as the defect scan hands it over, through the
// whole table step; the same list twice builds the same tables.
void TableStep(const fs::path& folder, const uint8_t* data, size_t size) {
  if (size < fuzzsupport::kTableGeometryBytes) return;
  tables::RemapRunSettings run;
  run.table = fuzzsupport::TableGeometry(data);
  run.dumpPftFile = data[6] >> 2 & 1;  // the per-port process log
  run.programFolder = folder;
  run.table.lunNumCount = uint8_t(run.table.channels * run.table.dieCount());
  run.policy.partialRemapPolicy = tables::EffectivePartialRemapPolicy(run.table.enPartialGood);
  run.checks.perPlaneBad = 400;
  data += fuzzsupport::kTableGeometryBytes, size -= fuzzsupport::kTableGeometryBytes;
  static std::vector<uint8_t> list(64 * 1024), work(tables::kWorkBufferSize), sector(512), map(2048);
  std::vector<uint8_t> first;
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(list.begin(), list.end(), 0);
    std::fill(work.begin(), work.end(), 0);
    std::fill(sector.begin(), sector.end(), 0);
    std::fill(map.begin(), map.end(), 0);
    std::memcpy(list.data(), data, std::min(size, list.size() - 4));  // a zero word ends the list
    tables::RemapPortState port;
    port.driveSN = "FUZZ";
    port.loaderBlock[0] = 0, port.loaderBlock[1] = 1;
    const bool built = tables::RemapProcess(run, port, {list, work, sector, map}, &tables::DiscardSink());
    if (pass == 0) first = built ? work : std::vector<uint8_t>{};
    else Check(built == !first.empty() && (!built || first == work));
  }
}

// The ECC view's queries over a histogram: above, below and at a value
// count every block once, and the memo line says the count it was given.
void EccQueries(const uint8_t* data, size_t size) {
  std::array<uint16_t, 256> bins{};
  for (size_t i = 0; i + 1 < size && i / 2 < bins.size(); i += 2) bins[i / 2] = uint16_t(data[i] | data[i + 1] << 8);
  const uint8_t value = size ? data[0] : 0;
  const uint16_t total = static_cast<uint16_t>(std::accumulate(bins.begin(), bins.end(), 0u));
  const uint16_t greater = EccQueryCount(bins, EccQuery::Greater, value);
  const uint16_t less = EccQueryCount(bins, EccQuery::Less, value);
  const uint16_t equal = EccQueryCount(bins, EccQuery::Equal, value);
  Check(equal == bins[value]);
  Check(uint16_t(greater + less + equal) == total);
  const uint32_t perDie = size > 2 ? uint32_t(data[1] | data[2] << 8) : 0;
  for (EccQuery q : {EccQuery::Greater, EccQuery::Less, EccQuery::Equal}) {
    const std::string line = EccQueryLine(q, value, greater, perDie);
    Check(line.find(" have " + std::to_string(greater) + " block, ") != std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& folder = Folder();
  if (size < kHeadBytes) return 0;
  const uint8_t reader = data[0] % 8;
  const uint8_t* rest = data + kHeadBytes;
  const size_t restSize = size - kHeadBytes;
  if (reader == 7) return EccQueries(rest, restSize), 0;

  // A station fault an earlier input left would stop every later item.
  ResetAllPortRunValues();
  SmallPart(data);
  Switches(data[12], data[13]);
  fuzzsupport::SetReplyStream(rest, restSize, ModelOf(data[14]));
  switch (reader) {
    case 6: TableStep(folder, rest, restSize); break;
    case 0: SortingReadout(folder, data[15]); break;
    case 1: EasySortVerdict(); break;
    case 2: DieSummaries(data[14] % 4); break;
    case 3: KeepInheritStage(); break;
    case 4: RecoveryInfo(); break;
    case 5: RecoveryBackupFolder(folder); break;
  }
  fuzzsupport::ClearFolder(folder);
  return 0;
}
