#pragma once
// The DRAM pattern window's rules as plain data: the pattern files of a
// folder, the selection slots that the ticked files fill, the stored list
// the boxes are ticked from, and "Done", which stores the choice in the
// settings record.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/ApIniState.h"

inline constexpr int kMaxPatternFiles = 1000;  // check boxes the window makes
inline constexpr int kPatternSlotFields = 20;  // ucDRAMPatin00 .. ucDRAMPatin19
inline constexpr size_t kPatternNameField = 30;
inline constexpr size_t kPatternFolderField = 200;

// The ".pat" files of a folder (the suffix in any case), sorted ignoring
// case; at most kMaxPatternFiles, `truncated` when the folder held more.
struct PatternListing {
  std::vector<std::string> files;
  bool truncated = false;
};
PatternListing ListPatternFiles(const std::filesystem::path& folder);

// The selection slots in use (the record's limit), "" for a free slot.
struct DramPatternSlots {
  std::vector<std::string> names;
  int32_t selected = 0;  // filled slots
};
// A ticked file takes the first free slot; false when none is free.
bool PlacePattern(DramPatternSlots& selection, const std::string& name);
// An unticked file frees the first slot that holds it.
void RemovePattern(DramPatternSlots& selection, const std::string& name);
std::string SelectedFilesText(int32_t selected);  // "Selected File:(n)"
std::string TooManyPatternsText(int limit);       // "Selected .pat Files over n!!"

// The stored slot j (0 .. 19) of the record as text.
std::string StoredPattern(const AP_INIState_t& record, int slot);
// Per file of the list: the file is ticked when a stored slot below the
// limit holds exactly its name.
std::vector<bool> StoredTicks(const std::vector<std::string>& files, const AP_INIState_t& record);

enum class DramMode { None, Minute, Circle, Normal };
// The mode the stored text names (its first six characters), or None.
DramMode StoredDramMode(const AP_INIState_t& record);

struct DramDoneInput {
  std::string folder;               // the folder the list shows
  std::vector<std::string> slotNames;  // the slot labels' texts
  DramMode mode = DramMode::None;
  std::string minuteText, circleText;
};
struct DramDoneResult {
  bool stored = false;  // the window closes
  bool error = false;   // the message is an error box
  std::string message;  // shown when not empty
};
// Checks everything first and stores only a whole choice: the folder, the
// filled slots in slot order, the mode and both counts. A refused choice
// changes nothing in the record, except that no mode at all stores
// "Normal".
DramDoneResult DramTestDone(const DramDoneInput& in, AP_INIState_t& record);
