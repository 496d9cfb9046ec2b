#pragma once
// Text built with printf formats: report lines (error reports,
// CheckPower.txt, the firmware DPD text dump), notices and log texts. The
// one home of printf-to-string in the program.
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The formatted text, whole.
std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Appends the formatted text to `text`; a line is cut at 511 characters.
void AppendFormat(std::string& text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A printf format parsed once, for texts made many times (a report's rows
// and cells): each use converts its values straight into the text, as
// FormatText would, without reading the format again. Takes the flags '-'
// and '0', a width and a precision of at most kLongestField, the length
// modifiers hh, h, l, ll, z, j and t (none on %c and %s) and the
// conversions d, i, u, x, X, c and s, each value passed as C passes it (an
// int for %d and %x unless a length modifier says wider). Any other format
// is refused: the constructor throws std::invalid_argument naming it, so a
// format it would make other than printf fails at its first use.
class TextPattern {
 public:
  static constexpr int kLongestField = 4096;

  // One value: a number (integral) or a text.
  class Value {
   public:
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Value(T v) : bits_(static_cast<uint64_t>(v)) {}  // NOLINT: a value as printf takes it
    Value(const char* text) : text_(text ? text : "(null)"), isText_(true) {}  // NOLINT
    Value(const std::string& text) : text_(text), isText_(true) {}  // NOLINT

   private:
    friend class TextPattern;
    uint64_t bits_ = 0;
    std::string_view text_;
    bool isText_ = false;
  };

  explicit TextPattern(const char* format);

  std::string operator()(std::initializer_list<Value> values) const;
  template <class... V>
  std::string operator()(const V&... values) const {
    return (*this)({Value(values)...});
  }
  // Appends the text made of `values` to `text`.
  void AppendTo(std::string& text, std::initializer_list<Value> values) const;

 private:
  struct Piece {
    std::string literal;  // the text before the conversion
    char conversion = 0;  // 0: the literal alone (the format's end)
    bool left = false, zeros = false;
    int width = 0, precision = -1, bytes = 4;  // bytes: the value's width in C
  };
  static void Convert(std::string& text, const Piece& piece, const Value& value);
  std::vector<Piece> pieces_;
  size_t reserve_ = 0;
};
