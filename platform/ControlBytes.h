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

// How many bytes from `at` EscapeControlBytes writes escaped as one (a
// control byte, or a C1 control in UTF-8); 0 when the byte there is
// written as it is.
size_t ControlBytesAt(std::string_view text, size_t at);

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
