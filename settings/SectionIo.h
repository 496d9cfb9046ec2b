#pragma once
// The generic reader and writer of one section of the tool settings text:
// they walk the section's key table (ZaroduKeys.h) through the INI engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ZaroduKeys.h"

namespace settings {

struct SectionResult {
  bool ok = true;
  std::string message;  // why the section stopped; empty when ok
  explicit operator bool() const { return ok; }
};

// What a load of the tool text mended with defaults, for one notice to the
// operator: each entry is "[section]", "[section] key" or
// "[section] key=text".
struct LoadFindings {
  std::vector<std::string> missingSections;  // sections the writers always write
  std::vector<std::string> missingKeys;      // keys the writers always write, in sections present
  std::vector<std::string> badNumbers;       // values that are not numbers of their key's kind
  bool Empty() const { return missingSections.empty() && missingKeys.empty() && badNumbers.empty(); }
};

// Reads every key of the section in the reader's order. A numeric value that
// is not a number of its key's kind (decimal, "0x" hexadecimal, unsigned
// 64-bit, or a list whose every piece is a number) is logged, noted in
// `findings` and read as the key's default; an empty decimal value means the
// default, as a missing key does.
SectionResult ReadSection(Section section, LoadFindings* findings = nullptr);

// The rows of the section that its writer always writes in this edition (not
// behind a condition), in the writer's order.
std::vector<const KeyRow*> AlwaysWrittenRows(Section section);

// Notes the sections and keys that the writers always write (in this
// edition, not behind a condition) and the tool text lacks: a file cut
// short, or one that was never saved whole.
void FindMissingWrittenKeys(LoadFindings& findings);

// Whether `text`, the whole value of a numeric key, is a number of `kind`
// that fits it: Int an optional "-" and decimal digits within 32 bits; Hex
// "0x" and hexadecimal digits within 32 bits; Int64 decimal digits within
// 64 bits. Blanks may follow the number, nothing else.
bool IsNumberOfKind(KeyKind kind, std::string_view text);

// Sets the section's keys in the tool text in the writer's order. Stops with
// an error when the engine refuses a set (the text would grow past its limit).
SectionResult WriteSection(Section section);

// The value text the writer puts in the file for a row, from its field.
std::string WrittenValue(const KeyRow& row);

// The platform's string-to-integer conversion of list pieces: leading blanks,
// an optional sign, then decimal digits or hexadecimal digits after "0x" or
// "$"; nothing may follow. The value must fit 32 bits (hexadecimal up to
// 0xFFFFFFFF). Nothing when the text is not such a number.
std::optional<int64_t> ParseListNumber(std::string_view text);

}  // namespace settings
