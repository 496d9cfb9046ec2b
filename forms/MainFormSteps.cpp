/*
 * Picks the daily log file, converts panel places to and from text, and moves bank and channel
 * choices and yield counters in and out of AP_INIState. The two list functions run in opposite
 * directions: one builds index lists from check-box flags, the other sets the flags from the
 * lists.
 */
#include "forms/MainFormSteps.h"

#include <cstdio>
#include <sstream>
#include <system_error>

#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/ProfileIni.h"

namespace fs = std::filesystem;

namespace {
// Bounds the search in ChooseDailyLog, which probes the disk once per index.
constexpr int kMaxDailyIndex = 100000;

fs::path DailyLogPath(const std::string& base, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "_%03d.txt", index);
  return fs::path(base + name);
}

// The ticked indexes of `flags` first; from `count` on, 255.
template <size_t N>
void RebuildList(uint8_t (&list)[N], const uint8_t (&flags)[N], uint8_t count) {
  size_t next = 0;
  for (size_t i = 0; i < N; ++i)
    if (flags[i]) list[next++] = static_cast<uint8_t>(i);
  // With flags 1 and 3 set and count 4, slots 0 and 1 become 1 and 3, slots 2 and 3 keep their old
  // values and the rest become 255. A count below the number of ticks overwrites the surplus
  // indexes too.
  for (size_t i = count; i < N; ++i) list[i] = 255;
}

template <size_t N>
void FlagsFromList(uint8_t (&flags)[N], const uint8_t (&list)[N], uint8_t count) {
  for (auto& flag : flags) flag = 0;
  // The bound on N protects against a count larger than the array, and the check on the value
  // skips the 255 fillers.
  for (size_t k = 0; k < count && k < N; ++k)
    if (list[k] < N) flags[list[k]] = 1;
}
}  // namespace

DailyLogChoice ChooseDailyLog(const fs::path& logFolder, const platform::LocalTime& today) {
  DailyLogChoice choice;
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", today.year, today.month, today.day);
  choice.base = logFolder.string() + date;
  std::error_code ec;
  int i = 0;
  while (i < kMaxDailyIndex) {
    if (!fs::exists(DailyLogPath(choice.base, i), ec)) {
      // Step back from the first missing index to the last file present. With _000 to _002 on disk
      // the loop stops at 3 and returns to 2; files after a gap are not seen.
      if (i > 0) --i;
      break;
    }
    ++i;
  }
  const auto size = fs::file_size(DailyLogPath(choice.base, i), ec);
  // With no log yet, file_size sets ec and the index stays 0. Otherwise a file of 83000 bytes or
  // more moves it on, from 2 to 3 for instance.
  if (!ec && size >= static_cast<uintmax_t>(kDailyLogSizeLimit)) ++i;
  choice.index = i;
  choice.path = DailyLogPath(choice.base, i);
  return choice;
}

std::optional<PanelPlace> ParsePanelPlace(const std::string& text) {
  if (text == "NULL") return std::nullopt;
  std::istringstream in(text);
  std::string word;
  PanelPlace place;
  // Each word is read only to step over it, so the order of the numbers decides their meaning;
  // text after the fourth number is ignored.
  if (!(in >> word >> place.left >> word >> place.top >> word >> place.width >> word >> place.height))
    return std::nullopt;
  return place;
}

std::string FormatPanelPlace(const PanelPlace& place) {
  return "Left " + std::to_string(place.left) + " Top " + std::to_string(place.top) + " Width " +
         std::to_string(place.width) + " Height " + std::to_string(place.height);
}

void RebuildFirmwareBankLists() {
  // A count of 0 would fill the whole list with 255 and lose the loaded entries.
  if (AP_Flash.bMPBank == 0 || AP_Flash.bMPChannel == 0) return;
  RebuildList(AP_INIState.MPFwBankSet, AP_INIState.bCEMP_CB, AP_Flash.bMPBank);
  RebuildList(AP_INIState.MPFwChannelSet, AP_INIState.bCHMP_CB, AP_Flash.bMPChannel);
}

void SetMapFlagsFromFirmwareLists() {
  FlagsFromList(AP_INIState.bCEMP_CB, AP_INIState.MPFwBankSet, AP_INIState.MPBank);
  FlagsFromList(AP_INIState.bCHMP_CB, AP_INIState.MPFwChannelSet, AP_INIState.MPChannel);
}

void ReadYieldCounters(const fs::path& orvssdLog) {
  const TIniFile ini(orvssdLog);
  AP_INIState.totalCount = static_cast<uint32_t>(ini.ReadInteger("TestRecord", "TotalTestCount", 0));
  AP_INIState.passCount = static_cast<uint32_t>(ini.ReadInteger("TestRecord", "NumberOfPass", 0));
}

bool WriteYieldCounters(const fs::path& orvssdLog) {
  TIniFile ini(orvssdLog);
  ini.WriteInteger("TestRecord", "TotalTestCount", static_cast<int32_t>(AP_INIState.totalCount));
  ini.WriteInteger("TestRecord", "NumberOfPass", static_cast<int32_t>(AP_INIState.passCount));
  return static_cast<bool>(ini.UpdateFile());
}
