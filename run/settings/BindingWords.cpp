/*
 * Converts between control texts and numbers in both directions. TextToInt and TextToInt64 share
 * ParseInteger, which reports failure as an empty optional that they turn into a ConversionError
 * worded by Quoted; HexTextToInt goes the same way with a prefix added. ScanHexText raises no
 * ConversionError and gives 0 for a text it cannot read. Floating-point digits pass through
 * from_chars and to_chars, so the point stays a point in any locale.
 */
#include "run/settings/BindingWords.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace {

std::string Quoted(std::string_view text, const char* what) {
  return "'" + std::string(text) + "' is not a valid " + what;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The integer of `text`, or nothing when it is none within `bits`.
std::optional<int64_t> ParseInteger(std::string_view text, int bits) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Refuses an empty text, a lone sign and a bare prefix such as 0x, which would otherwise read as
  // 0.
  if (i == text.size()) return std::nullopt;
  const uint64_t hexLimit = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  // One more is allowed below zero than above: in 32 bits -2147483648 passes while 2147483648 is
  // refused.
  const uint64_t decimalLimit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    const unsigned base = hex ? 16 : 10;
    const uint64_t limit = hex ? hexLimit : decimalLimit;
    // Tested before the multiplication, so value never wraps: with 214748364 read and the limit
    // 2147483647, a next digit 7 passes and 8 fails.
    if (value > (limit - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<uint64_t>(digit);
  }
  // Hexadecimal digits are the bit pattern: FFFFFFFF is -1 in 32 bits.
  if (hex && bits == 32) value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value))));
  const uint64_t magnitude = negative ? uint64_t{0} - value : value;
  return static_cast<int64_t>(magnitude);
}

}  // namespace

int32_t TextToInt(std::string_view text) {
  const auto value = ParseInteger(text, 32);
  if (!value) throw ConversionError(Quoted(text, "integer value"));
  return static_cast<int32_t>(*value);
}

int64_t TextToInt64(std::string_view text) {
  const auto value = ParseInteger(text, 64);
  if (!value) throw ConversionError(Quoted(text, "integer value"));
  return *value;
}

// The prefix comes first, so a blank or a sign in the text then counts as a bad digit, and an
// empty text fails as a bare 0x.
int32_t HexTextToInt(std::string_view text) { return TextToInt("0x" + std::string(text)); }

uint32_t ScanHexText(std::string_view text) {
  // As a scan of "0x%x": the literal "0x", then the number the scan takes
  // (blanks, a sign and a second prefix included).
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return 0;
  const std::string rest(text.substr(2));
  unsigned int value = 0;
  // The scan stops at the first character that is no hexadecimal digit, so 0x1Fzz gives 31 rather
  // than 0.
  if (std::sscanf(rest.c_str(), "%x", &value) != 1) return 0;
  return value;
}

float TextToFloat(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  std::string_view number = text.substr(begin, end - begin);
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  // from_chars takes a sign only as "-" and reads no "inf"/"nan" words here.
  const bool plain = !number.empty() && number.find_first_not_of("0123456789.eE+-") == std::string_view::npos &&
                     number.find_first_of("0123456789") != std::string_view::npos;
  double value = 0;
  if (plain) {
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be consumed: 1.5-2 passes the character test but stops after 1.5 and is
    // refused.
    if (ec == std::errc() && ptr == number.data() + number.size()) return static_cast<float>(value);
  }
  throw ConversionError(Quoted(text, "floating point value"));
}

uint64_t SignFilled(uint32_t low) { return (low & 0x80000000u) ? (0xFFFFFFFF00000000ull | low) : low; }

std::string DecimalText(int64_t value) { return std::to_string(value); }

std::string UnsignedText(uint64_t value) { return std::to_string(value); }

std::string HexFormatText(const char* format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

std::string FloatFormatText(const char* format, float value) {
  // Width and precision of "%w.pf"; the digits come from to_chars, which
  // knows no locale.
  int width = 0, precision = 6;
  // A format without a width, such as %.2f, fails the first scan at the point; the second then
  // reads the precision 2 and the width stays 0.
  if (std::sscanf(format, "%%%d.%df", &width, &precision) < 2) std::sscanf(format, "%%.%df", &precision);
  char digits[64];
  const auto [ptr, ec] =
      std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, precision);
  std::string text = ec == std::errc() ? std::string(digits, ptr) : std::string("0");
  // Pads on the left and never cuts: 3.5 under %6.1f gets three blanks in front.
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}
