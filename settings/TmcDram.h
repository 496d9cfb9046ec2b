#pragma once
// TMC.ini (flash interface timing sets) and Dram.ini (DRAM profiles).
//
// ReadTMCIni loads the GDP default set of the section that DefaultTiming
// names (TIMING_SETTING_AFTER_SETFEATURE_0000, _0200 or _0300) into
// AP_FwSet, and with EnIoPadTimingSettingProfile also the best set of
// TIMING_SETTING_AFTER_SETFEATURE_<timing mode><interface class>.
// ReadDramIni loads profile DRAM_PROFILE_<n> (n = DramProfile - 1, and 000
// for profiles 0 and 1) into the DRAM fields of the settings record.
//
// Both return 1 when the file was loaded and 0 when it is missing or
// unreadable; every key is still read then and takes its default. An empty
// path returns 0 and changes nothing. Values keep the low bits that fit
// their field.
#include <filesystem>

// Full paths of the two files, kept by the load path for later readers.
extern std::filesystem::path TmcIniPath;
extern std::filesystem::path DramIniPath;

int ReadTMCIni(const std::filesystem::path& path);
int ReadDramIni(const std::filesystem::path& path);
