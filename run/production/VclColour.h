#pragma once
// Colours as the settings and the panel drawing hold them: 0x00BBGGRR for a
// plain colour, 0xFF0000nn for system colour nn (window, window text, menu
// highlight, ...), which the window maps to its palette.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor kSystemColourBase = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = kSystemColourBase | 5;
inline constexpr TColor clWindowText = kSystemColourBase | 8;
inline constexpr TColor clMenuHighlight = kSystemColourBase | 29;

inline bool IsSystemColour(TColor c) { return (static_cast<uint32_t>(c) & 0xFF000000u) == 0xFF000000u; }
inline int SystemColourIndex(TColor c) { return static_cast<int>(static_cast<uint32_t>(c) & 0xFFu); }

// A colour name ("clWindow", any letter case) or an integer, decimal or
// hexadecimal after "$" or "0x", optionally negative. Nothing for any other
// text (an empty one included).
std::optional<TColor> ParseColourText(std::string_view text);

// As ParseColourText; a text that is not a colour gives `fallback` and a log
// line naming `what`, so one typo in the settings does not stop a load.
TColor ColourTextOr(std::string_view text, TColor fallback, const char* what);

// The colour identifiers, in the order a colour list offers them: the 16
// standard colours, the 4 extended ones, the system colours; clNone and
// clDefault last (no list offers them).
enum class ColourGroup { Standard, Extended, System, Special };
struct ColourIdent {
  std::string_view name;
  TColor value;
  ColourGroup group;
};
std::span<const ColourIdent> ColourIdents();

// The identifier of a colour that has one, else "$" and eight upper-case
// hex digits of its bit pattern (0x00BBGGRR): the text a settings file
// stores and ParseColourText reads back.
std::string ColourToText(TColor colour);

// A stored colour text as it is converted: an empty one is the decimal
// number of `def` ("-16777208" for clWindowText).
std::string ColourTextOrDefault(std::string_view stored, TColor def);

// The conversion's message for a text that is no colour.
std::string ColourConversionError(std::string_view text);

// Which colour of the window's palette a system colour stands for.
enum class ColourRole {
  Window, WindowText, Base, Text, Button, ButtonText, Highlight, HighlightedText, Light, Midlight, Mid, Dark,
  Shadow, ToolTipBase, ToolTipText, Link, PlaceholderText
};
ColourRole SystemColourRole(TColor colour);
