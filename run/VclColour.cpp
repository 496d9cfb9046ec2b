/*
 * Turns the text of a colour into a TColor value, either from a table of colour names or from a
 * decimal or hex integer. The name table is searched first, and the number parser gets only text
 * that no name matched. ParseColourText gives nothing for text that is neither, while ColourTextOr
 * logs such text and returns the caller's fallback.
 */
#include "run/VclColour.h"

#include <charconv>
#include <string>

#include "base/Logger.h"

namespace {

struct NamedColour {
  std::string_view name;
  uint32_t value;
};

// The high byte FF marks the low byte as a Windows system colour index, not as a red value: Sys(5)
// is 0xFF000005.
constexpr uint32_t Sys(uint32_t index) { return 0xFF000000u | index; }

// Plain values hold blue, green and red from high to low byte, so clRed is 0x0000FF. The system
// indexes are written out because they skip 25. Two names may share a value, as clSilver and
// clLtGray do, since the lookup runs only from name to value.
constexpr NamedColour kColourNames[] = {
    {"clBlack", 0x000000},       {"clMaroon", 0x000080},      {"clGreen", 0x008000},
    {"clOlive", 0x008080},       {"clNavy", 0x800000},        {"clPurple", 0x800080},
    {"clTeal", 0x808000},        {"clGray", 0x808080},        {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},         {"clLime", 0x00FF00},        {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},        {"clFuchsia", 0xFF00FF},     {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},       {"clLtGray", 0xC0C0C0},      {"clDkGray", 0x808080},
    {"clMoneyGreen", 0xC0DCC0},  {"clSkyBlue", 0xF0CAA6},     {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},     {"clNone", 0x1FFFFFFF},      {"clDefault", 0x20000000},
    {"clScrollBar", Sys(0)},     {"clBackground", Sys(1)},    {"clActiveCaption", Sys(2)},
    {"clInactiveCaption", Sys(3)}, {"clMenu", Sys(4)},        {"clWindow", Sys(5)},
    {"clWindowFrame", Sys(6)},   {"clMenuText", Sys(7)},      {"clWindowText", Sys(8)},
    {"clCaptionText", Sys(9)},   {"clActiveBorder", Sys(10)}, {"clInactiveBorder", Sys(11)},
    {"clAppWorkSpace", Sys(12)}, {"clHighlight", Sys(13)},    {"clHighlightText", Sys(14)},
    {"clBtnFace", Sys(15)},      {"clBtnShadow", Sys(16)},    {"clGrayText", Sys(17)},
    {"clBtnText", Sys(18)},      {"clInactiveCaptionText", Sys(19)}, {"clBtnHighlight", Sys(20)},
    {"cl3DDkShadow", Sys(21)},   {"cl3DLight", Sys(22)},      {"clInfoText", Sys(23)},
    {"clInfoBk", Sys(24)},       {"clHotLight", Sys(26)},     {"clGradientActiveCaption", Sys(27)},
    {"clGradientInactiveCaption", Sys(28)}, {"clMenuHighlight", Sys(29)}, {"clMenuBar", Sys(30)},
};

bool SameTextAscii(std::string_view a, std::string_view b) {
  // Must come first: the loop indexes both views by the length of `a`.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A 32-bit integer: decimal within int32, or up to eight hex digits taken
// as the bit pattern.
std::optional<int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Refuses empty text and a lone sign, "$" or "0x".
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  // Hex may use all 32 bits but decimal only the signed range: $FFFFFFFF passes and becomes -1,
  // while 4294967295 is refused.
  if (base == 16 ? (value < -0xFFFFFFFFLL || value > 0xFFFFFFFFLL) : (value < INT32_MIN || value > INT32_MAX))
    return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::optional<TColor> ParseColourText(std::string_view text) {
  for (const auto& named : kColourNames)
    if (SameTextAscii(named.name, text)) return static_cast<TColor>(named.value);
  return ParseInteger(text);
}

TColor ColourTextOr(std::string_view text, TColor fallback, const char* what) {
  if (auto colour = ParseColourText(text)) return *colour;
  // The view need not end in a zero byte, so its length goes along with the pointer.
  MptDbgPrint("######### - %s: '%.*s' is not a colour, the default is used\n", what, static_cast<int>(text.size()),
              text.data());
  return fallback;
}
