/*
 * Creates the Sorting_Log folder tree of a drive's read-out and supplies the names, heads and
 * lines of its files. MakeReportFolders makes the drive folder, puts the marker in it before any
 * sub-folder and stops at the first step that fails. ReportFile objects then collect their text in
 * memory and write it when closed. SealReportTrees comes last: it flushes the file system and only
 * then removes the markers, so the report files must be closed before it runs. Serial numbers and
 * NAND index texts pass through Safe before they become part of a name.
 */
#include "results/SortingReportTree.h"

#include <algorithm>
#include <cstdarg>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"
#include "results/SortingLogTexts.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace results {

namespace {

std::string Safe(const std::string& text) { return platform::SafeFileNamePart(text); }

// The stored text as it is: empty until the NAND index window's first OK
// (which stores "xx" for an empty edit itself).
std::string NandIndexText(const std::string& text) { return text.empty() ? std::string() : Safe(text); }

// Makes the folder unless it exists, never through a link or in a folder
// another user could choose (platform::MakeWriteFolder). Empty when the
// report may be written into it, else why not.
std::string MakeFolder(const std::string& path) {
  // A refusal is already a full sentence and is passed on as it is; a failure is only the reason,
  // so the path is put before it. Callers test for a non-empty result.
  const platform::MadeFolder made = platform::MakeWriteFolder(path, false);
  if (!made.refusal.empty()) return made.refusal;
  if (!made.failure.empty()) return "Cannot create " + platform::Quoted(path) + " (" + made.failure + ")";
  return {};
}

// Uses WriteFileAtomically where the reports use WriteFileUnflushed: the marker has to be on disk
// ahead of them, or a crash could leave a partial tree that looks finished. `driveFolder` must end
// with '/', as the name is simply appended.
platform::WriteResult MakeIncompleteMarker(const std::string& driveFolder) {
  return platform::WriteFileAtomically(
      driveFolder + kIncompleteMarkerName,
      std::string_view("This report tree is not complete: its read-out did not end whole.\r\n"));
}

// Step 2 logs "create dir Fail(02) !!". The `error` text stays empty here, which tells this kind
// of failure from one made by Refused.
FolderFailure Failure(int step, std::string message) {
  return {step, std::move(message), FormatText("create dir Fail(%02d) !!\n", step), {}};
}

// A folder or the marker that was refused, with its reason: told in the
// "Error" box alone, whoever reads the tree (Save All, the detail window).
FolderFailure Refused(int step, const std::string& driveFolder, const std::string& reason) {
  // Goes through Failure for the log line but leaves `message` empty, so just one of the two
  // operator texts is filled.
  FolderFailure failure = Failure(step, {});
  failure.error = TreeNotWrittenText(driveFolder, reason);
  return failure;
}

}  // namespace

// For 3 July, 14:05:09, port index 0 the name starts "0703_140509_Port01"; the year is not part of
// it.
std::string PerDriveFolderName(const DriveFolderName& n) {
  const platform::LocalTime& t = n.time;
  std::string name =
      FormatText("%02d%02d_%02d%02d%02d_Port%02d", t.month, t.day, t.hour, t.minute, t.second, n.port + 1);
  // `withNandIndex` is tested first and then always prints the serial number; `skipSerial` counts
  // only without it.
  if (n.withNandIndex) {
    // The index texts go in as channels 0, 2, 1, 3, not in array order. An empty one still leaves
    // its underscore, so the number of separators stays the same.
    AppendFormat(name, "_%s_%s_%s_%s_%s", Safe(n.serial).c_str(), NandIndexText(n.nandIndex[0]).c_str(),
                 NandIndexText(n.nandIndex[2]).c_str(), NandIndexText(n.nandIndex[1]).c_str(),
                 NandIndexText(n.nandIndex[3]).c_str());
  } else if (!n.skipSerial) {
    AppendFormat(name, "_%s", Safe(n.serial).c_str());
  }
  return name;
}

std::string TreeNotWrittenText(const std::string& driveFolder, const std::string& reason) {
  return "The report in " + platform::Quoted(driveFolder) + " could not be written whole.\n" + reason;
}

// The page is printed in decimal and the block in hex: block 31 reads "0x1F".
std::string PassedOverLine(int uiChannel, int uiBank, int lun, unsigned page, unsigned block, PassedOverStep step) {
  const char* what = step == PassedOverStep::StatusRead ? "the status of page" : "page";
  return FormatText("CH%d BK%d LUN %d: %s %u of block 0x%X could not be read.", uiChannel, uiBank, lun, what, page,
                    block);
}

// Shows at most eight lines: ten entries give eight and "... and 2 more.", exactly eight give no
// closing line. An empty list gives an empty text, so the result can be appended without a test.
std::string MissingLines(const std::vector<std::string>& missing) {
  constexpr size_t kShown = 8;
  std::string text;
  for (size_t i = 0; i < std::min(missing.size(), kShown); ++i) text += "\n" + missing[i];
  if (missing.size() > kShown) text += FormatText("\n... and %zu more.", missing.size() - kShown);
  return text;
}

std::string SaveAllNotWholeText(int port, const std::string& driveFolder, const std::vector<std::string>& missing) {
  const std::string where = driveFolder.empty() ? FormatText("port %d left no report", port + 1)
                                                : "the report in " + platform::Quoted(driveFolder) +
                                                      " holds only what was read";
  return std::string(kNotCompleteText) + ": " + where + "." + MissingLines(missing);
}

// The step numbers in the log are 0 for Sorting_Log, 1 for the drive folder and its marker, 2 for
// the path length, 3 for Raw_Data and 4 to 11 for the sub-folders in table order.
FolderOutcome MakeReportFolders(const std::filesystem::path& programFolder, const DriveFolderName& name,
                                bool rawData) {
  FolderOutcome out;
  ReportFolders& f = out.folders;
  const std::string root = (programFolder / "Sorting_Log").string() + "/";
  // Set before the folder exists because the failure texts name it; a filled `drive` is therefore
  // no sign that the folder was made.
  f.drive = root + PerDriveFolderName(name) + "/";
  // The comma expression stores the failure and then returns `out`, so the caller also gets the
  // folders filled in so far.
  if (const std::string why = MakeFolder(root); !why.empty())
    return out.failure = Refused(0, f.drive, why), out;
  if (const std::string why = MakeFolder(f.drive); !why.empty())
    return out.failure = Refused(1, f.drive, why), out;
  // A tree without its marker could pass for whole: none is written then.
  if (const platform::WriteResult marked = MakeIncompleteMarker(f.drive); !marked) {
    MptDbgPrint("Marker not written: %s\n", marked.error.c_str());
    // With an error code the removal does not throw, and its own failure is dropped: the operator
    // is told why the marker failed, which is the cause.
    std::error_code ec;
    std::filesystem::remove(f.drive, ec);  // only when it is still empty
    return out.failure = Refused(1, f.drive, marked.error), out;
  }
  // The length is tested once the folder is there: a long path leaves it behind.
  out.drivePathLength = f.drive.size();
  MptDbgPrint("Pathlength = %zu \n", out.drivePathLength);
  // The length includes the closing '/': 200 characters pass, 201 fail. The names of sub-folders
  // and files are not counted in.
  if (out.drivePathLength > kMaxReportPathLength) return out.failure = Failure(2, "Path length too long!"), out;
  // Filled in even when `rawData` is false and the folder is not made, so test the flag and not
  // this path.
  f.rawData = f.drive + "Raw_Data/";
  if (rawData) {
    if (const std::string why = MakeFolder(f.rawData); !why.empty())
      return out.failure = Refused(3, f.drive, why), out;
  }
  struct Step {
    std::string* folder;
    std::string path;
  };
  // ReportFolders has no field for these two parents, so their paths land in local strings. They
  // still need entries in the table, ahead of their children, because each step makes one folder.
  const std::string ok = f.drive + "Sorting_OK/", ng = f.drive + "Sorting_NG/";
  std::string okFolder, ngFolder;
  const Step steps[] = {
      {&f.eccInfo, f.drive + "ECC_INFO/"},
      {&f.allBadBlock, f.drive + "All_BadBlock/"},
      {&okFolder, ok},
      {&f.factoryOk, ok + "Factory_OK/"},
      {&f.sortingLogOk, ok + "SortingLog_OK/"},
      {&ngFolder, ng},
      {&f.factoryNg, ng + "Factory_NG/"},
      {&f.sortingLogNg, ng + "SortingLog_NG/"},
  };
  // Counts along with the table: an entry put in the middle shifts the step numbers logged for
  // those after it. A path is stored only once its folder is made, so a field still empty means
  // its step was not reached.
  int step = 4;
  for (const Step& s : steps) {
    if (const std::string why = MakeFolder(s.path); !why.empty())
      return out.failure = Refused(step, f.drive, why), out;
    *s.folder = s.path;
    ++step;
  }
  return out;
}

platform::WriteResult SealReportTrees(const std::vector<std::string>& driveFolders) {
  // Nothing to seal counts as success; the test also keeps front() below from being called on an
  // empty list.
  if (driveFolders.empty()) return {true, {}};
  // The trees all lie under Sorting_Log beside the program: one file system.
  if (platform::WriteResult flushed = platform::FlushFileSystemOf(driveFolders.front()); !flushed) {
    MptDbgPrint("Report trees not flushed: %s\n", flushed.error.c_str());
    return flushed;
  }
  // Reached only after the flush has succeeded. Were a marker removed earlier, a power cut could
  // leave a tree without its marker whose files never reached the disk.
  for (const std::string& folder : driveFolders) {
    std::error_code ec;
    std::filesystem::remove(folder + kIncompleteMarkerName, ec);
    platform::FlushFolder(folder);
  }
  return {true, {}};
}

// The path is not touched until Close, which writes the file even if no text was added. A
// default-constructed object is closed from the start: it ignores writes and its Close returns
// true.
ReportFile::ReportFile(std::filesystem::path path, FailureSink onFailure)
    : path_(std::move(path)), onFailure_(std::move(onFailure)), open_(true) {}

// Assignment can be reused because the members' default values stand first: `open_` is false, so
// the Close inside it does nothing.
ReportFile::ReportFile(ReportFile&& other) noexcept { *this = std::move(other); }

ReportFile& ReportFile::operator=(ReportFile&& other) noexcept {
  if (this != &other) {
    // Writes out the file this object held so far; its text would otherwise be overwritten and
    // lost.
    Close();
    path_ = std::move(other.path_);
    text_ = std::move(other.text_);
    onFailure_ = std::move(other.onFailure_);
    open_ = other.open_;
    // Only one of the two objects may write the file: with the source closed, its destructor does
    // nothing.
    other.open_ = false;
  }
  return *this;
}

// The result of Close is dropped here, so a failure is told only through the log and the sink.
// What the sink refers to must outlive this object, and the sink must not throw: an exception
// leaving a destructor ends the program.
ReportFile::~ReportFile() { Close(); }

void ReportFile::Write(std::string_view text) {
  if (open_) text_.append(text);
}

void ReportFile::Printf(const char* format, ...) {
  if (!open_) return;
  va_list args;
  va_start(args, format);
  text_ += FormatTextV(format, args);
  va_end(args);
}

// `open_` is cleared before the write, so a failed file is neither tried again nor reported twice.
// A second Close returns true whatever the first one gave; keep the first result if it matters.
bool ReportFile::Close() {
  if (!open_) return true;
  open_ = false;
  const platform::WriteResult written = platform::WriteFileUnflushed(path_, std::string_view(text_));
  text_.clear();
  text_.shrink_to_fit();
  if (written) return true;
  MptDbgPrint("Report file %s not written: %s\n", path_.string().c_str(), written.error.c_str());
  if (onFailure_) onFailure_(path_.string(), written.error);
  return false;
}

// Has no sink as ReportFile has: besides the log line, the returned result is the only word of a
// failure, so the caller must look at it.
platform::WriteResult SaveRawFile(const std::string& name, std::span<const uint8_t> bytes) {
  platform::WriteResult written = platform::WriteFileUnflushed(name, bytes);
  if (!written) MptDbgPrint("Raw file %s not written: %s\n", name.c_str(), written.error.c_str());
  return written;
}

std::string TotalResultName(const std::string& serial) { return Safe(serial) + "_TotalResult.ms1"; }
std::string RdtBadResultName(const std::string& serial) { return Safe(serial) + "_RDTBad_Result.ms1"; }
std::string TotalBadInfoName(const std::string& serial) { return Safe(serial) + "_TotalBadInfo.ms1"; }
// Carries no serial number, unlike the two names below; bank, die and channel alone tell the files
// apart: "AllBB_BK1(L0)CH2.ms0".
std::string AllBadBlockFileName(int uiBank, int lun, int uiChannel) {
  return FormatText("AllBB_BK%01d(L%d)CH%01d.ms0", uiBank, lun, uiChannel);
}
std::string FactoryFileName(const std::string& serial, int uiBank, int lun, int uiChannel) {
  return FormatText("%s_F_Bk%01d(%01d)Ch%01d.ms0", Safe(serial).c_str(), uiBank, lun, uiChannel);
}
std::string SortingLogFileName(const std::string& serial, int uiBank, int lun, int uiChannel) {
  return FormatText("%s_S_BK%01d(%01d)CH%01d.ms1", Safe(serial).c_str(), uiBank, lun, uiChannel);
}

namespace {
std::string GeometryHead(const ReportGeometry& g) {
  return FormatText("TOTAL CH: %d, TOTAL BK: %d,", g.channels, g.banks) +
         FormatText(" %d LUN, TOTAL BLK: %u, EXTEND BLK: %u\r\n", g.diesPerCe, g.totalBlocks, g.extendedBlocks);
}
}  // namespace

// Unit 0x10 with blocks 0x12 and 0x1F ends in "unit:0x0010  block:0x0012,0x001f"; the first block
// takes the pattern without a comma. An empty list leaves the line ending at "block:".
std::string BlockListLine(int uiBank, int uiChannel, int lun, uint32_t unit, const std::vector<uint32_t>& blocks) {
  // A line a bad block unit: their formats are parsed once.
  static const TextPattern head("Bank:%d Ch:%d LUN:%d\tunit:0x%04x  block:"), first("0x%04x"), next(",0x%04x");
  std::string line = head(uiBank, uiChannel, lun, unit);
  for (size_t i = 0; i < blocks.size(); ++i) (i ? next : first).AppendTo(line, {blocks[i]});
  return line + "\r\n";
}

std::string AllBadHead(const ReportGeometry& g) {
  return GeometryHead(g) + "====================All Bad====================\r\n";
}
std::string FactoryBadHead(const ReportGeometry& g) {
  return GeometryHead(g) + "====================Factory Bad====================\r\n";
}

std::string TotalResultHead(const ReportGeometry& g) {
  return TotalResultHeadAround(FormatText(
      "Total CH:%2d, Total BK:%2d, %d LUN, Total BLKs(+Extend):%5u, ExtendBLKs:%3u\r\n", g.channels, g.banks,
      g.diesPerCe, g.totalBlocks, g.extendedBlocks));
}

// The rule follows `geometryLine` directly, so that line must bring its own CR LF, as the one from
// TotalResultHead does.
std::string TotalResultHeadAround(std::string_view geometryLine) {
  const std::string rule(74, '=');
  std::string head = kErrorCodeLegend;
  head += rule + "\r\n\r";
  head += geometryLine;
  head += rule + "\r\n\r\n";
  head +=
      "Result\tCH\tBK\tFactory Bad\t  Total Bad  \tECC(TH)\t  ECC\tPgm\tErase\tEmpty\tNot Empty\tNDATA PATH\t"
      "PROGRAM DMA TIMEOUT\tREAD NAND TIMEOUT\tREAD DMA DATA TIMEOUT\tProgram\tError Code\t\r\n";
  head += std::string(217, '-') + "\r\n";
  return head;
}

const char* const kRdtBadResultHead =
    "====RDT Bad====\r\nBank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page, \t  time, Action, ECC "
    "Information,  ErrLoop , ReadLoop , thermal\r\n";
const char* const kTotalBadInfoHead = "Bk, Ch , LUN    Total    Erase  Pro   ECC   Fac   P0    P1    P2    P3\r\n";
const char* const kTproTimeHead = "ch, bank(die)\t  tProg_SLC    tProg  tErase_SLC   tErase\ttRead_SLC\ttRead\r\n\n";

std::string CapacitySettingText() {
  int pages = AP_Flash.wBlockPages;
  // In pure SLC mode the page count is divided by 4 for NAND type 3 and by 3 for any other type:
  // 1152 becomes 288 or 384. Integer division drops a remainder. Only the printed number changes;
  // AP_Flash keeps its value.
  if (AP_INIState.bEnPureSLC) pages /= AP_Flash.bNandType == 3 ? 4 : 3;
  std::string t = "[AP_INIState]\n";
  AppendFormat(t, "wPagesNum=%d\n", pages);
  AppendFormat(t, "fIDEMACapacity=%f\n", static_cast<double>(AP_INIState.fIDEMACapacity));
  AppendFormat(t, "bDieNumCount=%d\n", AP_INIState.bDieNumCount);
  AppendFormat(t, "bPageRaid=%d\n", AP_INIState.bPageRaid);
  AppendFormat(t, "bEnVirtualDieRaid=%d\n", AP_INIState.bEnVirtualDieRaid);
  AppendFormat(t, "bVDNUM=%d\n", AP_INIState.bVDNUM);
  AppendFormat(t, "blastBadRation=%d\n", AP_INIState.blastBadRation);
  AppendFormat(t, "wFW_BLKQnty=%d\n", AP_INIState.wFW_BLKQnty);
  AppendFormat(t, "wHSPDC_BLKQnty=%d\n", AP_INIState.wHSPDC_BLKQnty);
  AppendFormat(t, "bMergeBUNUM=%d\n", AP_INIState.bMergeBUNUM);
  t += "[AP_FlashSet]\n";
  AppendFormat(t, "wPageSize=%d\n", AP_Flash.wPageSize);
  AppendFormat(t, "ucDiePerCE=%d\n", AP_Flash.ucDiePerCE);
  AppendFormat(t, "ucPlanes=%d\n", AP_Flash.ucPlanes);
  AppendFormat(t, "wBlocks=%d\n", AP_Flash.wBlocks);
  return t;
}

}  // namespace results
