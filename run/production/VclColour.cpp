/*
 * Turns colour texts into 32-bit colour values and back, and maps system colours to palette roles.
 * Reading tries the identifier table, then two read-only names, then a number; writing searches
 * the identifier table by value and falls back to eight hex digits, which the number branch reads
 * as the same bit pattern. Thus a colour written as text survives the round trip. The tables are
 * constant, so the functions share no changing state and need no order of calls.
 */
#include "run/production/VclColour.h"

#include <charconv>
#include <string>
#include <utility>

#include "base/Logger.h"
#include "base/ReportText.h"

namespace {

// The index goes into the low byte under a top byte of FF, in unsigned arithmetic before the cast.
// Sys(5) is 0xFF000005, which as a signed TColor is -16777211.
constexpr TColor Sys(uint32_t index) { return static_cast<TColor>(0xFF000000u | index); }

using G = ColourGroup;
// The order here is the order ColourIdents hands out, so a new entry goes inside its group. Values
// must stay distinct, because ColourToText takes the first entry that matches.
constexpr ColourIdent kColourIdents[] = {
    {"clBlack", 0x000000, G::Standard},     {"clMaroon", 0x000080, G::Standard},
    {"clGreen", 0x008000, G::Standard},     {"clOlive", 0x008080, G::Standard},
    {"clNavy", 0x800000, G::Standard},      {"clPurple", 0x800080, G::Standard},
    {"clTeal", 0x808000, G::Standard},      {"clGray", 0x808080, G::Standard},
    {"clSilver", 0xC0C0C0, G::Standard},    {"clRed", 0x0000FF, G::Standard},
    {"clLime", 0x00FF00, G::Standard},      {"clYellow", 0x00FFFF, G::Standard},
    {"clBlue", 0xFF0000, G::Standard},      {"clFuchsia", 0xFF00FF, G::Standard},
    {"clAqua", 0xFFFF00, G::Standard},      {"clWhite", 0xFFFFFF, G::Standard},
    {"clMoneyGreen", 0xC0DCC0, G::Extended}, {"clSkyBlue", 0xF0CAA6, G::Extended},
    {"clCream", 0xF0FBFF, G::Extended},     {"clMedGray", 0xA4A0A0, G::Extended},
    {"clActiveBorder", Sys(10), G::System}, {"clActiveCaption", Sys(2), G::System},
    {"clAppWorkSpace", Sys(12), G::System}, {"clBackground", Sys(1), G::System},
    {"clBtnFace", Sys(15), G::System},      {"clBtnHighlight", Sys(20), G::System},
    {"clBtnShadow", Sys(16), G::System},    {"clBtnText", Sys(18), G::System},
    {"clCaptionText", Sys(9), G::System},   {"clGradientActiveCaption", Sys(27), G::System},
    {"clGradientInactiveCaption", Sys(28), G::System}, {"clGrayText", Sys(17), G::System},
    {"clHighlight", Sys(13), G::System},    {"clHighlightText", Sys(14), G::System},
    {"clHotLight", Sys(26), G::System},     {"clInactiveBorder", Sys(11), G::System},
    {"clInactiveCaption", Sys(3), G::System}, {"clInactiveCaptionText", Sys(19), G::System},
    {"clInfoBk", Sys(24), G::System},       {"clInfoText", Sys(23), G::System},
    {"clMenu", Sys(4), G::System},          {"clMenuBar", Sys(30), G::System},
    {"clMenuHighlight", Sys(29), G::System}, {"clMenuText", Sys(7), G::System},
    {"clScrollBar", Sys(0), G::System},     {"cl3DDkShadow", Sys(21), G::System},
    {"cl3DLight", Sys(22), G::System},      {"clWindow", Sys(5), G::System},
    {"clWindowFrame", Sys(6), G::System},   {"clWindowText", Sys(8), G::System},
    {"clNone", 0x1FFFFFFF, G::Special},     {"clDefault", 0x20000000, G::Special},
};

// Names read but never written: the same colours as clSilver and clGray.
constexpr std::pair<std::string_view, TColor> kReadOnlyNames[] = {{"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080}};

// Folds only A to Z, so the result does not depend on the locale; bytes outside ASCII must match
// exactly.
bool SameTextAscii(std::string_view a, std::string_view b) {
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
  // The sign is taken before the base prefix, so "-$10" reads as -16.
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    // The prefix alone, "$" or "0x", leaves an empty text, which the check below refuses.
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars takes a minus sign of its own: the digits must come now.
  if (text.empty() || text.front() == '-') return std::nullopt;
  // The value is gathered in 64 bits so that eight hex digits fit before the range check; a number
  // too long even for that comes back as an error code.
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Stopping short of the end is a failure too: "12ab" in decimal parses 12 and is refused.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  // Hex may use all 32 bits with either sign, decimal only the int32 range: "$FF000005" is taken
  // as clWindow, while the same number in decimal, 4278190085, is refused.
  if (base == 16 ? (value < -0xFFFFFFFFLL || value > 0xFFFFFFFFLL) : (value < INT32_MIN || value > INT32_MAX))
    return std::nullopt;
  // Going through uint32_t keeps the low 32 bits, so "$FFFFFFFF" becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

// Names and numbers cannot clash, since every name starts with "cl" and a number starts with a
// sign, "$" or a digit.
std::optional<TColor> ParseColourText(std::string_view text) {
  for (const ColourIdent& ident : kColourIdents)
    if (SameTextAscii(ident.name, text)) return ident.value;
  for (const auto& [name, value] : kReadOnlyNames)
    if (SameTextAscii(name, text)) return value;
  return ParseInteger(text);
}

TColor ColourTextOr(std::string_view text, TColor fallback, const char* what) {
  if (auto colour = ParseColourText(text)) return *colour;
  // The length is passed with the text because a string_view need not end in a null.
  MptDbgPrint("######### - %s: '%.*s' is not a colour, the default is used\n", what, static_cast<int>(text.size()),
              text.data());
  return fallback;
}

std::span<const ColourIdent> ColourIdents() { return kColourIdents; }

// 0x0000FF gives "clRed" and 0x123456 gives "$00123456". The read-only names are not searched, so
// 0xC0C0C0 is written as "clSilver".
std::string ColourToText(TColor colour) {
  for (const ColourIdent& ident : kColourIdents)
    if (ident.value == colour) return std::string(ident.name);
  return FormatText("$%08X", static_cast<uint32_t>(colour));
}

// A text that is not empty is returned unchecked, so the caller still has to parse it.
std::string ColourTextOrDefault(std::string_view stored, TColor def) {
  return stored.empty() ? std::to_string(def) : std::string(stored);
}

std::string ColourConversionError(std::string_view text) {
  // Appended: GCC 12 at -O3 takes "'" + std::string(...) for an overlapping copy.
  std::string message(1, '\'');
  return message.append(text).append("' is not a valid integer value");
}

// Looks at the low byte alone, so the caller has to make sure first that the colour is a system
// colour: plain clBlack would read as index 0 and give Mid.
ColourRole SystemColourRole(TColor colour) {
  using R = ColourRole;
  switch (SystemColourIndex(colour)) {
    case 5: return R::Base;                                   // clWindow
    case 7: case 8: case 18: case 19: return R::Text;         // menu, window, button, inactive caption text
    case 9: case 14: return R::HighlightedText;               // caption text, highlight text
    case 2: case 13: case 27: case 29: return R::Highlight;   // active caption, highlight, menu highlight
    case 3: case 28: case 0: return R::Mid;                   // inactive caption, scroll bar
    case 10: case 11: case 15: return R::Button;              // borders, button face
    case 12: case 16: return R::Dark;                         // work space, button shadow
    case 6: case 21: return R::Shadow;                        // window frame, 3D dark shadow
    case 17: return R::PlaceholderText;                       // grey text
    case 20: return R::Light;                                 // button highlight
    case 22: return R::Midlight;                              // 3D light
    case 23: return R::ToolTipText;
    case 24: return R::ToolTipBase;
    case 26: return R::Link;                                  // hot light
    // Indexes 1, 4 and 30 land here, and so does a number with no case of its own, such as 25.
    default: return R::Window;                                // background, menu, menu bar
  }
}
