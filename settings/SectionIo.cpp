#include "settings/SectionIo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "settings/Edition.h"
#include "settings/IniEngine.h"
#include "settings/SectionFields.h"

namespace settings {
namespace {

bool InThisEdition(const KeyRow& row) { return !row.currentEditionOnly || CurrentEdition() == Edition::Current; }

bool InThisEdition(const WriteStep& step) {
  switch (step.only) {
    case EditionOnly::Both: return true;
    case EditionOnly::Current: return CurrentEdition() == Edition::Current;
    case EditionOnly::Earlier: return CurrentEdition() == Edition::Earlier;
  }
  return true;
}

// A piece of outside text for a log line: short and on one line.
std::string Quoted(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > 40) out += "...";
  return out;
}

std::vector<std::string_view> CommaPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string_view::npos ? text.size() : comma;
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

// One value the load found wrong: logged with what became of it (`logged`),
// and noted in `list` of the findings.
void Note(const KeyRow& row, const std::string& entry, const char* logged, std::vector<std::string> LoadFindings::*list,
          LoadFindings* findings) {
  MptDbgPrint("%s%s\n", entry.c_str(), logged);
  if (!findings) return;
  (findings->*list).push_back(entry);
  findings->badRows.push_back(&row);
}

std::string Entry(const KeyRow& row, std::string_view text) {
  return "[" + row.sectionText + "] " + row.key + "=" + Quoted(text);
}

// A value of the file that was replaced by its key's default.
void NoteBadNumber(const KeyRow& row, std::string_view text, LoadFindings* findings) {
  Note(row, Entry(row, text), " is not a number of its kind; the default is used", &LoadFindings::badNumbers, findings);
}

void NoteOutOfRange(const KeyRow& row, std::string_view text, const FieldRange& range, LoadFindings* findings) {
  Note(row, Entry(row, text) + " (" + range.Text() + ")", " is outside its field's range; the default is used",
       &LoadFindings::outOfRange, findings);
}

// A hexadecimal value without its "0x": it reads as 0.
void NoteWithoutPrefix(const KeyRow& row, std::string_view text, LoadFindings* findings) {
  Note(row, Entry(row, text), " has no 0x before its hexadecimal digits; it reads as 0", &LoadFindings::withoutPrefix,
       findings);
}

// A value that is not a plain number of its kind: the reader takes the
// digits it begins with, and none reads as 0. `became` says what the field
// holds now.
void NoteLeadingNumber(const KeyRow& row, std::string_view text, const std::string& became, LoadFindings* findings) {
  Note(row, Entry(row, text) + became, " is not a plain number; it reads as the number it begins with",
       &LoadFindings::leadingNumber, findings);
}

// A value its field holds only as its low bits: `became` says what the
// field holds now.
void NoteCutToField(const KeyRow& row, std::string_view text, const std::string& became, LoadFindings* findings) {
  Note(row, Entry(row, text) + became, ": the field keeps the low bits", &LoadFindings::cutToField, findings);
}

// A scalar numeric value as its kind spells it: sign and magnitude.
struct ParsedNumber {
  bool negative = false;
  uint64_t magnitude = 0;
};

// What the reader takes from the start of a value: Int an optional "-" and
// the decimal digits after it, Hex the hexadecimal digits after "0x", Int64
// the decimal digits. `number` is that text, `digits` its digits, `rest`
// what follows.
struct LeadingNumber {
  std::string_view number, digits, rest;
};

LeadingNumber SplitLeadingNumber(KeyKind kind, std::string_view text) {
  size_t start = 0;
  if (kind == KeyKind::Int && text.starts_with('-')) start = 1;
  if (kind == KeyKind::Hex && text.starts_with("0x")) start = 2;
  const auto isDigit = [kind](char c) {
    return (c >= '0' && c <= '9') || (kind == KeyKind::Hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  size_t end = start;
  while (end < text.size() && isDigit(text[end])) ++end;
  return {text.substr(0, end), text.substr(start, end - start), text.substr(end)};
}

bool OnlyBlanks(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// Int an optional "-" and decimal digits of any length (the engine keeps
// their low 32 bits; a magnitude past 64 bits is held as UINT64_MAX, outside
// every field); Hex "0x" and hexadecimal digits within 32 bits; Int64
// decimal digits within 64 bits. Blanks may follow the number, nothing else.
std::optional<ParsedNumber> ParseNumberOfKind(KeyKind kind, std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  ParsedNumber parsed;
  int base = 10;
  uint64_t limit = UINT32_MAX;
  bool saturate = false;
  switch (kind) {
    case KeyKind::Int:
      parsed.negative = text.starts_with('-');
      if (parsed.negative) text.remove_prefix(1);
      limit = UINT64_MAX;
      saturate = true;
      break;
    case KeyKind::Hex:
      if (!text.starts_with("0x")) return std::nullopt;
      text.remove_prefix(2);
      base = 16;
      break;
    case KeyKind::Int64: limit = UINT64_MAX; break;
    default: return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    if (parsed.magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      if (!saturate) return std::nullopt;
      parsed.magnitude = limit;
      continue;
    }
    parsed.magnitude = parsed.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (parsed.magnitude == 0) parsed.negative = false;  // "-0" is 0
  return parsed;
}

bool InRange(const ParsedNumber& number, const FieldRange& range) {
  if (!number.negative) return number.magnitude <= range.high;
  return range.low < 0 && number.magnitude <= static_cast<uint64_t>(-(range.low + 1)) + 1u;
}

bool Holds(const FieldRange& range, int64_t number) {
  return number < 0 ? number >= range.low : static_cast<uint64_t>(number) <= range.high;
}

// What a field of `bits` bits holds as the one reading or the other: signed
// from its lowest, unsigned up to its highest (-1 is all ones).
FieldRange WidthRange(unsigned bits) {
  if (bits >= 64) return {INT64_MIN, UINT64_MAX};
  return {-(int64_t{1} << (bits - 1)), (uint64_t{1} << bits) - 1};
}

// Every piece of a list value as a number, or nothing when one is not.
std::optional<std::vector<int64_t>> ListNumbers(const KeyRow& row, std::string_view value) {
  std::vector<int64_t> numbers;
  for (std::string_view piece : CommaPieces(value)) {
    if (numbers.size() == row.count) break;  // the field is full: further pieces are ignored
    const std::string number = row.kind == KeyKind::List ? std::string(piece) : "0x" + std::string(piece);
    const std::optional<int64_t> parsed = ParseListNumber(number);
    if (!parsed) return std::nullopt;
    numbers.push_back(*parsed);
  }
  return numbers;
}

// What the pieces an element can't hold became in it ("1FF became FF"):
// the element keeps their low bits. Elements of 32 bits hold every piece.
std::string PiecesCutToElement(const KeyRow& row, std::string_view value, const std::vector<int64_t>& numbers) {
  if (row.dest.width == 0 || row.dest.width >= 4) return {};
  const FieldRange range = WidthRange(8u * row.dest.width);
  const std::vector<std::string_view> pieces = CommaPieces(value);
  const uint64_t mask = (uint64_t{1} << (8u * row.dest.width)) - 1;
  const bool hex = row.kind != KeyKind::List;
  std::string cut;
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (Holds(range, numbers[k])) continue;
    cut += (cut.empty() ? "" : ", ") + Quoted(pieces[k]) + " became " +
           FormatText(hex ? "%" PRIX64 : "%" PRIu64, static_cast<uint64_t>(numbers[k]) & mask);
  }
  return cut;
}

// A list fills its elements from the first on, each with the low bits of
// its piece; elements past the last piece keep their values. A list with a
// piece that is not a number is read as its default list.
void ReadList(const KeyRow& row, LoadFindings* findings) {
  std::vector<char> text(row.readSize + 1u, '\0');
  IniGetString(row.sectionText, row.key, row.defText, text.data(), row.readSize);
  const std::string_view value(text.data());

  const FieldBytes field = DestBytes(row.dest, row.count);
  if (!field) return;
  std::optional<std::vector<int64_t>> numbers = ListNumbers(row, value);
  if (!numbers) {
    NoteBadNumber(row, value, findings);
    numbers = ListNumbers(row, row.defText);
  } else if (const std::string cut = PiecesCutToElement(row, value, *numbers); !cut.empty()) {
    NoteCutToField(row, value, " (" + cut + ")", findings);
  }
  for (size_t element = 0; numbers && element < numbers->size(); ++element)
    StoreUnsigned(field.data + element * row.dest.width, row.dest.width, static_cast<uint64_t>((*numbers)[element]));
}

int64_t DefaultOf(const KeyRow& row) {
  return row.earlierDef && CurrentEdition() == Edition::Earlier ? *row.earlierDef : row.def;
}

// How a numeric key's value is read: as the file gives it, as the key's
// default (no number of its kind, or outside a field that takes no low
// bits), as the low bits its field keeps, or, not being a plain number, as
// the number it begins with (`text` is then the file's).
struct NumberCheck {
  enum Verdict : uint8_t { Read, Default, LowBits, Leading } verdict = Read;
  std::string text;
};

NumberCheck CheckNumber(const KeyRow& row, const std::optional<std::string>& text, LoadFindings* findings) {
  if (!text) return {};
  // Without its "0x" (an empty value too) a hexadecimal value reads as 0,
  // as the engine has always read it; the load tells it.
  if (row.kind == KeyKind::Hex && !text->starts_with("0x")) {
    NoteWithoutPrefix(row, *text, findings);
    return {};
  }
  // An empty decimal value means the default, as the files have always had it.
  if (text->empty()) return {};
  // The engine reads the number a value begins with: "  30" and "abc" are
  // 0, "4x" is 4, "0xZZ" is 0. Said in the notice, never silently.
  const LeadingNumber leading = SplitLeadingNumber(row.kind, *text);
  if (leading.digits.empty()) return {NumberCheck::Leading, *text};
  const std::optional<ParsedNumber> number = ParseNumberOfKind(row.kind, leading.number);
  if (!number) {
    // Past what the kind reads at all (hexadecimal past 32 bits, a 64-bit
    // number past 64 bits).
    NoteBadNumber(row, *text, findings);
    return {NumberCheck::Default, {}};
  }
  const std::optional<FieldRange> range = FieldRangeOf(row);
  const bool fits = !range || InRange(*number, *range);
  if (!fits && !range->lowBits) {
    NoteOutOfRange(row, *text, *range, findings);
    return {NumberCheck::Default, {}};
  }
  if (!OnlyBlanks(leading.rest)) return {NumberCheck::Leading, *text};
  return fits ? NumberCheck{} : NumberCheck{NumberCheck::LowBits, *text};
}

// Reads one row; the raw value read goes to its hook.
void ReadRow(const KeyRow& row, LoadFindings* findings) {
  int64_t raw = 0;
  const int64_t def = DefaultOf(row);
  const bool numeric = row.kind == KeyKind::Int || row.kind == KeyKind::Hex || row.kind == KeyKind::Int64;
  // A number's text is found once, for its check and its reading.
  const std::optional<std::string> text = numeric ? IniGetValueText(row.sectionText, row.key) : std::nullopt;
  const NumberCheck check = numeric ? CheckNumber(row, text, findings) : NumberCheck{};
  const bool useDefault = check.verdict == NumberCheck::Default;
  switch (row.kind) {
    case KeyKind::Int:
      raw = useDefault ? def : IniIntOfValue(text, static_cast<int32_t>(def));
      StoreValue(row.dest, static_cast<uint64_t>(raw));
      break;
    case KeyKind::Hex:
      raw = useDefault ? def : IniHexOfValue(text, static_cast<uint32_t>(def));
      StoreValue(row.dest, static_cast<uint64_t>(raw));
      break;
    case KeyKind::Int64: {
      const uint64_t value = useDefault ? static_cast<uint64_t>(def) : IniInt64OfValue(text, static_cast<uint64_t>(def));
      raw = static_cast<int64_t>(value);
      StoreValue(row.dest, value);
      break;
    }
    case KeyKind::Text: {
      // Straight into the field's bytes: a default as wide as the field fills it
      // without a terminator (PackageID), as the engine copies it.
      if (const FieldBytes field = DestBytes(row.dest))
        IniGetString(row.sectionText, row.key, row.defText, reinterpret_cast<char*>(field.data), field.size);
      break;
    }
    case KeyKind::List:
    case KeyKind::HexList:
    case KeyKind::DieMap:
      ReadList(row, findings);
      break;
  }
  if (row.after) row.after(row, raw);
  if (check.verdict == NumberCheck::LowBits) NoteCutToField(row, check.text, " became " + WrittenValue(row), findings);
  if (check.verdict == NumberCheck::Leading) NoteLeadingNumber(row, check.text, " became " + WrittenValue(row), findings);
}

// How the writer puts the row back, its default form resolved.
WriteForm FormOf(const KeyRow& row) {
  if (row.form != WriteForm::Default) return row.form;
  switch (row.kind) {
    case KeyKind::Int: return row.dest.width == 4 ? WriteForm::Signed : WriteForm::Unsigned;
    case KeyKind::Hex: return WriteForm::HexX;
    case KeyKind::DieMap: return WriteForm::DieMap;
    default: return WriteForm::Unsigned;
  }
}

// The writer's steps with their rows, found once: the tables never change,
// and finding each step's row by name made every save quadratic.
struct WriteRow {
  const WriteStep* step;
  const KeyRow* row;
};
const std::vector<WriteRow>& WriteRows(Section section) {
  static const std::vector<std::vector<WriteRow>> all = [] {
    std::vector<std::vector<WriteRow>> sections(std::size(kAllSections));
    for (Section s : kAllSections) {
      const SectionTable& table = KeyTable(s);
      for (const WriteStep& step : table.writeOrder)
        if (const KeyRow* row = table.Find(step.key)) sections[static_cast<size_t>(s)].push_back({&step, row});
    }
    return sections;
  }();
  return all[static_cast<size_t>(section)];
}

bool WrittenAlways(const KeyRow& row, const WriteStep& step) {
  return InThisEdition(step) && InThisEdition(row) && row.writeIf == nullptr;
}

bool HoldsAnyKeyOf(const SectionTable& table) {
  for (const KeyRow& row : table.rows)
    if (row.sectionText == SectionName(table.section) && IniGetValueText(row.sectionText, row.key)) return true;
  return false;
}

// A value never carries a line end into the text: it would add lines.
std::string OneLine(std::string text) {
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

std::optional<int64_t> ParseListNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 10 && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
  // Hexadecimal above 0x7FFFFFFF wraps to the negative 32-bit value it spells.
  const int64_t magnitude = base == 16 ? static_cast<int32_t>(static_cast<uint32_t>(value)) : static_cast<int64_t>(value);
  return negative ? -magnitude : magnitude;
}

std::string WrittenValue(const KeyRow& row) {
  const FieldBytes bytes = DestBytes(row.dest, row.count);
  const WriteForm form = FormOf(row);
  if (row.kind == KeyKind::Text) return OneLine(LoadText(row.dest));
  const uint64_t value = LoadValue(row.dest);
  switch (form) {
    case WriteForm::Signed:
      return bytes ? FormatText("%" PRId64, LoadSigned(bytes.data, row.dest.width)) : "0";
    case WriteForm::Hex4: return FormatText("0x%04" PRIX64, value);
    case WriteForm::Hex8: return FormatText("0x%08" PRIX64, value);
    case WriteForm::HexX: return FormatText("0x%" PRIX64, value);
    case WriteForm::Minutes: return FormatText("%" PRIu64, value / 60000);
    case WriteForm::DieMap: {
      std::string text;
      for (size_t k = 0; bytes && k < row.count; ++k) text += FormatText("%02X,", bytes.data[k * row.dest.width]);
      return text;
    }
    case WriteForm::Default:
    case WriteForm::Unsigned: break;
  }
  return FormatText("%" PRIu64, value);
}

SectionResult ReadSection(Section section, LoadFindings* findings) {
  for (const KeyRow& row : KeyTable(section).rows) {
    if (!InThisEdition(row)) continue;
    if (row.readIf && !row.readIf(row)) continue;
    ReadRow(row, findings);
  }
  return {};
}

std::vector<const KeyRow*> AlwaysWrittenRows(Section section) {
  std::vector<const KeyRow*> rows;
  for (const auto& [step, row] : WriteRows(section))
    if (WrittenAlways(*row, *step)) rows.push_back(row);
  return rows;
}

void FindMissingWrittenKeys(LoadFindings& findings) {
  for (Section section : kAllSections) {
    const SectionTable& table = KeyTable(section);
    if (table.writeOrder.empty()) {
      // No writer, so no key is required; but a section that is there with
      // none of its keys was cut short right after its header.
      if (IniSectionExists(SectionName(section)) && !HoldsAnyKeyOf(table))
        findings.emptySections.push_back(IniSectionHeader(SectionName(section)));
      continue;
    }
    if (!IniSectionExists(SectionName(section))) {
      findings.missingSections.push_back(IniSectionHeader(SectionName(section)));
      continue;
    }
    for (const KeyRow* row : AlwaysWrittenRows(section))
      if (!IniGetValueText(row->sectionText, row->key))
        findings.missingKeys.push_back("[" + row->sectionText + "] " + row->key);
  }
}

bool IsNumberOfKind(KeyKind kind, std::string_view text) { return ParseNumberOfKind(kind, text).has_value(); }

std::string FieldRange::Text() const {
  if (hex) return FormatText("0x%" PRIX64 " to 0x%" PRIX64, static_cast<uint64_t>(low), high);
  return FormatText("%" PRId64 " to %" PRIu64, low, high);
}

std::optional<FieldRange> FieldRangeOf(const KeyRow& row) {
  const unsigned bits = 8u * row.dest.width;
  if (bits == 0 || bits > 64) return std::nullopt;
  // What the key's kind reads at most.
  FieldRange range;
  switch (row.kind) {
    case KeyKind::Int: range = {INT32_MIN, INT32_MAX, false}; break;
    case KeyKind::Hex: range = {0, UINT32_MAX, true}; break;
    case KeyKind::Int64: range = {0, UINT64_MAX, false}; break;
    default: return std::nullopt;
  }
  // Minutes held as milliseconds: a number past the field's end would come
  // back as another number of minutes, not as its low bits.
  const FieldRange field =
      FormOf(row) == WriteForm::Minutes ? FieldRange{0, WidthRange(bits).high / 60000, false, false} : WidthRange(bits);
  range.low = std::max(range.low, field.low);
  range.high = std::min(range.high, field.high);
  range.lowBits = field.lowBits;
  return range;
}

void FindKeysNoSaveRewrites(LoadFindings& findings) {
  findings.byHand.clear();
  for (const KeyRow* row : findings.badRows) {
    bool rewritten = false;
    for (const auto& [step, written] : WriteRows(row->section))
      if (written == row) rewritten = InThisEdition(*step) && InThisEdition(*row) && (!row->writeIf || row->writeIf(*row));
    if (!rewritten) findings.byHand.push_back("[" + row->sectionText + "] " + row->key);
  }
}

SectionResult WriteSection(Section section) {
  IniSetBatch batch;  // the text is rebuilt once for the section, not once per key
  return WriteSection(section, batch);
}

SectionResult WriteSection(Section section, IniSetBatch& batch) {
  for (const auto& [step, row] : WriteRows(section)) {
    if (!InThisEdition(*step) || !InThisEdition(*row)) continue;
    if (row->writeIf && !row->writeIf(*row)) continue;
    if (row->before) row->before(*row);
    std::optional<std::string> value = WrittenValue(*row);
    if (row->written) value = row->written(*row, std::move(*value));
    if (!value) continue;
    if (!batch.Set(row->sectionText, row->key, *value)) {
      return {false, "[" + row->sectionText + "] " + row->key + ": the settings text is full"};
    }
  }
  return {};
}

}  // namespace settings
