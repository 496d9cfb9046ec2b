#pragma once
// Style.cs as the main window applies it: the panels' places and the
// window's box, read and brought into range. A hand-edited or damaged file
// can then neither overflow the arithmetic on the places nor ask for a
// window too large to paint; each place brought into range gets a line
// saying so.
#include <optional>
#include <string>
#include <vector>

#include "run/settings/LayoutFiles.h"

class TIniFile;

// A panel starts within -kPanelReach..kPanelReach on both axes (a panel
// dragged partly out of the area keeps its place), is at most kPanelReach
// wide and high, and ends by kPanelReach.
inline constexpr int kPanelReach = 16384;

struct StyleLayout {
  std::optional<PanelPlace> panels[kStylePanels];  // nothing: the panel keeps the place it was built with
  PanelPlace window;
  std::vector<std::string> clamped;  // "Style.cs: <key> <read> is out of range; <used> is used"
};

// `initial` is the window's box before the file: it stands for the keys the
// file lacks. `screen` is the screen's available area; the window's box is
// kept inside the room that area and the initial box span together, at
// least one pixel wide and high.
StyleLayout ReadStyleLayout(const TIniFile& style, const PanelPlace& initial, const PanelPlace& screen);

// The two clamps on their own.
PanelPlace ClampPanelPlace(const PanelPlace& place);
PanelPlace ClampWindowBox(const PanelPlace& box, const PanelPlace& initial, const PanelPlace& screen);
