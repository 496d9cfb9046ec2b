// The show refresh's rules without widgets: every setting -> control -> state
// rule in one table, the texts it fills and the record changes it makes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "run/settings/ShowRules.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"

namespace {

using P = ControlProp;

// The last change of a control's property, nothing when the refresh leaves it.
std::optional<bool> StateOf(const ControlChanges& changes, const std::string& control, P prop, int page) {
  // Stays empty when nothing matches. Later matches overwrite earlier ones, as they would when the
  // changes are applied in order, so the result is the state the control ends up in. The page is
  // compared too, since all tabs share the name kSettingPages.
  std::optional<bool> state;
  for (const ControlChange& c : changes)
    if (c.name == control && c.prop == prop && c.page == page) state = c.on;
  return state;
}

// One row changes a default-built ShowInputs through set and then looks at a single property of a
// single control. Other changes caused by the same setting are not looked at, so a setting that
// drives several controls needs several rows.
struct RuleCase {
  const char* name;
  std::function<void(ShowInputs&)> set;
  const char* control;
  P prop;
  std::optional<bool> expected;
  // Stands last with a default, so rows for plain controls can leave it out. Rows for
  // kSettingPages must give the page, as StateOf needs an exact match and would otherwise find
  // nothing.
  int page = -1;
};

// Expected when the refresh makes no change to the property. This is not the same as false: a
// control that is left keeps whatever state it had before, while false switches it off or hides
// it.
constexpr std::nullopt_t kLeft = std::nullopt;

// Rows with none rest on the defaults of ShowInputs, among them unlocked, chip mode 1, WWN on,
// defect BB on and bin class on. Changing a default can therefore break rows that do not mention
// the setting.
TEST(ShowRules, EveryRuleAsATable) {
  auto none = [](ShowInputs&) {};
  // Some rules write both states, others just one. With fwUI off, GPIO_GB is hidden but
  // MPT_CB_Threshold_LabEdit is left alone. Where two rules write one property, the order decides:
  // a tProg threshold of 5 alone would show ChecktPro_CB, yet the default tool mode hides it
  // again, while in mode 2, which makes no change there, it stays visible. In the same way the
  // device sleep rule has the last word on EnableTCG_ChB, whatever the chip mode.
  const RuleCase cases[] = {
      {"defect BB item on", none, "PFormatRadioGroup_Item0", P::Enabled, true},
      {"defect BB item off", [](ShowInputs& s) { s.defectBB = false; }, "PFormatRadioGroup_Item0", P::Enabled, false},
      {"erase search off", [](ShowInputs& s) { s.eraseSearch = false; }, "PFormatRadioGroup_Item2", P::Enabled, false},
      {"item 1 left alone", none, "PFormatRadioGroup_Item1", P::Enabled, kLeft},
      {"RDT inherit shown", [](ShowInputs& s) { s.rdtInherit = true; }, "PFormatRadioGroup_Item3", P::Visible, true},
      {"sorting inherit hidden", [](ShowInputs& s) { s.sortingInherit = false; }, "PFormatRadioGroup_Item4", P::Visible, false},
      {"power check off hides", none, "CheckPower_GB", P::Visible, false},
      {"power check on enables", [](ShowInputs& s) { s.powerCheck = true; }, "CheckPower_GB", P::Enabled, true},
      {"IDEMA box on: left", none, "IDEMAGroupBox", P::Visible, kLeft},
      {"IDEMA box off: hidden", [](ShowInputs& s) { s.idemaGroupBox = false; }, "IDEMAGroupBox", P::Visible, false},
      {"MLC: pair page check", [](ShowInputs& s) { s.cellType = 1; }, "OBJ_CheckPPGGBox", P::Enabled, true},
      {"TLC: no pair page check", [](ShowInputs& s) { s.cellType = 2; }, "OBJ_CheckPPGGBox", P::Enabled, false},
      {"FW UI off: threshold left", none, "MPT_CB_Threshold_LabEdit", P::Visible, kLeft},
      {"FW UI on: threshold shown", [](ShowInputs& s) { s.fwUI = true; }, "MPT_CB_Threshold_LabEdit", P::Visible, true},
      {"FW UI off: GPIO hidden", none, "GPIO_GB", P::Visible, false},
      {"FW UI off: RD tab hidden", none, kSettingPages, P::TabVisible, false, 7},
      {"FW UI on: RD tab shown", [](ShowInputs& s) { s.fwUI = true; }, kSettingPages, P::TabVisible, true, 7},
      {"tProg threshold 0: SortDA left", none, "SortDA_CB", P::Visible, kLeft},
      {"tProg threshold set: SortDA shown", [](ShowInputs& s) { s.tProgramTimeThreshold = 5; }, "SortDA_CB", P::Visible, true},
      {"tool mode decides tPro last", [](ShowInputs& s) { s.tProgramTimeThreshold = 5; }, "ChecktPro_CB", P::Visible, false},
      {"feature II: thermal shown", [](ShowInputs& s) { s.featureSettingII = true; }, "ThermalGroupBox", P::Visible, true},
      {"feature II off: thermal left", none, "ThermalGroupBox", P::Visible, kLeft},
      {"end SN off", none, "End_SerialNumLabeledEdit", P::Enabled, false},
      {"WWN on, unlocked", none, "WWNGroupBox", P::Enabled, true},
      {"WWN off, unlocked", [](ShowInputs& s) { s.wwn = false; }, "WWNGroupBox", P::Enabled, false},
      {"WWN locked: left to the lock", [](ShowInputs& s) { s.unlocked = false; s.wwn = false; }, "WWNGroupBox", P::Enabled, kLeft},
      {"no DRAM: DRAM test hidden", none, "DramTest_GB", P::Visible, false},
      {"DRAM: DRAM test enabled", [](ShowInputs& s) { s.dramOnBoard = true; }, "DramTest_GB", P::Enabled, true},
      {"custom SMART", [](ShowInputs& s) { s.customSmart = true; }, "EnCustomSMART", P::Visible, true},
      {"change ID off", none, "ChangeID_CB", P::Visible, false},
      {"max LBA", [](ShowInputs& s) { s.setMaxLba = true; }, "SetMaxLba_GB", P::Visible, true},
      {"SATA para off", none, "SATA_Para_GP", P::Enabled, false},
      {"RIR: no RDT DRAM button", none, "RDTDramTestBn", P::Visible, false},
      {"SORT: RDT DRAM button", [](ShowInputs& s) { s.toolMode = 1; }, "RDTDramTestBn", P::Visible, true},
      {"SORT: preformat off", [](ShowInputs& s) { s.toolMode = 1; }, "PFormatRadioGroup", P::Enabled, false},
      {"RIR: M26N28 hidden", none, "Select_M26N28_RG", P::Visible, false},
      {"mode 2 changes nothing", [](ShowInputs& s) { s.toolMode = 2; }, "RDTDramTestBn", P::Visible, kLeft},
      {"mode 2 leaves tPro", [](ShowInputs& s) { s.toolMode = 2; s.tProgramTimeThreshold = 1; }, "ChecktPro_CB", P::Visible, true},
      {"RIR unlocked: SYS FW page on", none, kSettingPages, P::PageEnabled, true, 4},
      {"SORT unlocked: SYS FW page off", [](ShowInputs& s) { s.toolMode = 1; }, kSettingPages, P::PageEnabled, false, 4},
      {"locked: SYS FW page left", [](ShowInputs& s) { s.unlocked = false; }, kSettingPages, P::PageEnabled, kLeft, 4},
      {"locked: SORT page left", [](ShowInputs& s) { s.unlocked = false; }, kSettingPages, P::PageEnabled, kLeft, 5},
      {"locked: sort-result page on", [](ShowInputs& s) { s.unlocked = false; }, kSettingPages, P::PageEnabled, true, 6},
      {"device tab shown", none, kSettingPages, P::TabVisible, true, 3},
      {"identify tab hidden", none, kSettingPages, P::TabVisible, false, 8},
      {"test buttons hidden", none, "Test3SpeedButton", P::Visible, false},
      {"read disturb hidden", none, "Read_disturb_LE", P::Visible, false},
      {"chip mode 1 enables PLP", none, "EnablePLP_ChB", P::Enabled, true},
      {"chip mode 0 disables PLP", [](ShowInputs& s) { s.chipMode = 0; }, "EnablePLP_ChB", P::Enabled, false},
      {"chip mode 2 leaves PLP", [](ShowInputs& s) { s.chipMode = 2; }, "EnablePLP_ChB", P::Enabled, kLeft},
      {"OPAL disables device sleep", [](ShowInputs& s) { s.opal = true; }, "Enable_DS_ChB", P::Enabled, false},
      {"device sleep decides TCG last", [](ShowInputs& s) { s.deviceSleep = true; }, "EnableTCG_ChB", P::Enabled, false},
      {"no device sleep: TCG on even in chip mode 0", [](ShowInputs& s) { s.chipMode = 0; }, "EnableTCG_ChB", P::Enabled, true},
      {"auto PARA ticks its box", [](ShowInputs& s) { s.autoLoadPara = true; }, "AutoParaCheckBox", P::Checked, true},
      {"no auto PARA: filter off", none, "ParaFilterEdit_1", P::Enabled, false},
      {"partial good: per-drive box yellow", [](ShowInputs& s) { s.partialGood = true; }, "GroupBox7", P::InfoColour, true},
      {"partial good: per-plane box grey", [](ShowInputs& s) { s.partialGood = true; }, "GroupBox8", P::InfoColour, false},
      {"partial good: BBDr on", [](ShowInputs& s) { s.partialGood = true; }, "Advance_BBDr_TH", P::Enabled, true},
      {"partial good off: BBP editable", none, "Advance_BBP_TH", P::Enabled, true},
      {"partial good off: BBDr off", none, "Advance_BBDr_TH", P::Enabled, false},
      {"SMART check off hides", none, "GroupBox30", P::Visible, false},
      {"SMART check on leaves", [](ShowInputs& s) { s.smartCheck = true; }, "GroupBox30", P::Visible, kLeft},
      {"port mapping shows Save Seq.", [](ShowInputs& s) { s.portMapping = true; }, "SaveSeq_Btn", P::Visible, true},
      {"no port mapping hides Reset Seq.", none, "ResetSeq_Btn", P::Visible, false},
      {"K buttons", [](ShowInputs& s) { s.k1k2k3 = true; }, "K2_Btn", P::Visible, true},
      {"auto thresholds lock SWL", [](ShowInputs& s) { s.swThrAuto = true; }, "FW_SWL_LabEd", P::Enabled, false},
      {"bin class shown", none, "ResultBinThreshold_GB", P::Visible, true},
      {"no bin class", [](ShowInputs& s) { s.binClass = false; }, "ResultBinThreshold_GB", P::Visible, false},
      {"VN UI shows Main", [](ShowInputs& s) { s.vnui = true; }, kSettingPages, P::TabVisible, true, 0},
      {"no VN UI hides Main", none, kSettingPages, P::TabVisible, false, 0},
  };
  for (const RuleCase& c : cases) {
    // New inputs for each row keep one row's setting from leaking into the next.
    ShowInputs in;
    c.set(in);
    EXPECT_EQ(StateOf(ShowChanges(in), c.control, c.prop, c.page), c.expected) << c.name;
  }
  // Every rule names a setting and a control.
  for (const ShowRule& rule : ShowRuleTable()) {
    // The pointer is tested before it is read, so a null entry fails the check instead of
    // crashing, and an empty name fails as well.
    EXPECT_TRUE(rule.setting && *rule.setting);
    EXPECT_TRUE(rule.control && *rule.control);
  }
}

// The rules where the editions differ, each row run in both.
TEST(ShowRules, EditionsDifferInSortPageRaidBoxAndBinLevelBox) {
  struct Row {
    const char* name;
    std::function<void(ShowInputs&)> set;
    const char* control;
    P prop;
    int page;
    // Both expectations belong to the same inputs, so a row shows directly what the two editions
    // do differently, or that they agree.
    std::optional<bool> current, earlier;
  };
  auto none = [](ShowInputs&) {};
  // When unlocked in RIR mode, the SORT page is on in the current edition and off in the earlier
  // one. The RAID box follows chip modes 0 and 1 in the earlier edition alone. The bin level box
  // follows binClass in the current edition; in the earlier one it is hidden without an automatic
  // sort result, and with one it is coloured but its visibility is left.
  const Row rows[] = {
      {"RIR unlocked: SORT page", none, kSettingPages, P::PageEnabled, 5, true, false},
      {"SORT unlocked: SORT page", [](ShowInputs& s) { s.toolMode = 1; }, kSettingPages, P::PageEnabled, 5, true, true},
      {"RIR locked: SORT page left", [](ShowInputs& s) { s.unlocked = false; }, kSettingPages, P::PageEnabled, 5, kLeft, kLeft},
      {"mode 2: SORT page left", [](ShowInputs& s) { s.toolMode = 2; }, kSettingPages, P::PageEnabled, 5, kLeft, kLeft},
      {"chip mode 1: RAID box", none, "En_VD_CB", P::Enabled, -1, kLeft, true},
      {"chip mode 0: RAID box", [](ShowInputs& s) { s.chipMode = 0; }, "En_VD_CB", P::Enabled, -1, kLeft, false},
      {"chip mode 2: RAID box left", [](ShowInputs& s) { s.chipMode = 2; }, "En_VD_CB", P::Enabled, -1, kLeft, kLeft},
      {"bin class, no auto result: shown", none, "ResultBinThreshold_GB", P::Visible, -1, true, false},
      {"no bin class, auto result: left", [](ShowInputs& s) { s.binClass = false; s.outputAutoSortResult = true; },
       "ResultBinThreshold_GB", P::Visible, -1, false, kLeft},
      {"auto result: info colour", [](ShowInputs& s) { s.outputAutoSortResult = true; }, "ResultBinThreshold_GB",
       P::InfoColour, -1, kLeft, true},
      {"no auto result: colour left", none, "ResultBinThreshold_GB", P::InfoColour, -1, kLeft, kLeft},
  };
  for (const settings::Edition edition : {settings::Edition::Current, settings::Edition::Earlier}) {
    // The edition is global, so it has to be set before FromRecords reads it, and it outlives this
    // test unless it is put back.
    settings::SetEdition(edition);
    const bool earlier = edition == settings::Edition::Earlier;
    // Zeroing the global record first removes what other tests left in it, so the inputs read from
    // it do not depend on test order.
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    EXPECT_EQ(ShowInputs::FromRecords(true).earlier, earlier);
    for (const Row& row : rows) {
      ShowInputs in;
      // Set by hand because default-built inputs do not go through FromRecords. The check above
      // covers the link from the edition to this flag, and the rows cover what the flag does.
      in.earlier = earlier;
      row.set(in);
      EXPECT_EQ(StateOf(ShowChanges(in), row.control, row.prop, row.page), earlier ? row.earlier : row.current)
          << row.name << (earlier ? " (earlier)" : " (current)");
    }
  }
  // Without this, tests that run later in the same process would still see the earlier edition,
  // the last one in the loop.
  settings::SetEdition(settings::Edition::Current);
}

// Plays two refreshes in a row on the same controls. A rule that wrote its state just for partial
// good on would pass a single refresh but leave the limits stuck after switching off.
TEST(ShowRules, PartialGoodOnThenOffLeavesThePerPlaneLimitsEditable) {
  ShowInputs in;
  in.partialGood = true;
  ControlChanges both = ShowChanges(in);
  in.partialGood = false;
  const ControlChanges off = ShowChanges(in);
  // The second refresh is appended, not compared alone, because StateOf lets the last change win.
  // If it left Advance_BBP_TH out, the value from the first refresh would show through here.
  both.insert(both.end(), off.begin(), off.end());
  EXPECT_EQ(StateOf(both, "Advance_BBP_TH", P::Enabled, -1), true);
  EXPECT_EQ(StateOf(both, "Advance_BBD_TH", P::Enabled, -1), true);
  EXPECT_EQ(StateOf(both, "Advance_BBDr_TH", P::Enabled, -1), false);
}

TEST(ShowRules, Texts) {
  platform::LocalTime t;
  t.month = 12, t.day = 2, t.hour = 10, t.minute = 30, t.second = 45;
  // The fields are packed into one number and printed in hexadecimal: seconds from bit 0, minutes
  // from bit 6, hours from bit 12, day from bit 17, month from bit 22. Here that is 3000000 +
  // 40000 + A000 + 780 + 2D = 304A7AD.
  EXPECT_EQ(MountTimeCode(t), "304A7AD");
  t.day = 31, t.hour = 23, t.minute = 59, t.second = 59;
  // Month is still 12, so each field now holds its highest value. The exact result shows that no
  // field spills into its neighbour.
  EXPECT_EQ(MountTimeCode(t), "33F7EFB");

  const CapacityTexts capacity = CapacityTextsFor(480.0f, 4, 8);
  EXPECT_EQ(capacity.capacity1024, "480.00");
  EXPECT_EQ(capacity.slc, "480.00");
  // The same size counted in units of 1000: 480 x 1.073741824 = 515.396, rounded to two decimals.
  EXPECT_EQ(capacity.capacity1000, "515.40");
  // A zero in either factor must give a plain "0" in all three texts, not "0.00", hence the joined
  // "000" below.
  for (auto [channels, banks] : {std::pair<uint8_t, uint8_t>{0, 8}, {4, 0}}) {
    const CapacityTexts zero = CapacityTextsFor(480.0f, channels, banks);
    EXPECT_EQ(zero.capacity1024 + zero.capacity1000 + zero.slc, "000");
  }

  EXPECT_EQ(ToolTypeCaption(0, 3), "MP");
  EXPECT_EQ(ToolTypeCaption(1, 0), "SORT");
  // The leading blanks are part of the caption, so trimming them would break the comparison.
  EXPECT_EQ(ToolTypeCaption(1, 3), "     SORT-SortingBoard-SATA Link");
  EXPECT_EQ(ToolTypeCaption(1, 6), "     SORT-SortingBoard with SPI");
  // No value means there is no caption for this combination, which a caller can tell apart from an
  // empty text.
  for (uint8_t mode : {4, 5, 7}) EXPECT_EQ(ToolTypeCaption(1, mode), std::nullopt);
  EXPECT_EQ(ToolTypeCaption(2, 0), std::nullopt);

  EXPECT_EQ(ParaWarning(true, "Para.ini"), std::nullopt);
  EXPECT_EQ(ParaWarning(false, "Line3.ini"), "Please make sure the file Line3.ini exist!,Tool load Para_NULL.ini\n");
  // Marks the limit from both sides: 200 characters including the slash are accepted, 201 are too
  // long.
  EXPECT_FALSE(ProgramPathTooLong(std::string(199, 'a') + "/"));
  EXPECT_TRUE(ProgramPathTooLong(std::string(200, 'a') + "/"));
}

TEST(ShowRules, PreformatItemsCloseUp) {
  using Tops = std::array<std::optional<int>, 3>;
  // The flags say which of items 3, 4 and 5 are shown, and tops holds their positions in that
  // order. Shown items fill slots 22 apart from 86 down, and a hidden one takes no slot: without
  // item 4, item 5 moves up from 130 to 108. The empty braces give three empty values.
  struct Case { bool i3, i4, i5; Tops tops; };
  for (const Case& c : {Case{true, true, true, {86, 108, 130}}, Case{true, false, true, {86, std::nullopt, 108}},
                        Case{false, true, true, {std::nullopt, 86, 108}}, Case{false, false, true, {std::nullopt, std::nullopt, 86}},
                        Case{false, false, false, {}}}) {
    EXPECT_EQ(PreformatItemTops(c.i3, c.i4, c.i5), c.tops) << c.i3 << c.i4 << c.i5;
  }
}

TEST(ShowRules, RecordChanges) {
  // Clears the global record, which also puts the DRAM and power check flags at 0 for the first
  // call.
  std::memset(&AP_INIState, 0, sizeof AP_INIState);
  AP_INIState.enTestItemIndex[5] = AP_INIState.enTestItemIndex[6] = 1;
  platform::LocalTime t;
  t.month = 12, t.day = 2, t.hour = 10, t.minute = 30, t.second = 45;
  // Works on the global record directly: it stores the time code as text and clears test items
  // whose precondition is not met.
  ApplyShowRecordRules(t);
  EXPECT_STREQ(AP_INIState.sMPTimebitmap, "304A7AD");
  EXPECT_EQ(AP_INIState.enTestItemIndex[5], 0);  // no DRAM on board
  EXPECT_EQ(AP_INIState.enTestItemIndex[6], 0);  // no power check
  AP_INIState.bEnCheckPower = AP_INIState.bDramOnboard = 1;
  // The first call cleared both items, so they are set again. With the two flags on, the second
  // call must leave them at 1, which shows that the clearing depends on the flags.
  AP_INIState.enTestItemIndex[5] = AP_INIState.enTestItemIndex[6] = 1;
  ApplyShowRecordRules(t);
  EXPECT_EQ(AP_INIState.enTestItemIndex[5], 1);
  EXPECT_EQ(AP_INIState.enTestItemIndex[6], 1);
}

}  // namespace
