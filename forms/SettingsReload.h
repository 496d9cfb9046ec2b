#pragma once
// The main window's settings reload from a tool settings file (the INI
// editor's changes): the whole load path, the lock applied again and the
// setting controls refreshed; the flash list file the load resolved becomes
// the window's.
#include <filesystem>

class TMainForm;

// True when every step of the load succeeded (its failures were shown).
bool ReadINI(TMainForm& form, const std::filesystem::path& path);
