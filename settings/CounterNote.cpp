/*
 * Turns a CounterNote into the text of a lock file and back. CounterNoteText writes a header and
 * one key=value line per field, and WithCheckLine ends the text with a hash of those lines.
 * ReadCounterNote goes the other way: CheckedLines verifies the hash first, and only then does
 * TakeLine fill the note line by line. Text values pass the same validity tests in both
 * directions, because one bad line makes the reader refuse the whole note. Nothing here keeps
 * state between calls.
 */
#include "settings/CounterNote.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/Crc32.h"

namespace settings {
namespace {

// The leading # makes the reader skip this line, yet the check covers it like the others.
constexpr std::string_view kHeader =
    "# Lock file of the settings file beside it, which Peltrix stations share: the line's record, the next numbers "
    "START saved there.\n";
constexpr std::string_view kCheck = "check=";
constexpr size_t kLongestValue = 32;
constexpr size_t kLineIdLength = 32;

std::string CheckLine(std::string_view body) {
  char line[32];
  std::snprintf(line, sizeof line, "%.*s%08X\n", static_cast<int>(kCheck.size()), kCheck.data(), CRC32(body.data(), body.size()));
  return line;
}

// Digits only, at most `longest` of them.
std::optional<uint64_t> Number(std::string_view value, size_t longest) {
  // The digit test comes first because strtoull by itself would accept leading blanks, a sign, or
  // trailing text.
  if (value.empty() || value.size() > longest || value.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // strtoull leaves errno alone on success, so an old ERANGE would make a good number look too
  // large. Twenty digits can overflow: 18446744073709551615 is the last that fits.
  errno = 0;
  const unsigned long long number = std::strtoull(std::string(value).c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return number;
}

bool IsPathValue(std::string_view value) { return !value.empty() && value.find('\n') == std::string_view::npos; }

// One line of the note; false when `key` is none of its keys, or its value
// is not one of the key's, or the key was given before.
bool TakeLine(std::string_view key, std::string_view value, CounterNote& note) {
  // Fills a slot at most once. A second value for a filled slot fails just as an invalid value
  // does, so a repeated key is refused even when both values agree.
  const auto once = [](auto& slot, auto taken) {
    if (slot || !taken) return false;
    slot = std::move(taken);
    return true;
  };
  if (key == "SerialNum" || key == "UID")
    return once(key == "SerialNum" ? note.serial : note.uid,
                IsCounterValue(value) ? std::optional<std::string>(value) : std::nullopt);
  if (key == "line" || key == "to")
    return once(key == "line" ? note.line : note.to, IsLineId(value) ? std::optional<std::string>(value) : std::nullopt);
  if (key == "file" || key == "movedto")
    return once(key == "file" ? note.file : note.movedTo,
                IsPathValue(value) ? std::optional<std::string>(value) : std::nullopt);
  if (key == "seat" || key == "movedseat" || key == "toseat")
    return once(key == "seat" ? note.seat : key == "movedseat" ? note.movedSeat : note.toSeat, ReadSeat(value));
  if (key == "lockfile") {  // the earlier version's: the lock file's inode number alone
    const std::optional<uint64_t> inode = Number(value, 20);
    // This fills the same slot as `seat`, so a note that gives both keys is refused.
    return once(note.seat, inode ? std::optional<platform::FileSeat>(platform::FileSeat{*inode, std::nullopt}) : std::nullopt);
  }
  return false;
}

}  // namespace

bool CounterBelow(std::string_view counter, std::string_view other) {
  auto upper = [](std::string_view text) {
    const size_t first = text.find_first_not_of('0');
    std::string u(first == std::string_view::npos ? std::string_view() : text.substr(first));
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  const std::string a = upper(counter), b = upper(other);
  // "0010" against "9" compares "10" with "9", and the longer one is higher. "0a" against "9"
  // compares "A" with "9" and is higher by character. All zeros become an empty text, below every
  // other number, and equal numbers are not below each other.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Returns a reference to one of its arguments, so both must outlive the use of the result. On a
// tie it gives `a`; with both missing the result is empty.
const std::optional<std::string>& HigherCounter(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a) return b;
  if (!b) return a;
  return CounterBelow(*a, *b) ? b : a;
}

bool IsCounterValue(std::string_view value) {
  if (value.empty() || value.size() > kLongestValue) return false;
  for (unsigned char c : value)
    if (!std::isalnum(c)) return false;
  return true;
}

bool IsLineId(std::string_view value) {
  return value.size() == kLineIdLength && value.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string SeatText(const platform::FileSeat& seat) {
  std::string text = std::to_string(seat.inode);
  if (seat.bornNs) text += "@" + std::to_string(*seat.bornNs);
  return text;
}

// Without an @ the whole text is the inode number. With one, a birth time must follow: "12@" is
// refused, not read as a seat without a time.
std::optional<platform::FileSeat> ReadSeat(std::string_view value) {
  const size_t at = value.find('@');
  const std::optional<uint64_t> inode = Number(value.substr(0, at), 20);
  if (!inode) return std::nullopt;
  platform::FileSeat seat{*inode, std::nullopt};
  if (at == std::string_view::npos) return seat;
  std::string_view born = value.substr(at + 1);
  const bool negative = !born.empty() && born.front() == '-';
  if (negative) born.remove_prefix(1);
  const std::optional<uint64_t> ns = Number(born, 19);
  // Nineteen digits can exceed INT64_MAX (9223372036854775807), so the range is checked before the
  // cast. "-0" is refused because SeatText never writes it.
  if (!ns || *ns > static_cast<uint64_t>(INT64_MAX) || (negative && *ns == 0)) return std::nullopt;
  seat.bornNs = negative ? -static_cast<int64_t>(*ns) : static_cast<int64_t>(*ns);
  return seat;
}

// A body that is not empty must end with a line break; otherwise the check does not start a line
// and CheckedLines refuses the text.
std::string WithCheckLine(std::string body) { return body + CheckLine(body); }

// The result is a view into `bytes`, which must outlive it. `problem` is written only on failure.
std::optional<std::string_view> CheckedLines(std::string_view bytes, std::string& problem) {
  // Line ends after the check line are what a note written over a longer
  // one leaves when its writer is killed before the file is cut to it.
  while (bytes.ends_with("\n\n")) bytes.remove_suffix(1);
  // The search runs from the end because an earlier value, such as a file name, may itself contain
  // "check=".
  const size_t checkAt = bytes.rfind(kCheck);
  // The check must start a line and be the last thing in the text. Comparing with a freshly made
  // check line tests the hash, its eight upper-case digits and the closing line break at once.
  if (checkAt == std::string_view::npos || (checkAt > 0 && bytes[checkAt - 1] != '\n') ||
      bytes.substr(checkAt) != CheckLine(bytes.substr(0, checkAt))) {
    problem = "its check line does not match what it holds (cut short, or not written by Peltrix)";
    return std::nullopt;
  }
  return bytes.substr(0, checkAt);
}

// Empty input gives neither a note nor a problem, which lets the caller tell an unused lock file
// from a damaged one.
CounterNoteReading ReadCounterNote(std::string_view bytes) {
  CounterNoteReading reading;
  if (bytes.empty()) return reading;
  const std::optional<std::string_view> lines = CheckedLines(bytes, reading.problem);
  if (!lines) return reading;
  CounterNote note;
  for (size_t at = 0; at < lines->size();) {
    // This search always finds a line break, since CheckedLines returns either nothing before the
    // check or text ending in one. Without that guarantee, npos + 1 would wrap `at` to 0 and the
    // loop would never end.
    const size_t end = lines->find('\n', at);
    const std::string_view line = lines->substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // The split is at the first =, so a file name may contain more of them.
    const size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq), value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
    if (eq == std::string_view::npos || !TakeLine(key, value, note)) {
      reading.problem = "the line \"" + std::string(line.substr(0, 64)) + "\" is no counter's";
      return reading;
    }
  }
  reading.note = std::move(note);
  return reading;
}

// Each text value is tested as TakeLine will test it, so an unfit one costs its own line and not
// the whole note.
std::string CounterNoteText(const CounterNote& note) {
  std::string body(kHeader);
  if (note.line && IsLineId(*note.line)) body += "line=" + *note.line + "\n";
  if (note.file && IsPathValue(*note.file)) body += "file=" + *note.file + "\n";
  if (note.seat) body += "seat=" + SeatText(*note.seat) + "\n";
  if (note.movedTo && IsPathValue(*note.movedTo)) body += "movedto=" + *note.movedTo + "\n";
  if (note.movedSeat) body += "movedseat=" + SeatText(*note.movedSeat) + "\n";
  if (note.to && IsLineId(*note.to)) body += "to=" + *note.to + "\n";
  if (note.toSeat) body += "toseat=" + SeatText(*note.toSeat) + "\n";
  if (note.serial && IsCounterValue(*note.serial)) body += "SerialNum=" + *note.serial + "\n";
  if (note.uid && IsCounterValue(*note.uid)) body += "UID=" + *note.uid + "\n";
  return WithCheckLine(std::move(body));
}

}  // namespace settings
