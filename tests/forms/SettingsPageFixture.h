#pragma once
// The setting pages on the real window: a settings file that names the
// flash part, lookup of a page control by name, and the records the pages
// write handed back cleared to the next test.
#include <QLineEdit>
#include <initializer_list>
#include <string>
#include <utility>

#include "RunWindowFixture.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"

class SettingsPageTest : public RunWindowTest {
 protected:
  // `sections` go before the part's [FlashSetting] and [FwSetting].
  void WritePageSettings(const std::string& sections = "") {
    WriteSettings("LogPath=log\r\nAutoSaveIni=0\r\n",
                  sections + "[FlashSetting]\r\nExtFlashFile=Flash.ini\r\nFlashUniName=B27A8T\r\n"
                             "[FwSetting]\r\nMPChannel=4\r\nMPBank=2\r\n");
  }
  void TearDown() override {
    bUIReady = 0;
    AP_FwSet = {};
    AP_RDT_Param = {};
    RunWindowTest::TearDown();
  }
  template <class W = QLineEdit>
  static W* Find(TMainForm& form, const char* name) {
    auto* w = form.findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  // Each control sits on the page named beside it.
  static void ExpectPlaced(TMainForm& form, std::initializer_list<std::pair<const char*, const char*>> placed) {
    for (const auto& [page, control] : placed) {
      auto* sheet = Find<QWidget>(form, page);
      ASSERT_TRUE(sheet);
      EXPECT_TRUE(sheet->findChild<QWidget*>(control)) << control << " on " << page;
    }
  }
};
