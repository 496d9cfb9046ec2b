#pragma once
// Style.cs as the main window applies it: the panels' places and the
// window's box, read and checked. A hand-edited or damaged file can then
// neither overflow the arithmetic on the places, nor hide a panel, nor ask
// for a window too large to paint; each place not used as read gets a line
// saying so.
#include <optional>
#include <string>
#include <vector>

#include "run/settings/LayoutFiles.h"

class TIniFile;

// A panel starts within -kPanelReach..kPanelReach on both axes (a panel
// dragged partly out of the area keeps its place), is 1 to kPanelReach wide
// and high, and ends by kPanelReach. A place outside that is not used.
inline constexpr int kPanelReach = 16384;

struct StyleLayout {
  // Nothing: the panel keeps the place it was built with (no key, "NULL",
  // malformed or out of range).
  std::optional<PanelPlace> panels[kStylePanels];
  PanelPlace window;
  // "Style.cs: <key> <read> is out of range; <used> is used", or for a
  // panel "...; the panel's default place is used".
  std::vector<std::string> clamped;
};

// `initial` is the window's box before the file: it stands for the keys the
// file lacks. `screen` is the screen's available area; the window's box is
// kept inside the room that area and the initial box span together, at
// least one pixel wide and high.
StyleLayout ReadStyleLayout(const TIniFile& style, const PanelPlace& initial, const PanelPlace& screen);

// The panel check and the window's clamp on their own.
bool IsPanelPlaceInRange(const PanelPlace& place);
PanelPlace ClampWindowBox(const PanelPlace& box, const PanelPlace& initial, const PanelPlace& screen);
