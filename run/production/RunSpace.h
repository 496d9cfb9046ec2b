#pragma once
// What a production run writes to the station's own disks, and START's look
// ahead at it: a run starts only when each file system it writes to has
// room for a run of its drives (their table pages, dumps and result files),
// so a full disk refuses START instead of stopping drives half-way.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct RunWritesInput {
  int drives = 0;
  std::filesystem::path programFolder;  // result.ini, the debug log; its log/: table pages, FWDPD dumps
  std::filesystem::path logFolder;      // the daily log, markers, error files, the yield counters
  std::string dailyLogBase;             // the day's log the run's rows go to ("_%03d.txt" follows), from
  int32_t logIndex = 0;                 // this index on; no base: not looked at
  std::filesystem::path settingsFile;   // saved at START and at the run's end (with its .bak)
  uint64_t tablePagesBytes = 0;         // a drive's copy of its table pages; 0: the run keeps none
  uint64_t settingsBytes = 0;
  bool debugLog = false;  // DebugViewLog.txt takes the run's lines
};

// The most a run may write into one folder.
struct FolderWrites {
  std::filesystem::path folder;
  uint64_t bytes = 0;
  uint64_t files = 0;
  bool tablePages = false;  // the drives' table pages among them
  bool logs = false;        // the log folder's (what Clear Log Files clears)
};
std::vector<FolderWrites> RunWrites(const RunWritesInput& in);

// Empty when every file system written to has room for the run; else the
// refusal, naming the folders on the full one, its free space and what the
// run needs there.
std::string RunSpaceRefusal(const RunWritesInput& in);

// RunSpaceRefusal's box when there is not; true when there is room.
bool RoomForRun(const RunWritesInput& in);

// Why the run may not write into the folders it writes (RunWrites): each
// that another user may write or could choose (platform::WriteFolderRefusal),
// all named at once with their mends; empty when every one is the
// station's alone. RunFoldersTrusted shows it and answers false.
std::string RunFoldersRefusal(const RunWritesInput& in);
bool RunFoldersTrusted(const RunWritesInput& in);
// START refused where the run could not write its drives' rows to the
// daily log (no file can be made in its folder, its lock cannot be had:
// another user's, held by another program; the day's log cannot be read,
// a folder in its place): no number is handed out for a row that cannot
// be written. DailyLogsFree shows it and answers false.
std::string DailyLogsRefusal(const RunWritesInput& in);
bool DailyLogsFree(const RunWritesInput& in);

// The input for a run of `drives` drives on the settings as they stand.
RunWritesInput RunWritesNow(int drives, const std::filesystem::path& logFolder, std::string dailyLogBase = {},
                            int32_t logIndex = 0);
