#pragma once
// The Sorting_Log report tree of one drive's read-out: the folders, the
// per-drive folder name, the file names, the report heads and the files
// themselves. Save All names its files with the same functions.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/LocalTime.h"

namespace results {

// What the per-drive folder is named from. The serial number and the NAND
// index texts are reduced to safe file-name characters.
struct DriveFolderName {
  platform::LocalTime time;
  int port = 0;  // 0-based
  std::string serial;
  bool withNandIndex = false, skipSerial = false;
  std::array<std::string, 4> nandIndex;  // by channel index, as stored
};
std::string PerDriveFolderName(const DriveFolderName& n);

// The per-drive folder and its sub-folders, each ending with '/'.
struct ReportFolders {
  std::string drive, rawData, eccInfo, allBadBlock, factoryOk, sortingLogOk, factoryNg, sortingLogNg;
};

// A folder step that failed: its number, the log line and either the
// operator's message (the path too long) or, when a folder or the marker was
// refused, the "Error" box naming the per-drive folder and the reason (the
// walk's refusal with the command that mends it, or the file system's).
struct FolderFailure {
  int step = 0;
  std::string message;
  std::string logLine;
  std::string error;
};

// The "Error" box of a report tree that could not be written whole: its
// per-drive folder and the reason (the first write that failed).
std::string TreeNotWrittenText(const std::string& driveFolder, const std::string& reason);

// What a read-out lacks, told where it is shown: a die or page passed over
// because a page command or its status read failed. A status that says the
// page holds nothing is the end of what the die has, not a lack.
inline constexpr const char* kNotCompleteText = "This sorting result is not complete";
enum class PassedOverStep { PageRead, StatusRead };
std::string PassedOverLine(int uiChannel, int uiBank, int lun, unsigned page, unsigned block, PassedOverStep step);
// The first lines of what is missing, each on a line of its own after a
// line break; a die passed over can fail many pages.
std::string MissingLines(const std::vector<std::string>& missing);
// Save All's box for a port whose read-out lacks something: the folder of
// its tree (empty when none was made: the 0-based port is named instead).
std::string SaveAllNotWholeText(int port, const std::string& driveFolder, const std::vector<std::string>& missing);

inline constexpr size_t kMaxReportPathLength = 200;

// The tree's files are written without waiting for the disk, and flushed
// once when the read-out ends whole (SealReportTrees). Until then the
// per-drive folder holds this marker file, made (and flushed) right after the
// folder itself: a tree that still has it was cut short (stopped, the window
// closed, the drive gone, a file not written, the program or machine ended)
// and is not the drive's whole result. No tree is written without it: when
// the marker cannot be written, the folder just made is removed again and
// the tree fails.
inline constexpr const char* kIncompleteMarkerName = "INCOMPLETE.txt";

// Makes Sorting_Log under `programFolder` and the drive's tree in order;
// folders made before a failure stay (but a per-drive folder without its
// marker). `drivePathLength` gets the per-drive path's length once it is made.
struct FolderOutcome {
  ReportFolders folders;
  std::optional<FolderFailure> failure;
  size_t drivePathLength = 0;
};
FolderOutcome MakeReportFolders(const std::filesystem::path& programFolder, const DriveFolderName& name,
                                bool rawData);

// Flushes the trees' files to disk in one go, then removes the trees'
// markers. Fails, markers kept, when the flush fails.
platform::WriteResult SealReportTrees(const std::vector<std::string>& driveFolders);

// A report file: its text is kept and written whole (under a temporary name,
// renamed into place, not flushed: see the marker above) when it closes (or
// goes out of scope). A file that cannot be written is reported once through
// `onFailure` (its path and the sentence saying why); a closed file takes no
// more writes.
class ReportFile {
 public:
  using FailureSink = std::function<void(const std::string& path, const std::string& error)>;
  ReportFile() = default;
  ReportFile(std::filesystem::path path, FailureSink onFailure);
  ReportFile(ReportFile&& other) noexcept;
  ReportFile& operator=(ReportFile&& other) noexcept;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  bool IsOpen() const { return open_; }
  void Write(std::string_view text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // False when the file could not be written (reported once).
  bool Close();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string text_;
  FailureSink onFailure_;
  bool open_ = false;
};

// Creates or replaces the file with the bytes, written as a report file is;
// a file that cannot be written is logged and fails.
platform::WriteResult SaveRawFile(const std::string& name, std::span<const uint8_t> bytes);

// ---- file names (serial number reduced to safe characters) ----
std::string TotalResultName(const std::string& serial);
std::string RdtBadResultName(const std::string& serial);
std::string TotalBadInfoName(const std::string& serial);
std::string AllBadBlockFileName(int uiBank, int lun, int uiChannel);
std::string FactoryFileName(const std::string& serial, int uiBank, int lun, int uiChannel);
std::string SortingLogFileName(const std::string& serial, int uiBank, int lun, int uiChannel);

// A unit's line of a bad-block or factory list: "Bank:.. Ch:.. LUN:..",
// the unit and its blocks.
std::string BlockListLine(int uiBank, int uiChannel, int lun, uint32_t unit, const std::vector<uint32_t>& blocks);

// ---- heads ----
struct ReportGeometry {
  int channels = 0, banks = 0, diesPerCe = 0;
  uint32_t totalBlocks = 0, extendedBlocks = 0;
};
std::string AllBadHead(const ReportGeometry& g);
std::string FactoryBadHead(const ReportGeometry& g);
std::string TotalResultHead(const ReportGeometry& g);
// The total result's head around a geometry line of the caller's wording.
std::string TotalResultHeadAround(std::string_view geometryLine);
extern const char* const kRdtBadResultHead;
extern const char* const kTotalBadInfoHead;
extern const char* const kTproTimeHead;
// CapacitySetting.ms1 of the settings and part as they stand.
std::string CapacitySettingText();

}  // namespace results
