#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/ReportText.h"

namespace {

// A pattern parsed once gives, use after use, the text printf gives for the
// same format and values: the report rows made with it stay byte for byte
// what they were.
TEST(TextPatternTest, MakesPrintfsTextForTheFormatsReportsUse) {
  const uint16_t unit = 0x2A, big = 0xFFFF;
  const uint32_t many = 4000000000u;
  const int8_t small = -5;
  const size_t offset = 0x1F0;
  const std::string plane = "1010";
  struct Case {
    std::string made, printed;
  };
  const Case cases[] = {
      {TextPattern("%d")(0), FormatText("%d", 0)},
      {TextPattern("%d|%u|%i")(-42, 42u, -7), FormatText("%d|%u|%i", -42, 42u, -7)},
      {TextPattern("[%4d][%-4d][%04d][%1d]")(-42, 7, -42, 123), FormatText("[%4d][%-4d][%04d][%1d]", -42, 7, -42, 123)},
      {TextPattern("%2.2d:%2.2d:%.3d")(5, 123, -4), FormatText("%2.2d:%2.2d:%.3d", 5, 123, -4)},
      {TextPattern("0x%04X 0x%04x %5X %x")(unit, big, 0xABCu, 0u), FormatText("0x%04X 0x%04x %5X %x", unit, big, 0xABCu, 0u)},
      {TextPattern("%d %u %X")(many, many, many), FormatText("%d %u %X", static_cast<int>(many), many, many)},
      {TextPattern("%d %hhu %hd")(small, 300, 70000), FormatText("%d %hhu %hd", small, 300, 70000)},
      {TextPattern("%08zX - %zu")(offset, offset), FormatText("%08zX - %zu", offset, offset)},
      {TextPattern("%5s|%-5s|%.2s|%s|%c")(plane, "ab", "xyz", "", 'Q'),
       FormatText("%5s|%-5s|%.2s|%s|%c", plane.c_str(), "ab", "xyz", "", 'Q')},
      {TextPattern("100%% of %s, %8d ,%4d\r\n")("all", 12, 3), FormatText("100%% of %s, %8d ,%4d\r\n", "all", 12, 3)},
      {TextPattern("%.0d|%3.0d|%lld")(0, 0, -9000000000LL), FormatText("%.0d|%3.0d|%lld", 0, 0, -9000000000LL)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.printed);

  const TextPattern reused("   %1d(%1d),%4d,    0x%04X\r\n");
  std::string text = "head";
  reused.AppendTo(text, {1, 2, 3, 0xBEEF});
  reused.AppendTo(text, {4, 5, 60000, 7});
  EXPECT_EQ(text, "head" + FormatText("   %1d(%1d),%4d,    0x%04X\r\n", 1, 2, 3, 0xBEEF) +
                      FormatText("   %1d(%1d),%4d,    0x%04X\r\n", 4, 5, 60000, 7));
}

// A precision says nothing for %c: printf prints the character alone.
TEST(TextPatternTest, ACharacterIgnoresItsPrecisionAsPrintfDoes) {
  EXPECT_EQ(TextPattern("[%.3c][%5.2c][%-3.1c][%.0c]")('Q', 'R', 'S', 'T'), "[Q][    R][S  ][T]");
}

// A format it would make other than printf is refused when it is made, not
// printed otherwise: widths and precisions past the limit (ten digits would
// not even fit an int), flags, modifiers and conversions it does not take.
TEST(TextPatternTest, RefusesFormatsOutsideItsGrammar) {
  const char* const refused[] = {"%9999999999d", "%.9999999999d", "%4097d", "%.4097x", "%+d", "% d", "%#x",
                                 "%f", "%p", "%n", "%*d", "%", "text %", "%lc", "%hs", "%lll d", "%hhhd", "%hld"};
  for (const char* format : refused) EXPECT_THROW(TextPattern{format}, std::invalid_argument) << format;
  // The limits themselves are taken.
  EXPECT_EQ(TextPattern("%4096d|%.4096x|%-3jd|%td")(1, 2u, 3, 4), FormatText("%4096d|%.4096x|%-3jd|%td", 1, 2u, 3L, 4L));
}

}  // namespace
