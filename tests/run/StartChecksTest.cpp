/*
 * Runs the checks made before production starts and pins down the refusal, message and order of
 * steps each setting leads to. A fixture resets the global settings to values that pass, and a
 * StartEnv carries the steps that tests replace with lambdas. Table tests reset, spoil one thing,
 * script the expected dialogs and then call the checks. Further tests cover the port pre-check
 * with the volume removal that follows it, the firmware-file check, and the differences between
 * the two editions.
 */
#include "run/production/StartChecks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../ScopedEdition.h"
#include "../ScriptedDialogs.h"
#include "../TempFolder.h"
#include "QVLib/ports/PortScan.h"
#include "platform/AtomicFile.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

namespace {

// The settings under test are globals, so SetUp builds a complete passing state and not just the
// fields one test needs. The table tests call it again for each row, so it must stay safe to
// repeat.
class StartChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
    std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
    // With cell type 0 and no IDEMA capacity set, the HSPD value of 20 below brings no refusal.
    // Tests of that limit set both fields.
    AP_Flash.bCellType = 0;
    AP_INIState.bParaIniVer = 2;
    AP_INIState.enTestItemIndex[10] = 1;  // Download
    AP_INIState.enTestItemIndex[9] = 1;   // Preformat
    AP_INIState.bMaxThermal = 50;
    // The two thresholds must be equal for the current edition to go on; a case that moves one of
    // them to 41 is refused.
    AP_INIState.wPerPlaneBad = 40;
    AP_RDT_Param.wRdtMaxBadBlockPerPlane = 40;
    // HSPD 20 is also the ceiling for DCO, so the 15 below passes and 21 does not.
    AP_INIState.wHSPDCapacity = 20;
    AP_INIState.wDCO_SYS = 15;
    AP_INIState.bLunNumCount = 2;
    env_.testListItems = 3;
    // Each section is reported as present, so a case needs to hide just the one it is about.
    env_.sectionExists = [](IniText, const std::string&) { return true; };
  }
  StartEnv env_;
};

// One way to be refused: setup spoils the passing state through the globals, the env, or both.
// answers holds the replies to the yes/no questions in the order they are asked.
struct Refusal {
  const char* what;
  std::function<void(StartEnv&)> setup;
  const char* message;  // nullptr: the failed check showed its own
  std::vector<bool> answers = {};
};

}  // namespace

TEST_F(StartChecksTest, RefusalsInTheirOrder) {
  // Each row spoils the passing state in one respect, so the message can be put down to that
  // check. A new row has to leave the rest passing, or another check may refuse first.
  const Refusal cases[] = {
      {"serial mask", [](StartEnv& e) { AP_INIState.bSNAutoInc = 1; e.serialEditsOk = [] { return false; }; }, nullptr},
      {"nothing ticked", [](StartEnv& e) { e.anyTestChecked = false; }, "Please select test item!"},
      {"die remap", [](StartEnv& e) { e.dieRemapUnsaved = true; }, "Please Save Die Remap!!!"},
      {"cmd op", [](StartEnv& e) { e.cmdOpBinOk = [] { return false; }; }, "Bin is not exist! Please check CmdOpBin"},
      {"ldpc", [](StartEnv& e) { e.ldpcBinOk = [] { return false; }; }, "Bin is not exist! Please check LDPCBin"},
      {"opal", [](StartEnv& e) { AP_INIState.bEnOPAL = 1; e.opalBinOk = [] { return false; }; }, nullptr},
      {"erase search, first no", [](StartEnv&) { AP_INIState.enKeepPFormatSetting = 3; AP_INIState.bEnESDoubleCheck = 1; },
       "Please Check Preformat Type !", {false}},
      {"erase search, second no", [](StartEnv&) { AP_INIState.enKeepPFormatSetting = 3; AP_INIState.bEnESDoubleCheck = 1; },
       "Please Check Preformat Type !", {true, false}},
      {"max thermal 101", [](StartEnv&) { AP_INIState.bMaxThermal = 101; }, "MaxThermal value Over Spec."},
      {"min thermal 101", [](StartEnv&) { AP_INIState.bMinThermal = 101; }, "MinThermal value Over Spec."},
      {"fast sort", [](StartEnv&) { AP_INIState.bToolMode = 1; AP_RDT_Param.FastRDTSort = 1; }, "Please Uncheck Fast Sort!!!",
       {false}},
      {"sort settings", [](StartEnv& e) { AP_INIState.bToolMode = 1; e.readSortIni = [] { return false; }; }, nullptr},
      {"para mismatch", [](StartEnv& e) { AP_INIState.bCheckPara = 1; e.paraMatch = [](uint8_t& f) { f = 2; return false; }; },
       "Please check Para.ini, your setting could be incorrect.(2)\nDo you use a correct Para?\n- Vendor Mis-match\n"
       "- Raid, Full setting Mis-match\n"},
      {"old para", [](StartEnv&) { AP_INIState.bParaIniVer = 1; }, "Not Support Old Para.ini Version!"},
      {"para section", [](StartEnv& e) { e.sectionExists = [](IniText f, const std::string&) { return f != IniText::Para; }; },
       "[PARA_2] is not exist! Please check Para setting"},
      {"tmc section", [](StartEnv& e) {
         // The section name is built from both values, two digits each: timing mode 3 and
         // interface class 1 give 0301.
         AP_FwSet.bSet_Timingmode = 3;
         AP_FwSet.bIfClass = 1;
         e.sectionExists = [](IniText f, const std::string&) { return f != IniText::Tmc; };
       },
       "[TIMING_SETTING_AFTER_SETFEATURE_0301] is not exist! Please check TMC setting"},
      {"dram profile 2", [](StartEnv& e) {
         // Section numbers are one below the setting: profile 2 needs DRAM_PROFILE_001. Leaving
         // 000 present shows that finding the first profile is not enough.
         AP_INIState.bDramProfile = 2;
         e.sectionExists = [](IniText f, const std::string& s) { return f != IniText::Dram || s == "DRAM_PROFILE_000"; };
       },
       "[DRAM_PROFILE_001] is not exist! Please check Dram setting"},
      {"bad block threshold", [](StartEnv& e) { e.calcCapacity = [] {
                                      // The capacity step itself moves the threshold from 40 to
                                      // 41, so the comparison has to come after that step. Done
                                      // earlier, it would still see two equal values.
                                      AP_RDT_Param.wRdtMaxBadBlockPerPlane = 41;
                                      return true;
                                    }; },
       "Don't adjust bad block threshold!!!"},
      {"capacity planner stopped", [](StartEnv& e) { e.calcCapacity = [] { return false; }; }, nullptr},
      {"hspd", [](StartEnv&) { AP_Flash.bCellType = 1; AP_INIState.fIDEMACapacity = 30; }, "HSPDCapacity(20) over Threshold(15)"},
      {"dco", [](StartEnv&) { AP_INIState.wDCO_SYS = 21; }, "DCO_SYS(21) over HSPDCapacity(20)"},
      {"port pre-check", [](StartEnv& e) { e.preCheckPorts = [] { return false; }; }, nullptr},
      {"before execute", [](StartEnv& e) { e.checkBeforeExecute = [] { return false; }; }, nullptr},
  };
  for (const Refusal& c : cases) {
    // The setups write to globals, so without this reset one row's bad setting would carry over
    // into the next.
    SetUp();
    // A copy, so that the lambdas a row installs are gone when its turn ends.
    StartEnv env = env_;
    c.setup(env);
    ScriptedDialogs dialogs;
    // "First no" scripts one question and "second no" two, a yes and then a no; both runs end with
    // the same message.
    for (bool answer : c.answers) dialogs.ExpectQuestion("", answer);
    if (c.message) dialogs.ExpectMessage(platform::MessageKind::Plain, "", c.message);
    EXPECT_FALSE(RunStartChecks(env)) << c.what;
  }
}

TEST_F(StartChecksTest, PassesAtTheLimitsAndSetsThePreformatMode) {
  // 100 is the highest thermal value accepted, as 101 is refused in the table above.
  AP_INIState.bMaxThermal = 100;
  AP_INIState.enKeepPFormatSetting = 4;
  AP_INIState.enLaterToEarly = 1;
  AP_Flash.bCellType = 1;
  AP_INIState.fIDEMACapacity = 40;  // threshold 20, HSPD 20
  // Profile 1 needs DRAM_PROFILE_000, the one DRAM section the next line reports as present.
  AP_INIState.bDramProfile = 1;
  env_.sectionExists = [](IniText f, const std::string& s) { return f != IniText::Dram || s == "DRAM_PROFILE_000"; };
  // Inheriting bad blocks must switch enInheritRDT on and clear test item 8, which is set below so
  // that the clearing can be seen.
  AP_RDT_Param.InheritBB = 1;
  AP_INIState.enTestItemIndex[8] = 1;
  // Each replaced step adds its name. The UI values must be read into the settings before the
  // capacity is worked out, and the ports and files come last, when the settings have passed.
  std::vector<std::string> order;
  env_.updateUI2Struct = [&] { order.push_back("ui"); };
  env_.calcCapacity = [&] {
    order.push_back("capacity");
    return true;
  };
  env_.setNandClass = [&] { order.push_back("nand"); };
  env_.preCheckPorts = [&] { order.push_back("ports"); return true; };
  env_.checkBeforeExecute = [&] { order.push_back("files"); return true; };
  EXPECT_TRUE(RunStartChecks(env_));
  EXPECT_EQ(order, (std::vector<std::string>{"ui", "capacity", "nand", "ports", "files"}));
  // Setting 4 becomes preformat item 3, and the enLaterToEarly flag that was set goes back to 0.
  EXPECT_EQ(env_.preformatItem, 3);
  EXPECT_EQ(AP_INIState.enInheritRDT, 1);
  EXPECT_EQ(AP_INIState.enLaterToEarly, 0);
  EXPECT_EQ(AP_INIState.enTestItemIndex[8], 0);
  const float die = AP_INIState.fDieCapacity;
  EXPECT_EQ(die, 40.0f);
}

// The check writes nothing: it lists the drives whose volumes go, and the
// removal (after the counters' save) names those already removed when one
// will not go.
TEST_F(StartChecksTest, PortPreCheck) {
  // SetUp does not clear this global, so the port states are zeroed here before one of them is
  // checked.
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  PortPreCheckOps ops;
  // Port 0 answers mode 0, port 1 mode 2 and the others mode 1. Port 1 ends with a SATA timeout
  // state, while the mode 1 ports are the ones looked at for partitions.
  ops.systemMode = [](int p) -> uint8_t { return p == 0 ? 0 : p == 1 ? 2 : 1; };
  int partitionsLeft = 2;
  ops.hasDataPartition = [&](int) { return partitionsLeft > 0; };
  ops.removePartitions = [&](int) { --partitionsLeft; return true; };
  // No waiting between tries, so the repeated removals below take no time.
  ops.retryWaitMs = 0;
  std::vector<int> toRemove;
  {
    ScriptedDialogs dialogs;
    // Deletion is off after SetUp, so a partition stops the start with a return of 0. The port
    // with index 2 is named #3, as users count from one.
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          "Please remove the #3 SSD's disk partition (NTFS) before initialize the SSD.");
    EXPECT_EQ(PortPreCheck({0, 1, 2}, ops, toRemove), 0);
  }
  EXPECT_EQ(PortDevInfo[1].nExecuteStatus, STATUS_SATA_TIMEOUT);

  AP_INIState.EnDeleteVolumeBeforeMP = 1;
  AP_INIState.DelVolumeMode = 1;
  EXPECT_EQ(PortPreCheck({2, 3}, ops, toRemove), 1);
  EXPECT_EQ(toRemove, (std::vector<int>{2, 3}));
  EXPECT_EQ(partitionsLeft, 2) << "the check removed a partition";
  bool rescan = false;
  EXPECT_EQ(RemoveVolumes({2}, ops, rescan), "");
  // One port took both removals, so the call repeats for as long as the port still reports a
  // partition.
  EXPECT_EQ(partitionsLeft, 0);

  partitionsLeft = 1;
  // Port index 3 reports a partition for good and its removal fails, while index 2 loses its last
  // one at the first try. The text names them as ports 4 and 3.
  ops.hasDataPartition = [&](int p) { return p == 3 || partitionsLeft > 0; };
  ops.removePartitions = [&](int p) { partitionsLeft -= p == 2; return p == 2; };  // port 4's stays
  EXPECT_EQ(RemoveVolumes({2, 3}, ops, rescan),
            "Port 4: the disk partition could not be removed.\nThe volumes of port(s) 3 were removed.");

  // With mode 0 the volume goes by zeroing the first sectors, once for the port, and the caller is
  // told through rescan to scan again.
  AP_INIState.DelVolumeMode = 0;
  int zeroed = 0;
  ops.zeroFirstSectors = [&](int) { return ++zeroed; };
  EXPECT_EQ(RemoveVolumes({2}, ops, rescan), "");
  EXPECT_EQ(zeroed, 1);
  EXPECT_TRUE(rescan);
}

TEST_F(StartChecksTest, CheckBeforeExecuteListsOrStopsAtTheFirst) {
  TempFolder folder;
  AP_INIState.DefRatio = 1200;
  const auto missing = folder / "SYS" / "fw.bin";
  // Without show, the check goes on after an error and lists both, with no dialog. With show, it
  // puts up a box for the first error and stops, so the list holds one entry.
  BeforeExecuteResult all = CheckBeforeExecute(false, missing, nullptr);
  EXPECT_FALSE(all.ok);
  ASSERT_EQ(all.errors.size(), 2u);
  EXPECT_EQ(all.errors[0], "[0] Can't open: " + missing.string());
  EXPECT_EQ(all.errors[1], "wDefectRation(1200) > 1000 ,Please check IDEMA or other setting");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Can't open: \"" + missing.string() + "\"");
    EXPECT_EQ(CheckBeforeExecute(true, missing, nullptr).errors.size(), 1u);
  }
  // 1,025 bytes is one more than a whole KB, so the size must be rounded up to 2.
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "fw.bin", std::string(1025, 'x')));
  // 1000 is still allowed; the limit refuses just what is above it.
  AP_INIState.DefRatio = 1000;
  int checked = 0;
  const BeforeExecuteResult ok = CheckBeforeExecute(true, folder / "fw.bin", [&] { ++checked; });
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.firmwareSizeKB, 2u);
  EXPECT_EQ(checked, 1);
}

// What START checks differently in the earlier edition: no erase-all change
// for inherited bad blocks, no sort settings read, no bad-block threshold
// check, and the HSPD and DCO limits in both tool modes after the NAND class.
TEST_F(StartChecksTest, ChecksOfEachEdition) {
  using settings::Edition;
  struct Case {
    const char* what;
    Edition edition;
    std::function<void(StartEnv&)> setup;
    // An empty text means that the start is refused without a message scripted here, which differs
    // from nullptr, where the start goes ahead.
    const char* refusal;  // nullptr: the run may start
    // The steps reached before the run was refused or allowed. An empty list means that the
    // refusal came before the NAND class was set.
    std::vector<std::string> order;
    uint8_t eraseAll = 1;
  };
  auto inheritBB = [](StartEnv&) { AP_RDT_Param.InheritBB = 1; };
  auto sortSettingsFail = [](StartEnv& e) {
    AP_INIState.bToolMode = 1;
    e.readSortIni = [] { return false; };
  };
  auto thresholdMoved = [](StartEnv& e) {
    e.calcCapacity = [] {
      AP_RDT_Param.wRdtMaxBadBlockPerPlane = 41;
      return true;
    };
  };
  // The threshold is half the IDEMA capacity: 30 gives 15, which is below the 20 of HSPD.
  auto sortOverHspd = [](StartEnv&) {
    AP_INIState.bToolMode = 1;
    AP_Flash.bCellType = 1;
    AP_INIState.fIDEMACapacity = 30;  // threshold 15 < HSPD 20
  };
  auto sortOverDco = [](StartEnv&) {
    AP_INIState.bToolMode = 1;
    AP_INIState.wDCO_SYS = 21;
  };
  const std::vector<std::string> all = {"nand", "ports", "files"};
  const Case cases[] = {
      {"inherit BB", Edition::Current, inheritBB, nullptr, all, 0},
      {"inherit BB", Edition::Earlier, inheritBB, nullptr, all, 1},
      {"sort settings", Edition::Current, sortSettingsFail, "", {}},
      {"sort settings", Edition::Earlier, sortSettingsFail, nullptr, all},
      {"threshold", Edition::Current, thresholdMoved, "Don't adjust bad block threshold!!!", {}},
      {"threshold", Edition::Earlier, thresholdMoved, nullptr, all},
      {"SORT over HSPD", Edition::Current, sortOverHspd, nullptr, all},
      {"SORT over HSPD", Edition::Earlier, sortOverHspd, "HSPDCapacity(20) over Threshold(15)", {"nand"}},
      {"SORT over DCO", Edition::Current, sortOverDco, nullptr, all},
      {"SORT over DCO", Edition::Earlier, sortOverDco, "DCO_SYS(21) over HSPDCapacity(20)", {"nand"}},
  };
  for (const Case& c : cases) {
    SetUp();
    const ScopedEdition edition(c.edition);
    // Set after the reset, which zeroes it, so that a 0 at the end can come just from the checks.
    AP_INIState.enTestItemIndex[8] = 1;
    StartEnv env = env_;
    std::vector<std::string> order;
    env.setNandClass = [&] { order.push_back("nand"); };
    env.preCheckPorts = [&] { order.push_back("ports"); return true; };
    env.checkBeforeExecute = [&] { order.push_back("files"); return true; };
    // Runs after the recording hooks are in place, so a setup that replaced one of those hooks
    // would drop its name from the order. The present setups replace other steps.
    c.setup(env);
    ScriptedDialogs dialogs;
    // Scripts a box just for a non-empty text; both nullptr and "" go without one.
    if (c.refusal && *c.refusal) dialogs.ExpectMessage(platform::MessageKind::Plain, "", c.refusal);
    const std::string what = std::string(c.what) + ", " + EditionName(c.edition);
    EXPECT_EQ(RunStartChecks(env), c.refusal == nullptr) << what;
    EXPECT_EQ(order, c.order) << what;
    EXPECT_EQ(AP_INIState.enTestItemIndex[8], c.eraseAll) << what;
  }
}

// The earlier edition's firmware-file check also lists a defect ratio over
// its limit and a reserve ratio below it, and its box has no "(1)".
TEST_F(StartChecksTest, CheckBeforeExecuteOfEachEdition) {
  using settings::Edition;
  TempFolder folder;
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "fw.bin", std::string(10, 'x')));
  struct Case {
    const char* what;
    Edition edition;
    uint8_t toolMode;
    // Rows vary these around their borders: 30 against a limit of 30 passes and against 20 does
    // not, and a reserve of 29 is too low where 30 is enough.
    uint16_t defRatio, limitDefRatio, resRatio;
    std::vector<std::string> errors;  // listed without show
    const char* box;                  // shown with show, nullptr none
  };
  const std::string over = "wDefectRation(1200) > 1000 ,Please check IDEMA or other setting";
  const char* adjust = "Please adjust the ResPercentage and DefPercentage values!";
  // The number in brackets is how many errors were listed before that one: [2] in "all three", [0]
  // when the reserve ratio is the sole error.
  const Case cases[] = {
      {"over 1000", Edition::Current, 0, 1200, 0, 0, {over}, "Please adjust the ResPercentage and DefPercentage values(1)!"},
      {"over 1000", Edition::Earlier, 0, 1200, 2000, 2000, {over}, adjust},
      {"all three", Edition::Earlier, 0, 1200, 0, 0,
       {over, "Please Check Defect Block Ratio!!!", "[2] Please adjust the ResPercentage and DefPercentage values!"}, adjust},
      {"limit below", Edition::Earlier, 0, 30, 20, 50, {"Please Check Defect Block Ratio!!!"}, adjust},
      {"reserve below", Edition::Earlier, 0, 30, 30, 29, {"[0] Please adjust the ResPercentage and DefPercentage values!"},
       adjust},
      {"at the limits", Edition::Earlier, 0, 30, 30, 30, {}, nullptr},
      {"ratios in SORT", Edition::Earlier, 1, 30, 0, 0, {}, nullptr},
      {"ratios ignored", Edition::Current, 0, 30, 0, 0, {}, nullptr},
  };
  for (const Case& c : cases) {
    SetUp();
    const ScopedEdition edition(c.edition);
    // Tool mode 1 is SORT, where the earlier edition leaves out the two ratio checks, so a limit
    // and reserve of 0 pass there.
    AP_INIState.bToolMode = c.toolMode;
    AP_INIState.DefRatio = c.defRatio;
    AP_INIState.LimitDefRatioRate = c.limitDefRatio;
    AP_INIState.ResRatio = c.resRatio;
    const std::string what = std::string(c.what) + ", " + EditionName(c.edition);
    // Listing comes before the dialogs are scripted, as it shows no box. The second call, with
    // show, stops at its first error, so even "all three" gives one.
    const BeforeExecuteResult listed = CheckBeforeExecute(false, folder / "fw.bin", nullptr);
    EXPECT_EQ(listed.errors, c.errors) << what;
    EXPECT_EQ(listed.ok, c.errors.empty()) << what;
    ScriptedDialogs dialogs;
    if (c.box) dialogs.ExpectMessage(platform::MessageKind::Plain, "", c.box);
    const BeforeExecuteResult shown = CheckBeforeExecute(true, folder / "fw.bin", nullptr);
    EXPECT_EQ(shown.errors.size(), c.errors.empty() ? 0u : 1u) << what;
  }
}
