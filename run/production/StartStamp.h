#pragma once
// What START writes down before its checks: the texts the firmware pages
// carry (tool version, GDP version, start time) and the channel and die maps
// the run will use, into the log.
#include <string>

#include "platform/LocalTime.h"

// Sets the run's texts of gMpRunTexts, each cut to its 16 bytes (the time
// fills them without a terminator), and logs them with the tool mode.
// `gdpVersion` is the six-character version text of GDP.bin.
void StampRunTexts(const std::string& toolVersion, const std::string& gdpVersion, const platform::LocalTime& start,
                   int toolMode);

// The UI and remap channel maps, the GDP die table and the LUN map.
void LogChannelMaps();
