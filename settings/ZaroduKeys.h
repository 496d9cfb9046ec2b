#pragma once
// The keys of the tool settings file ZARODU.ini as data: one row per key with
// its section, its text as the file spells it, how it is read, its default,
// the field it fills and how the writer puts it back. Each section also has a
// write order of its own (it decides where a key the text lacks is inserted).
// The generic reader and writer (SectionIo.h) walk these tables; the few
// rules that are not plain stores are small named hooks (SectionHooks.h).
#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

enum class Section : uint8_t { Setting, TestItems, DeviceSetting, FlashSetting, FwSetting, RDT, RDSetting };
inline constexpr Section kAllSections[] = {Section::Setting,      Section::TestItems, Section::DeviceSetting,
                                           Section::FlashSetting, Section::FwSetting, Section::RDT,
                                           Section::RDSetting};
const char* SectionName(Section section);

enum class KeyKind : uint8_t {
  Int,     // decimal through IniGetInt
  Hex,     // "0x..." through IniGetHex
  Int64,   // decimal digits through IniGetInt64
  Text,    // IniGetString into a field of `width` bytes
  List,    // comma list of numbers (decimal, 0x.. or $..), one element per piece
  HexList, // comma list of bare hexadecimal pieces ("0x" is put in front of each)
  DieMap,  // as HexList, the whole map stored at once after the last piece
};

// The record a row's field lives in.
enum class Rec : uint8_t { None, Ini, FwSet, DevSet, Rdt, Switch };

struct Dest {
  Rec rec = Rec::None;
  const char* field = nullptr;
  uint16_t index = 0;  // element index inside an array field
  uint16_t width = 0;  // bytes of one element (texts: the text's size)
};

// How the writer puts a key back.
enum class WriteForm : uint8_t {
  Default,   // by kind: Int unsigned (signed for 4-byte fields), Int64 "%llu", Text as it stands
  Unsigned,  // zero-extended decimal
  Signed,    // sign-extended decimal of the field's width
  Hex4,      // "0x%04X"
  Hex8,      // "0x%08X"
  HexX,      // "0x%X"
  DieMap,    // "%02X," per entry
  Minutes,   // milliseconds field written as whole minutes
};

struct KeyRow;
using KeyGate = bool (*)(const KeyRow& row);
using AfterRead = void (*)(const KeyRow& row, int64_t raw);
using BeforeWrite = void (*)(const KeyRow& row);
// The text written for a key in place of `value`, the field's; nothing
// leaves the key as the text holds it.
using WrittenText = std::optional<std::string> (*)(const KeyRow& row, std::string value);

struct KeyRow {
  Section section{};
  std::string sectionText;  // the header text the key is read from (RdtLogPath also reads [Sorting])
  std::string key;
  KeyKind kind = KeyKind::Int;
  int64_t def = 0;
  std::string defText;
  uint16_t readSize = 0;  // texts and lists: room of the text read, terminator included
  uint16_t count = 1;     // lists: elements the field holds from dest.index on
  Dest dest;
  WriteForm form = WriteForm::Default;
  KeyGate readIf = nullptr;   // read only while it holds
  KeyGate writeIf = nullptr;  // written only while it holds
  AfterRead after = nullptr;  // clamps, forced and derived values, overrides
  BeforeWrite before = nullptr;
  WrittenText written = nullptr;
  bool currentEditionOnly = false;
  std::optional<int64_t> earlierDef;  // the earlier edition's default, when it differs

  // Builder steps, so the tables read as one line per key.
  KeyRow& As(WriteForm f) { form = f; return *this; }
  KeyRow& ReadIf(KeyGate g) { readIf = g; return *this; }
  KeyRow& WriteIf(KeyGate g) { writeIf = g; return *this; }
  KeyRow& Gate(KeyGate g) { readIf = writeIf = g; return *this; }
  KeyRow& Then(AfterRead h) { after = h; return *this; }
  KeyRow& Before(BeforeWrite h) { before = h; return *this; }
  KeyRow& Writes(WrittenText h) { written = h; return *this; }
  KeyRow& CurrentOnly() { currentEditionOnly = true; return *this; }
  KeyRow& EarlierDefault(int64_t d) { earlierDef = d; return *this; }
};

// Which edition writes a step of the write order.
enum class EditionOnly : uint8_t { Both, Current, Earlier };

struct WriteStep {
  std::string key;
  EditionOnly only = EditionOnly::Both;
};

struct SectionTable {
  Section section{};
  std::vector<KeyRow> rows;            // in the reader's order
  std::vector<WriteStep> writeOrder;   // keys in the writer's order (no writer: empty)
  // The row of a key of this section's own header, or nullptr.
  const KeyRow* Find(std::string_view key) const;
  const WriteStep* FindStep(std::string_view key) const;
};

// The tables, built once.
const SectionTable& KeyTable(Section section);

}  // namespace settings
