#pragma once
// A scratch program folder holding a copy of tests/data/flashlist (ZARODU.ini,
// Flash.ini, TMC.ini, Dram.ini, DAT/mem.ini, PARA/), the settings records and
// engine texts back at their start state, and the log lines captured.
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"
#include "settings/FlashList.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/IniEngine.h"
#include "settings/MemIni.h"
#include "settings/ParaIni.h"
#include "settings/RDTParam.h"
#include "settings/TmcDram.h"

class FlashFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::filesystem::path(PELTRIX_TEST_DATA) / "flashlist", folder(),
                          std::filesystem::copy_options::recursive);
    platform::SetProgramFolder(folder());
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    AP_FwSet = {};
    AP_DevSet = {};
    AP_RDT_Param = {};
    IniResetAll();
    TmcIniPath = folder() / "TMC.ini";
    platform::SetDebugOutputSink([this](std::string_view text) { log_ += text; });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    platform::SetProgramFolder({});
    TmcIniPath.clear();
    DramIniPath.clear();
  }

  const std::filesystem::path& folder() const { return tmp_.path(); }
  const std::string& log() const { return log_; }
  void ClearLog() { log_.clear(); }

  void LoadFlashList() {
    int32_t vendors = 0, parts = 0;
    ASSERT_EQ(ReadFlashListIni(folder() / "Flash.ini", vendors, parts), 1);
  }
  // Applies a part of the fixture's flash list with the settings as they stand.
  void Choose(const std::string& name) {
    LoadFlashList();
    ASSERT_TRUE(SelectFlashPartByName(name, AP_INIState)) << name;
  }
  template <size_t N>
  static void SetText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  }

 private:
  TempFolder tmp_;
  std::string log_;
};
