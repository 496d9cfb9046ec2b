/*
 * Walks the active ports one after another and turns the result pages of their dies into a report
 * tree on disk. SavePort clears the port's state and visits the dies by channel and slot; SaveDie
 * reads one die's pages through a shared page buffer, decodes them and appends to the port's
 * files. The tree is made late, at the first die whose whole-info page decodes, because its serial
 * number names the folder. EndPort closes the files and decides whether the tree counts as whole.
 * Run seals the whole trees and commits the drive limits once, after the last port.
 */
#include "results/SaveAllResult.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <optional>

#include "QVLib/ports/PortScan.h"
#include "QVLib/procedures/SortDieWalk.h"
#include "QVLib/procedures/SortPageRead.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "results/SaveAllTexts.h"
#include "results/SortingReportTree.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "settings/SettingsRecordLock.h"

namespace {

using namespace tables;
using results::ReportFile;

constexpr size_t kSaveAllAreaBytes = 64 * 1024;  // page buffer, factory pages, error pages
// Upper bound of the mark, die-info and end page dumps; a shorter page is dumped at its own
// length.
constexpr size_t kSaveAllDumpBytes = 5208;

// The folder is joined after formatting, so a '%' in its path is never taken for a conversion.
std::string SaveAllRawName(const std::string& folder, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string SaveAllRawName(const std::string& folder, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string name = folder + FormatTextV(format, args);
  va_end(args);
  return name;
}

// The clamp is needed because span::first with a count above the size is undefined.
std::span<const uint8_t> FirstBytes(std::span<const uint8_t> bytes, size_t n) {
  return bytes.first(std::min(n, bytes.size()));
}

// The files of one port, written whole when the port ends.
struct SaveAllPortFiles {
  // Set by MakeTree together with the serial; the helpers that build file names read it, so they
  // may run only while files_ holds a value.
  results::ReportFolders folders;
  std::string serial;
  // Present only when the bad-block records are switched on; the code tests it before each use.
  std::optional<ReportFile> allBB;
  ReportFile totalResult, rdtBad, totalBadInfo, tpro;
  // Records written to allBB over all dies of the port; EndPort prints it as the closing COUNT.
  uint32_t allBBCount = 0;
};

// One object serves one call: Run moves the outcome out at its end, so it must not be run twice.
class SaveAllRun {
 public:
  explicit SaveAllRun(SaveAllControl& control) : control_(control) {}

  // Copies the part's geometry and the switches into members first, since SavePort and the die
  // steps work from them. A stop ends the port loop early, but the trees already whole are still
  // sealed and the last limits still committed.
  SaveAllOutcome Run() {
    // Channels and slots are capped to the result tables' size because they index wRsltBlk,
    // factoryBad_, totalBad_ and typeCounts_.
    channels_ = std::min<int>(PartChannels(), kResultTableChannels);
    slots_ = std::min(PartDieSlots(), kResultTableBanks);
    banks_ = AP_Flash.bMPBank;
    planes_ = AP_Flash.ucPlanes;
    // At least 1, so that a part with no dies per CE set does not divide by zero. With 4096 blocks
    // per CE and 2 dies, blocksPerLun is 2048.
    const int diesPerCe = std::max<int>(AP_Flash.ucDiePerCE, 1);
    geometry_ = {AP_Flash.bMPChannel, PartDieSlots(), AP_Flash.ucDiePerCE,
                 static_cast<uint32_t>(AP_Flash.wICBlock / diesPerCe)};
    rawDumps_ = AP_RDT_Param.DumpRAWFile != 0;
    bbRecords_ = DumpPftFile.load() != 0;
    regionBytes_ = FactoryBadRegionBytes(AP_INIState.FlashUniName, AP_Flash.bNandType, FactoryRegionReader::StatusPoll,
                                         settings::CurrentEdition() == settings::Edition::Earlier);
    const int ports = std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM);
    for (int p = 0; p < ports && !Stopped(); ++p) {
      if (PortDevInfo[p].bActive) SavePort(static_cast<uint8_t>(p));
      // Counts skipped ports too, so the bar reaches 100 when no stop comes: three ports give 33,
      // 66 and 100.
      control_.progress = (p + 1) * 100 / ports;
    }
    // The trees of ports that ended whole go to disk in one flush.
    if (const platform::WriteResult sealed = results::SealReportTrees(wholeTrees_); !sealed)
      for (const std::string& tree : wholeTrees_) outcome_.errors.push_back(results::TreeNotWrittenText(tree, sealed.error));
    // The limits of the last die whose log head was made, stored once.
    if (limits_) CommitSortDriveLimits(*limits_, false);
    outcome_.stopped = Stopped();
    return std::move(outcome_);
  }

 private:
  // What the steps of one die hand on to each other. c and s are the table position used for
  // reading and counting, while ids holds the numbers shown in the reports; the two must not be
  // swapped. mark has to be filled before tag, whose record is picked by mark.tagDie.
  struct Die {
    int c = 0, s = 0;
    uint16_t block = 0;
    results::SaveAllDieIds ids;
    std::vector<uint8_t> whole;  // the whole-info page's first kWholeInfoBytes
    RdtWholeInfo wholeInfo;
    RdtMarkPage mark;
    RdtDieInfo tag;
  };

  // Polled between ports, between dies and before each page read, so a stop waits for at most the
  // step in hand.
  bool Stopped() const { return control_.stop.load(); }

  // A port that runs neither kind of drive code, or whose pages do not fit, returns before any
  // tree is made and adds nothing to the outcome.
  void SavePort(uint8_t port) {
    MptDbgPrint("[Save all Result]%s", std::string(160, '=').c_str());
    MptDbgPrint("Port(%d)\n", port + 1);
    if (AskWhatDriveRuns(port) == DriveRuns::Neither) return;
    port_ = port;
    // Everything kept per port is cleared here. Counts left from the port before would be added to
    // this one's, since the factory and error-type counts are summed up with +=.
    files_.reset();
    treeTried_ = false;
    portWhole_ = true;
    portError_.clear();
    passedOver_.clear();
    std::memset(factoryBad_, 0, sizeof factoryBad_);
    std::memset(totalBad_, 0, sizeof totalBad_);
    std::memset(typeCounts_, 0, sizeof typeCounts_);
    buffer_ = SortPageBuffer::ForPart(port);
    // The slices of all channels together must fit the area: 4 channels of 16384-byte pages fill
    // it exactly, and one byte more per page is refused.
    if (!buffer_ || size_t(PartChannels()) * buffer_->PageBytes() > kSaveAllAreaBytes) {
      MptDbgPrint("[%d] the part's pages do not fit the %zu-byte page buffer\n", port + 1, kSaveAllAreaBytes);
      return;
    }
    pageBytes_ = buffer_->PageBytes();
    const DieMapBytes map = SettingsDieMap();
    for (int c = 0; c < channels_ && !Stopped(); ++c)
      for (int s = 0; s < slots_ && !Stopped(); ++s) {
        // The die map has four entries per slot whatever the part's channel count is: channel 1 of
        // slot 2 is entry 9.
        const uint8_t entry = map[static_cast<size_t>(s * 4 + c)];
        const uint16_t block = AP_RDT_Param.wRsltBlk[port][c][s];
        MptDbgPrint("=======================Ch%d   bBank %d  \n", c, s);
        MptDbgPrint("=======================b_die_2_cech_GDP[%d] = %02x\n", s * 4 + c, entry);
        MptDbgPrint("=======================RsltBlk[%d][%d]=%x \n", c, s, block);
        if (entry == kNoDie) continue;
        const MapDie m{c, s, entry};
        Die d;
        d.c = c, d.s = s, d.block = block;
        d.ids = {m.uiChannel(), m.uiBank(), m.uiLun()};
        MptDbgPrint("=======================UICH %d  UIBK %d\t UIDie %d ", d.ids.uiChannel, d.ids.uiBank, d.ids.lun);
        // Block 0 stands for no recorded result block, so the die is skipped without a line in
        // passedOver_.
        if (block == 0) continue;
        // May return early at any page; what the die wrote up to then stays in the port's files.
        SaveDie(d);
        // A tree that could not be made is tried once per port.
        if (treeTried_ && !files_) return EndPort();
      }
    // Also reached after a stop, so the files opened so far are closed, though the tree is not
    // counted as whole.
    EndPort();
  }

  // ---- page reads ----
  enum class Got { Good, ReadFailed, StatusFailed };
  // Reads one page of the die into the shared buffer, replacing what Slice gave before. Callers go
  // on only with Good; they tell ReadFailed apart merely for the trace. A stop and a zero status
  // both come back as StatusFailed without a passed-over line, so neither is reported as a failed
  // command.
  Got Read(const Die& d, uint16_t role) {
    if (Stopped()) return Got::StatusFailed;
    const uint16_t page = PageNoOf(AP_Flash, role);
    switch (buffer_->Read(port_, static_cast<uint8_t>(d.c), static_cast<uint8_t>(d.s), d.block, role)) {
      case SortPageRead::Good: MptDbgPrint("Read C:%d B:%d Page:%d Success\n", d.c, d.s, page); return Got::Good;
      case SortPageRead::ReadCommandFailed:
        PassedOver(d, page, results::PassedOverStep::PageRead);
        return Got::ReadFailed;
      case SortPageRead::StatusCommandFailed:
        PassedOver(d, page, results::PassedOverStep::StatusRead);
        break;
      case SortPageRead::StatusZero: break;  // the page holds nothing: the end of what the die has
    }
    return Got::StatusFailed;
  }
  // A page command or its status read failed: the die or page is passed
  // over, and the tree lacks what the drive holds.
  void PassedOver(const Die& d, uint16_t page, results::PassedOverStep step) {
    // Cleared even when the line below is a repeat, and it keeps EndPort from listing the tree for
    // sealing.
    portWhole_ = false;
    std::string line = results::PassedOverLine(d.ids.uiChannel, d.ids.uiBank, d.ids.lun, page, d.block, step);
    // The same die, page and step is told once, however often it fails.
    if (std::find(passedOver_.begin(), passedOver_.end(), line) == passedOver_.end())
      passedOver_.push_back(std::move(line));
  }
  // Shows the page read last for this die's channel; bytes needed after the next Read must be
  // copied first.
  std::span<const uint8_t> Slice(const Die& d) const { return buffer_->Slice(static_cast<uint8_t>(d.c)); }
  // A dump that cannot be written counts like a missing report: the tree is no longer whole. With
  // dumps switched off nothing is touched.
  void Dump(const std::string& name, std::span<const uint8_t> bytes) {
    if (!rawDumps_) return;
    if (const platform::WriteResult written = results::SaveRawFile(name, bytes); !written) NotWritten(written.error);
  }
  // The port's tree lacks a file: it keeps its marker, and the first reason is told.
  void NotWritten(const std::string& error) {
    portWhole_ = false;
    if (portError_.empty()) portError_ = error;
  }
  // Needs files_ to be set. Channel and slot are written in hex: channel 1, slot 10 with
  // "_ALLRDTBB.raw" gives "Sorting_CH01_BK0a_ALLRDTBB.raw".
  std::string Raw(const Die& d, const char* what) const {
    return SaveAllRawName(files_->folders.rawData, "Sorting_CH%02x_BK%02x%s", d.c, d.s, what);
  }
  // The callback holds this object and notes the failure in the port's state, so a file has to be
  // closed before EndPort judges the port and must not outlive the run.
  ReportFile Open(const std::string& path) {
    return ReportFile(path, [this](const std::string& failed, const std::string& error) {
      MptDbgPrint("Cannot write report file %s\n", failed.c_str());
      NotWritten(error);
    });
  }

  // ---- one die ----
  void SaveDie(Die& d) {
    MptDbgPrint("GO Sorting Whole page \n");
    const Got whole = Read(d, SORTING_WHOLE_INFO_PAGE_NO);
    if (whole == Got::ReadFailed) MptDbgPrint("Read command fail (SORTING_WHOLE_INFO_PAGE_NO)\n");
    if (whole != Got::Good) return;
    const auto info = DecodeWholeInfo(Slice(d));
    if (!info) return;
    d.wholeInfo = *info;
    // Copied now because the later reads overwrite the slice, while the log head is built from
    // these bytes only after the factory pages.
    d.whole.assign(Slice(d).begin(), Slice(d).begin() + kWholeInfoBytes);
    // The first die that gets here makes the tree for the whole port, so its serial names the
    // folder and the files of the others as well.
    if (!files_ && !MakeTree(d.wholeInfo.serial)) return;
    Dump(Raw(d, "_WholeInfo_Page.raw"), Slice(d));
    // The order matters: DieInfo looks up its record by the tag die MarkPage stored, and the first
    // false skips the rest.
    if (!AllBadBlocks(d) || !MarkPage(d) || !DieInfo(d)) return;
    // Has to come before the log head, which prints the count it adds up in factoryBad_.
    FactoryBad(d);
    const results::DieLogHead head = results::SaveAllDieLogHead(d.whole, factoryBad_[d.c][d.s], AP_Flash.bNandType);
    // Overwritten by each later die, on this port or the next, so Run commits the last one.
    limits_ = head.limits;
    // The index was checked against the array's size in MarkPage.
    const uint8_t result = d.wholeInfo.dieResult[d.mark.tagDie];
    MptDbgPrint("WWWWWWWWWWWWWWWWWWWWWWWWW\t RdtWholeInfo bResult  %d, %02X", d.mark.tagDie, result);
    MptDbgPrint("ucTagDie =%d,usTBBs =%d,usEFBs =%d,usPgFBs =%d,usECCFBs =%d,usFactoryBs =%d  \n ", d.mark.tagDie,
                d.tag.badBlockCount, d.tag.eraseFailNum, d.tag.programFailNum, d.tag.eccFailNum, d.tag.factoryBadNum);
    files_->totalBadInfo.Write(results::SaveAllTotalBadInfoLine(d.ids, d.tag));
    files_->tpro.Write(results::SaveAllTproTimeLine(d.ids, d.tag));
    std::string log = head.text + results::SaveAllDieLogBody(result, d.ids, d.tag, geometry_.blocksPerLun);
    // Appends its lines to the log, whose body ends with the table heading for them, and fills
    // typeCounts_ for the total line below. The log is therefore written only after this call.
    ErrorRecords(d, log);
    const results::ReportFolders& f = files_->folders;
    // The folder follows the result in the die-info record, while the verdict lines and Pass or
    // Fail follow the whole-info byte.
    ReportFile sortingLog = Open((d.tag.result ? f.sortingLogNg : f.sortingLogOk) +
                                 results::SortingLogFileName(files_->serial, d.ids.uiBank, d.ids.lun, d.ids.uiChannel));
    sortingLog.Write(log);
    sortingLog.Close();
    if (result) MptDbgPrint("WWWWWWWWWWWWWWWWWWWWWWWWW\t RdtWholeInfo bResult  %d, %02X", d.mark.tagDie, result);
    files_->totalResult.Write(results::SaveAllTotalResultLine(d.ids, factoryBad_[d.c][d.s], totalBad_[d.c][d.s],
                                                              typeCounts_[d.c][d.s], result));
    MptDbgPrint("GO Mark page\n");
    // Read last and only for its dump; a failure here leaves the die's reports in place.
    const Got end = Read(d, SORTING_END_PAGE_NO);
    if (end == Got::ReadFailed) MptDbgPrint("Read command fail (SORTING_END_PAGE_NO)\n");
    if (end == Got::Good) Dump(Raw(d, "_ECCinfo.raw"), FirstBytes(Slice(d), kSaveAllDumpBytes));
  }

  // Set before anything can fail, treeTried_ lets SavePort give the port up instead of trying
  // again at each die.
  bool MakeTree(const std::string& serial) {
    treeTried_ = true;
    results::DriveFolderName name;
    name.time = platform::GetLocalTime();
    name.port = port_;
    name.serial = serial;
    const auto made = results::MakeReportFolders(platform::ProgramFolder(), name, true);
    MptDbgPrint("ansiOpenFileTimePath %s \n ", made.folders.drive.c_str());
    if (made.failure) {
      MptDbgPrint("%s", made.failure->logLine.c_str());
      // The failure goes to one list only: step 2 to the operator's messages, any other to the
      // errors if it has a text. Without one it is just traced.
      if (made.failure->step == 2)
        outcome_.messages.push_back(made.failure->message);
      else if (!made.failure->error.empty())
        outcome_.errors.push_back(made.failure->error);
      return false;
    }
    auto& f = files_.emplace();
    f.folders = made.folders;
    f.serial = serial;
    if (bbRecords_) f.allBB = Open(f.folders.drive + "Sorting_AllBB.ms1");
    f.totalResult = Open(f.folders.drive + results::TotalResultName(serial));
    f.totalResult.Write(results::SaveAllTotalResultHead(geometry_));
    f.rdtBad = Open(f.folders.drive + results::RdtBadResultName(serial));
    f.rdtBad.Write(results::kSaveAllRdtBadHead);
    f.totalBadInfo = Open(f.folders.drive + results::TotalBadInfoName(serial));
    f.totalBadInfo.Write(results::kSaveAllTotalBadInfoHead);
    f.tpro = Open(f.folders.drive + "TproTime.ms1");
    f.tpro.Write(results::kTproTimeHead);
    // Counts trees made, not trees whole: a file may still fail later.
    ++outcome_.portsSaved;
    return true;
  }

  // Writes the die's bad-block list and, when switched on, its records in the port's common file.
  // False ends the die.
  bool AllBadBlocks(const Die& d) {
    MptDbgPrint("GO BB Table page\n");
    const Got got = Read(d, SORTING_BBTABLE_PAGE_NO);
    if (got == Got::ReadFailed) MptDbgPrint("Read command fail (SORTING_BBTABLE_PAGE_NO)\n");
    if (got != Got::Good) return false;
    const auto table = DecodeBBTable(Slice(d));
    if (!table || !table->tagged) {
      if (!table) MptDbgPrint("BB table entry count past the page\n");
      return false;
    }
    Dump(Raw(d, "_AllBadBlock.raw"), Slice(d));
    const uint16_t n = table->count;
    MptDbgPrint("[TZ] [UI: CH:%d Bk:%d Lun:%d ],Get BB table Block =0x%04X Page: %u  BBNum = 0x%04X(16)BBNum = %d(10) \n",
                d.ids.uiChannel, d.ids.uiBank, d.ids.lun, d.block, PageNoOf(AP_Flash, SORTING_BBTABLE_PAGE_NO), n, n);
    // Checked before the list is opened, so a count above the LUN's blocks leaves no list file. A
    // count equal to it is accepted.
    if (n > geometry_.blocksPerLun) {
      MptDbgPrint("====== > BB num overflow break\n");
      return false;
    }
    MptDbgPrint("%s\n", std::string(156, '.').c_str());
    ReportFile list = Open(files_->folders.allBadBlock +
                           results::AllBadBlockFileName(d.ids.uiBank, d.ids.lun, d.ids.uiChannel));
    list.Write(results::SaveAllAllBadHead(geometry_));
    for (const RdtBBEntry& e : table->entries) {
      list.Write(results::SaveAllBadEntryLine(d.ids, e, planes_));
      if (files_->allBB) {
        files_->allBB->Write(results::AllBBRecordLine(results::AllBBRecord(d.c, d.s, planes_, e.planeMask, e.unit)));
        ++files_->allBBCount;
      }
    }
    return true;
  }

  bool MarkPage(Die& d) {
    MptDbgPrint("GO Mark page\n");
    const Got got = Read(d, SORTING_MARK_PAGE_NO);
    if (got == Got::ReadFailed) MptDbgPrint("Read command fail (SORTING_MARK_PAGE_NO)\n");
    if (got != Got::Good) return false;
    Dump(Raw(d, "_MarkPage.raw"), FirstBytes(Slice(d), kSaveAllDumpBytes));
    const auto mark = DecodeMarkPage(Slice(d));
    // The tag die indexes the whole-info page's 64 result bytes.
    if (!mark || mark->tagDie >= d.wholeInfo.dieResult.size()) {
      MptDbgPrint("Mark page of CH%d BK%d unreadable or its tag die out of range\n", d.c, d.s);
      return false;
    }
    d.mark = *mark;
    return true;
  }

  bool DieInfo(Die& d) {
    MptDbgPrint("GO Die info page\n");
    const Got got = Read(d, SORTING_DIE_INFO_PAGE_NO);
    if (got == Got::ReadFailed) MptDbgPrint("Read command fail (SORTING_DIE_INFO_PAGE_NO)\n");
    if (got != Got::Good) return false;
    const auto slice = Slice(d);
    Dump(Raw(d, "Dieinfo.raw"), FirstBytes(slice, kSaveAllDumpBytes));
    const RdtDieInfoList list = DecodeDieInfoList(slice);
    MptDbgPrint("%s >DieInfoNum = %zu \n ", std::string(79, '=').c_str(), list.records.size());
    // Cut to the decoded records, so the dump ends where the last record does.
    Dump(Raw(d, "_Clear_DieInfo_Page.raw"), FirstBytes(slice, list.records.size() * kDieInfoRecordBytes));
    MptDbgPrint("SORTING_DIE_INFO%s >ucTagDie = %d \n ", std::string(41, '=').c_str(), d.mark.tagDie);
    const auto tag = DieInfoOf(list, d.mark.tagDie);
    if (!tag) {
      MptDbgPrint("Die info record of tag die %d missing\n", d.mark.tagDie);
      return false;
    }
    d.tag = *tag;
    // A record that is not valid leaves the total at 0, though the die still goes on.
    if (d.tag.Valid()) totalBad_[d.c][d.s] = d.tag.badBlockCount;
    return true;
  }

  // Gathers the factory pages into one area, takes the die's region from it and lists the set bits
  // as blocks. The early returns leave a file with just its head and a count of 0; the die still
  // goes on to its log.
  void FactoryBad(const Die& d) {
    const results::ReportFolders& f = files_->folders;
    ReportFile list = Open((d.tag.result ? f.factoryNg : f.factoryOk) +
                           results::FactoryFileName(files_->serial, d.ids.uiBank, d.ids.lun, d.ids.uiChannel));
    list.Write(results::SaveAllFactoryBadHead(geometry_));
    uint16_t count = d.mark.factoryBadPageCount;
    MptDbgPrint("Factory BB page count = %d \n", count);
    MptDbgPrint("GO Factory page\n");
    const auto roles = FactoryBadPageRoles(count);
    if (!roles || size_t{count} * pageBytes_ > kSaveAllAreaBytes) {
      MptDbgPrint("Factory BB page count %d out of range\n", count);
      return;
    }
    // Zero-filled, so a page that fails leaves a gap without set bits and the pages after it keep
    // their offsets.
    std::vector<uint8_t> area(size_t{count} * pageBytes_, 0);
    for (uint16_t k = 0; k < count; ++k) {
      const Got got = Read(d, (*roles)[k]);
      if (got == Got::ReadFailed) MptDbgPrint("Read command fail (06)\n");
      if (got != Got::Good) continue;
      Dump(Raw(d, FormatText("_FactoryBB_Page%d.raw", k).c_str()), Slice(d));
      std::copy(Slice(d).begin(), Slice(d).end(), area.begin() + static_cast<ptrdiff_t>(k * pageBytes_));
    }
    Dump(Raw(d, "_ALLFactoryBB.raw"), area);
    const auto region = FactoryBadRegion(area, d.mark.tagChannel, d.mark.tagBank, regionBytes_);
    // The loop below splits a byte into groups of planes_ bits, which it handles for 2 or 4
    // planes.
    if (!region || (planes_ != 2 && planes_ != 4)) {
      MptDbgPrint("Factory BB region of CH%d BK%d not decoded\n", d.mark.tagChannel, d.mark.tagBank);
      return;
    }
    // One bit per plane: 3 for two planes, 15 for four.
    const uint8_t groupMask = static_cast<uint8_t>((1 << planes_) - 1);
    for (size_t j = 0; j < region->size(); ++j)
      for (int g = 0; g < 8 / planes_; ++g) {
        // A byte covers eight blocks, the lowest bit first. With 4 planes, byte 10 holding 0x50
        // has nothing in its low group; the high group gives bits 5 and first 84, hence blocks 84
        // and 86 of unit 21, and the count grows by 2.
        const uint8_t bits = static_cast<uint8_t>((*region)[j] >> (g * planes_) & groupMask);
        if (bits == 0) continue;
        const uint32_t first = static_cast<uint32_t>(8 * j) + static_cast<uint32_t>(g * planes_);
        std::vector<uint32_t> blocks;
        for (int p = 0; p < planes_; ++p)
          if (bits >> p & 1) blocks.push_back(first + static_cast<uint32_t>(p));
        list.Write(results::BlockListLine(d.ids.uiBank, d.ids.uiChannel, d.ids.lun,
                                          first / static_cast<uint32_t>(planes_), blocks));
        factoryBad_[d.c][d.s] += static_cast<uint32_t>(std::popcount(bits));
      }
  }

  // Reads the error pages as FactoryBad does its own. An out-of-range page count leaves the area
  // empty, and the die still gets its log and total line.
  void ErrorRecords(const Die& d, std::string& log) {
    MptDbgPrint("GO RDT Bad page\n");
    const uint16_t count = d.mark.errorPageCount;
    const auto roles = ErrorPageRoles(count);
    std::vector<uint8_t> area;
    if (!roles || size_t{count} * pageBytes_ > kSaveAllAreaBytes) {
      MptDbgPrint("RDT error page count %d out of range\n", count);
    } else {
      area.assign(size_t{count} * pageBytes_, 0);
      for (uint16_t k = 0; k < count; ++k) {
        const Got got = Read(d, (*roles)[k]);
        if (got == Got::ReadFailed) MptDbgPrint("Read command fail (SORTING_ERROR_PAGE_NO)\n");
        if (got != Got::Good) continue;
        Dump(Raw(d, FormatText("_RDTBB_Page%d.raw", k).c_str()), Slice(d));
        std::copy(Slice(d).begin(), Slice(d).end(), area.begin() + static_cast<ptrdiff_t>(k * pageBytes_));
      }
      Dump(Raw(d, "_ALLRDTBB.raw"), area);
    }
    const std::vector<RdtErrorRecord> records = DecodeErrorRecords(area);
    MptDbgPrint("ErrorRecNum = %zu \n", records.size());
    // At least 1, to keep the divisions below defined. With 8 banks, chip bank 9 shows as bank 1
    // of die 1.
    const int banks = std::max(banks_, 1);
    const std::string rule(96, '=');
    for (const RdtErrorRecord& r : records) {
      MptDbgPrint("%s\n", rule.c_str());
      MptDbgPrint("ChipBank= %d, bank= %d,\t  ch= %d,\t   die= %d \n", r.chipBank % banks, r.chipBank, r.channel,
                  r.chipBank / banks);
      MptDbgPrint("ucTagBKe= %d,\t\t\tucTagCHe= %d,ucTagDiee= %d \n", d.mark.tagBank, d.mark.tagChannel, d.mark.tagDie);
      MptDbgPrint("ucUIBK  = %d,\t\t\t  ucUICH= %d,  ucUIDie= %d \n", d.ids.uiBank, d.ids.uiChannel, d.ids.lun);
      MptDbgPrint("%s\n", rule.c_str());
      // Records tagged for another bank or channel are traced but neither written nor counted.
      if (r.chipBank != d.mark.tagBank || r.channel != d.mark.tagChannel) continue;
      files_->rdtBad.Write(results::SaveAllErrorLine(r, banks_, true));
      log += results::SaveAllErrorLine(r, banks_, false);
      // A type past the table still has its lines, but no column. Counting is by plane: a mask of
      // 3 adds 2.
      if (r.errorType < results::kSaveAllErrorTypes)
        typeCounts_[d.c][d.s][r.errorType] += static_cast<uint32_t>(std::popcount(r.planeMask));
    }
    MptDbgPrint("Free pRDT_error_record\n");
  }

  // Told before the test for a tree, because pages can fail on a port that never got one.
  void EndPort() {
    if (!passedOver_.empty())
      outcome_.notWhole.push_back(results::SaveAllNotWholeText(port_, files_ ? files_->folders.drive : "", passedOver_));
    if (!files_) return;
    SaveAllPortFiles& f = *files_;
    // Closing comes before portWhole_ and portError_ are read, since a failed write is noted
    // through the files' callback.
    f.tpro.Close();
    f.totalBadInfo.Close();
    f.rdtBad.Close();
    f.totalResult.Close();
    if (f.allBB) {
      f.allBB->Write(results::AllBBClosingLines(f.allBBCount));
      f.allBB->Close();
    }
    // A stopped port is left out, as dies may be missing even though nothing failed.
    if (portWhole_ && !Stopped()) wholeTrees_.push_back(f.folders.drive);
    if (!portError_.empty()) outcome_.errors.push_back(results::TreeNotWrittenText(f.folders.drive, portError_));
    files_.reset();
  }

  // Held by reference: the caller's control must live until Run returns.
  SaveAllControl& control_;
  SaveAllOutcome outcome_;
  int channels_ = 0, slots_ = 0, banks_ = 0, planes_ = 0;
  results::SaveAllGeometry geometry_;
  bool rawDumps_ = false, bbRecords_ = false;
  uint32_t regionBytes_ = 0;
  uint8_t port_ = 0;
  // Remade for each port and shared by all its page reads.
  std::optional<SortPageBuffer> buffer_;
  size_t pageBytes_ = 0;
  std::optional<SaveAllPortFiles> files_;
  bool treeTried_ = false;
  bool portWhole_ = true;  // no page command of the port failed, every file written
  std::string portError_;  // why the port's first file was not written
  std::vector<std::string> passedOver_;  // what of the port could not be read, a line each
  std::vector<std::string> wholeTrees_;
  uint32_t factoryBad_[kResultTableChannels][kResultTableBanks] = {};
  uint32_t totalBad_[kResultTableChannels][kResultTableBanks] = {};
  results::ErrorTypeCounts typeCounts_[kResultTableChannels][kResultTableBanks] = {};
  // Not cleared between ports; empty at the end means no die got as far as its log head, and
  // nothing is committed.
  std::optional<SortDriveLimits> limits_;
};

}  // namespace

SaveAllOutcome SaveAllDiskResult(SaveAllControl& control) {
  return SaveAllRun(control).Run();
}
