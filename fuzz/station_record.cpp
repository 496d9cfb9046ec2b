// A program folder's own record of what it handed out, which any program
// or person may have written: any bytes read as a record or as none, a
// record read back from its own text (format 3) is the same record (every
// product's look, line and file's name, whatever bytes they hold), and a
// record with any one byte changed reads as none and says why. Every
// product is what its section says, read alone: a record of this or the
// second version holds each section's product with its own line, file and
// counters, and no other. A record of an earlier version names no line:
// each of its products is one of no line, and the first version's masks of
// one look keep the higher counter of each (every mask's section read alone
// is at or below what the look kept, and what it kept is one of theirs).
// The first byte chooses how the rest is taken: as the file's bytes, or as
// the lines before a check line written here, so the mutator reaches the
// lines behind the check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/OneByteChanges.h"
#include "settings/CounterNote.h"
#include "settings/StationRecord.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Refused(std::string_view bytes) {
  const settings::StationRecordReading reading = settings::ReadStationRecord(bytes);
  return reading.record.empty() && !reading.problem.empty();
}

// The version that wrote `lines` (those before the check line), as its
// first line that is no comment says: 3, 2, or 1 (no format line).
int FormatOf(std::string_view lines) {
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    const std::string_view line = lines.substr(at, end - at);
    at = end == std::string_view::npos ? lines.size() : end + 1;
    if (line.empty() || line.front() == '#') continue;
    return line == "format=3" ? 3 : line == "format=2" ? 2 : 1;
  }
  return 1;
}

// Each product's section of `lines`, alone.
std::vector<std::string> Sections(std::string_view lines) {
  std::vector<std::string> sections;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    const size_t next = end == std::string_view::npos ? lines.size() : end + 1;
    const std::string_view line = lines.substr(at, next - at);
    at = next;
    if (line.starts_with("[")) sections.emplace_back();
    if (!sections.empty()) sections.back() += line;
  }
  return sections;
}

// A counter's digits of base 36 (0-9, then A-Z in either case), most
// significant first, without the leading zeros.
std::vector<int> Digits(std::string_view counter) {
  std::vector<int> digits;
  for (char c : counter) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c - 'A' + 10;
    if (!digits.empty() || d != 0) digits.push_back(d);
  }
  return digits;
}

// -1, 0 or 1 as counter `a` is below, equal to or above `b`.
int Compared(std::string_view a, std::string_view b) {
  const std::vector<int> x = Digits(a), y = Digits(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

bool SameNumber(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && Compared(*a, *b) == 0;
}

// Each product's section of `lines` read alone as a record of its version.
std::vector<settings::StationRecord> SectionsAlone(std::string_view lines, int format) {
  const std::string formatLine = format == 3 ? "format=3\n" : format == 2 ? "format=2\n" : "";
  std::vector<settings::StationRecord> alone;
  for (const std::string& section : Sections(lines)) {
    const settings::StationRecordReading reading = settings::ReadStationRecord(settings::WithCheckLine(formatLine + section));
    Check(reading.problem.empty() && reading.record.size() == 1);
    alone.push_back(reading.record);
  }
  return alone;
}

// A record of this or the second version is its sections, each read alone.
void CheckEverySectionIsItsOwn(const std::vector<settings::StationRecord>& alone, const settings::StationRecord& record) {
  Check(alone.size() == record.size());
  for (const settings::StationRecord& one : alone) {
    const auto found = record.find(one.begin()->first);
    Check(found != record.end() && found->second == one.begin()->second);
  }
}

// The first version's masks that look alike make one product, which keeps
// the higher serial and UID counter of them.
void CheckMerge(const std::vector<settings::StationRecord>& alone, const settings::StationRecord& merged) {
  for (const auto& [key, kept] : merged) {
    bool serialOfOne = !kept.serial, uidOfOne = !kept.uid;
    for (const settings::StationRecord& one : alone) {
      const auto found = one.find(key);
      if (found == one.end()) continue;
      const settings::StationCounters& mask = found->second;
      if (mask.serial) Check(kept.serial && Compared(*kept.serial, *mask.serial) >= 0);
      if (mask.uid) Check(kept.uid && Compared(*kept.uid, *mask.uid) >= 0);
      serialOfOne = serialOfOne || SameNumber(kept.serial, mask.serial);
      uidOfOne = uidOfOne || SameNumber(kept.uid, mask.uid);
    }
    Check(serialOfOne && uidOfOne);
  }
  for (const settings::StationRecord& one : alone) Check(merged.contains(one.begin()->first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string bytes = (data[0] & 1) ? settings::WithCheckLine(std::string(rest)) : std::string(rest);
  const settings::StationRecordReading reading = settings::ReadStationRecord(bytes);
  Check(reading.record.empty() || reading.problem.empty());
  if (!reading.problem.empty() || bytes.empty()) return 0;
  std::string problem;
  const std::optional<std::string_view> lines = settings::CheckedLines(bytes, problem);
  Check(lines.has_value());
  const int format = FormatOf(*lines);
  if (format < 3)
    for (const auto& entry : reading.record) Check(entry.first.line.empty());
  const std::vector<settings::StationRecord> alone = SectionsAlone(*lines, format);
  if (format == 1)
    CheckMerge(alone, reading.record);
  else
    CheckEverySectionIsItsOwn(alone, reading.record);
  const std::string text = settings::StationRecordText(reading.record);
  Check(FormatOf(*settings::CheckedLines(text, problem)) == 3);
  const settings::StationRecordReading again = settings::ReadStationRecord(text);
  Check(again.problem.empty() && again.record == reading.record);
  Check(fuzzsupport::EveryOneByteChangeIsRefused(bytes, Refused));
  Check(fuzzsupport::EveryOneByteChangeIsRefused(text, Refused));
  return 0;
}
