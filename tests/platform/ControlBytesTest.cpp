// Text for standard error and the logs: control bytes escaped, the rest
// (printable text, UTF-8, Latin-1 letters, tabs and line ends) as it is.
#include <gtest/gtest.h>

#include "platform/ControlBytes.h"

namespace {

TEST(ControlBytesTest, EscapesWhatATerminalWouldObey) {
  struct Case {
    std::string text, written;
  };
  const Case cases[] = {
      {"plain text, 100%", "plain text, 100%"},
      {"a\tb\nc\r\nd\n", "a\tb\nc\r\nd\n"},                                   // a line's layout and ends stay
      {"\x1B]0;OWNED\a\x1B[2J", "\\x1B]0;OWNED\\x07\\x1B[2J"},              // title, screen clear
      {"PASS\rFAIL", "PASS\\x0DFAIL"},                                         // a CR that overwrites the line
      {std::string("a\0b\x7F\b", 5), "a\\x00b\\x7F\\x08"},                    // NUL, DEL, backspace
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5"},  // UTF-8
      {"<img\xA0src> \xE9t\xE9", "<img\xA0src> \xE9t\xE9"},                   // Latin-1 letters
      {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},                                      // CSI, a C1 control in UTF-8
      {"\x9B" "2J", "\\x9B2J"},                                                // CSI as a single byte
      {"\xC0\x9B", "\\xC0\\x9B"},                                             // ESC spelled overlong
      {"\xC2", "\xC2"},                                                        // a cut sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::EscapeControlBytes(c.text), c.written) << c.written;
    EXPECT_EQ(platform::HoldsControlBytes(c.text), c.written != c.text) << c.written;
  }
}

}  // namespace
