#include "run/settings/StyleLayout.h"

#include <algorithm>
#include <cstdint>

#include "settings/ProfileIni.h"

namespace {

// Wide arithmetic: a file's numbers may be anywhere in int's range.
int Clamp(int64_t value, int64_t low, int64_t high) { return static_cast<int>(std::clamp(value, low, std::max(low, high))); }

void NoteOutOfRange(std::vector<std::string>& notes, const std::string& key, const PanelPlace& read,
                    const std::string& used) {
  notes.push_back("Style.cs: " + key + " " + FormatPanelPlace(read) + " is out of range; " + used + " is used");
}

bool Within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

}  // namespace

// A place is used whole or not at all: brought into range number by number,
// a far place can end with no size and hide its port.
bool IsPanelPlaceInRange(const PanelPlace& p) {
  return Within(p.left, -kPanelReach, kPanelReach) && Within(p.top, -kPanelReach, kPanelReach) &&
         Within(p.width, 1, std::min<int64_t>(kPanelReach, kPanelReach - int64_t{p.left})) &&
         Within(p.height, 1, std::min<int64_t>(kPanelReach, kPanelReach - int64_t{p.top}));
}

PanelPlace ClampWindowBox(const PanelPlace& box, const PanelPlace& initial, const PanelPlace& screen) {
  // The room: the screen's area together with the initial box (a small or
  // missing screen never pushes the window off the place and size it is
  // built with).
  const int64_t left = std::min(screen.left, initial.left), top = std::min(screen.top, initial.top);
  const int64_t right = std::max(int64_t{screen.left} + std::max(screen.width, 0), int64_t{initial.left} + std::max(initial.width, 0));
  const int64_t bottom = std::max(int64_t{screen.top} + std::max(screen.height, 0), int64_t{initial.top} + std::max(initial.height, 0));
  PanelPlace out;
  out.width = Clamp(box.width, 1, right - left);
  out.height = Clamp(box.height, 1, bottom - top);
  out.left = Clamp(box.left, left, right - out.width);
  out.top = Clamp(box.top, top, bottom - out.height);
  return out;
}

StyleLayout ReadStyleLayout(const TIniFile& style, const PanelPlace& initial, const PanelPlace& screen) {
  StyleLayout layout;
  for (int n = 0; n < kStylePanels; ++n) {
    const std::string key = "PortPanel" + std::to_string(n);
    const auto read = ParsePanelPlace(style.ReadString("Style", key, "NULL"));
    if (!read) continue;
    if (IsPanelPlaceInRange(*read)) layout.panels[n] = *read;
    else NoteOutOfRange(layout.clamped, key, *read, "the panel's default place");
  }
  const PanelPlace read{style.ReadInteger("Main", "Left", initial.left), style.ReadInteger("Main", "Top", initial.top),
                        style.ReadInteger("Main", "Width", initial.width),
                        style.ReadInteger("Main", "Height", initial.height)};
  layout.window = ClampWindowBox(read, initial, screen);
  if (layout.window != read) NoteOutOfRange(layout.clamped, "[Main]", read, FormatPanelPlace(layout.window));
  return layout;
}
