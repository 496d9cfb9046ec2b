/*
 * Edits an INI text as a vector of raw lines, with no parsed tree beside it. SetText cuts the text
 * into lines and notes its line-end style, each lookup classifies lines afresh through Classify,
 * and Text joins them again for UpdateFile to save. FindSection has to succeed first, since
 * FindKey searches only the line range it hands back. That range, and the views Classify returns,
 * hold only until lines_ changes. The modified_ flag links the writing methods to UpdateFile,
 * which saves nothing while it is clear.
 */
#include "settings/ProfileIni.h"

#include <cerrno>
#include <cstdlib>

#include "platform/Paths.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  // A lone quote is both the front and the back of its text; the length test keeps it as a value
  // instead of stripping it to nothing.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// What one line of the text is.
struct LineView {
  enum Kind { Other, Header, Key } kind = Other;
  // Both views point into the line passed to Classify, so copy them before that line is changed or
  // freed.
  std::string_view name;   // section or key name
  std::string_view value;  // key lines only
};

LineView Classify(std::string_view line, bool first) {
  // With the byte order mark left on, a file starting with [RDT] would not show its bracket first
  // and the section would be missed.
  if (first && line.substr(0, kUtf8Bom.size()) == kUtf8Bom) line.remove_prefix(kUtf8Bom.size());
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view trimmed = Trim(line);
  // Only a leading semicolon makes a comment: in a=1 ;x the value is the text 1 ;x.
  if (trimmed.empty() || trimmed.front() == ';') return {};
  if (trimmed.front() == '[') {
    std::string_view name = trimmed.substr(1);
    const size_t close = name.find(']');
    // Text after the bracket is dropped, and an unclosed [RDT still counts as a header named RDT.
    if (close != std::string_view::npos) name = name.substr(0, close);
    return {LineView::Header, Trim(name), {}};
  }
  const size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view key = Trim(trimmed.substr(0, eq));
  if (key.empty()) return {};
  // Trimming comes before unquoting, so blanks inside the quotes survive, and further equals signs
  // stay in the value.
  return {LineView::Key, key, Unquote(Trim(trimmed.substr(eq + 1)))};
}

bool ParseInteger(std::string_view text, int32_t& out) {
  std::string s(Trim(text));
  bool negative = false;
  size_t pos = 0;
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
  int base = 10;
  if (s.compare(pos, 2, "0x") == 0 || s.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  } else if (pos < s.size() && s[pos] == '$') {
    base = 16;
    pos += 1;
  }
  // strtoull itself accepts a leading blank or sign, so a second sign, as in --5, has to be
  // refused here; a bare 0x has no digits left and fails too.
  if (pos >= s.size() || s[pos] == '-' || s[pos] == '+' || s[pos] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str() + pos, &end, base);
  if (errno != 0 || *end != '\0') return false;
  // Hexadecimal fills all 32 bits; decimal keeps to the signed range.
  const unsigned long long limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (v > limit) return false;
  const uint32_t bits = static_cast<uint32_t>(v);
  // Negating as unsigned avoids signed overflow: for -2147483648 the bits are 0x80000000, whose
  // negation is the same pattern, the lowest int32_t. 0xFFFFFFFF becomes -1.
  out = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path path, uint64_t maxBytes) : path_(std::move(path)) {
  std::string text;
  loadStatus_ = platform::ReadWholeFile(path_, text, &loadError_, maxBytes);
  // A missing file is a normal empty start, so its message is cleared; an unreadable one keeps its
  // message and also leaves no lines.
  if (loadStatus_ == platform::ReadStatus::Ok) SetText(text);
  else if (loadStatus_ == platform::ReadStatus::Missing) loadError_.clear();
}

void TIniFile::SetText(std::string_view text) {
  lines_.clear();
  crlf_ = true;
  finalNewLine_ = true;
  modified_ = false;
  const size_t firstEnd = text.find('\n');
  // The first line end decides for the whole text; one at position 0 has no character before it
  // and counts as LF.
  if (firstEnd != std::string_view::npos) crlf_ = firstEnd > 0 && text[firstEnd - 1] == '\r';
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    // Text left after the last line feed is a line of its own, and the flag stops Text from adding
    // an end the file lacked.
    if (end == std::string_view::npos) {
      finalNewLine_ = false;
      break;
    }
    text.remove_prefix(end + 1);
  }
}

std::string TIniFile::Text() const {
  std::string out;
  const std::string nl = NewLine();
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || finalNewLine_) out += nl;
  }
  return out;
}

bool TIniFile::FindSection(std::string_view section, Range& range) const {
  const std::string_view wanted = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const LineView v = Classify(lines_[i], i == 0);
    if (v.kind != LineView::Header || !platform::EqualsIgnoringCase(v.name, wanted)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && Classify(lines_[end], false).kind != LineView::Header) ++end;
    range = {i, end};
    return true;
  }
  return false;
}

bool TIniFile::FindKey(const Range& range, std::string_view key, size_t& line) const {
  const std::string_view wanted = Trim(key);
  for (size_t i = range.header + 1; i < range.end; ++i) {
    const LineView v = Classify(lines_[i], false);
    if (v.kind == LineView::Key && platform::EqualsIgnoringCase(v.name, wanted)) {
      line = i;
      return true;
    }
  }
  return false;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  Range range{};
  size_t line = 0;
  if (!FindSection(section, range) || !FindKey(range, key, line)) return std::string(def);
  return std::string(Classify(lines_[line], false).value);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  int32_t value = 0;
  return ParseInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any nonzero number is true; a word such as yes is not a number and gives the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  Range range{};
  return FindSection(section, range);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  Range range{};
  size_t line = 0;
  return FindSection(section, range) && FindKey(range, key, line);
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const LineView v = Classify(lines_[i], i == 0);
    if (v.kind != LineView::Header) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || platform::EqualsIgnoringCase(n, v.name);
    if (!seen) names.emplace_back(v.name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  Range range{};
  if (!FindSection(section, range)) return keys;
  for (size_t i = range.header + 1; i < range.end; ++i) {
    const LineView v = Classify(lines_[i], false);
    if (v.kind != LineView::Key) continue;
    bool seen = false;
    for (const auto& k : keys) seen = seen || platform::EqualsIgnoringCase(k, v.name);
    if (!seen) keys.emplace_back(v.name);
  }
  return keys;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view name = Trim(key);
  const auto breaksLine = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  if (breaksLine(section) || breaksLine(key) || breaksLine(value) || Trim(section).empty() || name.empty() ||
      section.find(']') != std::string_view::npos || name.find('=') != std::string_view::npos)
    return false;
  // Set after the refusals, and even if the new value equals the old one, so UpdateFile then
  // saves.
  modified_ = true;
  Range range{};
  if (!FindSection(section, range)) {
    // Built by appending: "[" + std::string(...) trips a false -Wrestrict in GCC 12.
    std::string header(1, '[');
    header.append(Trim(section));
    header += ']';
    lines_.push_back(std::move(header));
    lines_.push_back(std::string(name) + "=" + std::string(value));
    return true;
  }
  size_t line = 0;
  if (FindKey(range, name, line)) {
    // Keep the key as the file spells it.
    lines_[line] = std::string(Classify(lines_[line], false).name) + "=" + std::string(value);
    return true;
  }
  // After the section's last non-empty line, so separating blank lines stay
  // in front of the next section.
  size_t at = range.end;
  while (at > range.header + 1 && Trim(lines_[at - 1]).empty()) --at;
  // With [A], x=1, a blank line and [B], the range ends at 3 and the position steps back to 2, so
  // the key lands right after x=1.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::string(name) + "=" + std::string(value));
  return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
  Range range{};
  while (FindSection(section, range)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range.header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range.end));
    modified_ = true;
  }
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Range range{};
  size_t line = 0;
  if (!FindSection(section, range)) return;
  while (FindKey(range, key, line)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
    // The section shrank by a line; with the old end FindKey would run into the next section, or
    // past the last line.
    --range.end;
    modified_ = true;
  }
}

platform::WriteResult TIniFile::UpdateFile() {
  // Success without touching the disk: a missing file is not created until something was written.
  if (!modified_) return {true, {}};
  platform::WriteResult result = platform::WriteFileAtomically(path_, Text());
  // After a failed save the flag stays set, so a later call tries again.
  if (result) modified_ = false;
  return result;
}
