#pragma once
// The main window's reload of a tool settings file: the whole settings load
// (records, flash list, PARA, TMC and DRAM files, its error boxes), the
// setting controls, the settings lock, and the background text and colours
// of the port area.
#include <filesystem>

class TMainForm;

// True when the load succeeded; its boxes were shown either way.
bool ReloadToolSettings(TMainForm& form, const std::filesystem::path& path);
