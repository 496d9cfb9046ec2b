#pragma once
// PARA setting files: capacity and block-budget parameters of one kind of
// drive build, in the folder PARA of the program folder. One is in use at a
// time: its name is the setting ExtParaFile, its full path ParaIniPath.
// A file holds one section per LUN count, [PARA_<LunNumCount>], of decimal
// keys (VD_NUM, MERGE_BU, SYS_BU, CAPACITY, ...).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Notice.h"

// Full path of the PARA file in use.
extern std::filesystem::path ParaIniPath;

inline constexpr std::string_view kParaFallbackName = "Para_NULL.ini";

// Match flags of a PARA file name.
namespace ParaMatch {
inline constexpr uint8_t Vendor = 1;  // vendor 2 needs "TSB", vendor 5 "SDK" in the name
inline constexpr uint8_t Part = 2;    // the name holds the part's four-character family
inline constexpr uint8_t Raid = 4;    // "RAID" in the name exactly when virtual-die RAID is on
inline constexpr uint8_t All = 7;
}  // namespace ParaMatch

// Appends the comma-separated keywords of `text` to `list`: n commas give
// n + 1 keywords, blanks are kept, empty keywords match every name.
void SplitKeywordList(std::string_view text, std::vector<std::string>& list);

// The match flags of one file name for the selected part and settings.
uint8_t ParaNameMatch(std::string_view name);

// Chooses the first file of the PARA folder (in name order) whose name fits
// the part, the RAID option and every filter keyword; without one, falls
// back to Para_NULL.ini whether or not it exists. Folders are never chosen.
// Writes the full path to `pathOut` and the name to ExtParaFile.
void fn_FindMatchParaINI(std::filesystem::path& pathOut, std::string_view filter);

// Before a run: in tool mode RIR with Download enabled, true only when the
// file in use matches on all three flags; otherwise true with flags 0.
bool CheckParaIniMatch(uint8_t& flags);

// Loads the PARA file, copies the keys of its [PARA_<LunNumCount>] section
// into the settings and derives the capacities it leaves open. Returns 1 when
// the file was loaded (a missing section gives every key its default), 0 for
// an empty path or a file that cannot be loaded: then no setting changes, so
// a later save can't write defaults over the user's settings. What the
// operator must hear of (a missing section, DCO_SYS over the HSPD capacity)
// is added to `notices`.
uint8_t ReadParaIni(const std::filesystem::path& path, platform::Notices& notices);
