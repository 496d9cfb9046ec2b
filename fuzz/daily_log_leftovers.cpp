// The start-up sweep of the daily logs' saves that a kill ended before
// their rename (run/production/RunResultFiles: KeepDailyLogLeftovers), over
// a log folder the input makes: two days' logs (none, a text, a folder in
// the log's place, or one past the read limit), up to four temporary files
// of their saves (the log's text or a part of it with more lines after it,
// any text, one past the read limit), a name taken already for the lines
// kept beside a log, and files that are no daily log's save. Besides memory
// errors it checks what the sweep promises: no result line is lost (each
// temporary file's text ends up as the start of its log, in a file of its
// own beside the log, or holds no line; one left is left byte for byte and
// named), a log only grows and only by whole lines, what is no daily log's
// save and a kept file there already stay as they were, every temporary
// file is told of once, and the box comes exactly when one is told. Then
// a run's lines are added to the first day's log as it is left: a log it
// writes keeps what the file held (a new one starts with the header) and
// gains one line per drive, a log it cannot read or write is left as it
// was, and a log is passed for the next only when it reached its limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "run/production/RunResultFiles.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::Check;

constexpr const char* kLogs[] = {"20261213_000.txt", "20261213_001.txt"};
constexpr std::string_view kHeader = "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tResult\t\r\n";

const fs::path& Folder() {
  static const fs::path folder = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    return fuzzsupport::ScratchFolder("daily-log-leftovers");
  }();
  return folder;
}

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes, nullptr, kDailyLogReadLimit) != platform::ReadStatus::Ok) return std::nullopt;
  return bytes;
}

// A file past the read limit: sparse, so it takes no room.
void WriteLarge(const fs::path& path) {
  fuzzsupport::WriteBytes(path, kHeader);
  std::error_code ec;
  fs::resize_file(path, kDailyLogReadLimit + 1, ec);
}

// A text with no result line in it: a new log's header, or a part of one.
bool HoldsNoLine(std::string_view text) {
  const std::string_view start = kHeader.substr(0, 6);
  if (start.starts_with(text)) return true;
  if (!text.starts_with(start)) return false;
  const size_t end = text.find("\r\n");
  return end == std::string_view::npos || end + 2 == text.size();
}

// One line per port, a serial number of the input's letters.
void RunAddsItsLines(FuzzedDataProvider& in) {
  const fs::path& folder = Folder();
  static PortDevInfo_t records[MAX_PORT_NUM];
  RunResultInput run;
  run.logFolder = folder;
  run.resultIni = folder / "result.ini";
  run.dailyLogBase = (folder / "20261213").string();
  run.runStartTime = "2026/12/13 08:00:00\t";
  const uint8_t ports = in.ConsumeIntegralInRange<uint8_t>(1, 4);
  for (uint8_t p = 0; p < ports; ++p) {
    PortDevInfo_t& rec = records[p];
    rec = {};
    std::string sn = in.ConsumeRandomLengthString(12);
    for (char& c : sn) c = "SN0123456789"[static_cast<uint8_t>(c) % 12];
    std::snprintf(rec.sSN, sizeof rec.sSN, "%s", sn.c_str());
    rec.nExecuteStatus = in.ConsumeIntegralInRange<int32_t>(-2, 3);
    run.ports.push_back(p);
  }
  run.portConnectedNum = ports;
  // The day's logs as they were: text, past the read limit or no file.
  constexpr int32_t kNames = 3;
  std::optional<std::string> before[kNames];
  bool full[kNames] = {};
  std::error_code ec;
  for (int32_t k = 0; k < kNames; ++k) {
    const fs::path log = DailyLogName(run.dailyLogBase, k);
    before[k] = ReadBytes(log);
    full[k] = fs::is_regular_file(log, ec) && fs::file_size(log, ec) >= static_cast<uintmax_t>(kResultLogSizeLimit);
  }
  const RunResultOutcome out = WriteRunResultFiles(run, records);
  Check(out.logIndex >= 0 && out.logIndex < kNames);
  for (int32_t k = 0; k < kNames; ++k) {
    const std::optional<std::string> now = ReadBytes(DailyLogName(run.dailyLogBase, k));
    // Passed on only from a log at its limit.
    if (k < out.logIndex) Check(full[k]);
    if (!out.logWritten || k != out.logIndex) {
      Check(now == before[k]);
      continue;
    }
    Check(out.dailyLog == DailyLogName(run.dailyLogBase, k));
    Check(now.has_value());
    const std::string start = before[k] ? *before[k] : ResultLogHeader(run.options, run.columns);
    Check(now->starts_with(start));
    const std::string_view added = std::string_view(*now).substr(start.size());
    Check(added.ends_with("\r\n"));
    size_t lines = 0;
    for (size_t at = added.find("\r\n"); at != std::string_view::npos; at = added.find("\r\n", at + 2)) ++lines;
    Check(lines == ports);
  }
}

struct Leftover {
  fs::path path;
  size_t log = 0;
  std::optional<std::string> text;  // nothing: past the read limit
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& folder = Folder();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  FuzzedDataProvider in(data, size);

  // The logs as they are before the sweep (nothing: none, or no file read).
  std::optional<std::string> logs[2];
  for (size_t k = 0; k < 2; ++k) {
    const fs::path path = folder / kLogs[k];
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 3)) {
      case 0: break;
      case 1:
        logs[k] = (in.ConsumeBool() ? std::string(kHeader) : std::string()) + in.ConsumeRandomLengthString(200);
        fuzzsupport::WriteBytes(path, *logs[k]);
        break;
      case 2: fs::create_directory(path, ec); break;
      default: WriteLarge(path); break;
    }
  }
  std::vector<Leftover> leftovers;
  for (uint8_t n = in.ConsumeIntegralInRange<uint8_t>(1, 4), k = 0; k < n; ++k) {
    Leftover left;
    left.log = in.ConsumeIntegralInRange<uint8_t>(0, 1);
    left.path = folder / ("." + std::string(kLogs[left.log]) + ".tmp" + std::string("Ab12C") + static_cast<char>('a' + k));
    const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(0, 3);
    if (kind == 3) {
      WriteLarge(left.path);
    } else {
      const std::string& log = logs[left.log] ? *logs[left.log] : std::string();
      // The log's text or a part of it, then what the run added.
      std::string text = kind == 0 ? log : kind == 1 ? log.substr(0, in.ConsumeIntegralInRange<size_t>(0, log.size())) : "";
      if (text.empty() && in.ConsumeBool()) text = kHeader;
      text += in.ConsumeRandomLengthString(200);
      if (in.ConsumeBool()) text += "\r\n";
      fuzzsupport::WriteBytes(left.path, text);
      left.text = text;
    }
    leftovers.push_back(left);
  }
  // What the sweep leaves alone: another file's save, a link, and a name
  // taken already for the lines kept beside the first log.
  const std::string others = in.ConsumeRandomLengthString(40);
  const std::map<fs::path, std::string> untouched = {{folder / ".result.ini.tmpXy34Zw", others},
                                                     {folder / "20261213_000_unsaved-lines.txt", others + "kept"}};
  for (const auto& [path, bytes] : untouched) fuzzsupport::WriteBytes(path, bytes);
  const fs::path link = folder / ".20261213_000.txt.tmpLi9kEd";
  fs::create_symlink(leftovers.front().path, link, ec);

  const DailyLogLeftovers found = KeepDailyLogLeftovers(folder);

  for (const auto& [path, bytes] : untouched) Check(ReadBytes(path) == bytes);
  Check(fs::is_symlink(link));
  std::optional<std::string> after[2];
  for (size_t k = 0; k < 2; ++k) {
    after[k] = ReadBytes(folder / kLogs[k]);
    if (!logs[k]) continue;
    Check(after[k] && after[k]->starts_with(*logs[k]));
    if (*after[k] != *logs[k]) Check(after[k]->ends_with("\r\n"));
  }
  // The files that did not exist before: those the sweep kept beside a log.
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_unsaved-lines") != std::string::npos && !untouched.contains(entry.path()))
      if (const std::optional<std::string> bytes = ReadBytes(entry.path())) kept.push_back(*bytes);
  }
  size_t left = 0;
  for (const Leftover& leftover : leftovers) {
    const bool spared = std::find(found.spare.begin(), found.spare.end(), leftover.path) != found.spare.end();
    if (spared) {
      ++left;
      Check(!leftover.text || ReadBytes(leftover.path) == leftover.text);
      continue;
    }
    Check(!fs::exists(fs::symlink_status(leftover.path, ec)));
    Check(leftover.text.has_value());
    const std::string& text = *leftover.text;
    const std::optional<std::string>& log = after[leftover.log];
    Check((log && log->starts_with(text)) || std::find(kept.begin(), kept.end(), text) != kept.end() ||
          (!logs[leftover.log] && HoldsNoLine(text)));
  }
  Check(found.spare.size() == left && found.left.size() == left);
  Check(found.added.size() + found.keptBeside.size() + found.left.size() + found.untold == leftovers.size());
  const size_t told = found.added.size() + found.keptBeside.size() + found.left.size();
  Check(DailyLogLeftoversNotice(found).has_value() == (told > 0));
  RunAddsItsLines(in);
  return 0;
}
