#include "platform/ControlBytes.h"

#include <cstdio>

namespace platform {
namespace {

// The bytes of `text` from one place on that are written or escaped as one.
struct Piece {
  size_t length = 1;
  bool escaped = false;
};

// A UTF-8 sequence of `length` bytes at `at`; nothing when the bytes there
// are no whole sequence.
bool WholeSequence(std::string_view text, size_t at, size_t length) {
  if (at + length > text.size()) return false;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
  return true;
}

// Its code point; an overlong spelling gives the small one it spells.
unsigned CodePoint(std::string_view text, size_t at, size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  unsigned point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return point;
}

Piece PieceAt(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\t' || c == '\n') return {};
  if (c == '\r') return {1, at + 1 >= text.size() || text[at + 1] != '\n'};
  if (c < 0x80) return {1, c < 0x20 || c == 0x7F};
  const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A byte that starts no sequence: 0x80 to 0x9F are the C1 controls.
  if (length == 1 || !WholeSequence(text, at, length)) return {1, c < 0xA0};
  // The C1 controls in UTF-8, and any control spelled overlong.
  return {length, CodePoint(text, at, length) < 0xA0};
}

}  // namespace

Utf8Char Utf8CharAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, lead};
  // C0 and C1 start only overlong pairs, F5 to FF only points past U+10FFFF.
  const size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || !WholeSequence(text, at, length)) return {};
  const char32_t point = CodePoint(text, at, length);
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return {};
  return {length, point};
}

std::string EscapedByte(unsigned char byte) {
  char code[5];
  std::snprintf(code, sizeof code, "\\x%02X", byte);
  return code;
}

bool HoldsControlBytes(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Piece piece = PieceAt(text, at);
    if (piece.escaped) return true;
    at += piece.length;
  }
  return false;
}

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Piece piece = PieceAt(text, at);
    if (!piece.escaped) out.append(text.substr(at, piece.length));
    else
      for (size_t i = 0; i < piece.length; ++i) out += EscapedByte(static_cast<unsigned char>(text[at + i]));
    at += piece.length;
  }
  return out;
}

std::string_view WritableText(std::string_view text, std::string& room) {
  if (!HoldsControlBytes(text)) return text;
  room = EscapeControlBytes(text);
  return room;
}

}  // namespace platform
