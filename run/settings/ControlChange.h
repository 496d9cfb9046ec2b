#pragma once
// A change to one control of the main window, by the control's name, as the
// window's rules decide it without widgets. The window applies a list of
// them in order (forms/main/ControlChanges); a control the window does not have
// is passed over.
#include <string>
#include <vector>

enum class ControlProp {
  Visible,
  Enabled,
  Checked,
  InfoColour,        // on: clInfoBk, off: clBtnFace
  TabVisible,        // the tab of page `page` of a page control
  PageEnabled,       // page `page` of a page control
  PagesFromEnabled,  // every page of a page control from `page` to the last
  MenusEnabled,      // every top-level item of the window's menu bar
};

struct ControlChange {
  std::string name;
  ControlProp prop = ControlProp::Visible;
  bool on = false;
  int page = -1;
  bool operator==(const ControlChange&) const = default;
};

using ControlChanges = std::vector<ControlChange>;

inline constexpr const char* kSettingPages = "SettingPageControl";
