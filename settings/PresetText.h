#pragma once
// A tool settings text read back from a drive (the 16 KB settings page the
// K 2 and K 3 buttons fetch), checked on its own before it may replace
// ZARODU.ini: a page that is blank, cut short or not a settings text at all
// must never be written over the file in use.
#include <string>
#include <string_view>

#include "settings/ToolSettings.h"

struct PresetTextCheck : SettingsResult {
  std::string text;  // the settings text: the page up to its first NUL
};

// The text is usable when, up to its first NUL, it is not empty, fits the
// engine's tool text, holds the "[Setting]" header line and every section
// header line is closed on its line.
PresetTextCheck CheckPresetSettingsText(std::string_view page);
