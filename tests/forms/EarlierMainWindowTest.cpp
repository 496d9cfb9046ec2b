// Where the main window of the earlier edition differs, on the real window
// over a simulated bench: each case runs in both editions.
#include <QCheckBox>
#include <QPushButton>
#include <atomic>

#include "CapturedLog.h"
#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "forms/main/MainFormShow.h"
#include "platform/Clock.h"
#include "run/production/RunController.h"
#include "settings/Edition.h"
#include "settings/FlashConfig.h"

namespace {

constexpr settings::Edition kBothWindowEditions[] = {settings::Edition::Current, settings::Edition::Earlier};
constexpr const char* kThreeBridgeBench =
    "roothub 1 0000:00:14.0 2.00 3\ndrive 1-1 bridge\ndrive 1-2 bridge\ndrive 1-3 bridge\n";

// A system image of the old key layout (interface version 2 in its version
// text), with one code part; its public key file is left missing.
std::string OldKeyLayoutSystemImage() {
  std::string b(0x1000 + 0x800 + 0x100, '\0');
  const std::string tag = "RQ47V_FWTAG_V01";
  b.replace(0, tag.size(), tag);
  b[15] = 1;
  b[20] = 0x00, b[21] = 0x08;  // part 0: offset 0, length 0x800
  const std::string version = "312345678901230221";
  b.replace(4822, version.size(), version);
  b[672] = 1;                  // the old layout's part count
  b[716] = 0x00, b[717] = 0x10;  // its part at 0x1000
  return b;
}

class EarlierMainWindowTest : public RunWindowTest {
 protected:
  void TearDown() override {
    settings::SetEdition(settings::Edition::Current);
    RunWindowTest::TearDown();
  }
  static bool Enabled(TMainForm& form, const char* name) { return form.findChild<QPushButton*>(name)->isEnabled(); }
  static const char* Name(settings::Edition e) { return e == settings::Edition::Earlier ? "earlier" : "current"; }
};

// START waits for [Setting] ConnectDevNum only in the earlier edition, after
// a plug's rescan and after Refresh alike; its timer logs nothing.
TEST_F(EarlierMainWindowTest, RescanKeepsStartOffUntilTheDeviceCountIsMet) {
  struct Row {
    int connectDevNum;
    bool startCurrent, startEarlier;
  };
  const Row rows[] = {{4, true, false}, {3, true, true}, {0, true, true}};
  bool benchBuilt = false;
  for (const settings::Edition edition : kBothWindowEditions) {
    settings::SetEdition(edition);
    const bool earlier = edition == settings::Edition::Earlier;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(edition)) + " ConnectDevNum " + std::to_string(row.connectDevNum));
      WriteSettings("ConnectDevNum=" + std::to_string(row.connectDevNum) + "\r\n");
      TMainForm form;
      CapturedLog log;
      if (!benchBuilt) UseWorld(form, kThreeBridgeBench, 3);  // timer 129's rescan
      else form.WMTimer(TIMER_UPDATEEXECUTEBTN_ID);
      benchBuilt = true;
      ASSERT_EQ(g_nPortConnectedNum, 3);
      const bool start = earlier ? row.startEarlier : row.startCurrent;
      EXPECT_EQ(Enabled(form, "ExecuteButton"), start);
      EXPECT_TRUE(Enabled(form, "Get_EasySR_Btn"));
      EXPECT_EQ(log.Count("[OnTimer] TIMER_UPDATEEXECUTEBTN_ID\n"), earlier ? 0u : 1u);
      form.RefreshButtonClick();
      EXPECT_EQ(Enabled(form, "ExecuteButton"), start);
    }
  }
}

// STOP: the earlier edition leaves a port whose box is not ticked running.
TEST_F(EarlierMainWindowTest, StopTakesOnlyTickedPortsInTheEarlierEdition) {
  for (const settings::Edition edition : kBothWindowEditions) {
    settings::SetEdition(edition);
    SCOPED_TRACE(Name(edition));
    WriteSettings();
    TMainForm form;
    g_TotalPortCount = 2;
    for (int p = 0; p < 2; ++p) {
      PortDevInfo[p].bActive = 1;
      ASSERT_TRUE(form.RunControl.Launch(p, WorkerRole::Production, [](PortWorker& w) {
        while (!w.StopRequested()) platform::SleepMs(2);
      }));
    }
    form.PortCheckBox[0]->setChecked(true);
    form.PortCheckBox[1]->setChecked(false);
    form.StopButtonClick();
    EXPECT_EQ(form.RunControl.ExitCode(0), THREAD_EXIT_KILLED);
    EXPECT_EQ(form.RunControl.ExitCode(1), edition == settings::Edition::Earlier ? STILL_ACTIVE : THREAD_EXIT_KILLED);
    EXPECT_TRUE(form.RunControl.StopAndJoinAll(10000));
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  }
}

// The show refresh: the earlier edition checks the public-key file once
// more when the system image asks for one, and hands the keyboard to START
// at its end.
TEST_F(EarlierMainWindowTest, ShowChecksThePublicKeyAndFocusesStart) {
  size_t keyBoxes[2] = {};
  for (const settings::Edition edition : kBothWindowEditions) {
    settings::SetEdition(edition);
    const bool earlier = edition == settings::Edition::Earlier;
    SCOPED_TRACE(Name(edition));
    WriteSettings();
    TMainForm form;
    char code[9] = "########";
    MakeFlashPartCode(code);
    WriteFile("SYS/" + std::string(code) + ".bin", OldKeyLayoutSystemImage());
    RecordingDialogs dialogs;
    form.show();  // the first show runs the refresh
    auto* start = form.findChild<QPushButton*>("ExecuteButton");
    start->setEnabled(true);
    form.setFocus();
    dialogs.messages.clear();
    FormShow(form);
    for (const std::string& m : dialogs.messages) keyBoxes[earlier] += m.find("pub_key.bin") != std::string::npos;
    EXPECT_EQ(form.focusWidget() == start, earlier);
    form.hide();
  }
  EXPECT_EQ(keyBoxes[1], keyBoxes[0] + 1);
}

// The show step finds the "Sorting Bin Level" group by its name in the
// running window: the current edition follows [RDSetting] EnBinClass, the
// earlier one [Setting] EnOutputAutoSORTResult.
TEST_F(EarlierMainWindowTest, ShowStepFindsTheSortingBinLevelGroup) {
  struct Row {
    settings::Edition edition;
    int binClass, autoResult;
    bool shown;
  };
  for (const Row& row : {Row{settings::Edition::Current, 1, 0, true}, Row{settings::Edition::Current, 0, 0, false},
                         Row{settings::Edition::Earlier, 0, 1, true}, Row{settings::Edition::Earlier, 1, 0, false}}) {
    settings::SetEdition(row.edition);
    SCOPED_TRACE(std::string(Name(row.edition)) + " bin class " + std::to_string(row.binClass) + " auto result " +
                 std::to_string(row.autoResult));
    WriteSettings("EnOutputAutoSORTResult=" + std::to_string(row.autoResult) + "\r\n",
                  "[RDSetting]\r\nEnBinClass=" + std::to_string(row.binClass) + "\r\n");
    TMainForm form;
    RecordingDialogs dialogs;
    form.show();
    FormShow(form);
    auto* group = form.findChild<QWidget*>("ResultBinThreshold_GB");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(!group->isHidden(), row.shown);
    form.hide();
  }
}

}  // namespace
