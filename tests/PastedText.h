#pragma once
// A line as a UTF-8 terminal gives it back when it is copied there and
// pasted: each byte that is no UTF-8 shows, and so comes back, as U+FFFD;
// a space of another width as a plain space; a character of no width or a
// control character not at all. `valid` says whether every byte was UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace pasted {

struct Text {
  std::string text;
  bool valid = true;
};

// The character at `at` as the bytes spell it, and its length; length 0
// for bytes that are no UTF-8 (no lead byte, cut, overlong, a surrogate).
struct Decoded {
  char32_t point = 0;
  size_t length = 0;
};

inline Decoded DecodeAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t point = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, point = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, point = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, point = lead & 0x07, least = 0x10000;
  else return {};
  if (at + length > text.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    point = point << 6 | (byte(i) & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
  return {point, length};
}

inline bool ShownAsASpace(char32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A control character (but the tab and the line feed, which lay the line
// out) is a command to the terminal, never shown: it is not copied.
inline bool ShownAsNothing(char32_t c) {
  const bool control = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c < 0xA0);
  return control || c == 0xAD || (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF;
}

inline Text AsPasted(std::string_view shown) {
  Text out;
  for (size_t at = 0; at < shown.size();) {
    const Decoded c = DecodeAt(shown, at);
    if (c.length == 0) {
      out.text += "\xEF\xBF\xBD";
      out.valid = false;
      ++at;
      continue;
    }
    if (ShownAsASpace(c.point)) out.text += ' ';
    else if (!ShownAsNothing(c.point)) out.text.append(shown.substr(at, c.length));
    at += c.length;
  }
  return out;
}

}  // namespace pasted
