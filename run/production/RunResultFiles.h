#pragma once
// The files a production run leaves after its join: one line per drive in
// the daily result log (a new numbered file once one has reached its size
// limit), result.ini for an outside program, an empty PASS or FAIL marker
// per drive (none for a drive the station stopped unjudged), and an error
// report for drives that failed the flash module, flash interface, preformat
// or download items. Every file is written whole
// to a temporary file and renamed into place; marker and error names never
// overwrite an earlier file. Plain text with CR LF line ends.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "platform/LocalTime.h"
#include "platform/Notice.h"

inline constexpr int32_t kResultLogSizeLimit = 83000;
// A daily log and a killed save's text of one are read whole at start. A
// log is rotated at kResultLogSizeLimit and a run adds a line per port, so
// a real one stays far below this; a larger file is no save's and is left
// where it is.
inline constexpr uint64_t kDailyLogReadLimit = 1024 * 1024;

// A column of the test list: the test-item row its entry names and that
// row's log tag (ending in a TAB), in list order.
struct ResultItemColumn {
  int row = 0;
  std::string logTag;
};

struct ResultRowText {
  std::string code;  // three letters, empty for row 0
  std::string name;  // item name, empty for pure failure codes
};

struct RunResultOptions {
  bool enPPID = false;
  bool enFlashPNnID = false;
  bool enOutputAutoMPResult = false;
  bool enTessaryLogResult = false;
  std::string flashFullName;
  std::array<uint8_t, 6> flashId{};
  size_t pageBytes = 0;  // sectors per page x 512 of the selected part
};

struct RunResultInput {
  std::filesystem::path logFolder;  // names are appended to it
  std::filesystem::path resultIni;  // program folder / "result.ini"
  std::string dailyLogBase;         // log folder + "YYYYMMDD"; "_%03d.txt" follows
  int32_t logIndex = 0;
  std::string runStartTime;  // "%04d/%02d/%02d %02d:%02d:%02d\t" of the START press
  platform::LocalTime end;   // taken once, right after the join
  uint32_t totalCount = 0;
  int32_t portConnectedNum = 0;
  std::vector<ResultItemColumn> columns;
  std::function<ResultRowText(int row)> rowText;
  // The error-log slot (2,048 bytes) of a port and test-item row, or null.
  std::function<const uint8_t*(int port, int row)> errorSlot;
  RunResultOptions options;
  std::vector<int> ports;  // the ports that took part, ascending
};

struct RunResultOutcome {
  bool logWritten = false;  // false: nothing else was written either
  bool allWritten = false;  // the daily log and every marker, error file and result.ini
  std::filesystem::path dailyLog;
  int32_t logIndex = 0;  // the index the next run starts from
  std::vector<std::filesystem::path> markers, errorFiles;
  // "Cannot write <file> (<step>: <reason>)" for each file not written.
  std::vector<std::string> unwritten;
};

std::filesystem::path DailyLogName(const std::string& base, int32_t index);
// START's look before it numbers a drive: a file made in `logFolder` (the
// log is written beside itself and renamed into place), the daily logs'
// lock taken as the run's write takes it and let go, and the day's log
// (`dailyLogBase`, from `logIndex` on, a full one passed as the write
// passes it) read as the write reads it. Why the run could not write its
// rows there, with the mend; empty when it could. Without a base, the
// log is not looked at.
std::string DailyLogRefusal(const std::filesystem::path& logFolder, const std::string& dailyLogBase, int32_t logIndex);

// "  No.\t Port.\t ..." with one tag per column, ending in CR LF.
std::string ResultLogHeader(const RunResultOptions& options, const std::vector<ResultItemColumn>& columns);

// The text of a drive's final state in the result column: "Pass", "----",
// and for the states the item-state texts do not cover their own words.
std::string FinalStateText(int32_t executeStatus);
// Whether a drive's marker reads PASS: only a passed drive (or one handed
// on to its sorting firmware) does.
bool DrivePassed(int32_t executeStatus);

// Writes the run's files. Ports' records are read from `records` (indexed
// by port); a killed item still marked running becomes "not run" and the
// drive's failing item. An error file may refine nFailItem. Boxes: the
// daily log's open failure ("[0]Fail to open/create log file!", then the
// file, the reason and the files the run therefore does not write), or, at
// the end, one box naming every other file not written and why.
RunResultOutcome WriteRunResultFiles(const RunResultInput& in, PortDevInfo_t* records);

// A daily log's save that a kill ended before its rename leaves the log's
// new text in its temporary file (".NAME.tmpXXXXXX" beside the log). At
// start, before the stale temporary files go: when the log is the beginning
// of that text and the rest ends with a whole line, the lines it lacks are
// added to it; else the text is kept beside the log as
// "NAME_unsaved-lines.txt", and the temporary file goes. One that holds
// nothing the log lacks goes untold. One larger than kDailyLogReadLimit, one
// that cannot be read, and one whose lines could not be kept stay where they
// are, named in `spare`. Each is logged; the operator is told of them all in
// one box (DailyLogLeftoversNotice).
struct DailyLogLeftovers {
  // What became of each one told, a sentence each that names its files.
  std::vector<std::string> added, keptBeside, left;
  size_t untold = 0;  // held nothing their logs lack, and went
  std::vector<std::filesystem::path> folders;  // where those told were found
  std::vector<std::filesystem::path> spare;
  // Those of another log folder, for one box.
  void Add(const DailyLogLeftovers& more);
};
DailyLogLeftovers KeepDailyLogLeftovers(const std::filesystem::path& logFolder);
// The same for the temporary files the start's sweep found in `logFolder`
// itself (platform::FindTemporaryFiles), so the folder is read once.
DailyLogLeftovers KeepDailyLogLeftovers(const std::filesystem::path& logFolder,
                                        const std::vector<std::filesystem::path>& temporaries);
// The one box: how many, where, and what became of each kind (the first
// few named, every one in the log); nothing when none is to be told.
std::optional<platform::Notice> DailyLogLeftoversNotice(const DailyLogLeftovers& found);

// An error file's text, or empty when the code has no report.
std::string ErrorReportText(int32_t errorCode, const uint8_t* slot, size_t pageBytes, int port, int32_t* failItem);

// The page bytes a failed table compare leaves in a download's log slot
// (from byte 2), eight to a line "%04X : %02X, %02X, ...". The slot holds
// 2,046 of them: a larger page is cut there, and the last line is the
// sentence that says so.
std::vector<std::string> SlotPageDump(const uint8_t* slot, size_t pageBytes);
