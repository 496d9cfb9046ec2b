#include "run/production/RunSpace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "QVLib/procedures/TablePagesIo.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/DialogService.h"
#include "platform/FreeSpace.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"
#include "run/production/RunResultFiles.h"
#include "run/production/TestItems.h"
#include "settings/ApIniState.h"
#include "settings/LoadPath.h"
#include "settings/ToolSettings.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kKiB = 1024, kBlock = 4 * kKiB;
// A drive's FWDPD dumps (about 2 KB each): one as its firmware page is built,
// one as it is checked, named by the minute, so two where the minute turns.
constexpr uint64_t kDumpBytes = 2 * kBlock, kDumpFiles = 2;
constexpr uint64_t kResultBytes = 16 * kKiB;         // a drive's marker and error file (a page's dump)
constexpr uint64_t kDebugLogBytes = 256 * kKiB;      // a drive's lines in the debug log (about 90 KB)
constexpr uint64_t kMarginBytes = 1024 * kKiB;       // small files and dumps the run replaces
constexpr uint64_t kMarginFiles = 16;

// "a/log/" and "a/log" are one folder.
fs::path FolderOf(const fs::path& folder) {
  const fs::path normal = folder.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

uint64_t Blocks(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

// In tenths of a MB, rounded down for room and up for what is needed, so
// a refusal never reads as room for what it refuses.
std::string Megabytes(uint64_t bytes, bool up) {
  const double tenths = static_cast<double>(bytes) * 10 / (kKiB * kKiB);
  return FormatText("%.1f MB", (up ? std::ceil(tenths) : std::floor(tenths)) / 10);
}

// The folder's file system: those that share one share its free space.
struct Disk {
  std::vector<fs::path> folders;
  uint64_t bytes = 0, files = 0;
  platform::FreeSpace free;
  bool tablePages = false, logs = false;  // takes the drives' table pages, the log folder's files
};

std::string Folders(const std::vector<fs::path>& folders) {
  std::string text;
  for (size_t i = 0; i < folders.size(); ++i)
    text += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + platform::Quoted(folders[i]);
  return text;
}

// What makes room on the disk: only what the run writes there.
std::string WhatMakesRoom(const Disk& disk, const RunWritesInput& in) {
  std::string ways;
  if (disk.logs) ways += " File > Clear Log Files removes the log folder's .txt logs.";
  if (disk.tablePages)
    ways += " The table pages (TablePages_*.raw) and FWDPD dumps in " + platform::Quoted(in.programFolder / "log") +
            " are removed by hand.";
  return "Make room there and press START again." + ways;
}

std::string Refusal(const Disk& disk, const RunWritesInput& in) {
  const bool roomForFiles = disk.free.files >= disk.files;
  std::string text = "START refused: the disk of " + Folders(disk.folders) + " has ";
  text += roomForFiles ? Megabytes(disk.free.bytes, false) + " free"
                       : FormatText("room for %llu more files", static_cast<unsigned long long>(disk.free.files));
  text += FormatText(", and a run of %d drive%s may write ", in.drives, in.drives == 1 ? "" : "s");
  text += roomForFiles ? Megabytes(disk.bytes, true) : FormatText("%llu files", static_cast<unsigned long long>(disk.files));
  text += " there";
  if (disk.tablePages) text += " (" + Megabytes(Blocks(in.tablePagesBytes), true) + " of table pages a drive)";
  return text + ". No drive was started and no number was used.\n" + WhatMakesRoom(disk, in);
}

}  // namespace

std::vector<FolderWrites> RunWrites(const RunWritesInput& in) {
  const uint64_t drives = static_cast<uint64_t>(std::max(in.drives, 0));
  std::vector<FolderWrites> writes;
  // The program folder's log/: each drive's table pages and FWDPD dumps.
  writes.push_back({in.programFolder / "log", drives * (Blocks(in.tablePagesBytes) + kDumpBytes),
                    drives * ((in.tablePagesBytes ? 1 : 0) + kDumpFiles), in.tablePagesBytes != 0});
  // The daily log is written whole beside itself before its rename.
  writes.push_back({in.logFolder, drives * kResultBytes + Blocks(kResultLogSizeLimit) * 2 + 2 * kBlock,
                    drives * 2 + 6, false, true});
  writes.push_back({in.programFolder, (in.debugLog ? drives * kDebugLogBytes : 0) + kBlock, 2});
  // A save writes the whole file beside it and keeps the one it replaces.
  if (!in.settingsFile.empty()) writes.push_back({in.settingsFile.parent_path(), 2 * Blocks(in.settingsBytes), 3});
  return writes;
}

std::string RunSpaceRefusal(const RunWritesInput& in) {
  std::map<uint64_t, Disk> disks;
  for (const FolderWrites& w : RunWrites(in)) {
    std::string error;
    const std::optional<platform::FreeSpace> free = platform::FreeSpaceOf(w.folder, &error);
    if (!free) {
      // A folder that cannot be reached is told by the write that needs it.
      MptDbgPrint("######### - Room for the run not checked: %s\n", error.c_str());
      continue;
    }
    Disk& disk = disks[free->device];
    if (disk.folders.empty()) disk.free = *free;
    disk.free.bytes = std::min(disk.free.bytes, free->bytes);  // asked at different moments
    disk.free.files = std::min(disk.free.files, free->files);
    const fs::path folder = FolderOf(w.folder);
    if (std::find(disk.folders.begin(), disk.folders.end(), folder) == disk.folders.end())
      disk.folders.push_back(folder);
    disk.bytes += w.bytes;
    disk.files += w.files;
    disk.tablePages = disk.tablePages || w.tablePages;
    disk.logs = disk.logs || w.logs;
  }
  for (auto& [device, disk] : disks) {
    disk.bytes += kMarginBytes;
    disk.files += kMarginFiles;
    if (disk.free.bytes < disk.bytes || disk.free.files < disk.files) return Refusal(disk, in);
  }
  return {};
}

std::string RunFoldersRefusal(const RunWritesInput& in) {
  std::vector<fs::path> told;
  std::string text;
  for (const FolderWrites& w : RunWrites(in)) {
    const fs::path folder = FolderOf(w.folder);
    if (std::find(told.begin(), told.end(), folder) != told.end()) continue;
    told.push_back(folder);
    if (std::optional<std::string> refused = platform::WriteFolderRefusal(folder)) text += *refused;
  }
  if (text.empty()) return {};
  return "START refused: the run would write into a folder that is not the station's alone. No drive was started "
         "and no number was used.\n" + text;
}

std::string DailyLogsRefusal(const RunWritesInput& in) {
  if (in.logFolder.empty()) return {};
  const std::string why = DailyLogRefusal(in.logFolder, in.dailyLogBase, in.logIndex);
  if (why.empty()) return {};
  return "START refused: the run could not write its drives' rows to its daily log. No drive was started and no "
         "number was used.\n" + why;
}

namespace {

// True when nothing refuses START; else the refusal goes to the log and a box.
bool NoRefusal(const std::string& refusal) {
  if (refusal.empty()) return true;
  MptDbgPrint("######### - %s\n", refusal.c_str());
  platform::ShowError(refusal);
  return false;
}

}  // namespace

bool RunFoldersTrusted(const RunWritesInput& in) { return NoRefusal(RunFoldersRefusal(in)); }

bool DailyLogsFree(const RunWritesInput& in) { return NoRefusal(DailyLogsRefusal(in)); }

bool RoomForRun(const RunWritesInput& in) { return NoRefusal(RunSpaceRefusal(in)); }

RunWritesInput RunWritesNow(int drives, const fs::path& logFolder, std::string dailyLogBase, int32_t logIndex) {
  const AP_INIState_t& s = AP_INIState;
  RunWritesInput in;
  in.drives = drives;
  in.programFolder = platform::ProgramFolder();
  in.logFolder = logFolder;
  in.dailyLogBase = std::move(dailyLogBase);
  in.logIndex = logIndex;
  // The system firmware's download keeps each drive's table pages before its erase.
  if (s.bToolMode == 0 && s.enTestItemIndex[ROW_DOWNLOAD]) in.tablePagesBytes = TableStreamBytes();
  if (!IniFilePath.empty()) {
    in.settingsFile = SettingsSavePath(IniFilePath.string());
    std::error_code ec;
    const uint64_t size = fs::file_size(in.settingsFile, ec);
    in.settingsBytes = ec ? 0 : size;
  }
  in.debugLog = DumpDBG.load() != 0;
  return in;
}
