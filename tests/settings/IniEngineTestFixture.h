#pragma once
// The INI engine's texts are program-wide: every test starts from the state
// at program start and captures what the engine logs.
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "settings/IniEngine.h"

class IniEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniResetAll();
    SetIniEchoFromDisableMptLog(0);
    SetIniEchoSink([this](std::string_view line) { echoes += line; });
    SetIniNoticeSink([this](std::string_view line) { notices.emplace_back(line); });
  }
  void TearDown() override {
    SetIniEchoSink({});
    SetIniNoticeSink({});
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
};
