// The report's formatter against printf: a format built from the grammar
// TextPattern takes, with values of the types C passes, must give the text
// snprintf gives; and any bytes as a format are either refused or made
// into a pattern that formats without fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ReportText.h"

namespace {

// One conversion: its format and the text snprintf makes of its value.
struct Conversion {
  std::string format, printed;
  TextPattern::Value value;
};

std::string Printed(const std::string& format, auto value) {
  const int n = std::snprintf(nullptr, 0, format.c_str(), value);
  if (n < 0) std::abort();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), value);
  text.resize(static_cast<size_t>(n));
  return text;
}

// The value passed as C passes it for the length modifier and conversion.
std::string PrintedNumber(const std::string& format, const std::string& modifier, char conversion, uint64_t bits) {
  const bool isSigned = conversion == 'd' || conversion == 'i';
  if (modifier == "l" || modifier == "z" || modifier == "j" || modifier == "t")
    return isSigned ? Printed(format, static_cast<long>(bits)) : Printed(format, static_cast<unsigned long>(bits));
  if (modifier == "ll")
    return isSigned ? Printed(format, static_cast<long long>(bits)) : Printed(format, static_cast<unsigned long long>(bits));
  // hh, h and none take an int, which printf narrows itself.
  return isSigned ? Printed(format, static_cast<int>(bits)) : Printed(format, static_cast<unsigned>(bits));
}

Conversion MakeConversion(FuzzedDataProvider& in, std::vector<std::string>& texts) {
  static const char kConversions[] = {'d', 'i', 'u', 'x', 'X', 'c', 's'};
  static const char* const kModifiers[] = {"", "hh", "h", "l", "ll", "z", "j", "t"};
  std::string format = "%";
  for (int flags = in.ConsumeIntegralInRange(0, 3); flags > 0; --flags) format += in.ConsumeBool() ? '-' : '0';
  // Small fields most of the time; now and then one up to the limit.
  const int longest = in.ConsumeIntegralInRange(0, 15) == 0 ? TextPattern::kLongestField : 40;
  if (in.ConsumeBool()) format += std::to_string(in.ConsumeIntegralInRange(1, longest));
  if (in.ConsumeBool()) {
    format += '.';
    if (in.ConsumeBool()) format += std::to_string(in.ConsumeIntegralInRange(0, longest));
  }
  const char conversion = in.PickValueInArray(kConversions);
  const std::string modifier = conversion == 'c' || conversion == 's' ? "" : in.PickValueInArray(kModifiers);
  format += modifier;
  format += conversion;
  const uint64_t bits = in.ConsumeIntegral<uint64_t>();
  if (conversion == 's') {
    texts.push_back(in.ConsumeRandomLengthString(64));
    const std::string& text = texts.back();
    // printf stops at a NUL; so does a text passed as a C string.
    return {format, Printed(format, text.c_str()), TextPattern::Value(text.c_str())};
  }
  if (conversion == 'c') return {format, Printed(format, static_cast<int>(bits)), TextPattern::Value(static_cast<int>(bits))};
  return {format, PrintedNumber(format, modifier, conversion, bits), TextPattern::Value(bits)};
}

// Literal text between conversions: no '%' of its own, "%%" for one.
std::string Literal(FuzzedDataProvider& in, std::string& printed) {
  std::string literal;
  for (char c : in.ConsumeRandomLengthString(16)) {
    if (c == '\0') continue;
    literal += c == '%' ? "%%" : std::string(1, c);
    printed += c;
  }
  return literal;
}

void CompareWithPrintf(FuzzedDataProvider& in) {
  std::string format, printed;
  std::vector<std::string> texts;
  texts.reserve(8);  // the values point into them
  std::vector<TextPattern::Value> values;
  for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
    format += Literal(in, printed);
    const Conversion conversion = MakeConversion(in, texts);
    format += conversion.format;
    printed += conversion.printed;
    values.push_back(conversion.value);
  }
  format += Literal(in, printed);
  const TextPattern pattern(format.c_str());
  std::string made;
  switch (values.size()) {  // AppendTo takes the values as a list
    case 0: pattern.AppendTo(made, {}); break;
    case 1: pattern.AppendTo(made, {values[0]}); break;
    case 2: pattern.AppendTo(made, {values[0], values[1]}); break;
    case 3: pattern.AppendTo(made, {values[0], values[1], values[2]}); break;
    case 4: pattern.AppendTo(made, {values[0], values[1], values[2], values[3]}); break;
    case 5: pattern.AppendTo(made, {values[0], values[1], values[2], values[3], values[4]}); break;
    case 6: pattern.AppendTo(made, {values[0], values[1], values[2], values[3], values[4], values[5]}); break;
    case 7: pattern.AppendTo(made, {values[0], values[1], values[2], values[3], values[4], values[5], values[6]}); break;
    default:
      pattern.AppendTo(made, {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]});
  }
  if (made != printed) {
    std::fprintf(stderr, "format \"%s\": TextPattern gave \"%s\", printf \"%s\"\n", format.c_str(), made.c_str(),
                 printed.c_str());
    std::abort();
  }
}

// Any bytes as a format: refused, or formatted without fault.
void AnyFormat(const std::string& format) {
  try {
    const TextPattern pattern(format.c_str());
    (void)pattern(1, "text", -2, 'c', 0xFFFFFFFFFFFFFFFFull);
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    AnyFormat(in.ConsumeRemainingBytesAsString());
    return 0;
  }
  CompareWithPrintf(in);
  return 0;
}
