/*
 * Builds the names of a timing section and of a default command bin, and runs what follows a
 * timing type choice. SelectTMCType stores the type, checks its section, has the TMC settings
 * read, and only then checks the bin, which depends on what was read. Both failures fall back to
 * type 0.
 */
#include "run/settings/TmcTypeChange.h"

#include <algorithm>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "settings/SettingPaths.h"

std::string TmcSectionName(int timingMode, int interfaceClass) {
  return FormatText("TIMING_SETTING_AFTER_SETFEATURE_%02d%02d", timingMode, interfaceClass);
}

std::string DefaultCommandBinName(std::string_view uniName, uint8_t opCmdType, uint16_t tmcClock, std::string_view defaultCmd) {
  // Four characters at most, fewer if a zero byte comes first. "ABCDEF" with op type 2, clock 400
  // and "X.bin" gives BIN\ABCD\002_400\ABCD_002_X.bin.
  const std::string type(uniName.substr(0, std::min<size_t>(4, uniName.find('\0'))));
  return "BIN\\" + type + "\\" + FormatText("%03d_%d", opCmdType, tmcClock) + "\\" + type + FormatText("_%03d_", opCmdType) +
         std::string(defaultCmd.substr(0, defaultCmd.find('\0')));
}

std::optional<std::filesystem::path> DefaultCommandBinPath(const std::filesystem::path& programFolder,
                                                           std::string_view uniName, uint8_t opCmdType,
                                                           uint16_t tmcClock, std::string_view defaultCmd) {
  // The name is relative (it starts with BIN\); a part of it that climbs
  // out of the folder makes it nothing.
  const std::string name = DefaultCommandBinName(uniName, opCmdType, tmcClock, defaultCmd);
  return ResolveSettingFile(programFolder, name);
}

void SelectTMCType(int itemIndex, uint8_t& timingMode, uint8_t interfaceClass, TmcTypeSteps& steps) {
  // One byte is kept, so an index of -1 becomes 255 and its section name is looked up like the
  // others.
  timingMode = static_cast<uint8_t>(itemIndex);
  const std::string section = TmcSectionName(timingMode, interfaceClass);
  if (steps.SectionExists(section)) {
    MptDbgPrint("[%s] is exist!!! \n", section.c_str());
  } else {
    steps.Message(FormatText("[%s] is not exist! Please check TMC setting, Reset to 0", section.c_str()));
    timingMode = 0;
    steps.SelectFirstType();
  }
  steps.ReadTmc();
  steps.ShowNote();
  std::string shown;
  if (!steps.CommandBinExists(shown)) {
    steps.ErrorBox(FormatText("The \"%s\" file cann't be found!\n", shown.c_str()));
    // Type 0 needs its own read and note, but its bin is not checked again: one choice raises this
    // box at most once.
    timingMode = 0;
    steps.SelectFirstType();
    steps.ReadTmc();
    steps.ShowNote();
  }
  steps.BinFileCheck();
}
