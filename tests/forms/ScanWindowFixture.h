#pragma once
// The main job's window over its four drives, shown and active, for the
// tests that type scans into it; SN-edit mode on request.
#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <cstring>
#include <string>

#include "RunWindowFixture.h"
#include "forms/main/MainFormShow.h"
#include "forms/widgets/LabeledEdit.h"
#include "settings/ApIniState.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"

// The time a person takes to read the status line after a refused scan
// and act, with a margin: keys before it end that scan.
inline constexpr int kScanReadTimeMs = 1100;

class ScanWindowTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    WriteSettings();
  }

  // The main job's window over its four drives, shown and active.
  void JobShown(TMainForm& form) {
    FormShow(form);
    ShowActive(form);
    UseWorld(form, "roothub 1 0000:00:14.0 2.00 4\ndrive 1-1 production\ndrive 1-2 production\n"
                   "drive 1-3 production\ndrive 1-4 production\n", 4);
    QApplication::processEvents();
  }

  // The window as the program shows it, active, nothing pressed yet.
  static void ShowActive(TMainForm& form) {
    form.resize(1000, 700);
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
  }

  // The port panels' SN edits take the codes, 12 characters "YJ" and ten
  // hex digits, and the keyboard goes to the next port once one is in.
  static void SnEditMode(TMainForm& form) {
    AP_INIState_t& s = AP_INIState;
    s.EnBarCode = 1;
    s.BarCodeInputMode = 1;
    s.wMptCusFunBitMap = 1;
    s.iSNLength = 12;
    s.bSNDecimal = 0;
    std::strcpy(s.SerialNum_String, "YJ##########");
    bUIReady = 1;
    form.findChild<QTabWidget*>("SettingPageControl")->setCurrentIndex(1);
    QApplication::processEvents();
  }

  // The job's settings file in SN-edit mode as SnEditMode sets it, so a
  // START, which reads the file, keeps it; `wwns`: WWNs of 16 hex digits
  // are scanned into the WWN edits too. After UseJobFolder.
  void JobFileInSnEditMode(bool wwns = false) {
    std::string ini = ReadFile("ZARODU.ini");
    const auto set = [&ini](const std::string& from, const std::string& to) {
      const size_t at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      ini.replace(at, from.size(), to);
    };
    set("EnBarCode=0\r\n", std::string("EnBarCode=1\r\nBarCodeInputMode=1\r\n") +
                               (wwns ? "EnWWNBarCode=1\r\nWWNBarCodeLength=16\r\n" : ""));
    set("SNDecimal=1\r\n", "SNDecimal=0\r\n");
    set("[RDSetting]\r\n", "[RDSetting]\r\nMptCusFunBitMap=1\r\n");
    WriteFile("ZARODU.ini", ini);
  }

  // The main job's window in SN-edit mode, `port`'s SN edit clicked and
  // the status line clear.
  TLabeledEdit* SnEditClicked(TMainForm& form, size_t port) {
    JobShown(form);
    SnEditMode(form);
    TLabeledEdit* sn = form.PortLEdit[port];
    QTest::mouseClick(sn, Qt::LeftButton);
    form.statusBar()->clearMessage();
    return sn;
  }

  // START, which must be enabled.
  static QPushButton* Start(TMainForm& form) {
    auto* start = form.findChild<QPushButton*>("ExecuteButton");
    EXPECT_TRUE(start && start->isEnabled());
    return start;
  }

  static std::string Status(TMainForm& form) { return form.statusBar()->currentMessage().toStdString(); }
};
