#include "settings/StationRecord.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/ControlBytes.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"
#include "settings/CounterNote.h"

namespace settings {
namespace {

constexpr std::string_view kRecordHeader =
    "# The next numbers this program folder's STARTs saved, per product and line, and the settings file they were "
    "numbered from; Peltrix compares START's counters with them.\n";
constexpr std::string_view kFormatLine = "format=3";
constexpr std::string_view kSecondFormatLine = "format=2";
// Far more than a record of every product a station makes; a larger file
// is no record and is not read.
constexpr uint64_t kLongestRecord = 256 * 1024;

bool Escaped(unsigned char c) { return c < 0x20 || c == 0x7F || c == '\\' || c == '[' || c == ']'; }

std::string Escape(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (!Escaped(c)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out += platform::EscapedByte(c);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing when `text` holds a byte that is written escaped, or an escape
// that is not \xHH.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '\\') {
      if (Escaped(static_cast<unsigned char>(c))) return std::nullopt;
      out.push_back(c);
      continue;
    }
    if (at + 3 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[at + 2]), low = HexDigit(text[at + 3]);
    if (text[at + 1] != 'x' || high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    at += 3;
  }
  return out;
}

// A record of the first version: its products are masks as spelled, and
// each one's serial counter has the places it had then. Two masks of one
// look keep the higher numbers of both.
StationRecord ByLook(const StationRecord& byMask) {
  StationRecord record;
  for (const auto& [key, counters] : byMask) {
    const std::string& mask = key.look;
    const size_t places = counters.serial ? counters.serial->size() : static_cast<size_t>(std::count(mask.begin(), mask.end(), '#'));
    size_t zeros = 0;
    const std::string look = SerialNumberLook(mask, places, std::string::npos, &zeros);
    StationCounters now = counters;
    if (now.serial) now.serial = std::string(zeros, '0') + *now.serial;
    const auto [kept, added] = record.try_emplace(StationKey{look, key.line}, now);
    if (added) continue;
    kept->second.serial = HigherCounter(kept->second.serial, now.serial);
    kept->second.uid = HigherCounter(kept->second.uid, now.uid);
  }
  return record;
}

// Which version wrote a record: the first (no format line, masks as
// spelled), the second (looks, files and inode numbers) or this one.
enum class Format { First, Second, Lines };

// One product's lines as read, until its section ends.
struct ProductLines {
  StationKey key;
  StationCounters counters;
  bool lineGiven = false;
};

// One line of a product's section; false when it is none of its lines, or
// said twice.
bool TakeProductLine(std::string_view key, std::string_view value, Format format, ProductLines& product) {
  StationCounters& counters = product.counters;
  if (key == "SerialNum" || key == "UID") {
    std::optional<std::string>& slot = key == "SerialNum" ? counters.serial : counters.uid;
    if (slot || !IsCounterValue(value)) return false;
    slot = std::string(value);
    return true;
  }
  if (format == Format::First) return false;
  if (key == "file") {
    const std::optional<std::string> file = Unescape(value);
    if (counters.file || !file || file->empty()) return false;
    counters.file = *file;
    return true;
  }
  // The second version's inode number of the lock file: no longer compared.
  if (key == "lockfile") return format == Format::Second && !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  if (key == "line" && format == Format::Lines) {
    if (product.lineGiven || !IsLineId(value)) return false;
    product.lineGiven = true;
    product.key.line = std::string(value);
    return true;
  }
  return false;
}

// A section's name as its version wrote it; nothing when it holds bytes
// that version never wrote there.
std::optional<std::string> ProductName(std::string_view name, Format format) {
  if (format != Format::First) return Unescape(name);
  if (name.find_first_of("[]\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::string SerialNumberLook(std::string_view mask, size_t places, size_t length, size_t* zerosTaken) {
  std::string look;
  size_t counter = 0;
  for (const char c : mask) {
    if (c == '#' && counter++ == places) break;  // the counter's places end the number
    look.push_back(c);
  }
  look.resize(std::min(look.size(), length));
  const size_t first = look.find('#');
  size_t zeros = 0;
  while (first != std::string::npos && zeros < first && look[first - zeros - 1] == '0') look[first - ++zeros] = '#';
  if (zerosTaken) *zerosTaken = zeros;
  return look;
}

bool LooksMayMeet(std::string_view a, std::string_view b) {
  const auto fixed = [](char c) { return c != '#' && c != '%'; };
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (fixed(a[i]) && fixed(b[i]) && a[i] != b[i]) return false;
  return true;
}

StationRecordReading ReadStationRecord(std::string_view bytes) {
  StationRecordReading reading;
  if (bytes.empty()) return reading;
  const std::optional<std::string_view> lines = CheckedLines(bytes, reading.problem);
  if (!lines) return reading;
  Format format = Format::First;
  std::optional<ProductLines> product;
  std::string_view heading;  // the line that opened `product`
  const auto refuse = [&reading](std::string_view line) {
    reading.record.clear();
    reading.problem = "the line \"" + std::string(line.substr(0, 64)) + "\" is no counter's";
    return reading;
  };
  // A product is kept once its section ends; a product said twice is no record's.
  const auto keep = [&reading, &product] {
    if (!product) return true;
    const bool added = reading.record.emplace(product->key, product->counters).second;
    product.reset();
    return added;
  };
  for (size_t at = 0; at < lines->size();) {
    const size_t end = lines->find('\n', at);
    const std::string_view line = lines->substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (format == Format::First && !product && reading.record.empty() && (line == kFormatLine || line == kSecondFormatLine)) {
      format = line == kFormatLine ? Format::Lines : Format::Second;
      continue;
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::optional<std::string> name = ProductName(line.substr(1, line.size() - 2), format);
      if (!name) return refuse(line);
      if (!keep()) return refuse(heading);
      product = ProductLines{{*name, ""}, {}, false};
      heading = line;
      continue;
    }
    const size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq), value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
    if (!product || eq == std::string_view::npos || !TakeProductLine(key, value, format, *product)) return refuse(line);
  }
  if (!keep()) return refuse(heading);
  if (format == Format::First) reading.record = ByLook(reading.record);
  return reading;
}

std::string StationRecordText(const StationRecord& record) {
  std::string body(kRecordHeader);
  body += std::string(kFormatLine) + "\n";
  for (const auto& [key, counters] : record) {
    body.append("[").append(Escape(key.look)).append("]\n");
    if (IsLineId(key.line)) body += "line=" + key.line + "\n";
    if (counters.file && !counters.file->empty()) body += "file=" + Escape(*counters.file) + "\n";
    if (counters.serial && IsCounterValue(*counters.serial)) body += "SerialNum=" + *counters.serial + "\n";
    if (counters.uid && IsCounterValue(*counters.uid)) body += "UID=" + *counters.uid + "\n";
  }
  return WithCheckLine(std::move(body));
}

StationCounters StationNumbersOf(const StationRecord& record, const std::string& look) {
  StationCounters mine;
  for (const auto& [key, kept] : record) {
    if (key.look != look) continue;
    if (kept.serial && (!mine.serial || CounterBelow(*mine.serial, *kept.serial))) mine.file = kept.file;
    mine.serial = HigherCounter(mine.serial, kept.serial);
    mine.uid = HigherCounter(mine.uid, kept.uid);
  }
  return mine;
}

StationCounters& TakenForTheLine(StationRecord& record, const std::string& look, const std::string& line,
                                 const std::string& file) {
  std::erase_if(record, [&](const auto& kept) { return kept.first.look == look && kept.first.line != line; });
  StationCounters& mine = record[StationKey{look, line}];
  mine.file = file;
  return mine;
}

std::filesystem::path StationRecordFile() { return platform::ProgramFolder() / "peltrix.counters"; }

StationRecordReading ReadStationRecordFile() {
  const std::filesystem::path file = StationRecordFile();
  std::string bytes, error, notOwn;
  const platform::ReadStatus read = platform::ReadStationsOwnFile(file, bytes, &error, kLongestRecord, notOwn);
  StationRecordReading reading;
  if (read == platform::ReadStatus::Missing) return reading;
  // Another user's file at the record's name is not what this station
  // handed out. Where the station runs as root and the record is the
  // line's user's, the station was started as the wrong user: removing the
  // record would lose what it holds.
  if (!notOwn.empty()) {
    struct stat st {};
    const bool looked = ::lstat(file.c_str(), &st) == 0;
    const std::string first = looked ? platform::RunAsOwnerFirst(st) : std::string();
    const std::string said = "This station's record " + platform::Quoted(file) + " " + notOwn +
                             ", so it is not taken as this station's. ";
    // The station's own file others may write is closed, never removed:
    // what it holds may well be the station's.
    if (const auto fault = looked && platform::OwnedByStationUser(st) ? platform::FaultOfItself(-1, st, file)
                                                                       : std::nullopt) {
      reading.notOurs = said + "Once what it holds is known to be this station's, " + platform::RunLines(fault->mend);
      return reading;
    }
    reading.notOurs = said +
                      (first.empty() ? std::string() : first + ". Else ") +
                      "remove it (its owner or root may), and the next START writes the record anew:\n" +
                      platform::RemoveCommand(file, S_IFREG) + "\n";
    return reading;
  }
  if (read != platform::ReadStatus::Ok) {
    reading.problem = error;
    return reading;
  }
  return ReadStationRecord(bytes);
}

std::optional<std::string> StationRecordUnwritable() {
  const std::filesystem::path file = StationRecordFile();
  // Never written through a link: another user may have planted it there.
  if (std::optional<std::string> link = platform::LinkInPlaceRefusal(file)) return link;
  if (std::optional<std::string> notAFile = platform::NotARegularFile(file)) return notAFile;
  // The record is replaced by a rename in its own folder.
  const std::filesystem::path folder = file.parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  return "its folder " + platform::Quoted(folder) + " may not be written by this user (" + std::strerror(errno) + ")";
}

bool WriteStationRecordFile(const StationRecord& record, std::string* error) {
  const platform::WriteResult written = platform::WriteFileAtomically(StationRecordFile(), StationRecordText(record));
  if (!written && error) *error = written.error;
  return static_cast<bool>(written);
}

}  // namespace settings
