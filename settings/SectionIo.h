#pragma once
// The generic reader and writer of one section of the tool settings text:
// they walk the section's key table (ZaroduKeys.h) through the INI engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ZaroduKeys.h"

namespace settings {

struct SectionResult {
  bool ok = true;
  std::string message;  // why the section stopped; empty when ok
  explicit operator bool() const { return ok; }
};

// Reads every key of the section in the reader's order. A list piece that is
// not a number stops the section at that key (the fields read before it keep
// their new values) and the result says which key and piece.
SectionResult ReadSection(Section section);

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
