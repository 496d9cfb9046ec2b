#pragma once
// The main window's start-up and shutdown work that needs no widget: the
// daily result log's name and the CE and channel boxes from the firmware
// lists (the panel places and the yield counters are run/settings/LayoutFiles', the
// packing of the lists run/settings/SaveToolSettings'). The window calls these; tests
// call them directly.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/LocalTime.h"
#include "run/settings/LayoutFiles.h"

inline constexpr int32_t kDailyLogSizeLimit = 83000;

struct DailyLogChoice {
  std::string base;  // log folder + "YYYYMMDD" + "_%03d.txt"
  int32_t index = 0;
  std::filesystem::path path;
};

// The highest index of a gapless run _000, _001 ... of today's logs (0 when
// none), moved on by one when that file has reached the size limit.
DailyLogChoice ChooseDailyLog(const std::filesystem::path& logFolder, const platform::LocalTime& today);

// Makes the log folder when it is not there (with its missing parents when
// `withParents`) and walks it as the program check walks a program's
// folders (platform::MakeWriteFolder): one that cannot be made, or that
// another user could choose (their link at its name, their folder on its
// way), throws "Cannot create log directory." followed by the folder and
// the reason.
void CreateLogFolderOrThrow(const std::filesystem::path& folder, bool withParents);

// The lists packed at the end of the program (PackFirmwareBankLists); without
// a selected part (counts 0) the lists stay as loaded.
void RebuildFirmwareBankLists();

// The CE and channel check-box bytes from the first MPBank (MPChannel)
// entries of MPFwBankSet (MPFwChannelSet); entries out of range are skipped.
void SetMapFlagsFromFirmwareLists();
