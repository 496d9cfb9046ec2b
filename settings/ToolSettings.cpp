#include "settings/ToolSettings.h"

#include <exception>

#include "base/Logger.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/IniEngine.h"
#include "settings/SectionIo.h"

using settings::Section;

namespace {

enum class LoadState { NothingLoaded, Complete, Incomplete };
LoadState gLoadState = LoadState::NothingLoaded;

SettingsResult Failed(std::string message) {
  MptDbgPrint("%s\n", message.c_str());
  return {false, std::move(message)};
}

SettingsResult FromSection(const settings::SectionResult& result) {
  if (result) return {};
  return {false, result.message};
}

const char* LoadRefusal(IniLoadResult loaded) {
  switch (loaded) {
    case IniLoadResult::TooLong: return " is too long";
    case IniLoadResult::NoSection: return " is empty or has no [Setting] section";
    default: return " cannot be read";
  }
}

SettingsResult ReadSections() {
  for (Section section : settings::kAllSections) {
    if (SettingsResult stopped = FromSection(settings::ReadSection(section)); !stopped) {
      return Failed("Read Ini stopped at " + stopped.message + "; the sections after it were not read");
    }
  }
  return {};
}

}  // namespace

bool SettingsLoadIncomplete() { return gLoadState != LoadState::Complete; }
void ForgetSettingsLoad() { gLoadState = LoadState::NothingLoaded; }

ReadIniResult ReadIni(std::string_view path) {
  const std::string pathText(path);
  MptDbgPrint("Read Ini = %s \n", pathText.c_str());
  gLoadState = LoadState::Incomplete;
  ReadIniResult result;
  try {
    // An existing file without its [Setting] section (empty, or a copy cut
    // short) is no settings file: read as defaults, it would be saved back
    // over itself at quit.
    const IniLoadResult loaded = IniLoadFile(std::filesystem::path(pathText), "Setting");
    if (loaded != IniLoadResult::Loaded && loaded != IniLoadResult::Missing) {
      // The engine kept the earlier text; nothing is read, and the saves stay
      // refused so the file that failed to load is never written over.
      static_cast<SettingsResult&>(result) = Failed("Read Ini: " + pathText + LoadRefusal(loaded) + "; settings not loaded");
      return result;
    }
    result.fileMissing = loaded == IniLoadResult::Missing;
    SettingsResult sections = ReadSections();
    if (!sections) {
      static_cast<SettingsResult&>(result) = sections;
      return result;
    }
    gLoadState = LoadState::Complete;
  } catch (const std::exception& e) {
    static_cast<SettingsResult&>(result) = Failed(std::string("Read Ini failed: ") + e.what());
  } catch (...) {
    static_cast<SettingsResult&>(result) = Failed("Read Ini failed");
  }
  return result;
}

SettingsResult WriteIni(std::string_view path) {
  const std::string pathText(path);
  if (gLoadState != LoadState::Complete) {
    return Failed("Save Ini refused: the settings were not completely loaded, so " + pathText + " was left as it was");
  }
  try {
    for (Section section : settings::kAllSections) {
      if (SettingsResult stopped = FromSection(settings::WriteSection(section)); !stopped) {
        return Failed("Save Ini refused: " + stopped.message + "; " + pathText + " was left as it was");
      }
    }
    const platform::WriteResult saved = IniSaveFile(std::filesystem::path(pathText));
    if (!saved) return Failed("Save Ini failed: " + saved.error);
  } catch (const std::exception& e) {
    return Failed(std::string("Save Ini failed: ") + e.what());
  } catch (...) {
    return Failed("Save Ini failed");
  }
  return {};
}

std::filesystem::path SettingsSavePath(std::string_view path) {
  return platform::ResolveStoredPath(platform::ProgramFolder(), path);
}

SettingsResult SaveINIToFile(std::string_view path) { return WriteIni(SettingsSavePath(path).string()); }

SettingsResult WriteINIBuffer(std::string_view path) {
  const std::filesystem::path target = SettingsSavePath(path);
  const platform::WriteResult saved = IniSaveFile(target);
  if (!saved) return Failed("Write Ini buffer failed: " + saved.error);
  return {};
}

#define PELTRIX_SECTION_ENTRIES(Name, section)                                                     \
  SettingsResult ReadIni##Name(std::string_view) { return FromSection(settings::ReadSection(section)); } \
  SettingsResult WriteIni##Name(std::string_view) { return FromSection(settings::WriteSection(section)); }

PELTRIX_SECTION_ENTRIES(Setting, Section::Setting)
PELTRIX_SECTION_ENTRIES(TestItems, Section::TestItems)
PELTRIX_SECTION_ENTRIES(DeviceSetting, Section::DeviceSetting)
PELTRIX_SECTION_ENTRIES(FlashSetting, Section::FlashSetting)
PELTRIX_SECTION_ENTRIES(FwSetting, Section::FwSetting)
PELTRIX_SECTION_ENTRIES(RDT, Section::RDT)
#undef PELTRIX_SECTION_ENTRIES

SettingsResult ReadIniRDSetting(std::string_view) { return FromSection(settings::ReadSection(Section::RDSetting)); }
