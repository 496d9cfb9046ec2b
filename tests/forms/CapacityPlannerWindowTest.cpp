// The capacity planner on the main window: the edits it reads and fills, its
// boxes, the controls copied into the records first, and START with it.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <stdexcept>

#include "PackedValue.h"
#include "FlashGeometry.h"
#include "RunWindowFixture.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "base/ReportText.h"
#include "platform/DebugOutput.h"
#include "run/settings/BindingPages.h"
#include "run/engineering/EngineeringCommands.h"
#include "settings/OtSet.h"
#include "settings/RDTParam.h"

namespace {

class CapacityPlannerWindowTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    // B27A8T on four LUNs: 275.34 GiB raw.
    WriteSettings("LogPath=log\r\nAutoSaveIni=0\r\n",
                  "[DeviceSetting]\r\nSerialString=YJ####\r\nSerialNum=0001\r\nSNLength=12\r\nDramProfile=3\r\n"
                  "LunNumCount=4\r\nExtParaFile=B27A_TLC_Para.ini\r\n"
                  "[FlashSetting]\r\nExtFlashFile=Flash.ini\r\nFlashUniName=B27A8T\r\nDefaultTiming=1\r\n"
                  "[FwSetting]\r\nMPChannel=4\r\nMPBank=2\r\nEnIoPadTimingSettingProfile=1\r\nSet_Timingmode=3\r\n"
                  "IDEMACapacity=2400\r\n");
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(logLock_);
      log_ += line;
    });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    AP_Flash = {};
    AP_OtSet = {};
    sMPDpdFile.clear();
    SetRunWorker(nullptr);
    RunWindowTest::TearDown();
  }
  // The part the settings name, as far as the planner reads it, shown on the
  // window as a part change leaves it: the planner copies the page (its
  // plane count among it) into the records first.
  static void ApplyPart(TMainForm& form) {
    UseB27AGeometry(AP_INIState.MPChannel, AP_INIState.MPBank);
    form.UpdateStruct2UI();
  }
  // The window's edit of that name (a new one where the window has none).
  static QLineEdit* Edit(TMainForm& form, const char* name, const QString& text = {}) {
    auto* edit = form.findChild<QLineEdit*>(name);
    if (!edit) {
      edit = new QLineEdit(&form);
      edit->setObjectName(name);
    }
    if (!text.isNull()) edit->setText(text);
    return edit;
  }
  bool Logged(const std::string& line) {
    std::lock_guard lock(logLock_);
    return log_.find(line) != std::string::npos;
  }

 private:
  std::mutex logLock_;
  std::string log_;
};

}  // namespace

TEST_F(CapacityPlannerWindowTest, SetFillsTheCapacityEditsAndTheDefectRatio) {
  TMainForm form;
  ApplyPart(form);
  Edit(form, "IDEMALabeledEdit", "240");
  for (const char* name :
       {"Capacity1024LabeledEdit", "SLC_Capacity_Edit", "Capacity1000LabeledEdit", "DefectBlockRatioLabeledEdit"})
    Edit(form, name);
  {
    ScriptedDialogs dialogs;
    form.CalcIDEMAtoRatioButtonClick();
  }
  EXPECT_EQ(form.findChild<QLineEdit*>("Capacity1024LabeledEdit")->text(), "240.00");
  EXPECT_EQ(form.findChild<QLineEdit*>("SLC_Capacity_Edit")->text(), "240.00");
  EXPECT_EQ(form.findChild<QLineEdit*>("Capacity1000LabeledEdit")->text(), "257.70");
  EXPECT_EQ(form.findChild<QLineEdit*>("DefectBlockRatioLabeledEdit")->text(), "104");
  EXPECT_EQ(Val(AP_INIState.wPerPlaneBad), AP_RDT_Param.wRdtMaxBadBlockPerPlane);
  EXPECT_TRUE(Logged("=== Check BeforeExecute Show(0) \n")) << "the silent pre-run check follows";
}

// The planner takes the capacity as the fill shows it: one decimal.
TEST_F(CapacityPlannerWindowTest, TheRecordsCapacityAsTheEditShowsIt) {
  TMainForm form;
  ApplyPart(form);
  AP_INIState.fIDEMACapacity = 120.66f;
  form.UpdateStruct2UI();
  ScriptedDialogs dialogs;
  form.CalcIDEMAtoRatioButtonClick();
  EXPECT_TRUE(Logged("IDEMA Edit=120.699997(f)\n"));
  EXPECT_EQ(Val(AP_INIState.IDEMACapacity), 1206);
  EXPECT_EQ(Val(AP_INIState.wCapacitySectorLow), 235809100u);
}

TEST_F(CapacityPlannerWindowTest, StopsShowTheirBoxExceptTheBoundDuringARun) {
  TMainForm form;
  ApplyPart(form);
  QLineEdit* capacity = Edit(form, "IDEMALabeledEdit", "300");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          "Please input a correct IDEMA capacity(300.000000)(less than or equal to 275.343750)");
    form.CalcIDEMAtoRatioButtonClick();
  }
  form.bRunning = 1;
  {
    ScriptedDialogs dialogs;  // no box during a run
    form.CalcIDEMAtoRatioButtonClick();
    capacity->clear();
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Please input a IDEMA capacity");
    form.CalcIDEMAtoRatioButtonClick();
  }
  form.bRunning = 0;
  capacity->setText("12a");
  ScriptedDialogs dialogs;
  EXPECT_THROW(form.CalcIDEMAtoRatioButtonClick(), std::invalid_argument);
}

TEST_F(CapacityPlannerWindowTest, TheControlsTheWindowCarriesGoIntoTheRecords) {
  TMainForm form;
  AP_INIState.EnDeleteVolumeBeforeMP = 0;
  form.UpdateUI2Struct();
  EXPECT_EQ(Val(AP_INIState.MPChannel), 4) << "no map boxes: the counts stay as loaded";
  EXPECT_EQ(Val(AP_INIState.EnDeleteVolumeBeforeMP), 0);

  form.findChild<QCheckBox*>("Del_Partition_CB")->setChecked(true);
  Edit(form, "MPDpdEdit", "mp_a.raw");
  for (int c = 0; c < 4; ++c) {
    auto* box = new QCheckBox(&form);
    box->setObjectName(QString("CHMAP%1_CB").arg(c));
    box->setChecked(c == 0 || c == 2);
  }
  for (int e = 0; e < 8; ++e) {
    auto* box = new QCheckBox(&form);
    box->setObjectName(QString("CEMAP%1_CB").arg(e));
    box->setChecked(e < 4);
  }
  AP_INIState.wDisableMptLog = 0x40;
  form.UpdateUI2Struct();
  EXPECT_EQ(Val(AP_INIState.EnDeleteVolumeBeforeMP), 1);
  EXPECT_EQ(sMPDpdFile, "mp_a.raw");
  EXPECT_EQ(Val(AP_INIState.MPChannel), 2);
  EXPECT_EQ(Val(AP_INIState.MPBank), 4);
  EXPECT_EQ(Val(AP_INIState.bCHMP_CB[2]), 1);
  EXPECT_EQ(Val(AP_INIState.bCHMP_CB[3]), 0);
  EXPECT_EQ(Val(AP_INIState.bCEMP_CB[3]), 1);
  EXPECT_TRUE(Logged("################ UpdateUI2Struct \n"));
}

// START runs the planner on the capacity the records hold; a capacity above
// the raw one refuses the run, its message shown once, and no worker starts
// on figures the planner did not compute.
TEST_F(CapacityPlannerWindowTest, StartPlansTheCapacityBeforeTheRun) {
  TMainForm form;
  UseWorld(form, "roothub 1 0000:00:14.0 2.00 4\ndrive 1-1 controller\ndrive 1-2 controller\n", 2);
  CheckItems(form, {"Flash Module Test"});
  ImageFiles();
  ApplyPart(form);
  std::atomic<int> workers{0};
  SetRunWorker([&workers](PortWorker& w, const RunStart&) {
    ++workers;
    w.Write([](PortDevInfo_t& rec) { rec.nExecuteStatus = STATUS_PASS; });
  });
  {
    ScriptedDialogs dialogs;
    form.ExecuteButtonClick();
  }
  EXPECT_EQ(workers, 2);
  EXPECT_TRUE(Logged("################ UpdateUI2Struct \n"));
  EXPECT_TRUE(Logged("IDEMA Edit=240.000000(f)\n"));
  EXPECT_EQ(Val(AP_INIState.DefRatio), 104);
  EXPECT_EQ(std::string(gMpRunTexts.toolVersion.data()), "V1.0.0");
  EXPECT_EQ(std::string(gMpRunTexts.startTime.data(), 16), "2026/12/13 09:30");

  Edit(form, "IDEMALabeledEdit", "300.0");
  Edit(form, "DefectBlockRatioLabeledEdit", "7");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          "Please input a correct IDEMA capacity(300.000000)(less than or equal to 275.343750)");
    form.ExecuteButtonClick();
  }
  EXPECT_EQ(workers, 2);
  EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 240.0f) << "the rejected capacity is not stored";
  EXPECT_EQ(Val(AP_INIState.DefRatio), 7);

}

// The Device page's capacity group: the combo plans its entry, "AUTO" keeps
// the edit.
TEST_F(CapacityPlannerWindowTest, RestoreAndTheComboPlanThroughTheirControls) {
  TMainForm form;
  ApplyPart(form);
  auto* restore = form.findChild<QPushButton*>("RestoreDefaultRatioButton");
  auto* combo = form.findChild<QComboBox*>("IDEMAComboBox");
  ASSERT_TRUE(restore && combo && form.findChild<QPushButton*>("CalcIDEMAtoRatioButton"));

  {
    ScriptedDialogs dialogs;
    combo->setCurrentIndex(4);
    emit combo->activated(4);
  }
  EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 240.0f);
  EXPECT_EQ(form.findChild<QLineEdit*>("IDEMALabeledEdit")->text(), "240.0");
  EXPECT_EQ(form.findChild<QLineEdit*>("Capacity1000LabeledEdit")->text(), "257.70");

  Edit(form, "IDEMALabeledEdit", "120");
  {
    ScriptedDialogs dialogs;
    combo->setCurrentIndex(kIdemaAutoItem);
    emit combo->activated(kIdemaAutoItem);
  }
  EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 120.0f) << "AUTO plans the edit as it is";
  EXPECT_EQ(combo->currentIndex(), 2) << "the fill shows the planned capacity's entry";
}

// Restore through its button, on a PARA section without the job's plane
// patch (its PLANE=300 leaves the part 44 planes, whose budget the default
// capacity overfills): the PARA file is read again, its capacity goes into
// the edit with one decimal, then the planner fills the capacity texts and
// the defect ratio.
TEST_F(CapacityPlannerWindowTest, RestoreButtonPlansTheDefaultCapacity) {
  WriteFile("PARA/B27A_TLC_Para.ini",
            "[PARA_4]\r\nVD_NUM=40\r\nMERGE_BU=6\r\nLAST_BAD_RATION=12\r\nSYS_BU=30\r\nFIX_SLC_BU=44\r\n"
            "HSPD_CAPACITY=65535\r\nCAPACITY=2400\r\nTMC_Type=5\r\nDCO=65535\r\nPARTIAL=3\r\nPE=3000\r\n"
            "RAID=1\r\nPARITY_INFO_PLANE=2\r\n");
  TMainForm form;
  ApplyPart(form);
  Edit(form, "IDEMALabeledEdit", "120");
  AP_INIState.fDieCapacity = 0.0f;  // the re-read gives it back
  AP_INIState.DiffRatioRange = 50;
  {
    ScriptedDialogs dialogs;
    form.findChild<QPushButton*>("RestoreDefaultRatioButton")->click();
  }
  EXPECT_EQ(Val(AP_INIState.fDieCapacity), 240.0f);
  EXPECT_EQ(form.findChild<QLineEdit*>("IDEMALabeledEdit")->text(), "240.0");
  EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 240.0f);
  EXPECT_EQ(Val(AP_INIState.DiffRatioRange), 38);
  EXPECT_TRUE(Logged("RestoreDefaultRatio ButtonClick \n"));
  EXPECT_TRUE(Logged("CalcIDEMAtoRatio ButtonClick \n")) << "the planner runs last";
  EXPECT_EQ(form.findChild<QLineEdit*>("Capacity1024LabeledEdit")->text(), "240.00");
  EXPECT_EQ(form.findChild<QLineEdit*>("Capacity1000LabeledEdit")->text(), "257.70");
  // The planner's defect ratio: it always logs it, the pre-pass does not.
  const int defectRatio = Val(AP_INIState.DefRatio);
  EXPECT_EQ(form.findChild<QLineEdit*>("DefectBlockRatioLabeledEdit")->text(), QString::number(defectRatio));
  EXPECT_TRUE(Logged("wDefectRation = " + std::to_string(defectRatio) + "\n"));
}
