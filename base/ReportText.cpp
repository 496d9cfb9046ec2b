/*
 * Formats report text in two ways: through the C library's vsnprintf, or through a TextPattern. A
 * TextPattern parses its format once, in the constructor, and throws std::invalid_argument on
 * anything it does not support. After that it can be applied to many value lists without parsing
 * again, each value being converted as printf would by the width and sign its conversion names.
 */
#include "base/ReportText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

std::string FormatTextV(const char* fmt, va_list args) {
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n));
    // The extra byte is the string's own terminator, which vsnprintf overwrites with the same NUL.
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  }
  va_end(again);
  return text;
}

std::string FormatText(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatTextV(fmt, args);
  va_end(args);
  return text;
}

void AppendFormat(std::string& text, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string line = FormatTextV(fmt, args);
  va_end(args);
  // Only the new piece is cut to 511 characters; text already there is kept whole.
  text.append(line, 0, std::min<size_t>(line.size(), 511));
}

namespace {

[[noreturn]] void Refuse(const char* format, const char* why) {
  throw std::invalid_argument(std::string("TextPattern \"") + format + "\": " + why);
}

// A width or a precision: digits up to kLongestField.
int FieldNumber(const char* format, const char*& c) {
  int n = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    n = n * 10 + (*c - '0');
    // Tested after each digit, so a long run of digits is refused before n can overflow.
    if (n > TextPattern::kLongestField) Refuse(format, "a width or precision past its limit");
  }
  return n;
}

// The value's width in C for a length modifier (4 without one), or 0 when
// it is none of hh, h, l, ll, z, j and t.
int LengthBytes(std::string_view modifier) {
  if (modifier.empty()) return 4;
  if (modifier == "hh") return 1;
  if (modifier == "h") return 2;
  if (modifier == "l" || modifier == "ll" || modifier == "z" || modifier == "j" || modifier == "t") return 8;
  return 0;
}

}  // namespace

TextPattern::TextPattern(const char* format) {
  Piece piece;
  for (const char* c = format; *c;) {
    if (*c != '%') {
      piece.literal.push_back(*c++);
      continue;
    }
    if (c[1] == '%') {
      piece.literal.push_back('%');
      c += 2;
      continue;
    }
    ++c;
    // Leading zeros are taken as the flag, so "%08u" gives zeros and width 8.
    for (; *c == '-' || *c == '0'; ++c) (*c == '-' ? piece.left : piece.zeros) = true;
    piece.width = FieldNumber(format, c);
    // A point without digits gives precision 0, as in printf.
    if (*c == '.') piece.precision = FieldNumber(format, ++c);
    const char* modifier = c;
    while (*c && std::strchr("hlzjt", *c)) ++c;
    // The loop above takes any run of these letters; "hh" gives 1 byte, while a mix such as "hl"
    // gives 0 and is refused.
    piece.bytes = LengthBytes(std::string_view(modifier, static_cast<size_t>(c - modifier)));
    if (!piece.bytes) Refuse(format, "a length modifier printf does not know");
    if (!*c || !std::strchr("diuxXcs", *c)) Refuse(format, "a flag or conversion other than those it takes");
    if ((*c == 'c' || *c == 's') && c != modifier) Refuse(format, "a length modifier on %c or %s");
    piece.conversion = *c++;
    pieces_.push_back(std::move(piece));
    piece = Piece{};
  }
  // The last piece holds the text behind the final conversion. It has no conversion of its own and
  // may be empty.
  pieces_.push_back(std::move(piece));
  // Room for the literals and a short value each: one allocation a text.
  for (const Piece& p : pieces_)
    reserve_ += p.literal.size() + (p.conversion ? static_cast<size_t>(std::max(p.width, 8)) : 0);
}

void TextPattern::Convert(std::string& text, const Piece& piece, const Value& value) {
  char digits[32];
  std::string_view body;
  bool negative = false;
  if (piece.conversion == 's') {
    // A number given to %s prints nothing, and a text given to a number conversion counts as 0.
    body = value.isText_ ? value.text_ : std::string_view();
    if (piece.precision >= 0) body = body.substr(0, static_cast<size_t>(piece.precision));
  } else if (piece.conversion == 'c') {
    digits[0] = static_cast<char>(value.bits_);
    body = std::string_view(digits, 1);
  } else {
    // The value as C reads it from the argument: cut to its width, signed
    // for %d and %i.
    uint64_t bits = value.isText_ ? 0 : value.bits_;
    // The full 64 bits are left out because shifting by 64 is undefined.
    if (piece.bytes < 8) bits &= (uint64_t{1} << (8 * piece.bytes)) - 1;
    const bool isSigned = piece.conversion == 'd' || piece.conversion == 'i';
    // Extends the sign: 0xFFFF under %hd has bit 15 set, so the upper bits are filled and the
    // value reads as -1.
    if (isSigned && piece.bytes < 8 && bits >> (8 * piece.bytes - 1) & 1) bits |= ~((uint64_t{1} << (8 * piece.bytes)) - 1);
    negative = isSigned && static_cast<int64_t>(bits) < 0;
    // Negated as unsigned, so the lowest 64-bit value gets its magnitude without signed overflow.
    const uint64_t magnitude = negative ? uint64_t{0} - bits : bits;
    const int base = piece.conversion == 'x' || piece.conversion == 'X' ? 16 : 10;
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
    if (piece.conversion == 'X')
      for (char* d = digits; d < end; ++d) *d = static_cast<char>(*d >= 'a' ? *d - 'a' + 'A' : *d);
    // As in printf, a zero with precision 0 has no digits, though its width is still padded.
    if (piece.precision == 0 && magnitude == 0) end = digits;
    body = std::string_view(digits, static_cast<size_t>(end - digits));
  }
  // A precision is the least number of digits; a text's and a character's is none.
  const bool digitsValue = piece.conversion != 's' && piece.conversion != 'c';
  const size_t least = piece.precision > 0 && digitsValue ? static_cast<size_t>(piece.precision) : 0;
  const size_t zerosAhead = body.size() < least ? least - body.size() : 0;
  const size_t length = body.size() + zerosAhead + (negative ? 1 : 0);
  // For -7 under "%6.3d" the length is one digit, two zeros and the sign, so 4; two spaces of
  // padding give "  -007".
  const size_t pad = static_cast<size_t>(piece.width) > length ? static_cast<size_t>(piece.width) - length : 0;
  // printf's 0 flag: zeros after the sign, unless left-aligned or a precision is given.
  const bool padZeros = piece.zeros && !piece.left && piece.precision < 0 && digitsValue;
  if (!piece.left && !padZeros) text.append(pad, ' ');
  // The sign goes between the two paddings: spaces stand before it, zeros after it, so -7 under
  // "%04d" gives "-007".
  if (negative) text.push_back('-');
  if (padZeros) text.append(pad, '0');
  text.append(zerosAhead, '0');
  text.append(body);
  if (piece.left) text.append(pad, ' ');
}

void TextPattern::AppendTo(std::string& text, std::initializer_list<Value> values) const {
  const Value* next = values.begin();
  // Stands in when there are fewer values than conversions: %d then prints 0 and %s nothing.
  // Surplus values are ignored.
  static const Value kMissing(0);
  for (const Piece& piece : pieces_) {
    text += piece.literal;
    if (!piece.conversion) continue;
    Convert(text, piece, next != values.end() ? *next++ : kMissing);
  }
}

std::string TextPattern::operator()(std::initializer_list<Value> values) const {
  std::string text;
  text.reserve(reserve_);
  AppendTo(text, values);
  return text;
}
