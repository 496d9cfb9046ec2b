/*
 * Stores the run's three texts in gMpRunTexts and writes them, with the channel and die maps, to
 * the debug log. The texts pass through fixed 16-byte fields that Put fills and Text reads back,
 * so the log shows what was really stored, cut included. The maps are copied out of AP_INIState
 * into local arrays and printed from there, which leaves the settings unchanged.
 */
#include "run/production/StartStamp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "QVLib/procedures/TablePagesIo.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "tables/FileChecks.h"

namespace {

// Clears the whole field first, so a shorter text leaves no tail of the previous run's. A text of
// 16 bytes or more fills the field with no terminator.
void Put(std::array<char, 16>& field, const std::string& text) {
  field.fill(0);
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// A field's text up to its first zero or its end.
std::string Text(const std::array<char, 16>& field) {
  return std::string(field.data(), std::find(field.begin(), field.end(), '\0') - field.begin());
}

void LogMap(const char* title, const uint8_t (&map)[4][8]) {
  for (int ch = 0; ch < 4; ++ch)
    MptDbgPrint("%s CH%d %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x \n", title, ch, map[ch][0], map[ch][1], map[ch][2],
                map[ch][3], map[ch][4], map[ch][5], map[ch][6], map[ch][7]);
}

void LogSeparator() {
  const std::string separator(119, '=');
  MptDbgPrint("%s \n", separator.c_str());
}

}  // namespace

void StampRunTexts(const std::string& toolVersion, const std::string& gdpVersion, const platform::LocalTime& start,
                   int toolMode) {
  char time[32];
  // A four-digit year gives exactly 16 characters, as in "2024/01/05 09:07"; the larger buffer has
  // room for the terminator, which Put then drops.
  std::snprintf(time, sizeof time, "%04d/%02d/%02d %02d:%02d", start.year, start.month, start.day, start.hour,
                start.minute);
  MpRunTexts& run = gMpRunTexts;
  Put(run.toolVersion, toolVersion);
  Put(run.gdpVersion, GdpVersionDots(gdpVersion));
  Put(run.startTime, time);
  // The fields go through Text because %s on a full one would read past its end.
  MptDbgPrint("===Execute ButtonClick=== , ToolMode(%d),######### - AP_OtSet.sMPTVer is %s ,######### - AP_OtSet.sGDPVer is "
              "%s ,######### - AP_OtSet.sMPTime is %s\n",
              toolMode, Text(run.toolVersion).c_str(), Text(run.gdpVersion).c_str(), Text(run.startTime).c_str());
}

void LogChannelMaps() {
  const AP_INIState_t& s = AP_INIState;
  // sizeof map sets each copy at 32 bytes, so every source map must hold at least 4 x 8 entries.
  uint8_t map[4][8];
  std::memcpy(map, s.bBank_Ch_UI, sizeof map);
  LogMap("Bank Ch UI", map);
  LogSeparator();
  std::memcpy(map, s.bBank_Ch_Remap, sizeof map);
  LogMap("Bank Ch Remap", map);
  LogSeparator();
  uint8_t dies[64];
  std::memcpy(dies, s.b_die_2_cech_GDP, sizeof dies);
  // Prints four dies per line under the index of the first: 0, 4, up to 60.
  for (int i = 0; i < 64; i += 4)
    MptDbgPrint("b_die_2_cech_GDP[%04d] = %02x, %02x, %02x, %02x\n", i, dies[i], dies[i + 1], dies[i + 2], dies[i + 3]);
  LogSeparator();
  std::memcpy(map, s.bLunMap, sizeof map);
  LogMap("Set bLunMap", map);
}
