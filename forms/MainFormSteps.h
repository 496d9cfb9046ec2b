#pragma once
// The main window's start-up and shutdown work that needs no widget: the
// daily result log's name, the panel places of Style.cs, the firmware bank
// and channel lists, the yield counters. The window calls these; tests call
// them directly.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/LocalTime.h"

inline constexpr int32_t kDailyLogSizeLimit = 83000;

struct DailyLogChoice {
  std::string base;  // log folder + "YYYYMMDD" + "_%03d.txt"
  int32_t index = 0;
  std::filesystem::path path;
};

// The highest index of a gapless run _000, _001 ... of today's logs (0 when
// none), moved on by one when that file has reached the size limit.
DailyLogChoice ChooseDailyLog(const std::filesystem::path& logFolder, const platform::LocalTime& today);

struct PanelPlace {
  int left = 0, top = 0, width = 0, height = 0;
};

// "Left l Top t Width w Height h": four pairs of a word and a decimal
// integer (the words are not checked). Nothing for "NULL" or malformed text.
std::optional<PanelPlace> ParsePanelPlace(const std::string& text);
std::string FormatPanelPlace(const PanelPlace& place);

// Rebuilds MPFwBankSet and MPFwChannelSet from the CE and channel check-box
// bytes: the ticked indexes first, in ascending order; entries from the
// selected part's bank (channel) count on become 255; entries below that the
// ticked list does not reach keep their values. Without a selected part
// (counts 0) the lists stay as loaded.
void RebuildFirmwareBankLists();

// The CE and channel check-box bytes from the first MPBank (MPChannel)
// entries of MPFwBankSet (MPFwChannelSet); entries out of range are skipped.
void SetMapFlagsFromFirmwareLists();

// [TestRecord] TotalTestCount / NumberOfPass of ORVSSD.log into and out of
// the settings record.
void ReadYieldCounters(const std::filesystem::path& orvssdLog);
bool WriteYieldCounters(const std::filesystem::path& orvssdLog);
