/*
 * Reads what a sorting run left in a drive's result blocks and turns it into a tree of report
 * files and the trace lines, lists, texts and lights of an RdtReadout. A check pass walks the die
 * map for a serial number, which goes into the folder naming; a second walk lists the bad-block
 * tables; a third reads each die, judges it and writes its log. DieContext carries a die through
 * its steps, while the reader's members gather counts and verdicts. A stop request ends the walks
 * early, and treeWhole_ must stay true for the tree to lose its marker.
 */
#include "results/SortingResultReader.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/SortDieWalk.h"
#include "QVLib/procedures/SortPageRead.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/DialogService.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "results/SortingLogTexts.h"
#include "results/SortingReportTree.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "settings/SettingsRecordLock.h"
#include "tables/SortResultPages.h"

namespace {

using namespace tables;
using results::ReportFile;

// Upper limit for one page from each channel together, since the page buffer is sliced by channel.
// Four channels of 32768-byte pages come to 131072 bytes and just fit; one byte more and SetUp
// refuses to go on.
constexpr size_t kReaderPageBufferBytes = 128 * 1024;
constexpr size_t kAreaBytes = 64 * 1024;  // factory-bad pages, error pages
constexpr uint32_t kAfterSetUpMs = 150, kAfterFoldersMs = 500, kBeforeCloseMs = 1000;
constexpr size_t kMarkDumpBytes = 5208, kEndDumpBytes = 1536, kWholeDumpBytes = 8192, kEccDumpBytes = 512;
constexpr int kErrorTypes = 11;
constexpr int kTableBanks = kResultTableBanks;

// None stands for a result-block position where no die has been judged yet. EndOfDie prints it as
// "Null" and files its log in the OK folder.
enum class Verdict : uint8_t { None, Pass, Fail };

// The list views' cells and the record lines, thousands a read-out: their
// formats are parsed once.
const TextPattern kDecimalCell("%d"), kUnsignedCell("%u"), kBlockCell("0x%04x");
const TextPattern kRowNumber("%02d"), kInheritedRowNumber("*%02d"), kLoopCell("%d%s");
const TextPattern kDieInfoBytes("%08zX - %x,%x,%x,%x,%x,%x,%x,%x - %x,%x,%x,%x,%x,%x,%x,%x \n");
const TextPattern kRecordTime(" %2.2d:%2.2d:%2.2d");
const TextPattern kRecordHead("   %1d(%1d),         %3d,%4d,    0x%04X, %5s,    %7d,%5X,  %s,   %4d,%8d ,");
const TextPattern kLoopCount("%4d"), kEarlierTail("%s, %4d, %4d\r\n"), kTail("%s, %4d, %4d, %4d\r\n");

// Bad covers both a status of zero and a failed status command: the page gave no usable data, but
// a caller may go on to the next page. Stopped is kept apart so that page loops can leave at once
// instead of trying the remaining pages.
enum class PageOutcome { Good, Bad, CommandFailed, Stopped };

// One die of a pass: where it sits in the window and where its result block is.
struct DieContext {
  // Filled in stages: Walk sets the positions and the block, ReadMark sets mark, ReadWhole sets
  // result and ReadDieInfo sets info. A step that uses one of these fields has to run after the
  // step that sets it.
  MapDie map;
  uint8_t uiCh = 0, uiBk = 0, lun = 0;
  // These two address the page reads and index the per-die tables, while uiCh, uiBk and lun name
  // the die in lights, list rows and report lines. The two pairs can differ, so they must not be
  // swapped. They stay 0 when Walk finds no position for the die.
  uint8_t rc = 0, rb = 0;  // result-block channel and bank
  uint16_t block = 0;
  RdtMarkPage mark;
  RdtDieInfo info;
  uint8_t result = 0;  // whole-info result byte of the tag die
};

// How a page role's outcome reads in the log.
struct PageRole {
  uint16_t role;
  const char* statusName;     // after "Status Fail(" / "Sts Command Fail("
  const char* commandText;    // the failure text, block and page
  int failNo;                 // "Read command fail (%02d)"
  bool box = true;            // the failure text in a box when interactive
};

// Strips line ends in whatever order they come, so "12:30\r\n" becomes "12:30" and a log line can
// be shown in a single-line edit box. Text made of nothing but line ends comes back empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The folder is put in front as it stands, with no separator added, so it must already end in one.
// The attribute makes the compiler check the arguments against the format, which is the second
// parameter.
std::string RawName(const std::string& folder, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string RawName(const std::string& folder, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string name = folder + FormatTextV(format, args);
  va_end(args);
  return name;
}

// The size is capped because first() must not be asked for more bytes than the span holds: asking
// for 5208 bytes of a 4096-byte page gives the 4096 there are.
std::span<const uint8_t> Head(std::span<const uint8_t> bytes, size_t n) {
  return bytes.first(std::min(n, bytes.size()));
}

// One object serves one read-out. Row numbers, error counts, verdicts and the completeness flag
// start from the field initialisers and Run does not reset them, so a second read-out needs a new
// object.
class SortingReader {
 public:
  SortingReader(uint8_t port, bool interactive, RdtReadout& out, RdtReadControl& control)
      : port_(port), interactive_(interactive), out_(out), control_(control) {}

  // Each step leans on earlier ones: CheckPass supplies the serial number and, for a drive in
  // sorting mode, the highest bank; MakeFolders needs the serial; the later passes need the
  // folders. A false from one of the first three ends the call before a report file is opened.
  // From BadBlockPass on, a stop only cuts the walks short, and Finish and CloseReports still run.
  bool Run() {
    if (!SetUp()) return false;
    if (!CheckPass()) return false;
    if (!MakeFolders()) return false;
    PortSleepMs(port_, kAfterFoldersMs);
    BadBlockPass();
    ResetRunCounters();
    OpenReports();
    MainPass();
    const bool finished = Finish();
    CloseReports();  // a stopped read-out's too, so that their failures are told
    // A tree that is not whole is told however the read-out ended.
    if (!writeError_.empty()) platform::ShowError(results::TreeNotWrittenText(folders_.drive, writeError_));
    return finished;
  }

 private:
  // ---- output helpers ----
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    out_.traceLines.push_back(FormatTextV(format, args));
    va_end(args);
  }
  // A text already made, as it stands.
  void TraceText(std::string text) { out_.traceLines.push_back(std::move(text)); }
  void LogTrace(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign that came
    // in with a name or path is not taken for a conversion.
    MptDbgPrint("%s", text.c_str());
    out_.traceLines.push_back(text);
  }
  void Box(const std::string& text) {
    if (interactive_) platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text);
  }
  void SetLight(const std::string& name, RdtColour colour) { out_.lights[name] = colour; }
  // Looks the name up without adding it to the map; a light that was not set yet reads as Normal,
  // which counts as neither red nor yellow.
  RdtColour Light(const std::string& name) const {
    const auto it = out_.lights.find(name);
    return it == out_.lights.end() ? RdtColour::Normal : it->second;
  }
  // Guards the total light against being turned green: once one die has made it red, a later good
  // die must not hide that. ReadWhole and EndOfDie ask this before they set the drive lights.
  bool TotalLightRedOrYellow() const {
    const RdtColour c = Light("SR_Total_Shape");
    return c == RdtColour::Red || c == RdtColour::Yellow;
  }
  void DriveLights(RdtColour colour) {
    SetLight("RDT_Bad_Shape", colour);
    SetLight("SR_Total_Shape", colour);
  }
  static std::string DieLightName(const DieContext& d) {
    return FormatText("SR_Die_Shape_C%dB%d", d.uiCh, d.uiBk);
  }
  bool Stopped() const { return control_.stop.load(); }
  bool Earlier() const { return settings::CurrentEdition() == settings::Edition::Earlier; }

  // ---- page reads ----
  uint16_t PageOf(uint16_t role) const { return PageNoOf(AP_Flash, role); }

  // Reads one page of the die into its channel's slice and keeps searchEnd_ in step. A good read
  // clears the flag, unless sortTagOk is false because the page's content still has to be checked
  // by the caller. A bad status sets it, and a failed read command leaves it as it was.
  PageOutcome Read(const DieContext& d, const PageRole& r, bool sortTagOk = true) {
    if (Stopped()) return PageOutcome::Stopped;
    const uint16_t page = PageOf(r.role);
    switch (buffer_->Read(port_, d.rc, d.rb, d.block, r.role)) {
      case SortPageRead::Good:
        MptDbgPrint("Read C:%d B:%d Page:%d Success\n", d.rc, d.rb, page);
        if (sortTagOk) searchEnd_ = false;
        return PageOutcome::Good;
      // A zero status means the page holds nothing usable, not that the tree misses something, so
      // PassedOver is not called. The two failed commands below do call it.
      case SortPageRead::StatusZero:
        MptDbgPrint("Read C:%d B:%d Page:%d Status Fail(%s\n", d.rc, d.rb, page, r.statusName);
        searchEnd_ = true;
        return PageOutcome::Bad;
      case SortPageRead::StatusCommandFailed:
        MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail(%s\n", d.rc, d.rb, page, r.statusName);
        searchEnd_ = true;
        // The status could not be fetched, so it stays unknown whether the drive holds data here.
        // That is why the page is noted as passed over although the outcome is Bad, as for a zero
        // status.
        PassedOver(d, page, results::PassedOverStep::StatusRead);
        return PageOutcome::Bad;
      case SortPageRead::ReadCommandFailed: break;
    }
    PassedOver(d, page, results::PassedOverStep::PageRead);
    const std::string text = FormatText(r.commandText, d.block, page);
    if (r.box) Box(text);
    MptDbgPrint("Read command fail (%02d)\n", r.failNo);
    return PageOutcome::CommandFailed;
  }
  std::span<const uint8_t> Slice(const DieContext& d) const { return buffer_->Slice(d.rc); }
  // A page command of the die or its status read failed: the tree lacks
  // what the drive holds. The check pass only looks for the serial number:
  // what it could not read says why none was found; the main pass reads
  // every page again and tells what it passes over.
  void PassedOver(const DieContext& d, uint16_t page, results::PassedOverStep step) {
    std::string line = results::PassedOverLine(d.uiCh, d.uiBk, d.lun, page, d.block, step);
    auto& lines = checking_ ? out_.noSerialWhy : out_.notWhole;
    if (!checking_) treeWhole_ = false;
    // The list is searched first so that the same die, page, block and step is told once, even
    // when the page fails again in a later pass.
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  }

  // ---- set-up ----
  bool SetUp() {
    MptDbgPrint("Show SortingResult \n");
    channels_ = AP_Flash.bMPChannel;
    banks_ = AP_Flash.bMPBank;
    // At least one die, because the block count is divided by this number a few lines below.
    diesPerCe_ = std::max<int>(AP_Flash.ucDiePerCE, 1);
    planes_ = AP_Flash.ucPlanes;
    // Blocks of one die, plus the extension blocks: 4096 blocks over 2 dies with 64 extension
    // blocks give 4096 / 2 + 64 = 2112. The bad-block tables are checked against this count, and
    // the bad-block percentage and the ECC page length are worked out from it.
    totalBlocks_ = static_cast<uint16_t>(AP_Flash.wICBlock / diesPerCe_ + AP_Flash.wExtendBlock);
    const uint32_t blockUnits = planes_ ? AP_Flash.wICBlock / diesPerCe_ / planes_ : 0;
    MptDbgPrint("AP_Flash.wICBlock = %d   bDie = %d  wRDTTotalBlock = %d  TotalBLKunit = %u   m_bMaxPlane = %d  \n",
                AP_Flash.wICBlock, AP_Flash.ucDiePerCE, totalBlocks_, blockUnits, planes_);
    const char* family = AP_INIState.FlashUniName;
    Trace("[%.4s]BlockNum(%d)/Die(%d)/TotalBlock(%d)TotalBLKunit(%u)/Plane(%d)\n", family, AP_Flash.wICBlock,
          AP_Flash.ucDiePerCE, totalBlocks_, blockUnits, planes_);
    // A die on a channel the part lacks has its pages past the page buffer: it
    // could only be passed over, so nothing is read.
    if (const std::string why = DieMapOutsidePart(); !why.empty()) {
      LogTrace("%s The sorting result is not read.\n", why.c_str());
      out_.notWhole.push_back(why + " The sorting result is not read.");
      return false;
    }
    pageBytes_ = SortingPageSlot();
    buffer_ = SortPageBuffer::ForPart(port_);
    if (!buffer_ || static_cast<size_t>(channels_) * pageBytes_ > kReaderPageBufferBytes) {
      LogTrace("%d channels of %zu-byte pages do not fit the %zu-byte page buffer\n", channels_, pageBytes_,
               kReaderPageBufferBytes);
      return false;
    }
    MptDbgPrint("Get result check ID![S]\n");
    runs_ = AskWhatDriveRuns(port_);
    out_.bMarkWorstCe = false;
    out_.bMaxLun0Bank = 0;
    // The answer also picks how result-block positions are worked out, in both the check pass and
    // the main walks, so it has to be known before the first Walk.
    out_.bRdtModeDrive = runs_ == DriveRuns::Sorting;
    out_.bGdpModeDrive = runs_ == DriveRuns::Gdp;
    // Copies this port's row of result blocks into the read-out, where Walk looks them up; the
    // remainder keeps the row number within 0 to 127. A zero in the table means that the die has
    // no result block.
    std::memcpy(out_.wUiRsltBlk, AP_RDT_Param.wRsltBlk[port_ % 128], sizeof out_.wUiRsltBlk);
    for (int n = 0; n < kTableBanks; ++n)
      LogTrace(" wRsltBlk[CH 0 1 2 3][%d]=%X,  %X,  %X,  %X \n", n, out_.wUiRsltBlk[0][n], out_.wUiRsltBlk[1][n],
               out_.wUiRsltBlk[2][n], out_.wUiRsltBlk[3][n]);
    PortSleepMs(port_, kAfterSetUpMs);
    return true;
  }

  // The dies of the die map in the readers' walk, with their result blocks.
  std::vector<DieContext> Walk(ResultBlockPosition& positions, bool logSlots) {
    std::vector<DieContext> dies;
    const DieMapBytes map = SettingsDieMap();
    const int slots = PartDieSlots();
    // A die-map row holds four entries, one per channel, so a part with more channels is still
    // walked for four at most. Slots end at 16 in the same way.
    for (int c = 0; c < std::min(channels_, 4); ++c)
      for (int s = 0; s < slots && s < 16; ++s) {
        if (logSlots) MptDbgPrint("[TZ]######################CH%02x_BK%02x#######################\n", c, s);
        // Entries lie slot by slot: slot 2, channel 3 is entry 2 * 4 + 3 = 11.
        const uint8_t entry = map[static_cast<size_t>(s * 4 + c)];
        if (entry == kNoDie) continue;
        DieContext d;
        d.map = MapDie{c, s, entry};
        d.uiCh = d.map.uiChannel(), d.uiBk = d.map.uiBank(), d.lun = d.map.uiLun();
        const auto pos = positions.Of(d.map);
        // Without a position the block stays 0, and the passes then treat the die like one whose
        // result is lost. The positions object is asked once for each mapped die in walk order, so
        // a walk should be given a fresh one.
        if (pos) {
          d.rc = static_cast<uint8_t>(pos->channel), d.rb = static_cast<uint8_t>(pos->bank);
          d.block = out_.wUiRsltBlk[d.rc][d.rb];
        }
        dies.push_back(d);
      }
    return dies;
  }
  // In sorting mode this needs the highest bank that CheckPass stored, so it gives the right
  // positions only after that pass has walked the dies.
  std::unique_ptr<ResultBlockPosition> MainPositions() const {
    if (runs_ == DriveRuns::Sorting) return std::make_unique<FinalHighestBankPosition>(out_.bMaxLun0Bank);
    return std::make_unique<WalkPosition>();
  }

  // ---- check pass ----
  bool CheckPass() {
    MptDbgPrint("Check result lost![S]\n");
    Trace("Check result lost![S]>>>\n");
    out_.editTexts["ResultFilter_LE"] = AP_RDT_Param.ResultFilter ? "By Tool" : "By RDT";
    bool haveSerial = false;
    auto positions = ReaderPosition(runs_);
    checking_ = true;
    // The whole map is walked even after a serial number is found, because every die without a
    // result block has to be traced and turn the lights red. That red lasts, since the later
    // passes go green only when the total light is neither red nor yellow.
    for (DieContext& d : Walk(*positions, false)) {
      if (Stopped()) break;
      Trace("=======================[UICH %d/UIBK %d/UIDie %d] RsltBlk[%d][%d]=0x%x", d.uiCh, d.uiBk, d.lun, d.rc,
            d.rb, d.block);
      if (d.block == 0) {
        DriveLights(RdtColour::Red);
        Trace("[Mark RedLight][RDT_Bad,SR_Total]***********************Result Lost\n");
        continue;
      }
      if (!haveSerial) haveSerial = ReadSerialNumber(d);
    }
    checking_ = false;
    if (Stopped()) return false;
    // Only this kind of position object learns the highest bank while it walks. The value is taken
    // after the loop, when the walk has seen the mapped dies, and MainPositions hands it to the
    // later walks.
    if (auto* running = dynamic_cast<RunningHighestBankPosition*>(positions.get()))
      out_.bMaxLun0Bank = static_cast<uint8_t>(running->HighestBank());
    Trace("<<<Check result lost![E]\n");
    MptDbgPrint("Get result check result lost![E]\n");
    if (!haveSerial) {
      MptDbgPrint("Get all whole info SN Fail !!\n");
      Trace("Get all whole info SN Fail !! Can not create dir.\n");
    } else {
      // Once one die has given the number, failures on other dies no longer explain anything. The
      // main pass reads those pages again and reports its own failures.
      out_.noSerialWhy.clear();
    }
    return haveSerial;
  }

  // Succeeds only when the whole info page gave a serial number and the die info page could be
  // read too; otherwise CheckPass tries the next die. The whole info page must be used first,
  // because the second read goes into the same slice of the buffer.
  bool ReadSerialNumber(const DieContext& d) {
    const uint16_t page = PageOf(SORTING_WHOLE_INFO_PAGE_NO);
    if (Stopped()) return false;
    bool wholeGood = false;
    switch (buffer_->Read(port_, d.rc, d.rb, d.block, SORTING_WHOLE_INFO_PAGE_NO)) {
      case SortPageRead::ReadCommandFailed: {
        const std::string text = FormatText("RDT Page read: fail. Block:%u  Page: %u", d.block, page);
        LogTrace("%s \n", text.c_str());
        Box(text);
        LogTrace("Read command fail (00)\n");
        PassedOver(d, page, results::PassedOverStep::PageRead);
        return false;
      }
      case SortPageRead::Good: wholeGood = TakeSerialNumber(d, page); break;
      case SortPageRead::StatusZero: LogTrace("Read C:%d B:%d Page:%d Status Fail SN\n", d.rc, d.rb, page); break;
      case SortPageRead::StatusCommandFailed:
        MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail SN\n", d.rc, d.rb, page);
        PassedOver(d, page, results::PassedOverStep::StatusRead);
        break;
    }
    MptDbgPrint("GO Sorting Die info page \n");
    const PageOutcome info = Read(d, {SORTING_DIE_INFO_PAGE_NO, "SORTING_DIE_INFO_PAGE_NO",
                                      "RDT Page read: fail. Block:%u  Page:%u", 5, false});
    if (info != PageOutcome::Good) return false;
    TraceDieInfoRecords(Slice(d), DecodeDieInfoList(Slice(d)));
    return wholeGood;
  }

  bool TakeSerialNumber(const DieContext& d, uint16_t page) {
    const auto slice = Slice(d);
    const auto whole = DecodeWholeInfo(slice);
    if (!whole) {
      LogTrace("Read C:%d B:%d Page:%d whole info page too short\n", d.rc, d.rb, page);
      return false;
    }
    MptDbgPrint("[TZ] Get SN ###################### Read C:%d B:%d Page:%d Success get SN to create dir\n", d.rc,
                d.rb, page);
    Trace("Get SN Read C:%d B:%d Page:%d Success get SN to create dir\n", d.rc, d.rb, page);
    // A copy is kept because the next read reuses the buffer. ReadWhole later lays each die's own
    // byte ranges over it, and the vector already has its full size then, since the main pass is
    // reached only after this step has worked.
    wholeBytes_.assign(slice.begin(), slice.begin() + kWholeInfoBytes);
    serial_ = whole->serial;
    out_.editTexts["SN_View"] = " " + serial_;
    out_.editTexts["Total_Time_View"] = " " + Trimmed(results::SortTimeLine(whole->sortTime));
    out_.editTexts["OpenCard_TSAD"] = FormatText(" 0x%x", whole->thermal);
    out_.editTexts["Current_thermal"] = FormatText(" %d", whole->openCardTemp);
    out_.editTexts["RDTFW_Version_View"] = results::RdtVersionView(wholeBytes_);
    out_.groupCaptions["RDTSetting_GB"] = "RDT Setting ";
    Trace("RDT Setting\n");
    auto& memo = out_.memoLines["RDTSetting_Memo"];
    memo.clear();
    for (const auto& line : results::SettingsEchoLines(wholeBytes_, AP_Flash.bNandType, Earlier())) {
      memo.push_back(line.text);
      if (line.traced) out_.traceLines.push_back(line.text);
    }
    // A drive-wide bad-block limit other than zero means that the sort was judged by drive.
    // EndOfDie then shows green for the drive instead of copying the die's own light.
    out_.bDriveLevelMode = whole->maxBadPerDrive != 0;
    LogTrace(out_.bDriveLevelMode ? "This disk (Port %d) is BBB \n" : "This disk (Port %d) is 1.x \n", port_ + 1);
    out_.editTexts["RDT_Result_View"] = out_.bDriveLevelMode ? "This Sort by drive" : "This Sort by plane";
    return true;
  }

  void TraceDieInfoRecords(std::span<const uint8_t> page, const RdtDieInfoList& list) {
    MptDbgPrint("=============================================================================== >DieInfoNum = %zu \n ",
                list.records.size());
    const std::string arrows(64, '>');
    Trace("%s Die info bin data [S]\n", arrows.c_str());
    // Cut down to whole rows of 16 bytes, because the loop reads b[0] to b[15] without a further
    // check. With 100 bytes of records, 96 are traced and the last 4 are left out.
    const size_t bytes = std::min(page.size(), list.records.size() * kDieInfoRecordBytes) / 16 * 16;
    for (size_t at = 0; at < bytes; at += 16) {
      const uint8_t* b = &page[at];
      TraceText(kDieInfoBytes(at, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                              b[14], b[15]));
    }
    Trace("%s Die info bin data [E]\n", arrows.c_str());
  }

  // ---- folders and reports ----
  bool MakeFolders() {
    out_.editTexts["ErrorBitTh_Edit1"] = FormatText("%d", AP_RDT_Param.ErrorBit_TH);
    results::DriveFolderName name;
    name.time = platform::GetLocalTime();
    name.port = port_;
    name.serial = serial_;
    name.withNandIndex = AP_RDT_Param.EnNandIndex != 0;
    name.skipSerial = AP_RDT_Param.DirSkipSN != 0;
    // The length is capped at six characters, so an index that fills its field with no closing
    // zero is still read within bounds.
    for (size_t i = 0; i < 4; ++i)
      name.nandIndex[i] = std::string(AP_RDT_Param.sNandIndex[i], strnlen(AP_RDT_Param.sNandIndex[i], 6));
    const auto made = results::MakeReportFolders(platform::ProgramFolder(), name, AP_RDT_Param.DumpRAWFile != 0);
    if (made.failure) {
      MptDbgPrint("%s", made.failure->logLine.c_str());
      TraceText(made.failure->logLine);
      // A folder or the marker refused is told as Save All tells it, in
      // the one "Error" box; the window adds none after it.
      if (!made.failure->message.empty()) {
        // These boxes do not go through Box, so a refused folder is told whether or not the
        // read-out is interactive.
        platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", made.failure->message);
      } else {
        platform::ShowError(made.failure->error);
        out_.treeRefusedTold = true;
      }
      return false;
    }
    folders_ = made.folders;
    MptDbgPrint("ansiOpenFileTimePath %s \n ", folders_.drive.c_str());
    Trace("LogPath=> %s \n ", folders_.drive.c_str());
    out_.sReportDir = folders_.drive;
    return true;
  }

  // The callback keeps a pointer to this reader, so the file must not outlive it. A write failure
  // does not stop the read-out: it marks the tree as incomplete and the passes go on.
  ReportFile Open(const std::string& path) {
    return ReportFile(path, [this](const std::string& failed, const std::string& error) {
      LogTrace("Cannot write report file %s\n", failed.c_str());
      NotWritten(error);
    });
  }
  void SaveRaw(const std::string& name, std::span<const uint8_t> bytes) {
    if (const platform::WriteResult written = results::SaveRawFile(name, bytes); !written) NotWritten(written.error);
  }
  // The tree lacks a file: it keeps its marker, and the first reason is told.
  void NotWritten(const std::string& error) {
    treeWhole_ = false;
    // Later errors often follow from the first, so the box at the end of Run shows that one alone,
    // while the read-out's list gets each of them.
    if (writeError_.empty()) writeError_ = error;
    out_.notWhole.push_back(error);
  }
  results::ReportGeometry Geometry() const {
    return {channels_, banks_, AP_Flash.ucDiePerCE, totalBlocks_, uint32_t{AP_Flash.wExtendBlock}};
  }
  bool RawDumps() const { return AP_RDT_Param.DumpRAWFile != 0; }

  // Four of these files stay open as members because the main pass adds lines die by die: Judge
  // writes to tpro_ and totalBadInfo_, ReportErrorRecord to rdtBad_ and EndOfDie to totalResult_.
  // The capacity file is written in one go and stays local.
  void OpenReports() {
    totalResult_ = Open(folders_.drive + results::TotalResultName(serial_));
    totalResult_.Write(results::TotalResultHead(Geometry()));
    out_.memoLines["TestResult_Memo"] = {"Result\tCH  BK\tFactory Bad\tTotal Bad"};
    rdtBad_ = Open(folders_.drive + results::RdtBadResultName(serial_));
    rdtBad_.Write(results::kRdtBadResultHead);
    totalBadInfo_ = Open(folders_.drive + results::TotalBadInfoName(serial_));
    totalBadInfo_.Write(results::kTotalBadInfoHead);
    tpro_ = Open(folders_.drive + "TproTime.ms1");
    tpro_.Write(results::kTproTimeHead);
    ReportFile capacity = Open(folders_.drive + "CapacitySetting.ms1");
    capacity.Write(results::CapacitySettingText());
  }

  // ---- all-bad-block pass ----
  void BadBlockPass() {
    // All three lists are emptied here, before the first of the passes that append to them, so
    // rows from an earlier read-out do not stay in front of the new ones.
    out_.listRows["Factory_View"].clear();
    out_.listRows["ALLBB_View"].clear();
    out_.listRows["RDT_View"].clear();
    MptDbgPrint("========== Get All BB table\n");
    Trace("##### Get All Bad Block table #####\n");
    out_.editTexts["RDT_BadCount_LE"] = "0";
    ReportFile records = Open(folders_.drive + "Sorting_AllBB.ms1");
    uint32_t count = 0;
    auto positions = MainPositions();
    for (const DieContext& d : Walk(*positions, false)) {
      if (Stopped()) break;
      if (d.block == 0) continue;
      BadBlockTable(d, records, count);
    }
    // The count equals the record lines written above it: one for each table entry and one more
    // for the result block of each die whose table was accepted. A table with 3 entries adds 4.
    records.Printf("\nCOUNT=%u\n", count);
  }

  // Reads the page straight from the buffer object instead of through Read, so searchEnd_ is not
  // touched by this pass. A die whose table cannot be used adds nothing to records or count, and
  // the walk goes on with the next die.
  void BadBlockTable(const DieContext& d, ReportFile& records, uint32_t& count) {
    MptDbgPrint("==========Ch%d\t bBank %d  \n", d.rc, d.rb);
    MptDbgPrint("==========b_die_2_cech_GDP[%d] = %02x\n", d.map.slot * 4 + d.map.channel, d.map.entry);
    MptDbgPrint("==========UICH %d\t UIBK %d UIDie %d \n", d.uiCh, d.uiBk, d.lun);
    MptDbgPrint("==========RDTBBBlock 0x%x \n", d.block);
    buffer_->Clear();
    const PageRole role{SORTING_BBTABLE_PAGE_NO, "SORTING BBTABLE_PAGE_NO)", "RDT Page read: fail. Block:%u  Page: %u",
                        1};
    if (Stopped()) return;
    const uint16_t page = PageOf(role.role);
    const SortPageRead read = buffer_->Read(port_, d.rc, d.rb, d.block, role.role);
    if (read == SortPageRead::ReadCommandFailed) {
      const std::string text = FormatText(role.commandText, d.block, page);
      MptDbgPrint("%s \n", text.c_str());
      Box(text);
      MptDbgPrint("Read command fail (01)\n");
      PassedOver(d, page, results::PassedOverStep::PageRead);
      return;
    }
    if (read != SortPageRead::Good) {
      MptDbgPrint(read == SortPageRead::StatusZero ? "Read C:%d B:%d Page:%d Status Fail(%s\n"
                                                   : "Read C:%d B:%d Page:%d Sts Command Fail(%s\n",
                  d.rc, d.rb, page, role.statusName);
      MptDbgPrint("Get BB table Fail !!\n");
      if (read == SortPageRead::StatusCommandFailed) PassedOver(d, page, results::PassedOverStep::StatusRead);
      return;
    }
    MptDbgPrint("Read C:%d B:%d Page:%d Success\n", d.rc, d.rb, page);
    const auto slice = Slice(d);
    // The table must open with the letters BB. A readable page without them is taken as no table
    // and left without a message.
    if (slice.size() < 2 || slice[0] != 'B' || slice[1] != 'B') return;
    if (RawDumps())
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_Lun%02x_AllBadBlock.raw", d.uiCh, d.uiBk,
                                   d.lun),
                           slice);
    const uint16_t n = BBTableCount(slice).value_or(0);
    MptDbgPrint("[TZ] [ CH:%d Bk:%d Lun:%d ],Get BB table Block =0x%04X Page: %u  BBNum = 0x%04X(16)BBNum = %d(10) \n",
                d.uiCh, d.uiBk, d.lun, d.block, 0u, n, n);
    Trace("[CH:%d Bk:%d Lun:%d],Get BB table Block =0x%04X Page: %u  BBNum = 0x%04X(16)BBNum = %d(10) \n", d.uiCh,
          d.uiBk, d.lun, d.block, 0u, n, n);
    const auto table = DecodeBBTable(slice);
    // A table cannot list more entries than the die has blocks, so a larger count means the page
    // is not a usable table. The check comes before the report file is opened and leaves count as
    // it was.
    if (n > totalBlocks_ || !table) {
      MptDbgPrint("====== > BB num overflow break\n");
      Trace("======> BB num(%d) overflow(%d) break\n", n, totalBlocks_);
      return;
    }
    MptDbgPrint("%s\n", std::string(156, '.').c_str());
    ReportFile ms0 = Open(folders_.allBadBlock + results::AllBadBlockFileName(d.uiBk, d.lun, d.uiCh));
    ms0.Write(results::AllBadHead(Geometry()));
    // Held between 1 and 4 because it is a divisor for the result block below and the number of
    // block columns in the row.
    const int planes = std::clamp<int>(planes_, 1, 4);
    for (const RdtBBEntry& e : table->entries) {
      RdtRow row{kUnsignedCell(++allBBRow_), kDecimalCell(d.uiBk), kDecimalCell(d.uiCh), kDecimalCell(d.lun),
                 kBlockCell(e.unit)};
      const std::string line = BlockLine(d, e.unit, BlockNumbers(e.unit, e.planeMask, static_cast<uint8_t>(planes)));
      ms0.Write(line);
      TraceText(line);
      // With four planes the low four bits are the plane mask turned round: mask 0101 is 5, 15 - 5
      // = 10, so the group is 0x4A. The 0x40 marks a table entry, against 0xE0 for the die's
      // result block.
      const uint8_t group = static_cast<uint8_t>(0x40 | ((planes * planes - 1 - e.planeMask) & 0x0F));
      records.Printf("%08X\n", Record(d, group, e.unit));
      ++count;
      for (int p = 0; p < planes; ++p)
        row.push_back(e.planeMask >> p & 1 ? kBlockCell(e.unit * planes + p) : " ");
      out_.listRows["ALLBB_View"].push_back(std::move(row));
    }
    // The result block is listed too, though the table does not name it. Block 261 with four
    // planes is unit 65, plane 1: 15 - 2 = 13 gives group 0xED.
    const uint8_t group =
        static_cast<uint8_t>(0xE0 | ((planes * planes - 1 - (1 << (d.block % planes))) & 0x0F));
    records.Printf("%08X\n", Record(d, group, static_cast<uint16_t>(d.block / planes)));
    ++count;
  }

  // Packs the channel into bits 30 and 31, the bank into 24 to 29, the group into 16 to 23 and the
  // unit into the low 16. Channel 1, bank 2, group 0x4A, unit 0x0123 gives 0x424A0123. The bank is
  // masked to six bits so that it cannot spill into the channel.
  static uint32_t Record(const DieContext& d, uint8_t group, uint16_t unit) {
    return uint32_t{d.rc} << 30 | uint32_t{d.rb & 0x3Fu} << 24 | uint32_t{group} << 16 | unit;
  }
  static std::string BlockLine(const DieContext& d, uint32_t unit, const std::vector<uint32_t>& blocks) {
    return results::BlockListLine(d.uiBk, d.uiCh, d.lun, unit, blocks);
  }

  // Has to run before the main pass: FillEccTab writes into the block lists by index and so relies
  // on the size set here, and its bins add up from the zero state. Blocks that no die fills keep
  // the 0xAA pattern.
  void ResetRunCounters() {
    for (RdtEccTab& tab : out_.eccStat.tabs) {
      tab = RdtEccTab{};
      tab.blocks.assign(kRdtMaxBlocks, 0xAA);
    }
  }

  // ---- main pass ----
  void MainPass() {
    MptDbgPrint("Get result Main code \n");
    Trace(">>>>>>>>>>>>>>>>>>>> Get result Main flow <<<<<<<<<<<<<<<<<<<<\n");
    auto positions = MainPositions();
    std::vector<DieContext> dies = Walk(*positions, true);
    size_t done = 0;
    for (DieContext& d : dies) {
      if (Stopped()) return;
      // Starts out as not found, so a die has to prove its log by a good read. The error counts
      // cleared next belong to one die, unlike errorTypeCounts_, which runs over the whole
      // read-out.
      searchEnd_ = true;
      if (d.rb < kTableBanks) std::fill(std::begin(dieErrors_[d.rb][d.rc]), std::end(dieErrors_[d.rb][d.rc]), 0u);
      if (d.block == 0) {
        MptDbgPrint("Continue result Block[%d][%d]:%x \n", d.rc, d.rb, 0);
        SetLight(DieLightName(d), RdtColour::Silver);
      } else if (ReadDie(d)) {
        EndOfDie(d);
        lastLun_ = d.lun;
      }
      // Skipped and failed dies count as done too, so the figure still reaches 100. After the
      // third of eight dies it is 100 * 3 / 8 = 37.
      control_.progress = static_cast<int>(100 * ++done / dies.size());
    }
  }

  bool ReadDie(DieContext& d) {
    Trace("Get Result================[UICH %d/UIBK %d/UIDie %d] RsltBlk[%d][%d]=0x%x", d.uiCh, d.uiBk, d.lun, d.rc,
          d.rb, d.block);
    // The order matters, and the first false ends the die. ReadMark supplies the tag die and the
    // page counts, ReadWhole and ReadDieInfo look up their entries by that tag, and FactoryBad
    // counts the blocks that Judge puts in the log head. Judge starts dieLog_ afresh; the ECC and
    // error steps append to it.
    return ReadMark(d) && ReadEnd(d) && ReadWhole(d) && ReadDieInfo(d) && FactoryBad(d) && Judge(d) &&
           (AP_RDT_Param.EnECCInfo == 0 || EccStatistics(d)) && ErrorRecords(d);
  }

  bool ReadMark(DieContext& d) {
    buffer_->Clear();
    // The last argument keeps searchEnd_ from being cleared by a readable page alone. It is
    // cleared further down, once the page has proved to carry the sort tag.
    if (Read(d, {SORTING_MARK_PAGE_NO, "SORTING_MARK_PAGE_NO", "Sorting Page read: fail. Block:%u  Page: %u", 2},
             false) != PageOutcome::Good)
      return false;
    const auto slice = Slice(d);
    const auto mark = DecodeMarkPage(slice);
    if (!mark || !mark->tagged) {
      Trace("Read C:%d B:%d Make page Mark not SORT\n", d.rc, d.rb);
      return false;
    }
    searchEnd_ = false;
    Trace("Read C:%d B:%d Make page Success\n", d.rc, d.rb);
    if (RawDumps())
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_MarkPage.raw", d.rc, d.rb),
                           Head(slice, kMarkDumpBytes));
    d.mark = *mark;
    // The flag is byte 5191 of the page; a page too short to hold that byte counts as not marked.
    // Each die with a good mark page sets it again, so the last one decides.
    out_.bMarkWorstCe = slice.size() > 5191 && slice[5191] != 0;
    out_.editTexts["Drive_BB_LabE"] = FormatText("%u", mark->totalBad);
    out_.editTexts["Drive_Program_LabE"] = FormatText("%u", mark->programFailed);
    out_.editTexts["Drive_Erase_LabE"] = FormatText("%u", mark->eraseFailed);
    MptDbgPrint("==========Drive_BB_LabE %u\t Drive_Program_LabE %u\t Drive_Erase_LabE %u \n", mark->totalBad,
                mark->programFailed, mark->eraseFailed);
    MptDbgPrint("==========ucTagCH %d\t ucTagBK %d ucTagDie %d \n", mark->tagChannel, mark->tagBank, mark->tagDie);
    Trace("TagCH %d/TagBK %d/TagDie %d\n", mark->tagChannel, mark->tagBank, mark->tagDie);
    Trace("Drive:BB(%u)/Program(%u)/Erase(%u)\n", mark->totalBad, mark->programFailed, mark->eraseFailed);
    return true;
  }

  bool ReadEnd(const DieContext& d) {
    if (Stopped()) return false;
    const uint16_t page = PageOf(SORTING_END_PAGE_NO);
    const SortPageRead read = buffer_->Read(port_, d.rc, d.rb, d.block, SORTING_END_PAGE_NO);
    if (read == SortPageRead::ReadCommandFailed) {
      Box(FormatText("RDT Page read: fail. Block:%u  Page:%u", d.block, page));
      MptDbgPrint("Read command fail (03)\n");
      PassedOver(d, page, results::PassedOverStep::PageRead);
      return false;
    }
    if (read != SortPageRead::Good) {
      MptDbgPrint(read == SortPageRead::StatusZero ? "Read C:%d B:%d Page:%d Status Fail(SORTING_END_PAGE_NO\n"
                                                   : "Read C:%d B:%d Page:%d Sts Command Fail(SORTING_END_PAGE_NO\n",
                  d.rc, d.rb, page);
      if (read == SortPageRead::StatusCommandFailed) PassedOver(d, page, results::PassedOverStep::StatusRead);
      searchEnd_ = true;
      return false;
    }
    MptDbgPrint("Read C:%d B:%d END Page:%d Success\n", d.rc, d.rb, page);
    const auto slice = Slice(d);
    // A readable page is not enough: without the end tag the die is given up here, before its
    // results are read or judged.
    if (!HasEndTag(slice)) {
      searchEnd_ = true;
      return false;
    }
    searchEnd_ = false;
    if (RawDumps())
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_EndPage.raw", d.rc, d.rb),
                           Head(slice, kEndDumpBytes));
    // The bounds match the 4 by 8 remap table; a position outside it is logged as 0xFF instead of
    // being looked up.
    const uint8_t remap = d.rc < 4 && d.rb < 8 ? AP_INIState.bBank_Ch_Remap[d.rc][d.rb] : 0xFF;
    MptDbgPrint("[TZ] Mark/Eed page = Block:0x%04x, ucTagCH:%x, ucTagBK:%x, ucTagDie:%x, ucUICH:%x, ucUIBK:%x, "
                "Bank_Ch_Remap:%x \n",
                d.block, d.mark.tagChannel, d.mark.tagBank, d.mark.tagDie, d.uiCh, d.uiBk, remap);
    return true;
  }

  bool ReadWhole(DieContext& d) {
    LogTrace("GO Sorting Whole page \n");
    if (Read(d, {SORTING_WHOLE_INFO_PAGE_NO, "SORTING_WHOLE_INFO_PAGE_NO)", "RDT Page read: fail. Block:%u  Page:%u",
                 4}) != PageOutcome::Good)
      return false;
    const auto slice = Slice(d);
    // The second test keeps the lookup of the result byte at 80 + tagDie within bytes 80 to 143,
    // inside the part that is copied from the die's own page.
    if (slice.size() < kWholeInfoBytes || d.mark.tagDie >= 64) {
      LogTrace("Whole info page of tag die %d cannot be read\n", d.mark.tagDie);
      return false;
    }
    if (RawDumps())
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_WholeInfo_Page.raw", d.rc, d.rb),
                           Head(slice, kWholeDumpBytes));
    // Bytes 0-1008 and 1280-1309 are the die's own; the rest stays from the check pass.
    std::copy(slice.begin(), slice.begin() + 1009, wholeBytes_.begin());
    std::copy(slice.begin() + 1280, slice.begin() + 1310, wholeBytes_.begin() + 1280);
    // Set by the first die that carries the mark and not cleared again, so the log heads of later
    // dies are made with it as well.
    if (wholeBytes_[183] == 0x99) inherit_ = true;
    // One result byte per tag die: tag die 5 has its result at byte 85. Zero means pass, and
    // otherwise each set bit names one kind of failure, as ResultLines spells out.
    d.result = wholeBytes_[80 + d.mark.tagDie];
    LogTrace("############# RdtWholeInfo   - ucTagDie = %d ,bResult = %d ,FlashTestResult = %d\n", d.mark.tagDie,
             d.result, wholeBytes_[6]);
    if (d.result != 0) {
      // Without a user at the screen the lights are left for the later steps: LightsAndVerdict
      // sets red for a failed die in either case, and EndOfDie settles the drive lights.
      if (interactive_) {
        DriveLights(RdtColour::Red);
        MptDbgPrint("[RDT_Bad,SR_Total] clRed\n");
      }
      out_.editTexts["SsdErrorCode"] = DieErrorText(d.result);
      Trace("[Mark RedLight][RDT_Bad,SR_Total]***********************TagDie(%d),RDT test fail Type(%s),Result[0x%x]  \n",
            d.mark.tagDie, DieErrorText(d.result).c_str(), d.result);
    } else if (interactive_ && !TotalLightRedOrYellow()) {
      DriveLights(RdtColour::Green);
      Trace("[Mark GreenLight][RDT_Bad,SR_Total]***********************TagDie(%d),RDT test pass,Result[0x%x]  \n",
            d.mark.tagDie, d.result);
    }
    return true;
  }

  bool ReadDieInfo(DieContext& d) {
    LogTrace("GO Sorting Die info page \n");
    if (Read(d, {SORTING_DIE_INFO_PAGE_NO, "SORTING_DIE_INFO_PAGE_NO", "RDT Page read: fail. Block:%u  Page:%u", 5}) !=
        PageOutcome::Good)
      return false;
    const auto slice = Slice(d);
    const RdtDieInfoList list = DecodeDieInfoList(slice);
    if (RawDumps()) {
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_DieInfo_Page%d.raw", d.rc, d.rb,
                                   PageOf(SORTING_DIE_INFO_PAGE_NO)),
                           slice);
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_Clear_DieInfo_Page.raw", d.rc, d.rb),
                           Head(slice, list.records.size() * kDieInfoRecordBytes));
    }
    TraceDieInfoRecords(slice, list);
    MptDbgPrint("SORTING_DIE_INFO========================================= >ucTagDie = %d \n ", d.mark.tagDie);
    const auto record = DieInfoOf(list, d.mark.tagDie);
    // A list without an entry for the tag die, or with an invalid one, ends the die here, because
    // the judgement and the reports draw their numbers from this record.
    if (!record || !record->Valid()) {
      LogTrace("Get Die BB info fail !\n");
      return false;
    }
    d.info = *record;
    const RdtDieInfo& r = d.info;
    if (d.rb < kTableBanks) dieTotalBB_[d.rc][d.rb] = r.badBlockCount;
    Trace("[TagDie = %d] BadBlockCount(%d)/EccFailNum(%d)/ProgramFailNum(%d)/EraseFailNum(%d)/FactoryBadNum(%d)\n ",
          d.mark.tagDie, r.badBlockCount, r.eccFailNum, r.programFailNum, r.eraseFailNum, r.factoryBadNum);
    Trace("[TagDie = %d] Plane0BBs(%d)/Plane1BBs(%d)/Plane2BBs(%d)/Plane3BBs(%d)\n ", d.mark.tagDie, r.planeBad[0],
          r.planeBad[1], r.planeBad[2], r.planeBad[3]);
    Trace("[TagDie = %d] SLC_UNC_Num(%d)\n ", d.mark.tagDie, r.slcUncNum);
    Trace("[TagDie = %d] Erase_SLC(%d),Erase(%d)/Prog_SLC(%d),Prog(%d)/Read_SLC(%d),Read(%d)/\n ", d.mark.tagDie,
          r.tEraseSlc, r.tErase, r.tProgSlc, r.tProg, r.tReadSlc, r.tRead);
    return true;
  }

  // ---- factory-bad decode ----
  bool FactoryBad(const DieContext& d) {
    LogTrace("GO Sorting Factory Bad page \n");
    // The folder follows the result in the die's own info record. The sorting log in EndOfDie is
    // filed by the verdict instead, which comes from the result byte of the whole info page.
    const std::string& folder = d.info.result ? folders_.factoryNg : folders_.factoryOk;
    ReportFile file = Open(folder + results::FactoryFileName(serial_, d.uiBk, d.lun, d.uiCh));
    file.Write(results::FactoryBadHead(Geometry()));
    MptDbgPrint("sFactoryFile.c_str() = %s\n", file.Path().string().c_str());
    const uint16_t count = d.mark.factoryBadPageCount;
    Trace("Factory BB page count = %d \n", count);
    // The buffer is this die's alone: a page that fails reads as no bad block.
    std::vector<uint8_t> area(kAreaBytes, 0);
    const auto roles = FactoryBadPageRoles(count);
    // The size test makes sure that the page copies below stay inside the area: with 16384-byte
    // pages, 4 fit and 5 do not. A count out of range is not fatal; the die goes on with no
    // factory-bad blocks and a file that holds just its head.
    if (!roles || size_t{count} * pageBytes_ > kAreaBytes) {
      LogTrace("Factory BB page count %d out of range\n", count);
      searchEnd_ = true;
      return !Stopped();
    }
    for (uint16_t k = 0; k < count; ++k) {
      buffer_->Clear();
      const PageOutcome read = Read(d, {(*roles)[k], "SORTING_FACTORY_BB_PAGE_NO",
                                        "Factory Page read: fail. Block:%u  Page:%u", 6});
      if (read == PageOutcome::Stopped) return false;
      if (read != PageOutcome::Good) continue;
      const auto slice = Slice(d);
      if (RawDumps())
        SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_FactoryBB_Page%d.raw", d.rc, d.rb, k),
                             slice);
      // Page k goes to its fixed place even when an earlier page failed, because the region is
      // found by its offset from the start of the joined pages.
      std::copy(slice.begin(), slice.end(), area.begin() + static_cast<ptrdiff_t>(k * pageBytes_));
    }
    const std::span<const uint8_t> pages(area.data(), count * pageBytes_);
    if (RawDumps())
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_ALLFactoryBB.raw", d.rc, d.rb), pages);
    const uint32_t regionBytes = FactoryBadRegionBytes(AP_INIState.FlashUniName, AP_Flash.bNandType,
                                                       FactoryRegionReader::ResultReader, Earlier());
    MptDbgPrint("[TZ]========================================================== >ucTagBK = %d \n", d.mark.tagBank);
    // The joined pages hold regions for several dies, and the tag from the mark page picks this
    // one. A region past the pages read gives no entries, not an error.
    const auto region = FactoryBadRegion(pages, d.mark.tagChannel, d.mark.tagBank, regionBytes);
    if (!region) LogTrace("Factory BB region of CH%d BK%d lies past the pages read\n", d.mark.tagChannel, d.mark.tagBank);
    const auto entries = region ? DecodeFactoryRegion(d, *region, file) : std::vector<FactoryEntry>{};
    file.Close();
    MptDbgPrint("GO Sorting Factory Bad UI\n");
    Trace("Factory BB unit total count = %zu \n", entries.size());
    for (const FactoryEntry& e : entries) {
      RdtRow row{kUnsignedCell(++factoryRow_), kDecimalCell(d.uiBk), kDecimalCell(d.uiCh), kDecimalCell(d.lun),
                 kBlockCell(e.unit)};
      // 0xFFFF stands for a plane whose block is not bad. Its cell is left empty but still added,
      // so each block stays under its own plane's column.
      for (uint16_t b : e.blocks) row.push_back(b == 0xFFFF ? "" : kBlockCell(b));
      out_.listRows["Factory_View"].push_back(std::move(row));
    }
    return true;
  }

  struct FactoryEntry {
    uint16_t unit = 0;
    std::array<uint16_t, 4> blocks{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  };

  // Each byte j covers blocks 8j..8j+7 in groups of one block unit.
  std::vector<FactoryEntry> DecodeFactoryRegion(const DieContext& d, std::span<const uint8_t> region,
                                                ReportFile& file) {
    std::vector<FactoryEntry> entries;
    const int planes = planes_;
    // A byte has to split evenly into plane groups, which works for 1, 2 and 4; a count of zero
    // would also divide by zero below.
    if (planes != 1 && planes != 2 && planes != 4) {
      LogTrace("Factory BB decode skipped: %d planes\n", planes);
      return entries;
    }
    const uint8_t mask = static_cast<uint8_t>((1 << planes) - 1);
    for (size_t j = 0; j < region.size(); ++j) {
      if (region[j] == 0) continue;
      for (int g = 0; g < 8 / planes; ++g) {
        // Cuts one unit's planes out of the byte. With 2 planes, byte 3 of value 0x0C has bits 11
        // in group 1: the first block is 8 * 3 + 2 = 26, the unit is 26 / 2 = 13, and blocks 26
        // and 27 are bad.
        const uint8_t bits = static_cast<uint8_t>(region[j] >> (g * planes) & mask);
        if (bits == 0) continue;
        const uint32_t first = static_cast<uint32_t>(8 * j) + static_cast<uint32_t>(g * planes);
        FactoryEntry e;
        e.unit = static_cast<uint16_t>(first / static_cast<uint32_t>(planes));
        std::vector<uint32_t> blocks;
        for (int p = 0; p < planes; ++p)
          if (bits >> p & 1) {
            blocks.push_back(first + static_cast<uint32_t>(p));
            e.blocks[static_cast<size_t>(p)] = static_cast<uint16_t>(first + static_cast<uint32_t>(p));
          }
        const std::string line = BlockLine(d, e.unit, blocks);
        TraceText(line + "\n");
        file.Write(line);
        // Counts blocks, not units, so a unit with two bad planes adds 2. EndOfDie and the log
        // head read this sum, which is why the decode has to come before both.
        if (d.rb < kTableBanks) dieFactoryBB_[d.rc][d.rb] += static_cast<uint32_t>(blocks.size());
        entries.push_back(e);
      }
    }
    return entries;
  }

  // ---- verdict, lights and summary ----
  bool Judge(const DieContext& d) {
    const uint32_t factoryBad = d.rb < kTableBanks ? dieFactoryBB_[d.rc][d.rb] : 0;
    const results::DieLogHead head =
        results::MakeDieLogHead(wholeBytes_, static_cast<uint16_t>(factoryBad), inherit_, AP_Flash.bNandType, Earlier());
    dieLog_ = head.text;
    // Each judged die replaces the limits of the one before. They are only held here; Finish
    // stores them once the read-out has run to its end.
    limits_ = head.limits;
    MptDbgPrint("uucUIBK %d  cTagBK,Bknmu = %d,%d\n", d.uiBk, d.mark.tagBank, d.rb);
    MptDbgPrint("ucUICH %d  ucTagCH,Chnmu = %d,%d\n", d.uiCh, d.mark.tagChannel, d.rc);
    MptDbgPrint("ucTagDie = %d\n", d.mark.tagDie);
    const RdtDieInfo& r = d.info;
    if (r.badBlockCount != 0) {
      MptDbgPrint("WWWWWWWWWWWWWWWWWWWWWWWWW   RdtWholeInfo bResult  %d, %02X", d.mark.tagDie, d.result);
      ResultLines(d);
    }
    AppendFormat(dieLog_, "\tBank(P): %2d,  Channel: %1d, LUN: %1d,  ID: %02X %02X %02X %02X %02X %02X %02X\r\n", d.uiBk,
                 d.uiCh, d.lun, r.flashId[0], r.flashId[1], r.flashId[2], r.flashId[3], r.flashId[4], r.flashId[5],
                 r.flashId[6]);
    // 42 bad blocks of 2112 print as 0042(2.0%). With no blocks known the share is given as zero,
    // to avoid a division by zero.
    const double percent = totalBlocks_ ? r.badBlockCount * 100.0 / totalBlocks_ : 0.0;
    AppendFormat(dieLog_, "\tBad Blocks:%04d(%2.1f%%) \r\n", r.badBlockCount, percent);
    tpro_.Printf("%1d\t  %1d(%1d)\t          %4d\t    %4d\t\t  %4d\t\t%4d\t  %4d\t   %4d\t\r\n", d.uiCh, d.uiBk, d.lun,
                 r.tProgSlc, r.tProg, r.tEraseSlc, r.tErase, r.tReadSlc, r.tRead);
    MptDbgPrint("ucTagDie =%d,usTBBs =%d,usEFBs =%d,usPgFBs =%d,usECCFBs =%d,usFactoryBs =%d  \n ", d.mark.tagDie,
                r.badBlockCount, r.eraseFailNum, r.programFailNum, r.eccFailNum, r.factoryBadNum);
    totalBadInfo_.Printf("    %1d\t%3d\t%4d\t\t%4d\t\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\r\n", d.uiBk, d.uiCh, d.lun,
                         r.badBlockCount, r.eraseFailNum, r.programFailNum, r.eccFailNum, r.factoryBadNum,
                         r.planeBad[0], r.planeBad[1], r.planeBad[2], r.planeBad[3]);
    dieLog_ += "====Total B.B. / Erase Fail / Program Fail / ECC Fail / Factory B.B.====\r\n";
    AppendFormat(dieLog_, "%d / %d / %d / %d / %d \r\n", r.badBlockCount, r.eraseFailNum, r.programFailNum,
                 r.eccFailNum, r.factoryBadNum);
    dieLog_ += "====Plane Bad Block Number====\r\n";
    for (int p = 0; p < 4; ++p) AppendFormat(dieLog_, "Plane%d BBs = %d\r\n", p, r.planeBad[static_cast<size_t>(p)]);
    // Dies are numbered bank by bank: with four channels, bank 2 channel 1 is 2 * 4 + 1 = 9. A die
    // past the end of the record table is still reported in the files but gets no record here.
    const size_t index = static_cast<size_t>(d.rb) * static_cast<size_t>(channels_) + d.rc;
    MptDbgPrint("==============================================> Die location : %d,%zu\n", d.mark.tagDie, index);
    if (index < kRdtUiDies) {
      RdtUiDieRecord& rec = out_.RdtUiDieResult[index];
      rec.uiChannel = d.uiCh, rec.uiBank = d.uiBk, rec.lun = d.lun, rec.result = r.result;
      rec.totalBad = r.badBlockCount, rec.eccFails = r.eccFailNum, rec.programFails = r.programFailNum;
      rec.eraseFails = r.eraseFailNum, rec.factoryBad = r.factoryBadNum, rec.planeBad = r.planeBad;
    }
    LightsAndVerdict(d);
    for (const auto& [name, value] :
         {std::pair{"wBadBlockCount", r.badBlockCount}, {"wEraseFailNum", r.eraseFailNum},
          {"wProgramFailNum", r.programFailNum}, {"wEccFailNum", r.eccFailNum}, {"wPlane0BBs", r.planeBad[0]},
          {"wPlane1BBs", r.planeBad[1]}, {"wPlane2BBs", r.planeBad[2]}, {"wPlane3BBs", r.planeBad[3]}})
      MptDbgPrint("%s %d\n", name, value);
    return true;
  }

  void ResultLines(const DieContext& d) {
    if (d.result == 0) return;
    struct Bit {
      int bit;
      const char *line, *label;
    };
    static constexpr Bit kBits[] = {
        {1, "Sorting Result: [P05] BadBlock over spec\r\n", "Err:P05"},
        {0, "Sorting Result: [P07] ECC fail Occur\r\n", "Err:P07"},
        {2, "Sorting Result: [P22] Program Over Spec\r\n", "Err:P22"},
        {3, "Sorting Result: [P23] Erase Over Spec\r\n", "Err:P23"},
        {4, "Sorting Result: [P31] TProg time Over\r\n", "Err:P31"},
        {5, "Sorting Result: [P34] Data path fail\r\n", "Err:P34"},
        {7, "Sorting Result: [P35] Not Finish\r\n", "Err:P35"},
        {6, "Sorting Result: [P33] Dram fail\r\n", "Err:P33"},
    };
    // Each set bit adds a line to the log, but the label holds one text, so the last match in
    // table order stays. A result of 0x05 logs P07 and P22 and leaves the label at Err:P22.
    for (const Bit& b : kBits)
      if (d.result >> b.bit & 1) {
        dieLog_ += b.line;
        out_.labelTexts[FormatText("SR_Die_Msg_Label_C%dB%d", d.uiCh, d.uiBk)] = b.label;
      }
  }

  // Result-block positions come from the table: a bank past it has no verdict to keep.
  Verdict VerdictOf(const DieContext& d) const {
    return d.rb < kTableBanks ? verdicts_[d.rb][d.rc] : Verdict::None;
  }

  void LightsAndVerdict(const DieContext& d) {
    Verdict scratch = Verdict::None;
    // A bank past the table writes its verdict to a local that is dropped, so the code below needs
    // no bounds test of its own.
    Verdict& verdict = d.rb < kTableBanks ? verdicts_[d.rb][d.rc] : scratch;
    if (d.result != 0) {
      DriveLights(RdtColour::Red);
      SetLight(DieLightName(d), RdtColour::Red);
      MptDbgPrint(" UI %01d%01d======================================== clRed\n", d.uiCh, d.uiBk);
      Trace("[Mark RedLight][RDT_Bad,SR_Total,SR_Die]***********************UI CH[%01d]BK[%01d]TagDie(%d),RDT test fail "
            "Result[0x%x]  \n",
            d.uiCh, d.uiBk, d.mark.tagDie, d.result);
      verdict = Verdict::Fail;
      // Bit 7 means that the test did not finish. The die's light changes from red to yellow,
      // while the drive lights stay red and the verdict stays Fail.
      if (d.result & 0x80) {
        SetLight(DieLightName(d), RdtColour::Yellow);
        MptDbgPrint("======================================================================================================"
                    "[clYellow] boNotFinish   %d \n",
                    1);
        Trace("[Mark YellowLight][SR_Die]***********************UI CH[%01d]BK[%01d]TagDie(%d),RDT test fail "
              "Type(NotFinish),Result[0x%x]\t\n",
              d.uiCh, d.uiBk, d.mark.tagDie, d.result);
      }
    } else {
      SetLight(DieLightName(d), RdtColour::Green);
      Trace("[Mark GreenLight][SR_Die]***********************UI CH[%01d]BK[%01d]TagDie(%d),RDT test Pass "
            "Result[0x%x]  \n",
            d.uiCh, d.uiBk, d.mark.tagDie, d.result);
      // A failure is kept when another die at the same result-block position passes later.
      if (verdict != Verdict::Fail) verdict = Verdict::Pass;
    }
  }

  // ---- ECC statistics ----
  bool EccStatistics(const DieContext& d) {
    LogTrace("GO Sorting ECC info page \n");
    RdtEccStat& stat = out_.eccStat;
    // These figures describe one die, so they are cleared each time. The lowest bin stays 0 when
    // no block has an error value other than zero.
    stat.maxErrorBit = 0, stat.mostFrequentBin = 0, stat.lowestNonZeroBin = 0;
    const uint16_t page = PageOf(SORTING_MAX_ECC_PAGE_NO);
    if (Read(d, {SORTING_MAX_ECC_PAGE_NO, "SORTING_MAX_ECC_PAGE_NO", "RDT Page read: fail. Block:%u  Page:%u", 8}) !=
        PageOutcome::Good)
      return false;
    const auto slice = Slice(d);
    const size_t stored = std::min<size_t>(totalBlocks_, kRdtMaxBlocks);
    // The page is a 16-byte head followed by one byte per block. The length is checked before the
    // head is compared or a block is read, so the later indexing stays in bounds, and a page that
    // is too short ends the die.
    if (slice.size() < 16 + stored) {
      LogTrace("CH%d,BK%d, ECC info page holds fewer than %zu blocks\n", d.rc, d.rb, stored);
      searchEnd_ = true;
      return false;
    }
    if (RawDumps())
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_ECCInfo_Page%d.raw", d.rc, d.rb, page),
                           Head(slice, kEccDumpBytes));
    // A missing tag is only logged; the bytes after the head are counted all the same.
    const bool tagged = std::memcmp(slice.data(), "SORT_ECC", 8) == 0;
    if (tagged) MptDbgPrint("CH%d,BK%d, ECC info find!\n", d.rc, d.rb);
    else LogTrace("CH%d,BK%d, ECC info not find!\n", d.rc, d.rb);
    const auto index = static_cast<uint8_t>(channels_ * d.rb + d.rc);
    MptDbgPrint("Org_ECC info BK%d, CH%d\n", slice[8], slice[9]);
    MptDbgPrint("ECCinfo index %d \n", index);
    Trace("Org_ECC info BK%d, CH%d,  ECCinfo index %d \n", slice[8], slice[9], index);
    if (index >= kRdtEccTabs) MptDbgPrint("Over ECCinfo index %d \n", index);
    else FillEccTab(d, slice, index, stored);
    if (RawDumps())
      SaveRaw(folders_.eccInfo + FormatText("ECCInfo_CH%01d_BK%01d(L%d).raw", d.uiCh, d.uiBk, d.lun),
                           slice.subspan(16, std::min<size_t>(totalBlocks_, slice.size() - 16)));
    out_.compareClearBlocks = totalBlocks_;
    return true;
  }

  // Copies the block values into the tab and derives three figures. Values 0, 3, 3, 7 and 0xFF in
  // an empty tab give a maximum of 7, a most frequent value of 3 and a lowest value above zero of
  // 3.
  void FillEccTab(const DieContext& d, std::span<const uint8_t> slice, uint8_t index, size_t stored) {
    RdtEccStat& stat = out_.eccStat;
    RdtEccTab& tab = stat.tabs[index];
    for (uint32_t b = kRdtMaxBlocks; b < totalBlocks_; ++b) LogTrace("Nand Block over MAX_BLKNUM(8192)\n");
    for (size_t b = 0; b < stored; ++b) {
      const uint8_t v = slice[16 + b];
      tab.blocks[b] = v;
      // 0xFF is kept out of the maximum, which it would otherwise always win, but it is still
      // counted in the bins.
      if (v != 0xFF && v > stat.maxErrorBit) stat.maxErrorBit = v;
      ++tab.bins[v];  // bins add up when two dies share a tab
    }
    uint16_t total = 0, most = 0;
    for (size_t v = 0; v < 256; ++v) {
      total = static_cast<uint16_t>(total + tab.bins[v]);
      // The strict comparison means that on a tie the smaller value wins. Bin 0 takes part, so a
      // die whose blocks mostly read 0 gives 0.
      if (tab.bins[v] > tab.bins[most]) most = static_cast<uint16_t>(v);
    }
    stat.mostFrequentBin = most;
    for (size_t v = 1; v < 256; ++v)
      if (tab.bins[v]) {
        stat.lowestNonZeroBin = static_cast<uint8_t>(v);
        break;
      }
    LogTrace("ECC_Total_BLK = %d , MaxErrorBit = %d ,MaxErrorBitCount = %d \n", total, stat.maxErrorBit, most);
    tab.filled = true;
    tab.caption = FormatText("C%d/ B%d(%d)", d.uiCh, d.uiBk, d.lun);
    tab.shown = static_cast<uint16_t>(stored);
    tab.maxErrorBit = stat.maxErrorBit;
    tab.mostFrequentBin = most;
    dieLog_ += "================Error Bit ECC Info================\r\n";
    AppendFormat(dieLog_, "Error Bit Range:0x%02X - 0x%02X\r\n", stat.lowestNonZeroBin, stat.maxErrorBit);
    // This line prints the most frequent value, and the count below it is how many blocks have
    // that value. The highest value is the upper end of the range line above.
    AppendFormat(dieLog_, "Max Error Bit:0x%02X\r\n", most);
    AppendFormat(dieLog_, "Max Error Bit Count:%d\r\n", tab.bins[most]);
  }

  // ---- error records ----
  bool ErrorRecords(const DieContext& d) {
    dieLog_ += "================RDT Bad==================\r\n";
    dieLog_ += Earlier() ? "Bank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page,       time, Action, ECC "
                           "Information,  ErrLoop, ReadLoop , thermal\r\n"
                         : "Bank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page,       time, Action, ECC "
                           "Information,  ErrLoop, ReadLoop , thermal, inheritLBB\r\n";
    // The count comes from the mark page, so this step depends on ReadMark. When it is out of
    // range the area stays empty, no record is reported, and the die is still finished with its
    // log.
    const uint16_t count = d.mark.errorPageCount;
    LogTrace("GO Sorting RDT Bad page \n");
    LogTrace("RdtPageIndex[RDT_ERROR_PAGE_INDEX].wPageCount = %d \n", count);
    const auto roles = ErrorPageRoles(count);
    std::vector<uint8_t> area;
    if (!roles || size_t{count} * pageBytes_ > kAreaBytes) {
      LogTrace("RDT error page count %d out of range\n", count);
      searchEnd_ = true;
    } else {
      area.assign(count * pageBytes_, 0);
      for (uint16_t i = 0; i < count; ++i) {
        const PageOutcome read =
            Read(d, {(*roles)[i], "SORTING_ERROR_PAGE_NO", "Error Page read: fail. Block:%u  Page:%u", 7});
        if (read == PageOutcome::Stopped) return false;
        // A page that could not be read leaves zeros in its place, so the pages after it keep
        // their offsets in the area.
        if (read != PageOutcome::Good) continue;
        const auto slice = Slice(d);
        if (RawDumps())
          SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_Error_Page%d.raw", d.rc, d.rb, i),
                               slice);
        std::copy(slice.begin(), slice.end(), area.begin() + static_cast<ptrdiff_t>(i * pageBytes_));
      }
    }
    if (RawDumps())
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_LUN%02x_ALLERROR_PAGE.raw", d.uiCh,
                                   d.uiBk, d.lun),
                           area);
    const std::vector<RdtErrorRecord> records = DecodeErrorRecords(area);
    const auto taken = static_cast<uint16_t>(records.size());
    // The box shows the die with the most records so far. On a tie the earlier die stays, since
    // only a larger number replaces it.
    if (taken > maxErrorRecords_) {
      out_.editTexts["RDT_BadCount_LE"] = FormatText("[C%x,B%x]:%d\n", d.uiCh, d.uiBk, taken);
      maxErrorRecords_ = taken;
    }
    if (RawDumps()) {
      // Same length as the full area, but holding just the bytes of the decoded records; what
      // follows them is zero.
      std::vector<uint8_t> kept(area.size(), 0);
      std::copy_n(area.begin(), std::min(area.size(), size_t{taken} * kErrorRecordBytes), kept.begin());
      SaveRaw(RawName(folders_.rawData, "Sorting_CH%02x_BK%02x_LUN%02x_Clear_ERROR_PAGE.raw", d.uiCh,
                                   d.uiBk, d.lun),
                           kept);
    }
    LogTrace("ErrorRecNum = %d \n", taken);
    for (const RdtErrorRecord& rec : records) ReportErrorRecord(d, rec);
    MptDbgPrint(records.empty() ? "Free pRDT_error_record = NULL\n" : "Free pRDT_error_record\n");
    ShowErrorTypeCounts();
    return true;
  }

  // Reports one record to the RDT_Bad file, the trace, the die log and the list, and adds it to
  // the error counts. Records that belong to another die are logged and then left out.
  void ReportErrorRecord(const DieContext& d, const RdtErrorRecord& rec) {
    const int banks = std::max(banks_, 1);
    // The record's bank number runs on over the dies: with 4 banks, number 6 is bank 6 % 4 = 2 of
    // die 6 / 4 = 1. The bank count was raised to at least 1 above because it is the divisor here.
    const int L = rec.chipBank, P = L % banks, lun = L / banks;
    if (LogLinesWanted()) {
      const std::string rule(76, '=');
      MptDbgPrint("%s\n", rule.c_str());
      MptDbgPrint("ChipBank= %d, bank= %d,      ch= %d,      die= %d \n", P, L, rec.channel, lun);
      MptDbgPrint("ucTagBKe= %d,          ucTagCHe= %d,ucTagDiee= %d \n", d.mark.tagBank, d.mark.tagChannel,
                  d.mark.tagDie);
      MptDbgPrint("ucUIBK  = %d,            ucUICH= %d,  ucUIDie= %d \n", d.uiBk, d.uiCh, d.lun);
      MptDbgPrint("%s\n", rule.c_str());
    }
    // Compared with the tag from the mark page, not with the die's rc and rb, because the records
    // carry the bank and channel as the sorting run numbered them.
    if (L != d.mark.tagBank || rec.channel != d.mark.tagChannel) return;
    // A record without a plane is reported with empty fields.
    const bool filled = rec.planeMask >= 1 && rec.planeMask <= 15;
    const RdtErrorRecord r = filled ? rec : RdtErrorRecord{};
    const int rowL = filled ? L : 0, rowP = filled ? P : 0, rowLun = filled ? lun : 0;
    std::string planeText, timeText;
    std::array<uint16_t, 4> blocks{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    if (filled) {
      // Highest plane first, so the text reads like the binary mask: planes 0 and 2 give 0101.
      for (int p = 3; p >= 0; --p) planeText.push_back(r.planeMask >> p & 1 ? '1' : '0');
      for (int p = 0; p < 4; ++p)
        if (r.planeMask >> p & 1) blocks[static_cast<size_t>(p)] = static_cast<uint16_t>(r.unit * planes_ + p);
      // 400 counts make one second. A time of 1500000 gives 3750 seconds, printed as 01:02:30. The
      // hours keep just their low eight bits.
      const uint32_t s = r.time / 400;
      timeText = kRecordTime(static_cast<uint8_t>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    }
    // The ECC figure is taken over for error type 0 alone; for other types the column shows 0.
    const int maxEcc = r.errorType == 0 ? r.maxEcc : 0;
    const int inheritLBB = r.inheritLBB ? 64 : 0;
    const char* kind = r.slc ? "(SLC)" : "(TLC)";
    // The last column has to match the heading written in ErrorRecords: the earlier edition has no
    // inheritLBB column, so its lines end after the thermal value.
    const std::string tail = Earlier() ? kEarlierTail(kind, r.readLoop, r.thermal)
                                       : kTail(kind, r.readLoop, r.thermal, inheritLBB);
    // The die log's line and the RDT_Bad line differ only in the space before the loop count.
    const std::string head = kRecordHead(rowL, rowP, r.channel, rowLun, r.unit, planeText, r.errorType, r.page, timeText,
                                         r.action, maxEcc);
    const std::string loop = kLoopCount(r.loop);
    rdtBad_.Write(head + loop + tail);
    const std::string text = head + "    " + loop + tail;
    TraceText("[RDT Bad] " + text);
    dieLog_ += text;
    ++rdtRow_;
    // Picks the pattern first and then formats the number: an inherited block gets a star, as in
    // *07. The earlier edition shows none, just as its lines lack the column.
    RdtRow row{(inheritLBB && !Earlier() ? kInheritedRowNumber : kRowNumber)(rdtRow_), kDecimalCell(d.uiBk),
               kDecimalCell(d.uiCh), kDecimalCell(d.lun), kBlockCell(r.unit)};
    for (uint16_t b : blocks) row.push_back(b == 0xFFFF ? "" : kBlockCell(b));
    row.push_back(kDecimalCell(r.page));
    row.push_back(kDecimalCell(maxEcc));
    row.push_back(ErrorTypeText(r.errorType));
    row.push_back(ErrorActionText(r.action));
    row.push_back(timeText);
    row.push_back(kLoopCell(r.loop, kind));
    row.push_back(kDecimalCell(r.readLoop));
    row.push_back(kDecimalCell(r.thermal));
    out_.listRows["RDT_View"].push_back(std::move(row));
    // The type is used as an index, so one past the table is shown in the row but not counted.
    // Counting goes by plane: a record with mask 0011 adds 2, and a record without a plane adds
    // nothing.
    if (filled && r.errorType < kErrorTypes) {
      const int planes = std::popcount(static_cast<unsigned>(r.planeMask));
      errorTypeCounts_[r.errorType] = static_cast<uint16_t>(errorTypeCounts_[r.errorType] + planes);
      if (d.rb < kTableBanks) dieErrors_[d.rb][d.rc][r.errorType] += static_cast<uint32_t>(planes);
    }
  }

  void ShowErrorTypeCounts() {
    uint16_t total = 0;
    // The total takes in types 0 to 4 alone, while every type has its own box below. Counts of 2
    // and 1 for types 0 and 1 and 3 for type 6 show a total of 3.
    for (int t = 0; t <= 4; ++t) total = static_cast<uint16_t>(total + errorTypeCounts_[t]);
    static constexpr const char* kBoxes[kErrorTypes] = {
        "ECC_Fail_Thd_View",   "ECC_Fail_View",       "Pg_Fail_View",        "Erase_Fail_View",
        "Empty_Page_Fail_View", "Not_Empty_Fail_View", "Data_Path_Fail_View", "Pg_DMA_Timeout_View",
        "Read_NAND_Timeout_View", "Read_DMA_Timeout_View", "TtPro_Fail_View"};
    out_.groupCaptions["Error_Type_cnt_GB"] = "Fail Count ";
    out_.editTexts["Total_Fail_View"] = FormatText("%d", total);
    for (int t = 0; t < kErrorTypes; ++t) out_.editTexts[kBoxes[t]] = FormatText("%d", errorTypeCounts_[t]);
  }

  // ---- end of a die and of the read-out ----
  void EndOfDie(const DieContext& d) {
    const RdtDieInfo& r = d.info;
    MptDbgPrint("======================================  %d/%d/%d/%d/%d \n", r.badBlockCount, r.eraseFailNum,
                r.programFailNum, r.eccFailNum, r.factoryBadNum);
    MptDbgPrint("======================================  %d/%d/%d/%d \n", r.planeBad[0], r.planeBad[1], r.planeBad[2],
                r.planeBad[3]);
    const Verdict verdict = VerdictOf(d);
    std::string result = "Null", code = "[]";
    if (verdict == Verdict::Pass) result = "Pass";
    if (verdict == Verdict::Fail) {
      MptDbgPrint("WWWWWWWWWWWWWWWWWWWWWWWWW   RdtWholeInfo bResult  %d, %02X", d.mark.tagDie, d.result);
      result = "Fail";
      code.clear();
      static constexpr std::pair<int, const char*> kCodes[] = {{0, "[P07]"}, {1, "[P05]"},        {2, "[P22]"},
                                                               {3, "[P23]"}, {4, "[P31]"},        {5, "DataPathFail"},
                                                               {7, "Not Finish"}, {6, "Dram fail"}};
      // All set bits are joined in table order, so a result of 0x05 gives [P07][P22], unlike the
      // label on the die, which keeps one code.
      for (const auto& [bit, text] : kCodes)
        if (d.result >> bit & 1) code += text;
    }
    const bool inTable = d.rb < kTableBanks;
    const uint32_t factoryBad = inTable ? dieFactoryBB_[d.rc][d.rb] : 0;
    const uint32_t totalBad = inTable ? dieTotalBB_[d.rc][d.rb] : 0;
    // A bank past the tables gets a row of zeros, so the line below can read its eleven counts
    // without a test for each.
    const uint32_t* e = inTable ? dieErrors_[d.rb][d.rc] : kNoErrors;
    totalResult_.Printf("%4s\t%d\t%d(%d)\t%6u\t\t     %3u\t  %3u   %3u\t%3u\t %3u\t  %3u   %3u\t\t %3u\t\t     %3u\t\t\t   "
                        "%3u\t\t\t%3u\t\t\t%3u \t\t   %5s\t\r\n",
                        result.c_str(), d.uiCh, d.uiBk, d.lun, factoryBad, totalBad, e[0], e[1], e[2], e[3], e[4], e[5],
                        e[6], e[7], e[8], e[9], e[10], code.c_str());
    totalResult_.Write(std::string(217, '-') + "\r\n");
    out_.memoLines["TestResult_Memo"].push_back(
        FormatText("%4s\t %d   %d(%d)\t     %4u\t\t%4u", result.c_str(), d.uiCh, d.uiBk, d.lun, factoryBad, totalBad));
    out_.sReportSN = serial_;
    out_.sReportDir = folders_.drive;
    const std::string& folder = verdict == Verdict::Fail ? folders_.sortingLogNg : folders_.sortingLogOk;
    ReportFile log = Open(folder + results::SortingLogFileName(serial_, d.uiBk, d.lun, d.uiCh));
    log.Write(dieLog_);
    log.Close();
    if (d.lun < 8 && d.uiCh < 4 && d.uiBk < 8) {
      out_.dwAllBBCnt[d.lun][d.uiCh][d.uiBk] = totalBad;
      out_.dwFactoryBBCnt[d.lun][d.uiCh][d.uiBk] = factoryBad;
    }
    Trace(">>>>>>>>>>>>>>>>>>>> Break result Main flow <<<<<<<<<<<<<<<<<<<<\n");
    MptDbgPrint("Break Sorting reslut \n");
    // A red or yellow total light is left alone. Otherwise a sort by drive shows green, and a sort
    // by plane passes this die's light on to the drive.
    if (!TotalLightRedOrYellow())
      DriveLights(out_.bDriveLevelMode ? RdtColour::Green : Light(DieLightName(d)));
    // Comes last so that it overrides the green set just above. The flag is still set here when,
    // for example, the die's last page read came back with a bad status or its error page count
    // was out of range.
    if (searchEnd_) {
      MptDbgPrint("SearchENDRDTBk =  %d \n", 1);
      out_.editTexts["RDT_Result_View"] = "Can Not Find RDT Log";
      DriveLights(RdtColour::Red);
    }
  }

  void CloseReports() {
    totalResult_.Close();
    rdtBad_.Close();
    totalBadInfo_.Close();
    tpro_.Close();
  }

  // A stopped read-out returns at once: its tree is not sealed, so it keeps its marker, and no
  // limits are stored. Otherwise the steps run in order: sum, close, seal, store the limits.
  bool Finish() {
    if (Stopped()) return false;
    out_.bCurLun = lastLun_;
    const int luns = std::min(diesPerCe_, 8);
    for (int ch = 0; ch < 4; ++ch)
      for (int bk = 0; bk < 8; ++bk)
        for (int lun = 0; lun < luns; ++lun) {
          // Adds to whatever the read-out already holds, so the sums are right only when it came
          // in with zeros. Only dies that reached EndOfDie have counts to add.
          out_.dwAllBBSum[ch][bk] += out_.dwAllBBCnt[lun][ch][bk];
          out_.dwFactoryBBSum[ch][bk] += out_.dwFactoryBBCnt[lun][ch][bk];
        }
    LogTrace("##### Free memory \n");
    PortSleepMs(port_, kBeforeCloseMs);
    // Closed before the seal, since a failure told by a file at this point clears treeWhole_ and
    // must still keep the marker in place.
    CloseReports();
    // The tree's last file is written: flush it once and drop its marker.
    if (treeWhole_) {
      // A seal that fails counts like an unwritten file: the flag goes false, Run shows the
      // reason, and the result of the read-out is false.
      if (const platform::WriteResult sealed = results::SealReportTrees({folders_.drive}); !sealed)
        NotWritten(sealed.error);
    }
    MptDbgPrint("Free rBuffer\n");
    // The limits of the last die whose log head was written, stored once.
    if (limits_) CommitSortDriveLimits(*limits_);
    control_.progress = 100;
    if (!treeWhole_) LogTrace("The sorting result is not complete: the report tree keeps its marker.\n");
    return treeWhole_;
  }

  static constexpr uint32_t kNoErrors[kErrorTypes] = {};

  uint8_t port_;
  bool interactive_;
  RdtReadout& out_;
  RdtReadControl& control_;
  DriveRuns runs_ = DriveRuns::Neither;
  int channels_ = 0, banks_ = 0, diesPerCe_ = 1, planes_ = 0;
  uint16_t totalBlocks_ = 0;
  size_t pageBytes_ = 0;
  // Empty until SetUp has built it for the part and the port. The passes use it without a test,
  // which holds because Run leaves when SetUp returns false.
  std::optional<SortPageBuffer> buffer_;
  // The whole info page as the log heads see it: the bytes saved by the check pass, with the
  // current die's own ranges laid over them.
  std::vector<uint8_t> wholeBytes_;
  std::string serial_;
  results::ReportFolders folders_;
  ReportFile totalResult_, rdtBad_, totalBadInfo_, tpro_;
  uint32_t allBBRow_ = 0, factoryRow_ = 0;
  uint16_t rdtRow_ = 0, maxErrorRecords_ = 0;
  bool searchEnd_ = false, inherit_ = false;
  bool checking_ = false;  // the check pass, which the main pass reads again
  bool treeWhole_ = true;  // no page command failed, every file written
  std::string writeError_;  // why the first file of the tree was not written
  uint8_t lastLun_ = 0;
  std::string dieLog_;
  std::optional<SortDriveLimits> limits_;
  // Indexed by channel and then bank, while the error counts and verdicts below go by bank and
  // then channel. The bank must be tested against kTableBanks before each use.
  uint32_t dieFactoryBB_[4][kTableBanks] = {}, dieTotalBB_[4][kTableBanks] = {};
  uint32_t dieErrors_[kTableBanks][4][kErrorTypes] = {};
  uint16_t errorTypeCounts_[kErrorTypes] = {};
  Verdict verdicts_[kTableBanks][4] = {};
};

}  // namespace

// The return value is true only for a read-out that was not stopped and whose tree is whole. What
// was gathered up to a failure stays in out, including the reasons in notWhole and noSerialWhy.
bool ShowSortingResult(uint8_t port, bool interactive, RdtReadout& out, RdtReadControl& control) {
  SortingReader reader(port, interactive, out, control);
  return reader.Run();
}

void InstallSortingResultReader() {
  SetRdtResultReader([](int port, RdtReadout& out, RdtReadControl& control) {
    // Tested before the cast, because narrowing to eight bits would turn port 256 into port 0. A
    // port out of range leaves the read-out untouched.
    if (port < 0 || port > 127) return false;
    return ShowSortingResult(static_cast<uint8_t>(port), true, out, control);
  });
}
