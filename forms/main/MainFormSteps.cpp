/*
 * Picks the day's log file by probing which numbered files exist, turns a failed folder creation
 * into an exception, and derives per-bank and per-channel flags from the lists in AP_INIState. The
 * log file itself is only chosen here, not created.
 */
#include "forms/main/MainFormSteps.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "run/settings/SaveToolSettings.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace fs = std::filesystem;

namespace {
constexpr int kMaxDailyIndex = 100000;

fs::path DailyLogPath(const std::string& base, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "_%03d.txt", index);
  return fs::path(base + name);
}

template <size_t N>
void FlagsFromList(uint8_t (&flags)[N], const uint8_t (&list)[N], uint8_t count) {
  for (auto& flag : flags) flag = 0;
  // Entries are indexes: list {0, 2} with count 2 sets flags 0 and 2. A count or entry beyond N is
  // ignored, which keeps both accesses in bounds.
  for (size_t k = 0; k < count && k < N; ++k)
    if (list[k] < N) flags[list[k]] = 1;
}
}  // namespace

DailyLogChoice ChooseDailyLog(const fs::path& logFolder, const platform::LocalTime& today) {
  DailyLogChoice choice;
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", today.year, today.month, today.day);
  // Joined as plain text, so the folder must already end in a separator.
  choice.base = logFolder.string() + date;
  std::error_code ec;
  int i = 0;
  while (i < kMaxDailyIndex) {
    if (!fs::exists(DailyLogPath(choice.base, i), ec)) {
      // Back to the last existing file: with _000 and _001 present, i goes from 2 to 1.
      if (i > 0) --i;
      break;
    }
    ++i;
  }
  const auto size = fs::file_size(DailyLogPath(choice.base, i), ec);
  // A full file moves on to the next number; with no file yet, ec is set and index 0 stays.
  if (!ec && size >= static_cast<uintmax_t>(kDailyLogSizeLimit)) ++i;
  choice.index = i;
  choice.path = DailyLogPath(choice.base, i);
  return choice;
}

void CreateLogFolderOrThrow(const fs::path& folder, bool withParents) {
  if (const platform::MadeFolder made = platform::MakeWriteFolder(folder, withParents); !made.Ok())
    throw std::runtime_error(made.Told("Cannot create log directory. ", folder));
}

void RebuildFirmwareBankLists() {
  if (AP_Flash.bMPBank == 0 || AP_Flash.bMPChannel == 0) return;
  PackFirmwareBankLists();
}

void SetMapFlagsFromFirmwareLists() {
  FlagsFromList(AP_INIState.bCEMP_CB, AP_INIState.MPFwBankSet, AP_INIState.MPBank);
  FlagsFromList(AP_INIState.bCHMP_CB, AP_INIState.MPFwChannelSet, AP_INIState.MPChannel);
}
