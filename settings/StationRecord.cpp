#include "settings/StationRecord.h"

#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "settings/CounterNote.h"

namespace settings {
namespace {

constexpr std::string_view kRecordHeader =
    "# The next numbers this program folder's STARTs saved, per serial mask; Peltrix compares START's counters "
    "with them.\n";
bool ProductName(std::string_view name) {
  return name.find_first_of("[]\r\n") == std::string_view::npos;
}

}  // namespace

StationRecordReading ReadStationRecord(std::string_view bytes) {
  StationRecordReading reading;
  if (bytes.empty()) return reading;
  const std::optional<std::string_view> lines = CheckedLines(bytes, reading.problem);
  if (!lines) return reading;
  StationCounters* product = nullptr;
  for (size_t at = 0; at < lines->size();) {
    const size_t end = lines->find('\n', at);
    const std::string_view line = lines->substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2 && ProductName(line.substr(1, line.size() - 2)) &&
        !reading.record.count(std::string(line.substr(1, line.size() - 2)))) {
      product = &reading.record[std::string(line.substr(1, line.size() - 2))];
      continue;
    }
    const size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq), value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
    std::optional<std::string>* slot =
        !product ? nullptr : key == "SerialNum" ? &product->serial : key == "UID" ? &product->uid : nullptr;
    if (!slot || slot->has_value() || !IsCounterValue(value)) {
      reading.record.clear();
      reading.problem = "the line \"" + std::string(line.substr(0, 64)) + "\" is no counter's";
      return reading;
    }
    *slot = std::string(value);
  }
  return reading;
}

std::string StationRecordText(const StationRecord& record) {
  std::string body(kRecordHeader);
  for (const auto& [product, counters] : record) {
    if (!ProductName(product)) continue;
    body += "[" + product + "]\n";
    if (counters.serial && IsCounterValue(*counters.serial)) body += "SerialNum=" + *counters.serial + "\n";
    if (counters.uid && IsCounterValue(*counters.uid)) body += "UID=" + *counters.uid + "\n";
  }
  return WithCheckLine(std::move(body));
}

std::filesystem::path StationRecordFile() { return platform::ProgramFolder() / "peltrix.counters"; }

StationRecordReading ReadStationRecordFile() {
  std::string bytes, error;
  const platform::ReadStatus read = platform::ReadWholeFile(StationRecordFile(), bytes, &error);
  if (read == platform::ReadStatus::Missing) return {};
  if (read != platform::ReadStatus::Ok) return {{}, error};
  return ReadStationRecord(bytes);
}

bool WriteStationRecordFile(const StationRecord& record, std::string* error) {
  const platform::WriteResult written = platform::WriteFileAtomically(StationRecordFile(), StationRecordText(record));
  if (!written && error) *error = written.error;
  return static_cast<bool>(written);
}

}  // namespace settings
