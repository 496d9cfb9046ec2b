// The conversion words of the setting controls: what each text stores, what
// a field shows, and the messages of texts that are no number.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>

#include "run/settings/BindingWords.h"

namespace {

// Checks the conversions between the operator's texts and the stored numbers, in both directions.
// Two kinds of reader are covered: the strict ones throw ConversionError and quote the rejected
// text, while the threshold scan answers 0 or the digits read so far. The integer test runs a
// table of IntCase rows, where an empty value means that the message itself is compared. The tests
// do not depend on each other; the float test may switch the C locale and sets it to "C" at its
// end.
struct IntCase {
  const char* text;
  std::optional<int32_t> value;  // none: the conversion error
};

TEST(BindingWords, IntegersAsTheOperatorTypesThem) {
  // A leading blank passes and a trailing one does not. Hex texts may fill all 32 bits, so
  // 0xFFFFFFFF wraps to -1, whereas decimal 2147483648 is one above INT32_MAX and is refused.
  const IntCase cases[] = {
      {"12", 12},          {" 12", 12},          {"12 ", std::nullopt}, {"", std::nullopt},  {"+7", 7},
      {"-1", -1},          {"0x1F", 31},         {"$1F", 31},           {"x1f", 31},         {"0X1f", 31},
      {"1F", std::nullopt}, {"0x", std::nullopt}, {"$", std::nullopt},  {"-", std::nullopt},
      {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN},
      {"FFFFFFFF", std::nullopt}, {"0xFFFFFFFF", -1}, {"0x100000000", std::nullopt}, {"-$1F", -31},
      {"1 2", std::nullopt}, {"0x0x1F", std::nullopt}};
  for (const IntCase& c : cases) {
    if (c.value) {
      EXPECT_EQ(TextToInt(c.text), *c.value) << c.text;
    } else {
      try {
        TextToInt(c.text);
        ADD_FAILURE() << "'" << c.text << "' converted";
      } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
      }
    }
  }
}

TEST(BindingWords, SixtyFourBitIntegers) {
  EXPECT_EQ(TextToInt64("1000000000000"), 1000000000000LL);
  EXPECT_EQ(TextToInt64("0xFFFFFFFFFFFFFFFF"), -1);
  EXPECT_THROW(TextToInt64("9223372036854775808"), ConversionError);
  EXPECT_EQ(TextToInt64("-9223372036854775808"), INT64_MIN);
}

TEST(BindingWords, HexDigitsWithoutPrefix) {
  EXPECT_EQ(HexTextToInt("1F"), 31);
  EXPECT_EQ(static_cast<uint32_t>(HexTextToInt("FFFFFFFF")), 0xFFFFFFFFu);
  try {
    HexTextToInt("0x1F");
    ADD_FAILURE();
  } catch (const ConversionError& e) {
    // The message quotes the text with 0x put before it, so a prefix typed by the operator appears
    // twice and an empty text appears as a bare 0x.
    EXPECT_STREQ(e.what(), "'0x0x1F' is not a valid integer value");
  }
  try {
    HexTextToInt("");
    ADD_FAILURE();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'0x' is not a valid integer value");
  }
}

TEST(BindingWords, TheScanOfSmartThresholdsNeverFails) {
  // The prefix must be a lower-case 0x, otherwise the result is 0. Scanning stops at the first
  // character that is no hex digit, so 0x1Fzz still gives 31.
  const std::pair<const char*, uint32_t> cases[] = {{"0x1F", 31},   {"1F", 0},        {"0X1F", 0}, {"", 0},
                                                    {"0x", 0},      {"0xFFFFFFFF", 0xFFFFFFFFu}, {"0x80000000", 0x80000000u},
                                                    {"0xzz", 0},    {"0x1Fzz", 31}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ScanHexText(text), value) << text;
  // Bit 31 is copied into the upper half: 0x80000000 gains 32 one bits, 0x7FFFFFFF gains none.
  EXPECT_EQ(SignFilled(0x80000000u), 0xFFFFFFFF80000000ull);
  EXPECT_EQ(SignFilled(0x7FFFFFFFu), 0x7FFFFFFFull);
}

TEST(BindingWords, FloatsWithAPointWhateverTheLocale) {
  // A decimal comma locale, where the machine has one: the texts keep the point.
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  EXPECT_FLOAT_EQ(TextToFloat("240.5"), 240.5f);
  EXPECT_FLOAT_EQ(TextToFloat(" -1.25 "), -1.25f);
  EXPECT_FLOAT_EQ(TextToFloat("+3"), 3.0f);
  EXPECT_FLOAT_EQ(TextToFloat("1e2"), 100.0f);
  for (const char* bad : {"", "abc", "1,5", "1.2.3", "inf", "nan", "--1"}) {
    try {
      TextToFloat(bad);
      ADD_FAILURE() << bad;
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid floating point value");
    }
  }
  // The field is at least four characters wide: 240.0 already has five, 0.0 gets one leading
  // blank, and 239.99 rounds up to 240.0.
  EXPECT_EQ(FloatFormatText("%4.1f", 240.0f), "240.0");
  EXPECT_EQ(FloatFormatText("%4.1f", 0.0f), " 0.0");
  EXPECT_EQ(FloatFormatText("%4.1f", 239.99f), "240.0");
  if (comma) std::setlocale(LC_ALL, "C");
}

TEST(BindingWords, TextsForTheControls) {
  EXPECT_EQ(HexFormatText("%04X", 31), "001F");
  EXPECT_EQ(HexFormatText("%04X", 0xFFFFFFFFu), "FFFFFFFF");
  EXPECT_EQ(HexFormatText("0x%X", 0), "0x0");
  EXPECT_EQ(DecimalText(-25536), "-25536");
  EXPECT_EQ(UnsignedText(18446744073709551615ull), "18446744073709551615");
}

}  // namespace
