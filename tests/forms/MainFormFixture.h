#pragma once
// The main window built offscreen in a scratch program folder, with every
// box it shows scripted.
#include <QApplication>
#include <QInputDevice>
#include <QPointingDevice>
#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "QVLib/ports/PortScan.h"
#include "CompletedSettings.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "forms/main/MainForm.h"
#include "forms/main/ProgramPalette.h"
#include "forms/widgets/ProgramFonts.h"
#include "forms/widgets/PlainTextLabels.h"
#include "forms/widgets/WheelGuard.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/DieRemap.h"
#include "settings/FlashPart.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"
#include "settings/ToolSettings.h"

// The tests' application. Qt makes its default keyboard and mouse the first
// time a menu pops up or an event arrives without a device, and frees them
// with the application; made that late, the registry they use is gone by
// the time the application is freed at exit. Made here, inside the
// application's construction, the registry outlives it. The windows' fonts
// are drawn with the faces the program asks for, in the program's palette,
// a wheel reaches them and their labels show text as in the program.
class TestApplication final : public QApplication {
 public:
  TestApplication(int& argc, char** argv) : QApplication(argc, argv) {
    (void)QInputDevice::primaryKeyboard();
    (void)QPointingDevice::primaryPointingDevice();
    InstallProgramFonts();
    InstallProgramPalette();
    InstallWheelGuard();
    InstallPlainTextLabels();
  }
};

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_forms";
  static char* argv[] = {name, nullptr};
  static TestApplication app(argc, argv);
  return app;
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // A window not shown yet, whatever an earlier test showed.
    bUIReady = 0;
    g_InitDome = 0;
    g_bDieMapUnsaved = 0;  // no die-box edit left pending by an earlier test
    platform::SetProgramFolder(folder_.path());
    ForgetSettingsLoad();
    CopySettingFilesBesideTheProgram();
  }
  void TearDown() override {
    platform::SetProgramFolder({});
    ForgetSettingsLoad();
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A settings file that loads; `extra` adds sections after [Setting]. The
  // keys the test does not name are there with their defaults.
  void WriteSettings(const std::string& setting = "", const std::string& extra = "") {
    WriteFile("ZARODU.ini", CompletedSettingsText("[Setting]\r\nEnCheckToolOnRemoteDisk=1\r\n" + setting + extra));
  }

  TempFolder folder_;

 private:
  // The flash list, PARA, TMC, DRAM and memory files a settings load needs;
  // each test writes its own ZARODU.ini.
  void CopySettingFilesBesideTheProgram() {
    const std::filesystem::path fixture = PELTRIX_TEST_DATA "/flashlist";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture)) {
      const auto relative = entry.path().lexically_relative(fixture);
      if (relative == "ZARODU.ini") continue;
      if (entry.is_directory()) std::filesystem::create_directories(folder_ / relative.string());
      else std::filesystem::copy_file(entry.path(), folder_ / relative.string());
    }
  }
};
