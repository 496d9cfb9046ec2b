#include "settings/SectionIo.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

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

SectionResult ReadList(const KeyRow& row) {
  std::vector<char> text(row.readSize + 1u, '\0');
  IniGetString(row.sectionText, row.key, row.defText, text.data(), row.readSize);
  const std::string_view value(text.data());

  const FieldBytes field = DestBytes(row.dest, row.count);
  if (!field) return {};
  // A die map is stored whole after its last piece; the other lists piece by piece.
  std::vector<uint8_t> staged(field.data, field.data + field.size);
  uint8_t* target = row.kind == KeyKind::DieMap ? staged.data() : field.data;

  size_t element = 0;
  for (std::string_view piece : CommaPieces(value)) {
    if (element == row.count) break;  // the field is full: further pieces are ignored
    const std::string number = row.kind == KeyKind::List ? std::string(piece) : "0x" + std::string(piece);
    const std::optional<int64_t> parsed = ParseListNumber(number);
    if (!parsed) {
      return {false, "[" + row.sectionText + "] " + row.key + ": \"" + Quoted(piece) + "\" is not a number"};
    }
    StoreUnsigned(target + element * row.dest.width, row.dest.width, static_cast<uint64_t>(*parsed));
    ++element;
  }
  if (row.kind == KeyKind::DieMap) std::copy(staged.begin(), staged.end(), field.data);
  return {};
}

int64_t DefaultOf(const KeyRow& row) {
  return row.earlierDef && CurrentEdition() == Edition::Earlier ? *row.earlierDef : row.def;
}

// Reads one row; the raw value read goes to its hook.
SectionResult ReadRow(const KeyRow& row) {
  int64_t raw = 0;
  const int64_t def = DefaultOf(row);
  switch (row.kind) {
    case KeyKind::Int:
      raw = IniGetInt(row.sectionText, row.key, static_cast<int32_t>(def));
      StoreValue(row.dest, static_cast<uint64_t>(raw));
      break;
    case KeyKind::Hex:
      raw = IniGetHex(row.sectionText, row.key, static_cast<uint32_t>(def));
      StoreValue(row.dest, static_cast<uint64_t>(raw));
      break;
    case KeyKind::Int64: {
      const uint64_t value = IniGetInt64(row.sectionText, row.key, static_cast<uint64_t>(def));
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
      if (SectionResult stopped = ReadList(row); !stopped) return stopped;
      break;
  }
  if (row.after) row.after(row, raw);
  return {};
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
  WriteForm form = row.form;
  if (form == WriteForm::Default) {
    switch (row.kind) {
      case KeyKind::Int: form = row.dest.width == 4 ? WriteForm::Signed : WriteForm::Unsigned; break;
      case KeyKind::Hex: form = WriteForm::HexX; break;
      case KeyKind::DieMap: form = WriteForm::DieMap; break;
      default: form = WriteForm::Unsigned; break;
    }
  }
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

SectionResult ReadSection(Section section) {
  for (const KeyRow& row : KeyTable(section).rows) {
    if (!InThisEdition(row)) continue;
    if (row.readIf && !row.readIf(row)) continue;
    if (SectionResult stopped = ReadRow(row); !stopped) return stopped;
  }
  return {};
}

SectionResult WriteSection(Section section) {
  const SectionTable& table = KeyTable(section);
  for (const WriteStep& step : table.writeOrder) {
    const KeyRow* row = table.Find(step.key);
    if (!row || !InThisEdition(step) || !InThisEdition(*row)) continue;
    if (row->writeIf && !row->writeIf(*row)) continue;
    if (row->before) row->before(*row);
    if (!IniSetString(row->sectionText, row->key, WrittenValue(*row))) {
      return {false, "[" + row->sectionText + "] " + row->key + ": the settings text is full"};
    }
  }
  return {};
}

}  // namespace settings
