/*
 * Turns a run's drive list into a small text file and back, and at the next start compares that
 * list with the rows found in the daily logs. KeepNumberedRun writes the file through
 * NumberedRunText; TellDrivesWithoutRows reads it through ReadNumberedRun, removes it, then has
 * DrivesWithoutRows collect the log rows and match them drive by drive. Nothing is held in memory
 * between these calls: the file alone carries the state.
 */
#include "run/production/RunJournal.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "run/production/RunResultFiles.h"

namespace fs = std::filesystem;

namespace {

// ReadNumberedRun demands exactly this first line, so after a change of the text a file already on
// disk would be removed as holding no run.
constexpr const char* kHead = "# The drives a run numbered; removed once its daily log holds their rows";

// An absent key and an empty value both give an empty string, so callers test for the key first.
std::string ValueAfter(const std::string& line, const std::string& key) {
  return line.rfind(key, 0) == 0 ? line.substr(key.size()) : std::string();
}

// Tabs, line ends and NULs never stand in a value: a row could not hold it.
bool PlainValue(const std::string& value) { return value.find_first_of(std::string("\t\r\n\0", 4)) == std::string::npos; }

// Empty fields between tabs are kept, so "3\t\t\tkept" gives four fields, but an empty one after
// the last tab is lost.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream row(line);
  for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
  return fields;
}

// A daily log, or the lines a killed save of one left beside it:
// "YYYYMMDD_..." ending in ".txt".
bool DailyLogLike(const std::string& name) {
  // 13 is the shortest possible name: eight digits, the underscore and ".txt".
  if (name.size() < 13 || name[8] != '_' || !name.ends_with(".txt")) return false;
  return std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A row's port (1-based, as rows write them), serial number and WWN.
struct RowIdentity {
  int port = 0;
  std::string serial, wwn;
};

// The rows that carry the run's START, in the logs written since `since`
// (whatever day their names give: a run goes on the log chosen when the
// program started).
std::vector<RowIdentity> RowsOfTheRun(const NumberedRun& run, fs::file_time_type since) {
  std::vector<RowIdentity> rows;
  std::error_code ec;
  // A folder that cannot be opened gives no entries and so no rows; every drive of the run then
  // counts as lacking one.
  for (const auto& entry : fs::directory_iterator(run.logFolder, ec)) {
    std::error_code timeError;
    // A failed last_write_time returns the earliest time, which is not below a `since` of that
    // same value; the error test catches that case.
    if (!DailyLogLike(entry.path().filename().string()) || entry.last_write_time(timeError) < since || timeError)
      continue;
    std::string text;
    if (platform::ReadWholeFile(entry.path(), text, nullptr, kDailyLogReadLimit) != platform::ReadStatus::Ok) continue;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> fields = Fields(line);
      // Counted from 0, field 1 is the port, 2 the START stamp and 4 the serial number. The stamp
      // must match to the character; the port "000003" is read as 3.
      if (fields.size() > 4 && fields[2] == run.start)
        rows.push_back({std::atoi(fields[1].c_str()), fields[4], fields.size() > 5 ? fields[5] : std::string()});
    }
  }
  return rows;
}

// Port 2 of the run matches a row of port 3. After that one equal identity is enough, and an empty
// serial number or WWN never counts as equal.
bool RowIsTheDrives(const RowIdentity& row, const NumberedDrive& d) {
  if (row.port != d.port + 1) return false;
  if (d.identityMayChange || (d.serial.empty() && d.wwn.empty())) return true;
  return (!d.serial.empty() && row.serial == d.serial) || (!d.wwn.empty() && row.wwn == d.wwn);
}

}  // namespace

fs::path NumberedRunFile() { return platform::ProgramFolder() / "peltrix.run"; }

// The drive on port 2 becomes "drive=3\tSN1\tW1\tgiven". A serial number or WWN that would break
// the line is written empty, and with both empty the drive is told by its port alone.
std::string NumberedRunText(const NumberedRun& run) {
  std::string text = std::string(kHead) + "\n";
  text += "start=" + run.start + "\n";
  text += "log=" + run.logFolder.string() + "\n";
  if (!run.programFolder.empty() && PlainValue(run.programFolder.string()))
    text += "program=" + run.programFolder.string() + "\n";
  for (const NumberedDrive& d : run.drives)
    text += FormatText("drive=%d\t", d.port + 1) + (PlainValue(d.serial) ? d.serial : "") + "\t" +
            (PlainValue(d.wwn) ? d.wwn : "") + (d.identityMayChange ? "\tkept" : "\tgiven") + "\n";
  return text;
}

// Lines with an unknown key are skipped, while a bad head, port, stamp or an empty log folder
// rejects the whole text.
std::optional<NumberedRun> ReadNumberedRun(const std::string& text) {
  NumberedRun run;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHead) return std::nullopt;
  while (std::getline(in, line)) {
    if (line.rfind("start=", 0) == 0) run.start = ValueAfter(line, "start=");
    else if (line.rfind("log=", 0) == 0) run.logFolder = ValueAfter(line, "log=");
    else if (line.rfind("program=", 0) == 0) run.programFolder = ValueAfter(line, "program=");
    else if (line.rfind("drive=", 0) == 0) {
      const std::vector<std::string> fields = Fields(ValueAfter(line, "drive="));
      // atoi gives 0 for text that is no number, which the port check below then refuses.
      const int port = fields.empty() ? 0 : std::atoi(fields[0].c_str());
      if (port < 1) return std::nullopt;
      // An earlier version's line says nothing of it: told by its port, as it was.
      run.drives.push_back({port - 1, fields.size() > 1 ? fields[1] : "", fields.size() > 2 ? fields[2] : "",
                            fields.size() < 4 || fields[3] != "given"});
    }
  }
  // 19 is the length of "YYYY/MM/DD hh:mm:ss".
  if (run.start.size() != 19 || run.logFolder.empty()) return std::nullopt;
  return run;
}

fs::path LogFolderNow(const NumberedRun& run) {
  if (run.programFolder.empty()) return run.logFolder;
  // Compared as text, without resolving links: logs in /a/st/Log of a program kept in /a/st give
  // "Log", which is then looked for under the present program folder.
  const fs::path inside = run.logFolder.lexically_normal().lexically_relative(run.programFolder.lexically_normal());
  // An empty result means the paths share no base, and a leading ".." means the logs lie outside
  // the program folder; both stay where they were. The empty test must come first, as begin() is
  // dereferenced next.
  if (inside.empty() || *inside.begin() == ".." || inside.is_absolute()) return run.logFolder;
  return platform::ProgramFolder() / inside;
}

platform::WriteResult KeepNumberedRun(const NumberedRun& run) {
  NumberedRun kept = run;
  if (kept.programFolder.empty()) kept.programFolder = platform::ProgramFolder();
  const platform::WriteResult written = platform::WriteFileAtomically(NumberedRunFile(), NumberedRunText(kept));
  if (!written) MptDbgPrint("######### - The drives this run numbered are not kept: %s\n", written.error.c_str());
  return written;
}

std::string KeepNumberedRunForStart(const NumberedRun& run) {
  const platform::WriteResult kept = KeepNumberedRun(run);
  if (kept) return {};
  return "START refused: the drives this run would number could not be kept until its daily log holds them, so "
         "no drive was started.\n" + kept.error + ".";
}

// A file that is already gone is no error here, so this may be called when nothing was kept.
void ForgetNumberedRun() {
  std::error_code ec;
  fs::remove(NumberedRunFile(), ec);
  if (ec) MptDbgPrint("######### - %s not removed: %s\n", NumberedRunFile().c_str(), ec.message().c_str());
}

std::vector<NumberedDrive> DrivesWithoutRows(const NumberedRun& run, fs::file_time_type since) {
  const std::vector<RowIdentity> rows = RowsOfTheRun(run, since);
  std::vector<NumberedDrive> lacking;
  for (const NumberedDrive& d : run.drives)
    if (std::none_of(rows.begin(), rows.end(), [&d](const RowIdentity& row) { return RowIsTheDrives(row, d); }))
      lacking.push_back(d);
  return lacking;
}

std::optional<platform::Notice> TellDrivesWithoutRows() {
  std::string text, error;
  const fs::path file = NumberedRunFile();
  const platform::ReadStatus read = platform::ReadWholeFile(file, text, &error, kDailyLogReadLimit);
  if (read == platform::ReadStatus::Missing) return std::nullopt;
  // The file stays in place, so the next start tries it again.
  if (read != platform::ReadStatus::Ok) {
    MptDbgPrint("######### - %s cannot be read: %s\n", file.c_str(), error.c_str());
    return std::nullopt;
  }
  std::error_code ec;
  // Kept before the drives started: every row of theirs was written later
  // (a day's slack for a log folder on a share whose clock differs).
  const fs::file_time_type kept = fs::last_write_time(file, ec) - std::chrono::hours(24);
  std::optional<NumberedRun> run = ReadNumberedRun(text);
  // Removed only after its text and time were taken, and whatever the search finds, so a run is
  // reported at most once.
  ForgetNumberedRun();
  if (!run) {
    MptDbgPrint("######### - %s holds no run: removed\n", file.c_str());
    return std::nullopt;
  }
  // Must precede the search, which looks in run->logFolder.
  run->logFolder = LogFolderNow(*run);
  // Without the file's time every log is searched, so that no row is missed.
  const std::vector<NumberedDrive> lacking = DrivesWithoutRows(*run, ec ? fs::file_time_type::min() : kept);
  if (lacking.empty()) return std::nullopt;
  std::string named;
  for (const NumberedDrive& d : lacking)
    named += (named.empty() ? "" : ", ") + (d.serial.empty() ? std::string("a drive without a serial number") : d.serial) +
             FormatText(" (port %d)", d.port + 1);
  const std::string sentence =
      "The run started " + run->start + " ended before its daily log held every drive it numbered (the program or "
      "the machine was stopped, or the log could not be written). " + (lacking.size() == 1 ? "This drive has" : "These drives have") +
      " no row in the daily logs of " + platform::Quoted(run->logFolder) + ": " + named +
      ".\nTheir serial numbers were handed out and are not handed out again; their results are not known.";
  MptDbgPrint("######### - %s\n", sentence.c_str());
  return platform::Notice{platform::MessageKind::Warning, "Warning", sentence};
}
