/*
 * Accepts a typed decimal only when the text between the outer blanks is a number from end to end,
 * and answers nullopt otherwise.
 */
#include "settings/ExtendedDecimal.h"

#include <cctype>
#include <charconv>
#include <cmath>

std::optional<long double> ParseExtendedDecimal(std::string_view text) {
  const size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
  if (from == std::string_view::npos) return std::nullopt;
  std::string_view number = text.substr(from, to - from + 1);
  const bool negative = number.front() == '-';
  // The sign comes off here because from_chars takes no plus; the digit test that follows then
  // refuses a second sign, as in "+-5".
  if (negative || number.front() == '+') number.remove_prefix(1);
  // from_chars alone would also take "inf" and "nan".
  if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number.front())) || number.front() == '.'))
    return std::nullopt;
  long double value = 0;
  const char* end = number.data() + number.size();
  const auto parsed = std::from_chars(number.data(), end, value, std::chars_format::general);
  if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}
