#pragma once
// The main window ready for START over a simulated bench: a fixed clock and
// date, empty port records, the image files the checks look for, and
// everything a run leaves behind cleared afterwards.
#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "MainFormFixture.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "run/production/PanelArrays.h"
#include "run/production/TestItems.h"
#include "settings/InitDome.h"
#include "forms/main/MainFormRun.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"
#include "tables/FileChecks.h"

class RunWindowTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    platform::SetLocalTimeSource([] { return platform::LocalTime{2026, 12, 13, 9, 30, 15}; });
    std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = 0;
    g_InitDome = 1;  // as after the window's show
  }
  void TearDown() override {
    g_InitDome = 0;
    for (int p = 0; p < MAX_PORT_NUM; ++p) {
      DetachPortDevice(p);
      SetPanelEntry(p, {});
    }
    sim::RemoveAllSimDrives();
    platform::SetDiscoverySource({});
    platform::SetLocalTimeSource({});
    platform::SetClockSpeedup(1);
    MainFormTest::TearDown();
  }
  // The world described by `text` on the window's ports, as its scan finds it.
  void UseWorld(TMainForm& form, const std::string& text, int drives) {
    auto parsed = sim::ParseWorld(text);
    ASSERT_TRUE(parsed.world) << parsed.error;
    auto built = sim::BuildWorld(*parsed.world, folder_ / "sys");
    ASSERT_TRUE(built.ok) << built.error;
    platform::SetDiscoverySource(built.source);
    form.WMTimer(TIMER_UPDATEEXECUTEBTN_ID);
    ASSERT_EQ(g_nQVChipConnectedNum, drives);
  }
  // The settings pages' test list, as the window shows it.
  static void CheckItems(TMainForm& form, std::initializer_list<const char*> items) {
    auto* list = new QListWidget(&form);
    list->setObjectName("FunCheckListBox");
    for (const char* name : items) (new QListWidgetItem(name, list))->setCheckState(Qt::Checked);
  }
  // The image files a check names as missing, made as blank files of 4 KB
  // until it finds all it looks for.
  void MakeMissingFiles(FileCheckReport (*check)()) {
    for (int i = 0; i < 40; ++i) {
      const FileCheckReport report = check();
      if (report.ok) return;
      ASSERT_FALSE(report.messages.empty());
      const std::string& text = report.messages.front().text;
      const auto open = text.find('"'), close = text.find('"', open + 1);
      ASSERT_NE(close, std::string::npos) << text;
      const std::filesystem::path path = text.substr(open + 1, close - open - 1);
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << std::string(4096, '\0');
    }
    FAIL() << "the check still misses files";
  }
  // The settings' test items: the Flash Module Test alone, as a list with
  // only that entry ticked leaves them.
  static void OnlyFlashModuleEnabled() {
    std::memset(AP_INIState.enTestItemIndex, 0, sizeof AP_INIState.enTestItemIndex);
    AP_INIState.enTestItemIndex[ROW_FLASH_MODULE] = 1;
  }
  // The program folder holds the main job's folder and nothing else.
  void UseJobFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(entry.path());
    std::filesystem::copy(PELTRIX_TEST_DATA "/job", folder_.path(), std::filesystem::copy_options::recursive);
  }
  void ImageFiles() {
    MakeMissingFiles(CheckCmdOpBin);
    MakeMissingFiles(CheckLDPCBin);
  }
};

// Shows the window and asks it to close once `working` says a command's work
// has begun; the close is held back until the command has ended.
class CloseDuringWork {
 public:
  CloseDuringWork(TMainForm& form, std::function<bool()> working) : form_(form) {
    form.show();
    QObject::connect(&poll_, &QTimer::timeout, [this, working = std::move(working)] {
      if (asked_ || !working()) return;
      asked_ = true;
      heldBack_ = !form_.close();
    });
    poll_.start(1);
  }
  // After the command's handler has returned: the close was asked for and
  // held back, and the window closes from the event loop.
  void ExpectHeldThenCarriedOut() {
    poll_.stop();
    EXPECT_TRUE(asked_) << "no work seen";
    EXPECT_TRUE(heldBack_) << "closed during the work";
    EXPECT_TRUE(form_.isVisible());
    QApplication::processEvents();
    EXPECT_FALSE(form_.isVisible()) << "the held close waits";
  }

 private:
  TMainForm& form_;
  QTimer poll_;
  bool asked_ = false;
  bool heldBack_ = false;
};
