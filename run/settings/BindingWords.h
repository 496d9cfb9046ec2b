#pragma once
// The conversions between a setting control's text and a record field:
// integers as the operator types them (decimal, or hexadecimal after "$",
// "x" or "0x"), hexadecimal digits without a prefix, the "0x" scan of the
// SMART thresholds, floating-point values with a point whatever the
// locale, and the texts written back. A text that is no number raises
// ConversionError with the message the operator sees.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class ConversionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Blanks, a sign, then decimal digits within 32 bits signed, or up to eight
// hexadecimal digits after "$", "x", "X", "0x" or "0X". Nothing may follow.
// "'<text>' is not a valid integer value" otherwise.
int32_t TextToInt(std::string_view text);
// The same within 64 bits (sixteen hexadecimal digits).
int64_t TextToInt64(std::string_view text);
// Hexadecimal digits typed without a prefix: "0x" is put in front, so a
// text that carries one fails, naming the prefixed text.
int32_t HexTextToInt(std::string_view text);
// "0x" (lower-case x) and hexadecimal digits: their value; any other text 0.
uint32_t ScanHexText(std::string_view text);
// Blanks, a sign, digits with an optional point and exponent, blanks.
// "'<text>' is not a valid floating point value" otherwise.
float TextToFloat(std::string_view text);
// A 64-bit field of a SMART threshold: the scan's 32 bits, the high half all
// ones when bit 31 is set.
uint64_t SignFilled(uint32_t low);

// printf-style texts for the controls, in the C locale.
std::string DecimalText(int64_t value);
std::string UnsignedText(uint64_t value);
// "%X" / "%0nX" formats of `format` (e.g. "%04X", "0x%X").
std::string HexFormatText(const char* format, uint32_t value);
// "%w.pf" formats with a point, whatever the locale.
std::string FloatFormatText(const char* format, float value);
