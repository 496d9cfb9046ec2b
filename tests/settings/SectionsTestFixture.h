#pragma once
// The settings records and the engine's texts are program-wide: every test
// of the sections starts from the state at program start, in a scratch
// program folder.
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "base/Logger.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"
#include "settings/Edition.h"
#include "settings/FwSet.h"
#include "settings/IniEngine.h"
#include "settings/RDTParam.h"
#include "settings/Switches.h"
#include "settings/ToolSettings.h"

// Packed fields are compared by value: the test macros take references.
template <class T>
T Val(T value) {
  return value;
}

inline void ClearSettingsRecords() {
  std::memset(&AP_INIState, 0, sizeof AP_INIState);
  AP_FwSet = {};
  AP_DevSet = {};
  AP_RDT_Param = {};
  for (auto* sw : {&IsAutoDetect, &EnCheckefuse, &bSataBusMode, &bNoCheckBridge, &DumpDBG, &DumpPftFile,
                   &DumpDebugFile})
    sw->store(0);
}

class SectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(tmp.path());
    settings::SetEdition(settings::Edition::Current);
    IniResetAll();
    platform::SetDebugOutputSink([this](std::string_view line) { log += line; });
    ClearSettingsRecords();
    ForgetSettingsLoad();
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    IniResetAll();
    ClearSettingsRecords();
    ForgetSettingsLoad();
    platform::SetProgramFolder({});
  }

  // Writes `text` with its LF line ends as CR LF, as the files are on disk.
  std::filesystem::path WriteIniFile(const std::string& name, std::string_view text) {
    std::string disk;
    for (char c : text) {
      if (c == '\n') disk += '\r';
      disk += c;
    }
    return WriteBytes(name, disk);
  }
  std::filesystem::path WriteBytes(const std::string& name, std::string_view bytes) {
    const auto path = tmp / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Loads `text` as the tool settings file and expects the load to complete.
  // A text of other sections only gets an empty [Setting] section in front,
  // which every settings file holds.
  void Load(std::string_view text) {
    const std::string whole = WithSetting(text);
    const ReadIniResult result = ReadIni(WriteIniFile("ZARODU.ini", whole).string());
    ASSERT_TRUE(result) << result.message;
  }
  static std::string WithSetting(std::string_view text) {
    const bool has = text.starts_with("[Setting]\n") || text.find("\n[Setting]\n") != std::string_view::npos;
    return has ? std::string(text) : "[Setting]\n\n" + std::string(text);
  }
  // Saves to a file of the scratch folder and returns its bytes.
  std::string Save(const std::string& name = "saved.ini") {
    const SettingsResult result = SaveINIToFile((tmp / name).string());
    EXPECT_TRUE(result) << result.message;
    return ReadBytes(tmp / name);
  }

  TempFolder tmp;
  std::string log;  // every line logged during the test
};
