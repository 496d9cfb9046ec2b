#pragma once
// Text from outside (a drive, a file, another program's answer) written to
// standard error or a log: a control byte in it is a command to the
// terminal that shows it (clear the screen, retitle the window, colour a
// line that fakes a result). Such bytes are written as "\xNN", the spelling
// the station record uses for the bytes it does not write as they are.
#include <string>
#include <string_view>

namespace platform {

// "\x1B" for ESC: a backslash, an x and two capital hex digits.
std::string EscapedByte(unsigned char byte);

// One character of UTF-8 text: its code point and how many bytes spell it;
// `length` 0 where the bytes are no valid UTF-8 (a byte that starts no
// character, a cut or overlong sequence, a surrogate, a point past
// U+10FFFF).
struct Utf8Char {
  size_t length = 0;
  char32_t point = 0;
};
Utf8Char Utf8CharAt(std::string_view text, size_t at);

// Whether EscapeControlBytes would change `text`.
bool HoldsControlBytes(std::string_view text);

// `text` with each control byte escaped: the C0 bytes, DEL and the C1
// controls, as single bytes or in UTF-8. Tabs, line feeds and a CR before a
// line feed stay (a line's own layout and end); every other byte stays as
// it is.
std::string EscapeControlBytes(std::string_view text);

// `text` as it may be written: itself when it holds no control byte, else
// its escaped copy, kept in `room`.
std::string_view WritableText(std::string_view text, std::string& room);

}  // namespace platform
