#pragma once
// The INI engine's texts are program-wide: every test starts from the state
// at program start and captures what the engine logs: set echoes (raw lines)
// apart from notices (stamped lines).
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/DebugOutput.h"
#include "settings/ApIniState.h"
#include "settings/IniEngine.h"

class IniEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniResetAll();
    savedDisableMptLog = AP_INIState.wDisableMptLog;
    AP_INIState.wDisableMptLog = 0;
    platform::SetDebugOutputSink([this](std::string_view line) {
      if (line.starts_with("\n["))
        notices.emplace_back(line);
      else
        echoes += line;
    });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    AP_INIState.wDisableMptLog = savedDisableMptLog;
    IniResetAll();
  }

  // Writes `bytes` as they are to a file of the scratch folder.
  std::filesystem::path WriteFile(const std::string& name, std::string_view bytes) {
    const auto path = tmp / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Loads `text` (LF line ends) as the tool text from a file with CR LF.
  void LoadTool(std::string_view text) {
    std::string disk;
    for (char c : text) {
      if (c == '\n') disk += '\r';
      disk += c;
    }
    ASSERT_EQ(IniLoadFile(WriteFile("ZARODU.ini", disk)), IniLoadResult::Loaded);
  }
  static std::string GetString(std::string_view section, std::string_view key, IniText which = IniText::Tool) {
    char value[256];
    IniGetString(section, key, "<default>", value, sizeof value, which);
    return value;
  }
  std::string Tool() const { return std::string(IniTextOf(IniText::Tool)); }

  TempFolder tmp;
  std::string echoes;
  std::vector<std::string> notices;
  uint16_t savedDisableMptLog = 0;
};
