#include "settings/IniEngine.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "platform/Paths.h"

namespace {

char gToolText[kIniToolTextSize];
char gWorkText[kIniToolTextSize];
char gTmcText[kIniAuxTextSize];
char gMemText[kIniAuxTextSize];
char gParaText[kIniAuxTextSize];
char gDramText[kIniAuxTextSize];

// How many leading bytes of each buffer may be non-zero; every byte past it
// is zero. A refill then clears only what the old text used instead of the
// whole buffer (the settings writer refills the tool text once per key).
size_t gToolUsed, gWorkUsed, gTmcUsed, gMemUsed, gParaUsed, gDramUsed;

// The bytes of the file the tool text was last loaded from, as they were
// on disk (empty after a load of a missing file).
std::string gToolFileBytes;

// Taken by every change of the tool text and by IniCopyToolText, the one
// call that other threads make.
std::mutex gToolTextLock;

struct Buffer {
  char* data;
  size_t size;
  size_t* used;
  IniText which;
};

Buffer BufferOf(IniText which) {
  switch (which) {
    case IniText::Tool: return {gToolText, sizeof gToolText, &gToolUsed, IniText::Tool};
    case IniText::Work: return {gWorkText, sizeof gWorkText, &gWorkUsed, IniText::Work};
    case IniText::Tmc: return {gTmcText, sizeof gTmcText, &gTmcUsed, IniText::Tmc};
    case IniText::Mem: return {gMemText, sizeof gMemText, &gMemUsed, IniText::Mem};
    case IniText::Para: return {gParaText, sizeof gParaText, &gParaUsed, IniText::Para};
    case IniText::Dram: return {gDramText, sizeof gDramText, &gDramUsed, IniText::Dram};
  }
  return {gToolText, sizeof gToolText, &gToolUsed, IniText::Tool};
}

// Where the lines that open a section start, per text: the settings readers
// look up hundreds of keys in one text, and walking every line of it to find
// the section each time made a load slow. Rebuilt after the text changes.
// Where each key name (see KeyNameOf) first stands in a section. The line
// of a key is that one or one after it, so a lookup starts there. Names are
// pieces of their lines, but for those that held a CR byte.
struct KeyLines {
  std::unordered_map<std::string_view, size_t> first;
  std::deque<std::string> namesWithoutCr;
};

// The lines of one section as lookups read them: after its first header, up
// to the next line that begins with "[".
struct SectionLines {
  bool found = false;
  size_t begin = 0, end = 0;  // offsets in the text
  KeyLines byName;            // offsets of the lines
};

struct HeaderIndex {
  bool valid = false;
  std::vector<size_t> offsets;
  std::map<std::string, SectionLines, std::less<>> sections;  // built at a section's first lookup
  // The section looked up last: readers take a section's keys one after
  // another, so most lookups ask for it again.
  const std::pair<const std::string, SectionLines>* last = nullptr;
};
HeaderIndex gHeaderIndex[6];

HeaderIndex& IndexOf(IniText which) { return gHeaderIndex[static_cast<size_t>(which) % std::size(gHeaderIndex)]; }

// The text ends at its first NUL or at the end of its buffer, whichever
// comes first: a whole-text copy may fill the buffer with no terminator.
std::string_view TextIn(Buffer buffer) { return {buffer.data, strnlen(buffer.data, buffer.size)}; }

// The text, then zeros to the end of the buffer (callers copy the whole
// buffer, so the tail must read as zero).
void Fill(Buffer buffer, std::string_view text) {
  const size_t length = std::min(text.size(), buffer.size);
  if (length) std::memcpy(buffer.data, text.data(), length);
  if (*buffer.used > length) std::memset(buffer.data + length, 0, *buffer.used - length);
  *buffer.used = length;
  IndexOf(buffer.which).valid = false;
}

void Notice(const std::string& text) { MptDbgPrint("%s", text.c_str()); }

int Width(std::string_view s) { return static_cast<int>(std::min<size_t>(s.size(), INT32_MAX)); }

void Echo(std::string_view section, std::string_view key) {
  const uint16_t disableMptLog = AP_INIState.wDisableMptLog;  // read by value: the record is packed
  if (disableMptLog & MptLogGroup::Entries) return;
  MptDbgPrintRaw("%.*s %.*s\n", Width(section), section.data(), Width(key), key.data());
}

// The tool text is replaced and the work copy follows it, all bytes.
void StoreToolText(std::string_view text) {
  std::lock_guard lock(gToolTextLock);
  Fill(BufferOf(IniText::Tool), text);
  Fill(BufferOf(IniText::Work), text);
}

// Lines of a text, read in place. A line is delivered without its LF; the
// last line is delivered whether or not it has one.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The engine's one line reader.
  bool IniReadLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const size_t end = text_.find('\n', pos_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(pos_, stop - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    return true;
  }
  // Offset of `line` (the last one delivered) and of the line after it.
  size_t OffsetOf(std::string_view line) const { return static_cast<size_t>(line.data() - text_.data()); }
  size_t Pos() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Walks a line as the lookups see it: CR bytes don't count, wherever they
// stand (a file with CR CR LF line ends, or a lone CR).
class Cursor {
 public:
  explicit Cursor(std::string_view line) : line_(line) { SkipCr(); }

  bool AtEnd() const { return i_ >= line_.size(); }
  char Peek() const { return line_[i_]; }
  void Advance() {
    ++i_;
    SkipCr();
  }
  bool Take(char c) {
    if (AtEnd() || Peek() != c) return false;
    Advance();
    return true;
  }
  bool Take(std::string_view literal) {
    for (char c : literal)
      if (!Take(c)) return false;
    return true;
  }

 private:
  void SkipCr() {
    while (i_ < line_.size() && line_[i_] == '\r') ++i_;
  }
  std::string_view line_;
  size_t i_ = 0;
};

bool IsHeader(std::string_view line, std::string_view section) {
  Cursor c(line);
  return c.Take('[') && c.Take(section) && c.Take(']') && c.AtEnd();
}

bool OpensSection(std::string_view line) {
  Cursor c(line);
  return !c.AtEnd() && c.Peek() == '[';
}

bool IsEmptyLine(std::string_view line) { return Cursor(line).AtEnd(); }

// The line holds exactly `key`, optional blanks, then "=": the value follows.
std::optional<Cursor> ValueIfKey(std::string_view line, std::string_view key) {
  Cursor c(line);
  if (!c.Take(key)) return std::nullopt;
  while (!c.AtEnd() && (c.Peek() == ' ' || c.Peek() == '\t')) c.Advance();
  if (!c.Take('=')) return std::nullopt;
  return c;
}

const std::vector<size_t>& HeaderOffsets(IniText which, std::string_view text) {
  HeaderIndex& index = IndexOf(which);
  if (!index.valid) {
    index.offsets.clear();
    index.sections.clear();
    index.last = nullptr;
    LineReader reader(text);
    std::string_view line;
    while (reader.IniReadLine(line))
      if (OpensSection(line)) index.offsets.push_back(reader.OffsetOf(line));
    index.valid = true;
  }
  return index.offsets;
}

// A plain loop over a few bytes: every lookup and every set asks, and a
// search call per byte showed in the cost of loads and saves.
bool HoldsAnyOf(std::string_view s, std::string_view bytes) {
  for (char c : s)
    for (char b : bytes)
      if (c == b) return true;
  return false;
}

std::string_view TrimBlanksRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The name a line gives its key: what stands before its first "=", CR bytes
// dropped and trailing blanks cut (nothing when it has no "="). A key with no
// "=" or CR in it matches a line (ValueIfKey) only when the line's name is the
// key with trailing blanks cut, so the name picks the lines worth checking.
std::optional<std::string_view> KeyNameOf(std::string_view line, std::string& scratch) {
  const size_t equals = line.find('=');
  if (equals == line.npos) return std::nullopt;
  std::string_view name = line.substr(0, equals);
  if (name.find('\r') != name.npos) {
    scratch.clear();
    for (char c : name)
      if (c != '\r') scratch.push_back(c);
    name = scratch;
  }
  return TrimBlanksRight(name);
}

// Keys holding "=" or CR can still match a line, but not by name.
bool FoundByName(std::string_view key) { return !HoldsAnyOf(key, "=\r"); }

void AddKeyLine(KeyLines& keys, std::string_view line, size_t position) {
  std::string scratch;
  const auto name = KeyNameOf(line, scratch);
  if (!name || keys.first.contains(*name)) return;
  const bool inLine = name->data() != scratch.data();
  keys.first.emplace(inLine ? *name : std::string_view(keys.namesWithoutCr.emplace_back(*name)), position);
}

std::string_view LineAt(std::string_view text, size_t offset) {
  const size_t end = text.find('\n', offset);
  return text.substr(offset, (end == text.npos ? text.size() : end) - offset);
}

const SectionLines& SectionLinesOf(IniText which, std::string_view text, std::string_view section) {
  const std::vector<size_t>& headers = HeaderOffsets(which, text);
  HeaderIndex& index = IndexOf(which);
  if (index.last && index.last->first == section) return index.last->second;
  auto& sections = index.sections;
  if (auto known = sections.find(section); known != sections.end()) {
    index.last = &*known;
    return known->second;
  }
  SectionLines lines;
  for (size_t offset : headers) {
    LineReader reader(text.substr(offset));
    std::string_view line;
    reader.IniReadLine(line);
    if (!IsHeader(line, section)) continue;
    lines.found = true;
    lines.begin = lines.end = offset + reader.Pos();
    while (reader.IniReadLine(line) && !OpensSection(line)) {
      AddKeyLine(lines.byName, line, offset + reader.OffsetOf(line));
      lines.end = offset + reader.Pos();
    }
    break;
  }
  index.last = &*sections.emplace(std::string(section), std::move(lines)).first;
  return index.last->second;
}

// The value of `key` in the first section headed "[section]", which ends at
// the next line that begins with "[".
std::optional<Cursor> FindValue(IniText which, std::string_view section, std::string_view key) {
  const std::string_view text = TextIn(BufferOf(which));
  const SectionLines& lines = SectionLinesOf(which, text, section);
  if (!lines.found) return std::nullopt;
  if (!FoundByName(key)) {
    LineReader reader(text.substr(lines.begin, lines.end - lines.begin));
    std::string_view line;
    while (reader.IniReadLine(line))
      if (auto value = ValueIfKey(line, key)) return value;
    return std::nullopt;
  }
  const auto first = lines.byName.first.find(TrimBlanksRight(key));
  if (first == lines.byName.first.end()) return std::nullopt;
  for (size_t offset = first->second; offset < lines.end;) {
    const std::string_view line = LineAt(text, offset);
    if (auto value = ValueIfKey(line, key)) return value;
    offset += line.size() + 1;
  }
  return std::nullopt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The run of decimal digits at the cursor, of any length, kept to the low
// bits of T (unsigned arithmetic wraps; nothing is copied).
template <typename T>
T DecimalRun(Cursor& c) {
  T n = 0;
  for (; !c.AtEnd() && IsDigit(c.Peek()); c.Advance()) n = static_cast<T>(n * 10u + static_cast<T>(c.Peek() - '0'));
  return n;
}

// Why a set can't be written as one line that reads back as that key.
std::optional<std::string> SetRefusal(std::string_view section, std::string_view key, std::string_view value) {
  auto breaksLine = [](std::string_view s) { return HoldsAnyOf(s, std::string_view("\r\n\0", 3)); };
  if (breaksLine(section)) return "the section name holds a line break or NUL";
  if (breaksLine(key)) return "the key holds a line break or NUL";
  if (breaksLine(value)) return "the value holds a line break or NUL";
  if (key.find('=') != key.npos) return "the key holds \"=\"";
  if (key.starts_with('[')) return "the key begins with \"[\", which reads as the end of the section";
  return std::nullopt;
}

const char* NameOf(IniText which) {
  switch (which) {
    case IniText::Tool: return "tool settings";
    case IniText::Work: return "work copy";
    case IniText::Tmc: return "TMC";
    case IniText::Mem: return "memory";
    case IniText::Para: return "PARA";
    case IniText::Dram: return "DRAM";
  }
  return "?";
}

// Why a file is too large for the text of `which`, from its size alone.
std::optional<std::string> SizeRefusal(IniText which, const std::filesystem::path& path) {
  const size_t limit = BufferOf(which).size - 1;
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(path, ec);
  // Even a file of nothing but CR LF pairs halves only: larger can't fit.
  if (ec || fileSize <= 2 * limit + 1) return std::nullopt;
  return platform::Quoted(path) + " has " + std::to_string(fileSize) + " bytes, more than the " + NameOf(which) +
         " text holds (" + std::to_string(limit) + " characters)";
}

// Reads a file as the text of `which`: CR LF becomes LF, other bytes stay.
// Loaded or Missing (text empty), or a refusal with its reason logged.
// `why` receives the reason of any result but Loaded.
IniLoadResult ReadText(IniText which, const std::filesystem::path& path, std::string& text,
                       std::string* fileBytes = nullptr, std::string* why = nullptr) {
  text.clear();
  auto refuse = [&](IniLoadResult result, std::string reason) {
    Notice("Not loaded: " + reason);
    if (why) *why = std::move(reason);
    return result;
  };
  const size_t limit = BufferOf(which).size - 1;
  const std::string what = std::string("the ") + NameOf(which) + " text";
  if (std::optional<std::string> tooLarge = SizeRefusal(which, path))
    return refuse(IniLoadResult::TooLong, std::move(*tooLarge));
  std::string bytes, error;
  switch (platform::ReadWholeFile(path, bytes, &error)) {
    case platform::ReadStatus::Missing:
      if (why) *why = error;
      return IniLoadResult::Missing;
    case platform::ReadStatus::Unreadable: return refuse(IniLoadResult::Unreadable, error);
    case platform::ReadStatus::Ok: break;
  }
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text.push_back(bytes[i]);
  if (const size_t nul = text.find('\0'); nul != text.npos) {
    text.clear();
    return refuse(IniLoadResult::Unreadable, platform::Quoted(path) + " holds a NUL byte (character " + std::to_string(nul) +
                                                 "), so it is not a settings text");
  }
  if (text.size() > limit) {
    const size_t size = text.size();
    text.clear();
    return refuse(IniLoadResult::TooLong, platform::Quoted(path) + " has " + std::to_string(size) + " characters, more than " +
                                              what + " holds (" + std::to_string(limit) + ")");
  }
  if (fileBytes) *fileBytes = std::move(bytes);
  return IniLoadResult::Loaded;
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool HasHeader(std::string_view text, std::string_view section) {
  LineReader reader(text);
  std::string_view line;
  while (reader.IniReadLine(line))
    if (IsHeader(line, section)) return true;
  return false;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Lookups read only a section's first header: a later header of the same
// name is logged once per name with its line, so the ignored keys are found.
void NoteRepeatedHeaders(const std::filesystem::path& path, std::string_view text) {
  std::set<std::string_view> seen, told;
  LineReader reader(text);
  std::string_view line;
  for (size_t number = 1; reader.IniReadLine(line); ++number) {
    if (!OpensSection(line)) continue;
    std::string_view name = line;
    while (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    if (seen.insert(name).second || !told.insert(name).second) continue;
    Notice(platform::Quoted(path) + " line " + std::to_string(number) + ": " + std::string(name) +
           " appears again; the keys under it are ignored");
  }
}

}  // namespace

IniLoadResult IniLoadFile(const std::filesystem::path& path) { return IniLoadFile(path, {}); }

std::optional<std::string> IniToolFileSizeRefusal(const std::filesystem::path& path) {
  return SizeRefusal(IniText::Tool, path);
}

IniLoadResult IniLoadFile(const std::filesystem::path& path, std::string_view requiredSection, std::string* why) {
  std::string text, bytes;
  const IniLoadResult result = ReadText(IniText::Tool, path, text, &bytes, why);
  // The mark would hide the first section's header, and a save would write
  // the keys of that section into no section at all.
  if (result == IniLoadResult::Loaded && !requiredSection.empty() && text.starts_with(kUtf8ByteOrderMark)) {
    std::string reason = platform::Quoted(path) + " begins with a UTF-8 byte-order mark";
    Notice("Not loaded: " + reason);
    if (why) *why = std::move(reason);
    return IniLoadResult::ByteOrderMark;
  }
  if (result == IniLoadResult::Loaded && !requiredSection.empty() && !HasHeader(text, requiredSection)) {
    std::string reason = platform::Quoted(path) +
                         (IsBlank(text) ? std::string(" is empty") : " has no [" + std::string(requiredSection) + "] section") +
                         ", so it is not a whole settings file";
    Notice("Not loaded: " + reason);
    if (why) *why = std::move(reason);
    return IniLoadResult::NoSection;
  }
  if (result == IniLoadResult::Loaded) NoteRepeatedHeaders(path, text);
  if (result == IniLoadResult::Loaded || result == IniLoadResult::Missing) {
    StoreToolText(text);
    gToolFileBytes = std::move(bytes);
  }
  return result;
}

IniLoadResult IniLoadAuxFile(IniText which, const std::filesystem::path& path, std::string* why) {
  if (which == IniText::Tool || which == IniText::Work) {
    const std::string reason =
        platform::Quoted(path) + " was asked for as the " + NameOf(which) + " text, which is not a read-only text";
    Notice("Not loaded: " + reason);
    if (why) *why = reason;
    return IniLoadResult::Unreadable;
  }
  std::string text;
  const IniLoadResult result = ReadText(which, path, text, nullptr, why);
  Fill(BufferOf(which), text);  // empty unless Loaded
  return result;
}

bool IniLoadTMCFile(const std::filesystem::path& path) {
  return IniLoadAuxFile(IniText::Tmc, path) == IniLoadResult::Loaded;
}
bool IniLoadMemFile(const std::filesystem::path& path) {
  return IniLoadAuxFile(IniText::Mem, path) == IniLoadResult::Loaded;
}
bool IniLoadParaFile(const std::filesystem::path& path) {
  return IniLoadAuxFile(IniText::Para, path) == IniLoadResult::Loaded;
}
bool IniLoadDramFile(const std::filesystem::path& path) {
  return IniLoadAuxFile(IniText::Dram, path) == IniLoadResult::Loaded;
}

bool IniHoldsAnySection(IniText which) { return !HeaderOffsets(which, TextIn(BufferOf(which))).empty(); }

bool IniSectionExists(std::string_view section, IniText which) {
  return SectionLinesOf(which, TextIn(BufferOf(which)), section).found;
}

namespace {

int32_t IntAt(std::optional<Cursor> value, int32_t def) {
  if (!value || value->AtEnd()) return def;
  const bool negative = value->Take('-');
  const uint32_t digits = DecimalRun<uint32_t>(*value);
  return static_cast<int32_t>(negative ? 0u - digits : digits);
}

uint64_t Int64At(std::optional<Cursor> value, uint64_t def) {
  if (!value || value->AtEnd()) return def;
  return DecimalRun<uint64_t>(*value);
}

uint32_t HexAt(std::optional<Cursor> value, uint32_t def) {
  if (!value) return def;
  if (!value->Take("0x")) return 0;
  uint32_t n = 0;
  for (; !value->AtEnd() && HexDigit(value->Peek()) >= 0; value->Advance())
    n = n * 16u + static_cast<uint32_t>(HexDigit(value->Peek()));
  return n;
}

// A value text as IniGetValueText gives it holds no CR, so a cursor over it
// reads what one over its line reads.
std::optional<Cursor> CursorOf(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return Cursor(*value);
}

}  // namespace

int32_t IniGetInt(std::string_view section, std::string_view key, int32_t def, IniText which) {
  return IntAt(FindValue(which, section, key), def);
}

uint64_t IniGetInt64(std::string_view section, std::string_view key, uint64_t def) {
  return Int64At(FindValue(IniText::Tool, section, key), def);
}

uint32_t IniGetHex(std::string_view section, std::string_view key, uint32_t def, IniText which) {
  return HexAt(FindValue(which, section, key), def);
}

int32_t IniIntOfValue(const std::optional<std::string>& value, int32_t def) { return IntAt(CursorOf(value), def); }

uint64_t IniInt64OfValue(const std::optional<std::string>& value, uint64_t def) {
  return Int64At(CursorOf(value), def);
}

uint32_t IniHexOfValue(const std::optional<std::string>& value, uint32_t def) { return HexAt(CursorOf(value), def); }

std::optional<std::string> IniGetValueText(std::string_view section, std::string_view key, IniText which) {
  auto value = FindValue(which, section, key);
  if (!value) return std::nullopt;
  std::string text;
  for (; !value->AtEnd(); value->Advance()) text.push_back(value->Peek());
  return text;
}

std::optional<std::string> IniValueInText(std::string_view text, std::string_view section, std::string_view key) {
  LineReader reader(text);
  std::string_view line;
  bool inSection = false, seen = false;
  while (reader.IniReadLine(line)) {
    if (OpensSection(line)) {
      if (seen) return std::nullopt;  // only the section's first header counts
      inSection = seen = IsHeader(line, section);
      continue;
    }
    if (!inSection) continue;
    if (auto value = ValueIfKey(line, key)) {
      std::string found;
      for (; !value->AtEnd(); value->Advance()) found.push_back(value->Peek());
      return found;
    }
  }
  return std::nullopt;
}

size_t IniGetString(std::string_view section, std::string_view key, std::string_view def, char* out, size_t size,
                    IniText which) {
  if (out == nullptr || size == 0) return 0;
  auto value = FindValue(which, section, key);
  if (!value) {
    const size_t n = std::min(def.size(), size);
    if (n > 0) std::memcpy(out, def.data(), n);
    std::memset(out + n, 0, size - n);
    return strnlen(out, size);
  }
  size_t n = 0;
  for (; !value->AtEnd() && n + 1 < size; value->Advance()) out[n++] = value->Peek();
  std::memset(out + n, 0, size - n);
  return n;
}

// The tool text as lines, for a batch of sets. Each line keeps whether a LF
// ends it: only the text's last line may lack one, and it gains one when a
// set reads past it, as a rebuild line by line would give it.
struct IniSetBatch::Lines {
  struct Line {
    std::string_view text;
    bool lf = true;
  };
  struct Block {
    std::optional<Line> header;  // none for the lines before the first header
    std::vector<Line> keys;      // the lines up to the first empty one: where a set looks and adds
    std::vector<Line> rest;      // from that empty line on: a set never reaches them
    KeyLines byName;             // positions in `keys`, built at the block's first set
    bool indexed = false;
  };

  std::string text;                // the text the lines were read from
  std::deque<std::string> added;   // the text of the lines sets wrote (a deque keeps views valid)
  std::deque<Block> blocks;        // [0]: the lines before the first header (a deque never moves them)
  std::map<std::string, size_t, std::less<>> blockOf;  // first block headed "[section]", or npos
  std::pair<const std::string, size_t>* lastBlock = nullptr;  // the entry BlockOf found last
  size_t size = 0;                 // length of the text as the sets left it
  bool changed = false;

  explicit Lines(std::string_view from) : text(from), size(from.size()) {
    blocks.emplace_back();
    LineReader reader(text);
    std::string_view line;
    while (reader.IniReadLine(line)) {
      const Line read{line, reader.OffsetOf(line) + line.size() < text.size()};
      if (OpensSection(line)) {
        blocks.emplace_back().header = read;
      } else if (Block& block = blocks.back(); block.rest.empty() && !IsEmptyLine(line)) {
        block.keys.push_back(read);
      } else {
        block.rest.push_back(read);
      }
    }
  }

  Line* LastLine() {
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
      if (!block->rest.empty()) return &block->rest.back();
      if (!block->keys.empty()) return &block->keys.back();
      if (block->header) return &*block->header;
    }
    return nullptr;
  }
  bool LastLineLacksLf() {
    const Line* last = LastLine();
    return last && !last->lf;
  }
  void EndLastLine() {
    if (Line* last = LastLine()) last->lf = true;
  }

  size_t BlockOf(std::string_view section) {
    // A save sets a section's keys one after another: most sets ask again.
    if (lastBlock && lastBlock->first == section) return lastBlock->second;
    if (auto known = blockOf.find(section); known != blockOf.end()) {
      lastBlock = &*known;
      return known->second;
    }
    size_t found = std::string_view::npos;
    for (size_t b = 1; b < blocks.size() && found == std::string_view::npos; ++b)
      if (IsHeader(blocks[b].header->text, section)) found = b;
    lastBlock = &*blockOf.emplace(std::string(section), found).first;
    return found;
  }

  // The first line of the block's keys that holds `key`, or npos.
  size_t KeyLineOf(Block& block, std::string_view key) {
    if (!block.indexed) {
      for (size_t k = 0; k < block.keys.size(); ++k) AddKeyLine(block.byName, block.keys[k].text, k);
      block.indexed = true;
    }
    const auto first = block.byName.first.find(TrimBlanksRight(key));
    if (first != block.byName.first.end())
      for (size_t k = first->second; k < block.keys.size(); ++k)
        if (ValueIfKey(block.keys[k].text, key)) return k;
    return std::string_view::npos;
  }

  // Where "key=value" goes, and the length of the text with it.
  struct Place {
    enum { NewText, NewSection, Replace, Add } kind;
    size_t block = 0, line = 0;
    size_t newSize = 0;
  };
  Place PlaceOf(std::string_view section, std::string_view key, size_t keyLineSize) {
    const size_t headerSize = section.size() + 3;  // "[section]" and its LF
    if (size == 0) return {Place::NewText, 0, 0, headerSize + keyLineSize};
    const size_t b = BlockOf(section);
    if (b == std::string_view::npos)
      return {Place::NewSection, 0, 0, size + LastLineLacksLf() + 1 + headerSize + keyLineSize};
    Block& block = blocks[b];
    if (const size_t k = KeyLineOf(block, key); k != std::string_view::npos) {
      const Line& old = block.keys[k];
      return {Place::Replace, b, k, size - old.text.size() - old.lf + keyLineSize};
    }
    const bool endsText = b + 1 == blocks.size() && block.rest.empty();
    return {Place::Add, b, 0, size + (endsText && LastLineLacksLf()) + keyLineSize};
  }

  void Apply(const Place& place, std::string_view section, std::string_view keyLine) {
    const Line line{added.emplace_back(keyLine), true};
    switch (place.kind) {
      case Place::NewSection:
        EndLastLine();
        blocks.back().rest.push_back({"", true});
        [[fallthrough]];
      case Place::NewText:
        blockOf.insert_or_assign(std::string(section), blocks.size());
        blocks.emplace_back().header = Line{added.emplace_back(IniSectionHeader(section)), true};
        blocks.back().keys.push_back(line);
        break;
      case Place::Replace: blocks[place.block].keys[place.line] = line; break;
      case Place::Add: {
        Block& block = blocks[place.block];
        if (place.block + 1 == blocks.size() && block.rest.empty()) EndLastLine();
        if (block.indexed) AddKeyLine(block.byName, line.text, block.keys.size());
        block.keys.push_back(line);
        break;
      }
    }
    size = place.newSize;
    changed = true;
  }

  std::string Text() const {
    std::string out;
    out.reserve(size);
    auto write = [&out](const Line& line) {
      out.append(line.text);
      if (line.lf) out.push_back('\n');
    };
    for (const Block& block : blocks) {
      if (block.header) write(*block.header);
      for (const Line& line : block.keys) write(line);
      for (const Line& line : block.rest) write(line);
    }
    return out;
  }
};

IniSetBatch::IniSetBatch() = default;

IniSetBatch::~IniSetBatch() { Commit(); }

bool IniSetBatch::Set(std::string_view section, std::string_view key, std::string_view value) {
  Echo(section, key);
  if (auto why = SetRefusal(section, key, value)) {
    Notice("Not set: [" + std::string(section) + "] " + std::string(key) + ": " + *why);
    return false;
  }
  if (!lines_) lines_ = std::make_unique<Lines>(TextIn(BufferOf(IniText::Tool)));
  std::string keyLine;
  keyLine.reserve(key.size() + 1 + value.size());
  keyLine.append(key).append("=").append(value);
  const Lines::Place place = lines_->PlaceOf(section, key, keyLine.size() + 1);
  if (place.newSize > kIniToolTextLimit) {
    Notice("Not set: [" + std::string(section) + "] " + std::string(key) + ": the settings text would grow to " +
           std::to_string(place.newSize) + " characters, more than the " + std::to_string(kIniToolTextLimit) +
           " it holds");
    return false;
  }
  lines_->Apply(place, section, keyLine);
  return true;
}

void IniSetBatch::Commit() {
  if (!lines_ || !lines_->changed) return;
  StoreToolText(lines_->Text());
  lines_->changed = false;
}

std::optional<std::string> IniTextWithValue(std::string_view text, std::string_view section, std::string_view key,
                                            std::optional<std::string_view> value) {
  if (auto why = SetRefusal(section, key, value.value_or(""))) {
    Notice("Not set: [" + std::string(section) + "] " + std::string(key) + ": " + *why);
    return std::nullopt;
  }
  // The lines as the engine holds them (LF), and back to the text's own ends.
  const bool crlf = text.find("\r\n") != std::string_view::npos;
  std::string lf;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lf.append(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    lf.push_back('\n');
    at = end + 2;
  }
  IniSetBatch::Lines lines(lf);
  if (value) {
    const std::string keyLine = std::string(key) + "=" + std::string(*value);
    lines.Apply(lines.PlaceOf(section, key, keyLine.size() + 1), section, keyLine);
  } else if (const size_t b = lines.BlockOf(section); b != std::string_view::npos) {
    auto& block = lines.blocks[b];
    if (const size_t k = lines.KeyLineOf(block, key); k != std::string_view::npos) {
      block.keys.erase(block.keys.begin() + static_cast<std::ptrdiff_t>(k));
      block.byName = {};
      block.indexed = false;
    }
  }
  std::string out = lines.Text();
  if (crlf) {
    std::string withCr;
    withCr.reserve(out.size() + out.size() / 8);
    for (char c : out) {
      if (c == '\n') withCr.push_back('\r');
      withCr.push_back(c);
    }
    out.swap(withCr);
  }
  return out;
}

bool IniSetString(std::string_view section, std::string_view key, std::string_view value) {
  IniSetBatch batch;
  return batch.Set(section, key, value);
}

bool IniSetInt(std::string_view section, std::string_view key, int32_t value) {
  return IniSetString(section, key, std::to_string(value));
}

bool IniSetInt64(std::string_view section, std::string_view key, uint64_t value) {
  return IniSetString(section, key, std::to_string(value));
}

std::string IniSectionHeader(std::string_view section) {
  std::string header;
  header.reserve(section.size() + 2);
  header += '[';
  header += section;
  header += ']';
  return header;
}

std::string_view IniTextOf(IniText which) { return TextIn(BufferOf(which)); }

void IniCopyToolText(std::span<uint8_t, kIniToolTextSize> out) {
  std::lock_guard lock(gToolTextLock);
  std::memcpy(out.data(), gToolText, kIniToolTextSize);
}

bool IniSetWorkText(std::string_view text) {
  const size_t length = std::min(text.find('\0'), text.size());
  if (length > kIniToolTextSize) {
    Notice("Not placed: a settings text of " + std::to_string(length) + " bytes is longer than the " +
           std::to_string(kIniToolTextSize) + " the work copy holds");
    return false;
  }
  Fill(BufferOf(IniText::Work), text.substr(0, length));
  return true;
}

bool IniSetWorkText(std::span<const uint8_t> bytes) {
  return IniSetWorkText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string_view IniToolFileBytes() { return gToolFileBytes; }

std::string IniWorkDiskBytes() {
  const std::string_view text = TextIn(BufferOf(IniText::Work));
  std::string disk;
  disk.reserve(text.size() + text.size() / 8);
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    disk.append(text.substr(pos, end - pos));
    if (end < text.size()) disk.append("\r\n");
    pos = end + 1;
  }
  return disk;
}

platform::WriteResult IniSaveFile(const std::filesystem::path& path, const std::filesystem::path& file,
                                  const platform::BeforeRename& beforeRename) {
  const std::string disk = IniWorkDiskBytes();
  std::filesystem::path backup = path;
  backup += ".bak";
  platform::WriteResult result = platform::WriteResolvedFileKeepingBackup(
      path, file, std::span(reinterpret_cast<const uint8_t*>(disk.data()), disk.size()), backup, beforeRename);
  if (!result) Notice("Settings not saved: " + result.error);
  return result;
}

platform::WriteResult IniSaveFile(const std::filesystem::path& path) {
  std::string linkError;
  const std::optional<std::filesystem::path> file = platform::FileBehindLinks(path, &linkError);
  if (!file) {
    platform::WriteResult result{false, "Cannot write " + path.string() + ": " + linkError};
    Notice("Settings not saved: " + result.error);
    return result;
  }
  return IniSaveFile(path, *file);
}

void IniResetAll() {
  StoreToolText({});
  std::string().swap(gToolFileBytes);
  for (HeaderIndex& index : gHeaderIndex) index = HeaderIndex{};  // nothing of a former text stays allocated
  for (IniText which : {IniText::Tmc, IniText::Mem, IniText::Para, IniText::Dram}) Fill(BufferOf(which), {});
}
