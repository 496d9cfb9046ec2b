#pragma once
// Dump Logs: the station report for a support request (operating system,
// tool and image versions, checked test items, the last pre-run check's
// errors, the bridge chip of every selected drive) and the names of the
// dump's three files. The window grabs the pictures and gathers the inputs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LocalTime.h"

struct DumpFileNames {
  std::filesystem::path desktop, tool, report;
};
// DumpImage_<stamp>_DeskTop.bmp, DumpImage_<stamp>_Tool.bmp and
// DumpLogs_<stamp>.txt in `folder`, stamp "%04d%02d%02d_%02d%02d%02d"; when
// a dump of the same second left any of them, all three get the first
// "(k)" none of them holds yet.
DumpFileNames DumpFileNamesFor(const std::filesystem::path& folder, const platform::LocalTime& t);

// "TZ RQ47V02/RQ47V01 MP Tool " and the version text.
std::string DumpProductLine(std::string_view version);
// Characters 1, 2-3, 4-6, 7-9, 10-14, 15-16, 17-18 joined by "."; a piece
// past the end of the text is empty.
std::string SysFwVersionDots(std::string_view version);
// Bytes 36-39 of a standard INQUIRY reply up to the first zero byte;
// control bytes become ".".
std::string InquiryChipString(std::span<const uint8_t> reply);

struct DumpReportInputs {
  std::string dateText;
  std::vector<std::string> imageNotes;  // pictures not taken or not written
  std::string osName;
  std::string version;
  std::string flashIniVersion;
  std::string gdpVersion;
  std::string sysFwVersion;
  std::vector<std::pair<std::string, bool>> testList;  // the test list's items and check marks
  std::vector<std::string> checkErrors;
  std::vector<std::pair<int, std::string>> bridges;  // 0-based port and chip string
};
// The report's bytes, every line ending in CR LF, the last one empty. A
// checked item adds a line for each of the test-item rows 0-44 whose name
// it equals exactly.
std::string BuildDumpReport(const DumpReportInputs& in);

// The chip string of `port`'s bridge: a standard INQUIRY sent as a plain
// SCSI command (the port's carrier value is set for it and restored after),
// logged either way; nothing when it failed. `stop` is bound as the port's
// stop while the command runs.
std::optional<std::string> InquireBridgeChip(uint8_t port, std::stop_token stop = {});
