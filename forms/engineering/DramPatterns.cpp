/*
 * Holds the logic behind the DRAM pattern window without touching a widget: it lists pattern
 * files, keeps the selection slots and converts between them and the settings record. The record
 * stores names in fixed-size text fields that lie in a row, so reads are bounded by the field size
 * and writes zero the field first. DramTestDone runs its checks before it writes the choice, and
 * reports a refusal as a message for the caller to show.
 */
#include "forms/engineering/DramPatterns.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "base/ReportText.h"
#include "run/settings/BindingWords.h"
#include "platform/Paths.h"

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // The characters are taken as unsigned because tolower is undefined for negative values other
  // than EOF.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

bool IsPatternFile(const std::string& name) {
  // Without this test, size() - 4 would wrap around for a short name and substr would throw.
  if (name.size() < 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".pat";
}

// The twenty slot fields lie one after the other in the record.
char* PatternField(AP_INIState_t& record, int slot) {
  // Slot 3 starts 3 * 30 = 90 bytes after ucDRAMPatin00. The slot number is not checked here, so
  // callers must stay within 0 to 19.
  return reinterpret_cast<char*>(&record) + offsetof(AP_INIState_t, ucDRAMPatin00) + kPatternNameField * static_cast<size_t>(slot);
}
const char* PatternField(const AP_INIState_t& record, int slot) {
  return reinterpret_cast<const char*>(&record) + offsetof(AP_INIState_t, ucDRAMPatin00) +
         kPatternNameField * static_cast<size_t>(slot);
}

template <size_t N>
void StoreText(char (&field)[N], const std::string& text) {
  // Copies at most N - 1 bytes into a zeroed field, which keeps the text terminated and leaves no
  // rest of a longer old one.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A record that asks for 25 slots still gets 20, the number of fields it has.
int Limit(const AP_INIState_t& record) { return std::min<int>(record.ucMaxDRAMPatinFiles, kPatternSlotFields); }

// These words must keep the six-letter beginnings that StoredDramMode compares, or a stored mode
// would not be recognised on the next load.
const char* ModeText(DramMode mode) {
  switch (mode) {
    case DramMode::Minute: return "Minute";
    case DramMode::Circle: return "Circle";
    default: return "Normal";
  }
}

// A count typed into one of the two edits, or a message why it is refused.
bool ReadCount(const std::string& text, int64_t max, int64_t& value, std::string& message) {
  try {
    value = TextToInt(text);
  } catch (const ConversionError& e) {
    message = e.what();
    return false;
  }
  if (value < 0 || value > max) {
    message = FormatText("%s does not fit 0 to %lld.", text.c_str(), static_cast<long long>(max));
    return false;
  }
  return true;
}

}  // namespace

PatternListing ListPatternFiles(const std::filesystem::path& folder) {
  PatternListing listing;
  std::error_code ec;
  // A folder that cannot be opened gives an empty listing, and an error on the way ends it with
  // the names found so far. The separate error code for each entry lets an unreadable one be
  // skipped without stopping the loop.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().filename().string();
    if (IsPatternFile(name)) listing.files.push_back(name);
  }
  // Names that differ only in case fall back to byte order, so "A.pat" comes before "a.pat" and
  // the order is the same each time.
  std::sort(listing.files.begin(), listing.files.end(), [](const std::string& a, const std::string& b) {
    return LessIgnoringCase(a, b) || (!LessIgnoringCase(b, a) && a < b);
  });
  // Cutting after the sort keeps the first 1000 names in sorted order, not the first 1000 the file
  // system returned.
  if (listing.files.size() > static_cast<size_t>(kMaxPatternFiles)) {
    listing.files.resize(kMaxPatternFiles);
    listing.truncated = true;
  }
  return listing;
}

// Fills gaps first: with the slots "A", "", "C" a new name lands in the second. Duplicates are not
// looked for.
bool PlacePattern(DramPatternSlots& selection, const std::string& name) {
  for (std::string& slot : selection.names)
    if (slot.empty()) {
      slot = name;
      ++selection.selected;
      return true;
    }
  return false;
}

// A name that no slot holds changes nothing, the count included; the window relies on this when it
// takes back a refused tick.
void RemovePattern(DramPatternSlots& selection, const std::string& name) {
  for (std::string& slot : selection.names)
    if (slot == name) {
      slot.clear();
      --selection.selected;
      return;
    }
}

std::string SelectedFilesText(int32_t selected) { return FormatText("Selected File:(%d)", selected); }
std::string TooManyPatternsText(int limit) { return FormatText("Selected .pat Files over %d!!", limit); }

std::string StoredPattern(const AP_INIState_t& record, int slot) {
  const char* field = PatternField(record, slot);
  // strnlen stops at the field's 30 bytes, so a field filled to the last byte is still read
  // correctly.
  return std::string(field, strnlen(field, kPatternNameField));
}

std::vector<bool> StoredTicks(const std::vector<std::string>& files, const AP_INIState_t& record) {
  std::vector<bool> ticks(files.size(), false);
  // The comparison is case-sensitive, unlike the sort order of the list.
  for (size_t i = 0; i < files.size(); ++i)
    for (int j = 0; j < Limit(record) && !ticks[i]; ++j) ticks[i] = StoredPattern(record, j) == files[i];
  return ticks;
}

DramMode StoredDramMode(const AP_INIState_t& record) {
  const std::string mode(record.ucDRAMTestMode, strnlen(record.ucDRAMTestMode, sizeof record.ucDRAMTestMode));
  if (mode.compare(0, 6, "Normal") == 0) return DramMode::Normal;
  if (mode.compare(0, 6, "Circle") == 0) return DramMode::Circle;
  if (mode.compare(0, 6, "Minute") == 0) return DramMode::Minute;
  return DramMode::None;
}

DramDoneResult DramTestDone(const DramDoneInput& in, AP_INIState_t& record) {
  DramDoneResult r;
  if (in.mode == DramMode::None) {
    StoreText(record.ucDRAMTestMode, "Normal");
    r.message = "Please Select A Mode.";
    return r;
  }
  // Has all 20 entries whatever the limit, so slots not in use are written back empty and old
  // names disappear from the record.
  std::vector<std::string> filled(kPatternSlotFields);
  bool any = false;
  for (size_t j = 0; j < in.slotNames.size() && j < filled.size(); ++j) {
    const std::string& name = in.slotNames[j];
    if (name.empty()) continue;
    // A name cut to its field would name another file.
    if (name.size() > kPatternNameField - 1) {
      r.message = FormatText("The file name %s is longer than %zu characters.", name.c_str(), kPatternNameField - 1);
      return r;
    }
    filled[j] = name;
    any = true;
  }
  // Normal mode may be stored without a pattern; the other two need at least one.
  if (!any && in.mode != DramMode::Normal) {
    r.message = "Please Select .pat File(s)";
    return r;
  }
  if (in.folder.size() > kPatternFolderField - 1) {
    r.message = "The folder " + platform::Quoted(in.folder) +
                FormatText(" is longer than %zu characters.", kPatternFolderField - 1);
    return r;
  }
  int64_t minutes = 0, loops = 0;
  // Both counts are checked whichever mode is chosen, so a bad text in the unused edit also
  // refuses the choice. 255 loops pass and 256 do not, since the count is stored in one byte.
  if (!ReadCount(in.minuteText, INT32_MAX, minutes, r.message) || !ReadCount(in.circleText, UINT8_MAX, loops, r.message)) {
    r.error = true;
    return r;
  }
  StoreText(record.ucDRAMPatinRoot, in.folder);
  // The length check above lets through at most 29 bytes, so the last byte of each zeroed field
  // stays as the terminator.
  for (int j = 0; j < kPatternSlotFields; ++j) {
    char* field = PatternField(record, j);
    std::memset(field, 0, kPatternNameField);
    std::memcpy(field, filled[static_cast<size_t>(j)].data(), filled[static_cast<size_t>(j)].size());
  }
  StoreText(record.ucDRAMTestMode, ModeText(in.mode));
  record.ulDRAMMinuteVal = static_cast<uint32_t>(minutes);
  record.ucDRAMCircleVal = static_cast<uint8_t>(loops);
  r.stored = true;
  return r;
}
