#include <string>

#include <gtest/gtest.h>

#include "base/Serial.h"

namespace {

// `wraps`: the carry ran past the first character (all F or all 9 became
// all 0); a character that is no digit ends the walk without one.
struct Step { std::string before; std::string after; bool wraps = false; };

TEST(IncHexSerial, Steps) {
  const Step cases[] = {
      {"A0FF", "A100"}, {"FFF", "000", true},  {"12G", "120"},  {"0", "1"},   {"9", "A"},
      {"E", "F"},       {"19", "1A"},    {"1 F", "100"},  {"", ""},
      // A visited character is taken in upper case; the ones left of the
      // stop keep theirs: "a9" gives "aA", and "f" carries like "F".
      {"a9", "aA"},     {"af", "B0"},    {"fa", "fB"},    {"ffff", "0000", true}, {"1g", "10"},
      // The text ends at its first line feed; what follows stays.
      {"12F\n", "130\n"}, {"12F\nX", "130\nX"}, {"\nFF", "\nFF"},
  };
  for (const Step& c : cases) {
    std::string text = c.before;
    EXPECT_EQ(IncHexSerial(text.data()), c.wraps) << "from \"" << c.before << "\"";
    EXPECT_EQ(text, c.after) << "from \"" << c.before << "\"";
  }
}

TEST(IncDecSerial, Steps) {
  const Step cases[] = {
      {"0999", "1000"}, {"99", "00", true}, {"A1", "A2"}, {"1A", "10"}, {"8", "9"},
      {"19", "20"},     {"", ""},
      {"a9", "00"},  // the 9 carries into 'a', which is no digit and becomes '0'
      {"12\n9", "13\n9"}, {"9\n", "0\n", true},
  };
  for (const Step& c : cases) {
    std::string text = c.before;
    EXPECT_EQ(IncDecSerial(text.data()), c.wraps) << "from \"" << c.before << "\"";
    EXPECT_EQ(text, c.after) << "from \"" << c.before << "\"";
  }
}

TEST(SerialLength, StopsAtNulOrLineFeed) {
  const std::pair<const char*, size_t> cases[] = {{"12F\n", 3}, {"abc", 3}, {"\n", 0}, {"", 0}, {"1\n2\n", 1}};
  for (const auto& [text, length] : cases) EXPECT_EQ(SerialLength(text), length) << text;
}

TEST(MinStrLen, SmallerOfLimitAndLength) {
  EXPECT_EQ(MinStrLen("abc", 5), 3u);
  EXPECT_EQ(MinStrLen("abcdef", 4), 4u);
  EXPECT_EQ(MinStrLen("", 0), 0u);
  const char unterminated[4] = {'a', 'b', 'c', 'd'};  // never read past the limit
  EXPECT_EQ(MinStrLen(unterminated, sizeof unterminated), 4u);
}

TEST(HexDigits, ValueAndCharacter) {
  const std::pair<char, uint8_t> values[] = {
      {'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
      {'G', 23}, {'g', 55}, {' ', 240}, {'/', 255}, {static_cast<char>(0xFF), 0xCF},
  };
  for (const auto& [c, v] : values) EXPECT_EQ(HexDigitValue(c), v) << "char " << int(c);

  const std::pair<uint32_t, char> chars[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {0x1A, 'A'}, {0xFFFFFFFF, 'F'}};
  for (const auto& [v, c] : chars) EXPECT_EQ(HexDigitChar(v), c) << v;
}

}  // namespace
