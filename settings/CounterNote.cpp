#include "settings/CounterNote.h"

#include <cctype>
#include <cstdio>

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

bool CounterValue(std::string_view value) {
  if (value.empty() || value.size() > kLongestValue) return false;
  for (unsigned char c : value)
    if (!std::isalnum(c)) return false;
  return true;
}

}  // namespace

CounterNoteReading ReadCounterNote(std::string_view bytes) {
  CounterNoteReading reading;
  if (bytes.empty()) return reading;
  const size_t checkAt = bytes.rfind(kCheck);
  if (checkAt == std::string_view::npos || (checkAt > 0 && bytes[checkAt - 1] != '\n') ||
      bytes.substr(checkAt) != CheckLine(bytes.substr(0, checkAt))) {
    reading.problem = "its check line does not match what it holds (cut short, or not written by Peltrix)";
    return reading;
  }
  CounterNote note;
  for (size_t at = 0; at < checkAt;) {
    const size_t end = bytes.find('\n', at);
    const std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq), value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
    std::optional<std::string>* slot = key == "SerialNum" ? &note.serial : key == "UID" ? &note.uid : nullptr;
    if (!slot || slot->has_value() || !CounterValue(value)) {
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
  if (note.serial && CounterValue(*note.serial)) body += "SerialNum=" + *note.serial + "\n";
  if (note.uid && CounterValue(*note.uid)) body += "UID=" + *note.uid + "\n";
  return body + CheckLine(body);
}

}  // namespace settings
