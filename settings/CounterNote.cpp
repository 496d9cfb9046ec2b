#include "settings/CounterNote.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/Crc32.h"

namespace settings {
namespace {

constexpr std::string_view kHeader =
    "# Lock file of the settings file beside it, which Peltrix stations share; the next numbers START saved there.\n";
constexpr std::string_view kCheck = "check=";
constexpr size_t kLongestValue = 32;

std::string CheckLine(std::string_view body) {
  char line[32];
  std::snprintf(line, sizeof line, "%.*s%08X\n", static_cast<int>(kCheck.size()), kCheck.data(), CRC32(body.data(), body.size()));
  return line;
}

// One of the note's lines about whose note it is; false when `line` is none.
bool TakeOwnerLine(std::string_view key, std::string_view value, CounterNote& note, bool& bad) {
  if (key == "file") {
    bad = note.file.has_value() || value.empty();
    note.file = std::string(value);
    return true;
  }
  if (key == "lockfile") {
    bad = note.lockFile.has_value() || !InodeNumber(value);
    note.lockFile = InodeNumber(value);
    return true;
  }
  return false;
}

}  // namespace

std::optional<uint64_t> InodeNumber(std::string_view value) {
  if (value.empty() || value.size() > 20 || value.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  errno = 0;
  const unsigned long long number = std::strtoull(std::string(value).c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return number;
}

bool CounterBelow(std::string_view counter, std::string_view other) {
  auto upper = [](std::string_view text) {
    const size_t first = text.find_first_not_of('0');
    std::string u(first == std::string_view::npos ? std::string_view() : text.substr(first));
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  const std::string a = upper(counter), b = upper(other);
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool IsCounterValue(std::string_view value) {
  if (value.empty() || value.size() > kLongestValue) return false;
  for (unsigned char c : value)
    if (!std::isalnum(c)) return false;
  return true;
}

std::string WithCheckLine(std::string body) { return body + CheckLine(body); }

std::optional<std::string_view> CheckedLines(std::string_view bytes, std::string& problem) {
  const size_t checkAt = bytes.rfind(kCheck);
  if (checkAt == std::string_view::npos || (checkAt > 0 && bytes[checkAt - 1] != '\n') ||
      bytes.substr(checkAt) != CheckLine(bytes.substr(0, checkAt))) {
    problem = "its check line does not match what it holds (cut short, or not written by Peltrix)";
    return std::nullopt;
  }
  return bytes.substr(0, checkAt);
}

CounterNoteReading ReadCounterNote(std::string_view bytes) {
  CounterNoteReading reading;
  if (bytes.empty()) return reading;
  const std::optional<std::string_view> lines = CheckedLines(bytes, reading.problem);
  if (!lines) return reading;
  const size_t checkAt = lines->size();
  CounterNote note;
  for (size_t at = 0; at < checkAt;) {
    const size_t end = bytes.find('\n', at);
    const std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq), value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
    bool bad = false;
    if (TakeOwnerLine(key, value, note, bad) && !bad) continue;
    std::optional<std::string>* slot = key == "SerialNum" ? &note.serial : key == "UID" ? &note.uid : nullptr;
    if (bad || !slot || slot->has_value() || !IsCounterValue(value)) {
      reading.problem = "the line \"" + std::string(line.substr(0, 64)) + "\" is no counter's";
      return reading;
    }
    *slot = std::string(value);
  }
  reading.note = std::move(note);
  return reading;
}

std::string CounterNoteText(const CounterNote& note) {
  std::string body(kHeader);
  if (note.file && !note.file->empty() && note.file->find('\n') == std::string::npos) body += "file=" + *note.file + "\n";
  if (note.lockFile) body += "lockfile=" + std::to_string(*note.lockFile) + "\n";
  if (note.serial && IsCounterValue(*note.serial)) body += "SerialNum=" + *note.serial + "\n";
  if (note.uid && IsCounterValue(*note.uid)) body += "UID=" + *note.uid + "\n";
  return WithCheckLine(std::move(body));
}

}  // namespace settings
