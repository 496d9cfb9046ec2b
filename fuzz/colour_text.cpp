// Colour texts from the settings file: any bytes read as the colour a model
// reader written here makes of them (an identifier in any letter case, or a
// number: a sign, then decimal digits within 32 bits signed, or "$" or "0x"
// and at most a 32-bit pattern of hex digits), or as nothing; the fallback
// form gives the fallback then. Every colour goes to its text and back, as
// its identifier or "$" and eight upper-case hex digits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "run/production/VclColour.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

std::optional<TColor> ModelNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && Lower(text[1]) == 'x') {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (DigitValue(c) >= base) return std::nullopt;
    value = value * uint64_t(base) + uint64_t(DigitValue(c));
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 10 && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
  const uint32_t pattern = negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
  return static_cast<TColor>(pattern);
}

std::optional<TColor> ModelColour(std::string_view text) {
  for (const ColourIdent& ident : ColourIdents())
    if (SameName(ident.name, text)) return ident.value;
  if (SameName(text, "clLtGray")) return clSilver;
  if (SameName(text, "clDkGray")) return 0x808080;
  return ModelNumber(text);
}

// The text a colour is stored as, and back.
void RoundTrip(TColor colour) {
  const std::string text = ColourToText(colour);
  bool named = false;
  for (const ColourIdent& ident : ColourIdents()) named = named || (ident.value == colour && ident.name == text);
  if (!named) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08X", static_cast<uint32_t>(colour));
    Check(text == hex);
  }
  Check(ParseColourText(text) == colour);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<TColor> colour = ParseColourText(text);
  Check(colour == ModelColour(text));
  Check(ColourTextOr(text, clWindow, "fuzz") == colour.value_or(clWindow));
  if (colour) RoundTrip(*colour);
  if (size >= 4) {
    TColor bits;
    std::memcpy(&bits, data, sizeof bits);
    RoundTrip(bits);
  }
  return 0;
}
