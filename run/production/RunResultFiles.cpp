#include "run/production/RunResultFiles.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "QVLib/procedures/GdpErrorLog.h"
#include "base/LockWait.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/FileLock.h"
#include "platform/LogFile.h"
#include "platform/TrustedPath.h"
#include "platform/Paths.h"
#include "platform/TestStops.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunExitStatus.h"
#include "run/production/RunController.h"
#include "run/production/TestItems.h"
#include "settings/Edition.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRowFlashModule = ROW_FLASH_MODULE, kRowFlashInterface = ROW_FLASH_INTERFACE, kRowPreformat = ROW_PREFORMAT,
              kRowDownload = ROW_DOWNLOAD;
constexpr size_t kSlotDataBytes = ITEM_LOG_SLOT_SIZE - 2;

bool EarlierEditionFiles() { return settings::CurrentEdition() == settings::Edition::Earlier; }

const char* ItemStateText(int32_t state) {
  const char* text = ItemStatusText(state);
  return text ? text : ItemStatusText(0);
}

std::string EndStamp(const platform::LocalTime& t) {
  return FormatText("%04d/%02d/%02d %02d:%02d:%02d\t", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// `stem` + `suffix`, or `stem` + "(k)" + `suffix` with the first k that no
// file of the folder holds yet.
fs::path FreeName(const fs::path& folder, const std::string& stem, const std::string& suffix) {
  std::error_code ec;
  fs::path path = folder / (stem + suffix);
  for (int k = 1; fs::exists(path, ec); ++k) path = folder / (stem + "(" + std::to_string(k) + ")" + suffix);
  return path;
}

// A port whose number was refused has none: its files' names leave the place empty.
std::string SnOf(const PortDevInfo_t& rec) { return platform::SafeInnerNamePart(FieldText(rec.sSN)); }

// A file the run could not write: logged, and named in the run's box.
void NoteUnwritten(RunResultOutcome& out, const std::string& error) {
  MptDbgPrint("######### - %s\n", error.c_str());
  out.unwritten.push_back(error);
  out.allWritten = false;
}

std::string Counted(size_t count, const char* what) {
  return FormatText("%zu %s%s", count, what, count == 1 ? "" : "s");
}

bool HasErrorReport(int32_t code) {
  return code == kRowFlashModule || code == kRowFlashInterface || code == kRowPreformat || code == kRowDownload;
}

// The files a run whose daily log failed leaves unwritten, as a sentence
// that follows the box's own words; empty when it would write no other.
std::string SkippedFilesText(const RunResultInput& in, const PortDevInfo_t* records) {
  std::vector<std::string> skipped;
  if (in.options.enOutputAutoMPResult) skipped.push_back("result.ini");
  if (in.options.enTessaryLogResult && !in.ports.empty()) skipped.push_back(Counted(in.ports.size(), "marker file"));
  const size_t reports = static_cast<size_t>(
      std::count_if(in.ports.begin(), in.ports.end(), [&](int port) { return HasErrorReport(records[port].nErrorCode); }));
  if (reports > 0) skipped.push_back(Counted(reports, "error file"));
  if (skipped.empty()) return {};
  std::string text = "\nSo the run's other result files were not written either: ";
  for (size_t i = 0; i < skipped.size(); ++i) text += (i ? ", " : "") + skipped[i];
  return text + ".";
}

std::string UnwrittenResultFilesText(const std::vector<std::string>& unwritten) {
  std::string text = "These result files of the run could not be written:";
  for (const std::string& error : unwritten) text += "\n" + error;
  return text;
}

struct DriveLine {
  int port = 0;
  std::string line;
  std::string resultIni;
  bool passed = false;
};

DriveLine BuildLine(const RunResultInput& in, int k, PortDevInfo_t& rec, int port) {
  const RunResultOptions& o = in.options;
  const int64_t offset = std::max<int64_t>(int64_t{in.totalCount} - in.portConnectedNum, 0);
  std::string line = FormatText("%06lld\t", static_cast<long long>(k + offset)) + FormatText("%06d\t", port + 1);
  line += in.runStartTime + EndStamp(in.end);
  line += std::string(FieldText(rec.sSN)) + "\t";
  if (o.enPPID) line += std::string(FieldText(rec.sPPID)) + "\t";
  line += std::string(FieldText(rec.sWWN)) + "\t";
  if (o.enFlashPNnID) {
    line += o.flashFullName.substr(0, 20) + "\t";
    const auto& id = o.flashId;
    line += FormatText(" 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X\t", id[0], id[1], id[2], id[3], id[4], id[5]);
  }
  int32_t failItem = rec.nFailItem;
  for (const ResultItemColumn& column : in.columns) {
    if (column.row < 0 || column.row >= ITEM_STATUS_COUNT) continue;
    if (rec.anItemStatus[column.row] == STATUS_RUNNING) {
      // Killed while this item ran: the files name the item.
      rec.anItemStatus[column.row] = 0;
      failItem = column.row;
    }
    line += std::string(ItemStateText(rec.anItemStatus[column.row])) + "\t";
  }
  // The panel of a drive its watchdog ended keeps showing the time-out.
  if (rec.nFailItem != ERROR_WATCHDOG_TIMEOUT) rec.nFailItem = failItem;
  DriveLine drive;
  drive.port = port;
  drive.passed = DrivePassed(rec.nExecuteStatus);
  const std::string path(FieldText(rec.sDevicePath));
  if (rec.nExecuteStatus == STATUS_FAIL) {
    const ResultRowText row = in.rowText ? in.rowText(failItem) : ResultRowText{};
    // The earlier edition writes the failed state as its number.
    line += (EarlierEditionFiles() ? "-1\t" : "Fail\t") + row.code + "\t";
    drive.resultIni = path + "=(" + row.code + ") " + row.name + " Fail\r\n";
  } else {
    const std::string result = FinalStateText(rec.nExecuteStatus) + "\t";
    line += result;
    drive.resultIni = path + "=" + result + "\r\n";
  }
  drive.line = line + "\r\n";
  return drive;
}

void WriteMarker(const RunResultInput& in, const PortDevInfo_t& rec, bool passed, RunResultOutcome& out) {
  const platform::LocalTime& t = in.end;
  const std::string stem = "MP_" + SnOf(rec) +
                           FormatText("_%04d%02d%02d_%02d%02d%02d_", t.year, t.month, t.day, t.hour, t.minute, t.second) +
                           (passed ? "PASS" : "FAIL");
  const fs::path path = FreeName(in.logFolder, stem, ".log");
  if (const auto written = platform::WriteLogFileAtomically(path, std::string_view{}); !written) {
    NoteUnwritten(out, written.error);
  } else {
    out.markers.push_back(path);
  }
}

void WriteErrorFile(const RunResultInput& in, PortDevInfo_t& rec, int port, RunResultOutcome& out) {
  const uint8_t* slot = in.errorSlot ? in.errorSlot(port, rec.nErrorCode) : nullptr;
  int32_t failItem = rec.nFailItem;
  const std::string text = ErrorReportText(rec.nErrorCode, slot, in.options.pageBytes, port, &failItem);
  rec.nFailItem = failItem;
  const platform::LocalTime& t = in.end;
  const std::string stem =
      FormatText("Error_%04d%02d%02d%02d%02d_%02d_", t.year, t.month, t.day, t.hour, t.minute, port + 1) + SnOf(rec);
  const fs::path path = FreeName(in.logFolder, stem, ".txt");
  if (const auto written = platform::WriteLogFileAtomically(path, text); !written) {
    NoteUnwritten(out, written.error);
  } else {
    out.errorFiles.push_back(path);
  }
}

// How long a run waits for another copy's write of the daily logs.
constexpr uint32_t kDailyLogLockWaitMs = 5000;

// The lock of the daily logs of `dailyLog`'s folder, "DailyLog.lock" in it,
// one for every day and index: a run holds it from its read of the log to
// the rename, so two copies of the program on one folder (peltrix.lock
// removed while one ran) each add their rows to what the other wrote.
platform::FileLock LockDailyLogs(const fs::path& dailyLog) {
  const fs::path logs = dailyLog.parent_path() / "DailyLog";
  return platform::FileLock::TakeRefusingLinks(logs, LoggedLockWait(logs, kDailyLogLockWaitMs));
}

// Why the run cannot write `named` (the daily log, quoted) under `lock`;
// empty when it can (held, or no folder to lock, which the write then names).
std::string DailyLogLockRefusal(const platform::FileLock& lock, const std::string& named) {
  switch (lock.GetState()) {
    case platform::FileLock::State::Held:
    case platform::FileLock::State::NothingToLock: return {};
    case platform::FileLock::State::Busy:
      return "Cannot write " + named + ": " +
             lock.HeldText({"a second copy on this folder, as it writes them", "the next START", kDailyLogLockWaitMs});
    case platform::FileLock::State::Failed: break;
  }
  return "Cannot write " + named + ": " + lock.Error();
}

// The daily log a run's rows go to from `index` on, read as the write
// reads it: one that has reached its limit is passed for the next.
struct DailyLogRead {
  int32_t index = 0;
  bool rotated = false;
  std::string text, error;
  platform::ReadStatus status = platform::ReadStatus::Unreadable;
};
DailyLogRead ReadDailyLog(const std::string& base, int32_t index) {
  DailyLogRead read;
  read.index = index;
  read.status = platform::ReadWholeFile(DailyLogName(base, index), read.text, &read.error);
  while (read.status == platform::ReadStatus::Ok && read.text.size() >= static_cast<size_t>(kResultLogSizeLimit)) {
    ++read.index;
    read.rotated = true;
    read.text.clear();
    read.status = platform::ReadWholeFile(DailyLogName(base, read.index), read.text, &read.error);
  }
  return read;
}

// What puts a daily log that cannot be read out of the run's way: one
// that is no file is moved aside (whatever it holds is kept), one of
// another user's given to the station's user.
std::string UnreadableLogMend(const fs::path& log) {
  struct stat st {};
  if (::lstat(log.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) {
    const fs::path aside = log.string() + ".moved";
    return "Move it aside, and the run writes the day's log anew, run:\nmv -nT " + platform::ShellQuoted(log) + " " +
           platform::ShellQuoted(aside) + "\n";
  }
  if (st.st_uid == ::geteuid() || ::geteuid() == 0) return {};
  return "Give it to this station's user, run (as root):\nchown " + platform::ShellQuoted(platform::StationUserName()) +
         " " + platform::ShellQuoted(log) + "\n";
}

}  // namespace

std::string DailyLogRefusal(const fs::path& logFolder, const std::string& dailyLogBase, int32_t logIndex) {
  const fs::path folder = logFolder / "DailyLog";
  const std::string named = "the daily logs in " + platform::Quoted(folder.parent_path());
  // The log is written beside itself and renamed into place.
  if (const std::optional<std::string> why = platform::FolderTakesNoFile(folder.parent_path()))
    return "Cannot write " + named + ": " + *why;
  // Let go at once: a run holds it only from its log's read to its rename.
  if (std::string refused = DailyLogLockRefusal(LockDailyLogs(folder), named); !refused.empty()) return refused;
  if (dailyLogBase.empty()) return {};
  const DailyLogRead read = ReadDailyLog(dailyLogBase, logIndex);
  if (read.status != platform::ReadStatus::Unreadable) return {};
  const fs::path log = DailyLogName(dailyLogBase, read.index);
  return "Cannot write the day's log: " + read.error + ".\n" + UnreadableLogMend(log);
}

namespace {

// "YYYYMMDD_NNN.txt", the index of three to five digits.
bool IsDailyLogName(std::string_view name) {
  constexpr std::string_view kSuffix = ".txt";
  if (name.size() < 16 || name.size() > 18 || !name.ends_with(kSuffix) || name[8] != '_') return false;
  for (size_t i = 0; i + kSuffix.size() < name.size(); ++i)
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

constexpr size_t kTemporaryTail = 10;  // ".tmp" and six characters
constexpr std::string_view kHeaderStart = "  No.\t";

struct Leftover {
  fs::path temporary, log;
};

// `path` is a temporary file of the atomic write.
std::optional<Leftover> DailyLogLeftoverOf(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string logName = name.substr(1, name.size() - 1 - kTemporaryTail);
  if (!IsDailyLogName(logName)) return std::nullopt;
  return Leftover{path, path.parent_path() / logName};
}

// The result lines of `text`, a new log's text: its header is none.
std::string_view WithoutHeader(std::string_view text) {
  if (kHeaderStart.starts_with(text)) return {};
  if (!text.starts_with(kHeaderStart)) return text;
  const size_t end = text.find("\r\n");
  return end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
}

// What became of one leftover, logged as it is found.
void Tell(std::vector<std::string>& kind, std::string sentence) {
  MptDbgPrint("######### - A daily log's save was ended: %s\n", sentence.c_str());
  kind.push_back(std::move(sentence));
}

// The result lines a leftover holds that its log lacks (none: nothing is
// lost), and why they cannot simply be added to the log (empty: they can).
struct LackedLines {
  std::string_view lines;
  std::string why;
};

LackedLines LinesTheLogLacks(std::string_view text, const fs::path& log) {
  std::string held, error;
  switch (platform::ReadWholeFile(log, held, &error, kDailyLogReadLimit)) {
    case platform::ReadStatus::Missing: return {WithoutHeader(text), {}};
    case platform::ReadStatus::Unreadable: return {WithoutHeader(text), error};
    case platform::ReadStatus::Ok: break;
  }
  if (held.starts_with(text)) return {};
  if (!text.starts_with(held)) return {text, "the log has changed since"};
  return {text.substr(held.size()), {}};
}

// The leftover's text as a file of its own beside the log; the temporary
// file stays when that fails.
void KeepBeside(const Leftover& left, const std::string& text, const std::string& why, DailyLogLeftovers& out) {
  const fs::path kept = FreeName(left.log.parent_path(), left.log.stem().string() + "_unsaved-lines", ".txt");
  const std::string lost =
      "it left result lines that " + platform::Quoted(left.log) + " lacks, which could not be added to it (" + why + ")";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Kept only where the log itself may be written: never in a folder
  // another user could choose.
  platform::WriteResult written{true, {}};
  if (std::optional<std::string> refused = platform::WriteFolderRefusal(left.log.parent_path()))
    written = {false, std::move(*refused)};
  else
    written = platform::WriteNewFileAtomically(kept, bytes);
  if (!written) {
    out.spare.push_back(left.temporary);
    Tell(out.left, lost + " nor kept (" + written.error + "), so its temporary file " + platform::Quoted(left.temporary) +
                       " is left as it is.");
    return;
  }
  std::error_code ec;
  fs::remove(left.temporary, ec);
  Tell(out.keptBeside, lost + "; the log as that run would have saved it is kept as " + platform::Quoted(kept) + ".");
}

void KeepLeftover(const Leftover& left, DailyLogLeftovers& out) {
  std::string text, error;
  if (platform::ReadWholeFile(left.temporary, text, &error, kDailyLogReadLimit) != platform::ReadStatus::Ok) {
    out.spare.push_back(left.temporary);
    Tell(out.left, "its temporary file cannot be read (" + error + ") and is left as it is.");
    return;
  }
  LackedLines lacked = LinesTheLogLacks(text, left.log);
  std::error_code ec;
  if (lacked.lines.empty()) {
    fs::remove(left.temporary, ec);  // the log holds all of it
    ++out.untold;
    return;
  }
  if (lacked.why.empty() && !lacked.lines.ends_with("\r\n")) lacked.why = "the last line is cut short";
  if (lacked.why.empty()) {
    const auto written = platform::WriteLogFileAtomically(left.log, text);
    if (written) {
      fs::remove(left.temporary, ec);
      const size_t lines = static_cast<size_t>(std::count(lacked.lines.begin(), lacked.lines.end(), '\n'));
      Tell(out.added, "the " + Counted(lines, "result line") +
                          (lines == 1 ? " it had not saved is now in " : " it had not saved are now in ") +
                          platform::Quoted(left.log) + ".");
      return;
    }
    lacked.why = written.error;
  }
  KeepBeside(left, text, lacked.why, out);
}

// The box names a few of each kind; the program's log, where it is on,
// every one.
std::string WhereAllAreNamed() {
  const fs::path log = DebugViewLogFile();
  if (log.empty())
    return "\nThe program's log is off ([RDSetting] DumpDBG=0), so no list names every one; those kept or left are "
           "in the folders above.";
  return "\nThe program's log " + platform::Quoted(log) + " names every one.";
}

// One kind of the box: how many, then the first few as they were logged.
std::string KindText(const std::vector<std::string>& sentences, const char* one, const char* many) {
  constexpr size_t kShown = 3;
  if (sentences.empty()) return {};
  std::string text = FormatText("\n%zu %s", sentences.size(), sentences.size() == 1 ? one : many);
  for (size_t i = 0; i < sentences.size() && i < kShown; ++i) text += (i ? "\n- " : ":\n- ") + sentences[i];
  if (sentences.size() > kShown) text += FormatText("\n- and %zu more.", sentences.size() - kShown);
  return text;
}

}  // namespace

void DailyLogLeftovers::Add(const DailyLogLeftovers& more) {
  for (auto [kind, from] : {std::pair{&added, &more.added}, {&keptBeside, &more.keptBeside}, {&left, &more.left}})
    kind->insert(kind->end(), from->begin(), from->end());
  untold += more.untold;
  folders.insert(folders.end(), more.folders.begin(), more.folders.end());
  spare.insert(spare.end(), more.spare.begin(), more.spare.end());
}

DailyLogLeftovers KeepDailyLogLeftovers(const fs::path& logFolder) {
  platform::SweepBudget unbounded({}, SIZE_MAX, std::chrono::hours(24 * 365));
  return KeepDailyLogLeftovers(logFolder, platform::FindTemporaryFiles({{logFolder, 0}}, unbounded).TopOf(0));
}

DailyLogLeftovers KeepDailyLogLeftovers(const fs::path& logFolder, const std::vector<fs::path>& temporaries) {
  DailyLogLeftovers out;
  std::vector<Leftover> found;
  for (const fs::path& path : temporaries)
    if (platform::IsStaleTemporaryFile(path))
      if (const auto left = DailyLogLeftoverOf(path)) found.push_back(*left);
  std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.temporary < b.temporary; });
  for (const Leftover& left : found) KeepLeftover(left, out);
  if (out.added.size() + out.keptBeside.size() + out.left.size() > 0) out.folders.push_back(logFolder);
  return out;
}

std::optional<platform::Notice> DailyLogLeftoversNotice(const DailyLogLeftovers& found) {
  const size_t told = found.added.size() + found.keptBeside.size() + found.left.size();
  if (told == 0) return std::nullopt;
  std::string text;
  if (told == 1) {
    text = "A run was ended while its daily log was being saved: ";
    for (const auto* kind : {&found.added, &found.keptBeside, &found.left})
      if (!kind->empty()) text += kind->front();
  } else {
    std::string where;
    for (size_t i = 0; i < found.folders.size(); ++i) where += (i ? ", " : "") + platform::Quoted(found.folders[i]);
    text = FormatText("Runs were ended while their daily logs were being saved: %zu of their temporary files are in ",
                      told + found.untold) +
           where + "." +
           KindText(found.added, "now has its result lines in its log", "now have their result lines in their logs") +
           KindText(found.keptBeside, "left lines its log lacks, kept beside it",
                    "left lines their logs lack, kept beside them") +
           KindText(found.left, "is left as it is", "are left as they are") +
           (found.untold == 1 ? "\n1 held nothing its log lacks and is gone." : "") +
           (found.untold > 1 ? FormatText("\n%zu held nothing their logs lack and are gone.", found.untold) : "") +
           WhereAllAreNamed();
  }
  return platform::Notice{platform::MessageKind::Warning, "Warning", text};
}

fs::path DailyLogName(const std::string& base, int32_t index) { return fs::path(base + FormatText("_%03d.txt", index)); }

std::string ResultLogHeader(const RunResultOptions& options, const std::vector<ResultItemColumn>& columns) {
  std::string header = "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t";
  if (options.enPPID) header += " PPID\t";
  header += " WWN\t";
  if (options.enFlashPNnID) header += " NANDFlashPartNumber\t ID\t";
  for (const ResultItemColumn& column : columns) header += column.logTag;
  return header + (EarlierEditionFiles() ? "Result\tFree\t\r\n" : "Result\tError code\t\r\n");
}

std::string FinalStateText(int32_t executeStatus) {
  switch (executeStatus) {
    case STATUS_PASS: return "Pass";
    case STATUS_FAIL: return "Fail";
    case STATUS_SORTING: return "Sorting";
    case STATUS_SORTED: return "Sorted";
    case STATUS_GPIO_FAIL: return "GPIO Fail";
    case STATUS_SATA_TIMEOUT: return "SATA Timeout";
    case STATUS_SN_FAIL: return "SN Fail";
    case STATUS_WWN_FAIL: return "WWN Fail";
    case STATUS_STATION_FAULT: return "Station Fault";
    default: return "----";
  }
}

bool DrivePassed(int32_t executeStatus) {
  return executeStatus == STATUS_PASS || executeStatus == STATUS_SORTING || executeStatus == STATUS_SORTED;
}

std::string ErrorReportText(int32_t errorCode, const uint8_t* slot, size_t pageBytes, int port, int32_t* failItem) {
  if (!slot) return {};
  std::string text;
  if (errorCode == kRowFlashModule || errorCode == kRowFlashInterface || errorCode == kRowPreformat) {
    int code = failItem ? *failItem : 0;
    ParseGDPErrorLogSlot(slot, ITEM_LOG_SLOT_SIZE, static_cast<uint8_t>(port), text, &code);
    if (failItem) *failItem = code;
    return text;
  }
  if (errorCode != kRowDownload) return {};
  static const char* const kTables[] = {"defect", "early", "remap", "smart"};
  if (slot[0] >= 0xD0 && slot[0] <= 0xD3) text = FormatText("ch %d %s table compare fail\r\n", slot[1], kTables[slot[0] - 0xD0]);
  for (const std::string& line : SlotPageDump(slot, pageBytes)) text += line + "\r\n";
  return text;
}

std::vector<std::string> SlotPageDump(const uint8_t* slot, size_t pageBytes) {
  const size_t bytes = std::min(pageBytes, kSlotDataBytes);
  const uint8_t* data = slot + 2;
  std::vector<std::string> lines;
  for (size_t offset = 0; offset < bytes; offset += 8) {
    std::string line = FormatText("%04X : ", static_cast<unsigned>(offset));
    for (size_t i = offset; i < std::min(offset + 8, bytes); ++i)
      line += FormatText(i == offset ? "%02X" : ", %02X", data[i]);
    lines.push_back(std::move(line));
  }
  if (pageBytes > kSlotDataBytes)
    lines.push_back(FormatText("The page has %zu bytes; the log holds its first %zu, the rest is not shown", pageBytes,
                               kSlotDataBytes));
  return lines;
}

RunResultOutcome WriteRunResultFiles(const RunResultInput& in, PortDevInfo_t* records) {
  RunResultOutcome out;
  out.logIndex = in.logIndex;

  std::vector<DriveLine> lines;
  int k = 0;
  for (int port : in.ports) lines.push_back(BuildLine(in, ++k, records[port], port));

  // The daily log: appended to unless it has reached its limit, then the
  // next numbered file, started with a header; from its read to its rename
  // under the daily logs' lock.
  const fs::path first = DailyLogName(in.dailyLogBase, out.logIndex);
  const platform::FileLock lock = LockDailyLogs(first);
  DailyLogRead read;
  read.index = out.logIndex;
  read.error = DailyLogLockRefusal(lock, platform::Quoted(first));
  if (read.error.empty()) read = ReadDailyLog(in.dailyLogBase, out.logIndex);
  out.logIndex = read.index;
  std::string& text = read.text;
  const std::string& error = read.error;
  const bool rotated = read.rotated;
  const platform::ReadStatus status = read.status;
  platform::StopHereForTests("daily-log-read");
  out.dailyLog = DailyLogName(in.dailyLogBase, out.logIndex);
  if (status == platform::ReadStatus::Missing) text = ResultLogHeader(in.options, in.columns);
  for (const DriveLine& drive : lines) text += drive.line;
  const auto written = status == platform::ReadStatus::Unreadable ? platform::WriteResult{false, error}
                                                                  : platform::WriteLogFileAtomically(out.dailyLog, text);
  if (!written) {
    MptDbgPrint("######### - daily log %s: %s\n", out.dailyLog.string().c_str(), written.error.c_str());
    out.unwritten.push_back(written.error);
    platform::ShowError(std::string(rotated ? "[1]Fail to open/create log file!" : "[0]Fail to open/create log file!") +
                        "\n" + written.error + SkippedFilesText(in, records));
    NoteRunResultFiles(false);
    return out;
  }
  out.logWritten = true;
  out.allWritten = true;

  // A drive the station stopped has no result: neither marker claims one.
  for (const DriveLine& drive : lines)
    if (in.options.enTessaryLogResult && records[drive.port].nExecuteStatus != STATUS_STATION_FAULT)
      WriteMarker(in, records[drive.port], drive.passed, out);
  if (in.options.enOutputAutoMPResult) {
    std::string ini = "[Result]\r\n";
    for (const DriveLine& drive : lines) ini += drive.resultIni;
    if (const auto saved = platform::WriteFileAtomically(in.resultIni, ini); !saved) NoteUnwritten(out, saved.error);
  }
  for (int port : in.ports)
    if (HasErrorReport(records[port].nErrorCode)) WriteErrorFile(in, records[port], port, out);
  NoteRunResultFiles(out.allWritten);
  if (!out.unwritten.empty()) platform::ShowError(UnwrittenResultFilesText(out.unwritten));
  return out;
}
