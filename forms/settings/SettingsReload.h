#pragma once
// The main window's settings reload from a tool settings file (the INI
// editor's changes, the options window's Apply): the whole load path, the
// lock applied again, the setting controls refreshed and the background
// text and colours of the port area; the flash list file the load resolved
// becomes the window's.
#include <filesystem>

class TMainForm;

// True when every step of the load succeeded (its failures were shown).
bool ReadINI(TMainForm& form, const std::filesystem::path& path);
