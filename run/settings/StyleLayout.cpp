#include "run/settings/StyleLayout.h"

#include <algorithm>
#include <cstdint>

#include "settings/ProfileIni.h"

namespace {

// Wide arithmetic: a file's numbers may be anywhere in int's range.
int Clamp(int64_t value, int64_t low, int64_t high) { return static_cast<int>(std::clamp(value, low, std::max(low, high))); }

void NoteIfClamped(std::vector<std::string>& notes, const std::string& key, const PanelPlace& read, const PanelPlace& used) {
  if (read == used) return;
  notes.push_back("Style.cs: " + key + " " + FormatPanelPlace(read) + " is out of range; " + FormatPanelPlace(used) +
                  " is used");
}

}  // namespace

PanelPlace ClampPanelPlace(const PanelPlace& p) {
  PanelPlace out;
  out.left = Clamp(p.left, -kPanelReach, kPanelReach);
  out.top = Clamp(p.top, -kPanelReach, kPanelReach);
  out.width = Clamp(p.width, 0, std::min<int64_t>(kPanelReach, int64_t{kPanelReach} - out.left));
  out.height = Clamp(p.height, 0, std::min<int64_t>(kPanelReach, int64_t{kPanelReach} - out.top));
  return out;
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
    layout.panels[n] = ClampPanelPlace(*read);
    NoteIfClamped(layout.clamped, key, *read, *layout.panels[n]);
  }
  const PanelPlace read{style.ReadInteger("Main", "Left", initial.left), style.ReadInteger("Main", "Top", initial.top),
                        style.ReadInteger("Main", "Width", initial.width),
                        style.ReadInteger("Main", "Height", initial.height)};
  layout.window = ClampWindowBox(read, initial, screen);
  NoteIfClamped(layout.clamped, "[Main]", read, layout.window);
  return layout;
}
