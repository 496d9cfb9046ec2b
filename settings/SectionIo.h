#pragma once
// The generic reader and writer of one section of the tool settings text:
// they walk the section's key table (ZaroduKeys.h) through the INI engine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ZaroduKeys.h"

class IniSetBatch;

namespace settings {

struct SectionResult {
  bool ok = true;
  std::string message;  // why the section stopped; empty when ok
  explicit operator bool() const { return ok; }
};

// What a load of the tool text mended, for one notice to the operator: each
// entry is "[section]", "[section] key", "[section] key=text",
// "[section] key=text (low to high)", "[section] key=text became N" or, for
// a list, "[section] key=text (piece became N, ...)".
struct LoadFindings {
  std::vector<std::string> missingSections;  // sections the writers always write
  std::vector<std::string> missingKeys;      // keys the writers always write, in sections present
  std::vector<std::string> emptySections;    // sections no writer writes, there with none of their keys
  std::vector<std::string> badNumbers;       // values that are not numbers of their key's kind
  std::vector<std::string> outOfRange;       // numbers their field can't hold at all (minutes), with its range
  std::vector<std::string> cutToField;       // numbers their field holds only as their low bits, with what it holds
  std::vector<std::string> withoutPrefix;    // hexadecimal values without "0x", which read as 0
  // Values that are not plain numbers ("  30", "4x", "0xZZ"), which read as
  // the number they begin with (0 when none), with what the field holds.
  std::vector<std::string> leadingNumber;
  // "[section] key" of the bad values above whose keys no save rewrites: they
  // stay in the file until corrected by hand (FindKeysNoSaveRewrites).
  std::vector<std::string> byHand;
  std::vector<const KeyRow*> badRows;  // the rows of every list of bad values above
  // Counters not read as written: "[section] key: the file held ..., it
  // became ..." (settings/SerialCounters).
  std::vector<std::string> madeUpCounters;
  // An existing copy of the file with the very bytes that were read, when
  // one is there (a save then keeps no second one).
  std::filesystem::path keptCopy;

  bool Empty() const {
    return missingSections.empty() && missingKeys.empty() && emptySections.empty() && badNumbers.empty() &&
           outOfRange.empty() && cutToField.empty() && withoutPrefix.empty() && leadingNumber.empty() &&
           madeUpCounters.empty();
  }
  // Whether the next save changes something this load found wrong.
  bool SaveMends() const {
    const size_t bad =
        badNumbers.size() + outOfRange.size() + cutToField.size() + withoutPrefix.size() + leadingNumber.size();
    return !missingSections.empty() || !missingKeys.empty() || bad > byHand.size();
  }
};

// Reads every key of the section in the reader's order. A numeric value is
// read as the number it begins with (decimal: an optional "-" and digits;
// hexadecimal: the digits after "0x"; unsigned 64-bit: digits), 0 when it
// begins with none ("  30", "abc", "0xZZ"); one that is not such a number
// alone (blanks may follow) is logged and noted. An empty decimal value
// means the default, as a missing key does. A hexadecimal value without its
// "0x" reads as 0 and is noted; a decimal one of any length reads as the low
// 32 bits of its number. A hexadecimal number past 32 bits, a 64-bit one
// past 64 bits, and a list with a piece that is not a number are logged,
// noted and read as the key's default. A number goes into its field (a list
// piece into its element) as its low bits; one that neither the signed nor
// the unsigned reading of the field's width holds (FieldRangeOf) is logged
// and noted with what the field holds now. A number of minutes past its
// millisecond field is noted with the range and read as the default.
SectionResult ReadSection(Section section, LoadFindings* findings = nullptr);

// After all sections are read (the write conditions depend on what was
// read): notes in `byHand` the bad values whose keys no save rewrites (no
// writer, not in this edition's writer, or a write condition that does not
// hold).
void FindKeysNoSaveRewrites(LoadFindings& findings);

// The numbers a scalar numeric key's field holds as one reading or the
// other of its width (signed from -128, unsigned up to 255 for a byte: -1
// is all ones), within what the key's kind reads; "Minutes" holds 60000 per
// unit, from 0. Outside it the field keeps a number's low bits (`lowBits`),
// or, for minutes, can't hold it at all. Nothing for keys without a field.
struct FieldRange {
  int64_t low = 0;
  uint64_t high = 0;
  bool hex = false;  // told as 0x..
  bool lowBits = true;
  std::string Text() const;  // "0 to 255", "0x0 to 0xFFFF"
};
std::optional<FieldRange> FieldRangeOf(const KeyRow& row);

// The rows of the section that its writer always writes in this edition (not
// behind a condition), in the writer's order.
std::vector<const KeyRow*> AlwaysWrittenRows(Section section);

// Notes the sections and keys that the writers always write (in this
// edition, not behind a condition) and the tool text lacks, and the sections
// without a writer that are there with none of their keys: a file cut
// short, or one that was never saved whole.
void FindMissingWrittenKeys(LoadFindings& findings);

// Whether `text`, the whole value of a numeric key, is a number of `kind`
// that fits it: Int an optional "-" and decimal digits, of any length; Hex
// "0x" and hexadecimal digits within 32 bits; Int64 decimal digits within
// 64 bits. Blanks may follow the number, nothing else.
bool IsNumberOfKind(KeyKind kind, std::string_view text);

// Sets the section's keys in the tool text in the writer's order. Stops with
// an error when the engine refuses a set (the text would grow past its limit).
SectionResult WriteSection(Section section);
// The same into a batch of the caller's, so that a whole save rebuilds the
// text once; what was set before a refusal stays in the batch.
SectionResult WriteSection(Section section, IniSetBatch& batch);

// The value text the writer puts in the file for a row, from its field.
std::string WrittenValue(const KeyRow& row);

// The platform's string-to-integer conversion of list pieces: leading blanks,
// an optional sign, then decimal digits or hexadecimal digits after "0x" or
// "$"; nothing may follow. The value must fit 32 bits (hexadecimal up to
// 0xFFFFFFFF). Nothing when the text is not such a number.
std::optional<int64_t> ParseListNumber(std::string_view text);

}  // namespace settings
